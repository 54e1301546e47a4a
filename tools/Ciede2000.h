// How far apart two colours look by CIEDE2000, the difference colour
// science and print measure: each colour's CIELAB (D65 white) and chroma
// found once, the pair's difference from those.
#pragma once

#include <cstdint>

namespace dvxtool {

struct CieColour {
  float l, a, b;
  float chroma;  // the length of (a, b)
};

// Of the 8-bit sRGB colour 0xRRGGBB.
CieColour CieColourOf(uint32_t rgb);

// CIEDE2000 with kL = kC = kH = 1.
float Ciede2000(const CieColour& x, const CieColour& y);

}  // namespace dvxtool
