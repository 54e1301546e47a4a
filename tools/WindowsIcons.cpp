#include "WindowsIcons.h"

#include "Colors.h"

namespace dvxtool {

namespace {

constexpr size_t kDirectoryBytes = 6, kEntryBytes = 16, kInfoHeaderBytes = 40;

void Put16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Rows of a bitmap are padded to whole 32-bit words.
size_t RowBytes(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

// A page's image: its BITMAPINFOHEADER (the height counts the colour rows and
// the mask's), 256 colours as blue, green, red, 0, the colour rows and the
// mask rows, both from the bottom.
std::vector<uint8_t> PageImage(const IconPage& page, bool transparentZero) {
  const size_t colourRow = RowBytes(page.width, 8), maskRow = RowBytes(page.width, 1);
  std::vector<uint8_t> out;
  out.reserve(kInfoHeaderBytes + 4 * kColorCount + (colourRow + maskRow) * page.height);
  Put32(out, kInfoHeaderBytes);
  Put32(out, static_cast<uint32_t>(page.width));
  Put32(out, static_cast<uint32_t>(2 * page.height));
  Put16(out, 1);  // planes
  Put16(out, 8);  // bits a pixel
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<uint32_t>((colourRow + maskRow) * page.height));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, kColorCount);  // colours used
  Put32(out, 0);
  for (int i = 0; i < kColorCount; ++i) {
    const bool hidden = transparentZero && i == 0;
    out.push_back(hidden ? 0 : page.palette768[3 * i + 2]);
    out.push_back(hidden ? 0 : page.palette768[3 * i + 1]);
    out.push_back(hidden ? 0 : page.palette768[3 * i]);
    out.push_back(0);
  }
  for (int y = page.height - 1; y >= 0; --y) {
    const uint8_t* row = page.pixels + static_cast<size_t>(y) * page.width;
    out.insert(out.end(), row, row + page.width);
    out.resize(out.size() + colourRow - page.width, 0);
  }
  for (int y = page.height - 1; y >= 0; --y) {
    const uint8_t* row = page.pixels + static_cast<size_t>(y) * page.width;
    std::vector<uint8_t> mask(maskRow, 0);
    for (int x = 0; transparentZero && x < page.width; ++x) {
      if (row[x] == 0) mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), mask.begin(), mask.end());
  }
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeWindowsIcons(const std::vector<IconPage>& pages, bool cursor, bool transparentZero) {
  std::vector<std::vector<uint8_t>> images;
  images.reserve(pages.size());
  for (const IconPage& page : pages) images.push_back(PageImage(page, transparentZero));
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, cursor ? 2 : 1);
  Put16(out, static_cast<unsigned>(pages.size()));
  size_t offset = kDirectoryBytes + kEntryBytes * pages.size();
  for (size_t p = 0; p < pages.size(); ++p) {
    const IconPage& page = pages[p];
    // A side of 256 is written as 0.
    out.push_back(static_cast<uint8_t>(page.width % kMostIconPageSide));
    out.push_back(static_cast<uint8_t>(page.height % kMostIconPageSide));
    out.push_back(0);  // colours: 0 for 256
    out.push_back(0);
    // An icon's planes and bits a pixel; a cursor's hotspot in their place.
    Put16(out, cursor ? static_cast<unsigned>(page.hotspotX) : 1);
    Put16(out, cursor ? static_cast<unsigned>(page.hotspotY) : 8);
    Put32(out, static_cast<uint32_t>(images[p].size()));
    Put32(out, static_cast<uint32_t>(offset));
    offset += images[p].size();
  }
  for (const std::vector<uint8_t>& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace dvxtool
