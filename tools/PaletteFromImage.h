// A palette of up to 256 colours chosen for an image by libimagequant, the
// quantizer behind pngquant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IndexedPng.h"

namespace dvxtool {

// Up to `colours` (1 to 256) 8-bit red, green, blue triples that together
// with the `fixed` colours (0xRRGGBB, already in the palette) stand for the
// image best; the fixed ones are not among them. Each is a 6-bit colour as
// the editor shows it, fitted to the pixels it stands for. Fully
// transparent pixels have no say. Fails naming `path` when the image cannot be quantized.
std::vector<uint8_t> ColoursForImage(const png::PngImage& image, int colours, const std::vector<uint32_t>& fixed,
                                     const std::string& path);

}  // namespace dvxtool
