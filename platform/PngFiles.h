// PNG images as files: read whole, with a size limit, and written whole or
// not at all through the folder's file layer. The codec itself is in
// IndexedPng.h and touches no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "IndexedPng.h"

namespace png {

// Writes the encoded image whole or not at all; false with `error` set on
// failure.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette768, std::string* error, const PngText& text = {},
                     bool transparentZero = false);

// Reads any PNG. Palette images stay indexed (bit depths below 8 are unpacked
// to one index a pixel); every other kind becomes 8-bit RGBA, 16-bit channels
// rounded to the nearest 8-bit value. A damaged or oversized file gives false
// with `error` naming the file and what is wrong.
bool ReadPng(const std::string& path, PngImage* image, std::string* error,
             size_t maxPixels = kMaxPngPixels);

}  // namespace png
