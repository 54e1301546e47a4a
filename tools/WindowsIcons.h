// Windows icons (.ico) and cursors (.cur): one page an icon, each an 8-bit
// indexed bitmap of its own size with the set's 256 colours and an AND mask.
#pragma once

#include <cstdint>
#include <vector>

namespace dvxtool {

// The largest page side the directory of an icon file can give.
constexpr int kMostIconPageSide = 256;
// The most pages the directory of an icon file counts.
constexpr int kMostIconPages = 65535;

struct IconPage {
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;    // row by row from the top, one index a pixel
  const uint8_t* palette768 = nullptr;  // 8-bit red, green, blue
  int hotspotX = 0, hotspotY = 0;     // a cursor's
};

// The file: a cursor's when `cursor`, else an icon's. With `transparentZero`
// colour 0 is masked out (and its entry written black, so that Windows,
// which puts the colours over what the mask leaves, shows what lies behind).
std::vector<uint8_t> EncodeWindowsIcons(const std::vector<IconPage>& pages, bool cursor, bool transparentZero);

}  // namespace dvxtool
