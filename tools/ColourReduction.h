// Mapping true-colour pixels to the nearest colours of a 256-entry 6-bit
// palette, measured in OKLab so that "nearest" is what the eye sees, with
// optional dithering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvxtool {

enum class Dither { None, FloydSteinberg, Ordered };

// "none", "floyd-steinberg" or "ordered"; false for anything else.
bool ParseDither(const std::string& name, Dither* dither);

// One index a pixel for `rgba` (red, green, blue, alpha per pixel). Pixels
// less than half opaque become index 0; the rest are taken as opaque. Among
// equal colours the lowest index wins.
std::vector<uint8_t> ReduceColours(const uint8_t* rgba, int width, int height, const std::vector<uint8_t>& six,
                                   Dither dither);

}  // namespace dvxtool
