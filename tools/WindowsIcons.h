// Windows icons (.ico) and cursors (.cur): one page an icon, each an 8-bit
// indexed bitmap of its own size with the set's 256 colours and an AND mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IndexedPng.h"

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

// A page as an icon file's directory lists it.
struct IconPageEntry {
  int width = 0, height = 0;  // a side of 256 is listed as 0
  size_t offset = 0, bytes = 0;
};

// The directory of an icon or cursor file: its pages, each within the file.
// A damaged directory gives false with `error` naming `name`.
bool ReadIconDirectory(const uint8_t* data, size_t size, const std::string& name, std::vector<IconPageEntry>* pages,
                       std::string* error);

// Page `page` (from 0) of the directory as an image: an indexed page stays
// indexed, its masked pixels transparent; a true-colour or PNG page is RGBA.
// A page whose image is not the size its directory lists, or is damaged,
// gives false with `error` naming `name` and the page (from 1).
bool DecodeIconPage(const uint8_t* data, const std::vector<IconPageEntry>& pages, int page, const std::string& name,
                    png::PngImage* image, std::string* error, size_t maxPixels = png::kMaxPngPixels);

}  // namespace dvxtool
