// ZSoft PCX pictures (.pcx): written as version 5, 8 bits, one plane, run-
// length coded, with the 256-colour palette after the 0x0C mark; read also
// as 24-bit colour (three planes of 8 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IndexedPng.h"

namespace dvxtool {

// The file for `pixels` (one index a pixel, row by row from the top) in
// `palette768`'s 256 colours (8-bit red, green, blue).
std::vector<uint8_t> EncodePcx(int width, int height, const uint8_t* pixels, const uint8_t* palette768);

// A PCX file as an image: indexed with its 256 colours (every entry opaque),
// or RGBA. A damaged, odd or oversized file (more than `maxPixels`; a run
// past the end of a row, a palette missing) gives false with `error` naming
// `name` and what is wrong.
bool DecodePcx(const uint8_t* data, size_t size, const std::string& name, png::PngImage* image, std::string* error,
               size_t maxPixels = png::kMaxPngPixels);

}  // namespace dvxtool
