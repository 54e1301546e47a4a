// Windows bitmaps (.bmp): written as 8-bit indexed, BI_RGB, bottom-up, with
// 256 colours; read also top-down, 1-, 4- and 24-bit (and 32-bit in icons).
// A bitmap without its file header (a DIB) is also an icon file's page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IndexedPng.h"

namespace dvxtool {

// The file for `pixels` (one index a pixel, row by row from the top) in
// `palette768`'s 256 colours (8-bit red, green, blue).
std::vector<uint8_t> EncodeBmp(int width, int height, const uint8_t* pixels, const uint8_t* palette768);

// A bitmap file as an image: indexed with its palette (every entry opaque),
// or RGBA. A damaged, odd or oversized file (more than `maxPixels`) gives
// false with `error` naming `name` and what is wrong; nothing larger than
// the image is allocated before the file is known to hold it.
bool DecodeBmp(const uint8_t* data, size_t size, const std::string& name, png::PngImage* image, std::string* error,
               size_t maxPixels = png::kMaxPngPixels);

// An icon file's page: a DIB whose height counts its colour rows and its
// AND mask's. Masked pixels are transparent: in an indexed page they take an
// entry no shown pixel uses, made transparent (the page becomes RGBA when
// every entry is shown).
bool DecodeIconDib(const uint8_t* data, size_t size, const std::string& name, png::PngImage* image,
                   std::string* error, size_t maxPixels = png::kMaxPngPixels);

}  // namespace dvxtool
