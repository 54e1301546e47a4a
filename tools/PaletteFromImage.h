// A palette of up to 256 colours chosen for an image by libimagequant, the
// quantizer behind pngquant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IndexedPng.h"

namespace dvxtool {

// Up to `colours` (2 to 256) 8-bit red, green, blue triples that together
// stand for the image best; fully transparent pixels have no say. Fails
// naming `path` when the image cannot be quantized.
std::vector<uint8_t> ColoursForImage(const platform::PngImage& image, int colours, const std::string& path);

}  // namespace dvxtool
