/*
 * Writes and reads the container of Windows icon and cursor pages: a 6-byte header, a 16-byte
 * entry for each page, then the page images. Encoding builds the images first, because the entries
 * need their sizes and running offsets. Reading takes two steps on the same bytes:
 * ReadIconDirectory checks each entry's range against the file, and DecodeIconPage then relies on
 * that range without checking it again, choosing the PNG or the bitmap decoder by the page's first
 * bytes.
 */
#include "WindowsIcons.h"

#include <cstring>

#include "BmpFiles.h"
#include "Colors.h"

namespace dvxtool {

namespace {

constexpr size_t kDirectoryBytes = 6, kEntryBytes = 16, kInfoHeaderBytes = 40;

// Low byte first, whatever the host's byte order, and with no need for alignment: 0x34 0x12 gives
// 0x1234. The caller checks that the bytes exist.
uint32_t Get16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }
uint32_t Get32(const uint8_t* at) { return Get16(at) | Get16(at + 2) << 16; }

// Bits above the low 16 are dropped silently, so callers must pass values that fit.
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
  // A page 17 wide takes (136 + 31) / 32 * 4 = 20 bytes a colour row and (17 + 31) / 32 * 4 = 4
  // bytes a mask row.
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
  // The rows come from the top but are stored from the bottom; y must be signed for the loop to
  // end after row 0.
  for (int y = page.height - 1; y >= 0; --y) {
    const uint8_t* row = page.pixels + static_cast<size_t>(y) * page.width;
    out.insert(out.end(), row, row + page.width);
    // Zeros pad the row to its word boundary; colourRow is never less than the width, so this only
    // grows the vector.
    out.resize(out.size() + colourRow - page.width, 0);
  }
  for (int y = page.height - 1; y >= 0; --y) {
    const uint8_t* row = page.pixels + static_cast<size_t>(y) * page.width;
    std::vector<uint8_t> mask(maskRow, 0);
    // Without transparentZero the loop never runs and the mask stays all 0, which leaves the whole
    // page opaque. The leftmost pixel is the highest bit: x = 10 sets 0x20 in mask[1].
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
  // The field has 16 bits, so there may be no more than kMostIconPages pages.
  Put16(out, static_cast<unsigned>(pages.size()));
  // Offsets count from the start of the file, so the first image follows the whole directory: with
  // two pages, at 6 + 2 * 16 = 38.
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
  // Must keep the order of the entries, whose offsets were summed from these sizes.
  for (const std::vector<uint8_t>& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool ReadIconDirectory(const uint8_t* data, size_t size, const std::string& name, std::vector<IconPageEntry>* pages,
                       std::string* error) {
  auto refuse = [&](const std::string& what) {
    *error = name + ": " + what;
    return false;
  };
  // The size test comes first, so that the header fields are read only when they are there.
  if (size < kDirectoryBytes || Get16(data) != 0 || (Get16(data + 2) != 1 && Get16(data + 2) != 2)) {
    return refuse("not a Windows icon or cursor file");
  }
  const size_t count = Get16(data + 4);
  if (count == 0) return refuse("its directory lists no page");
  if (size < kDirectoryBytes + kEntryBytes * count) {
    return refuse("its directory of " + std::to_string(count) + " pages is cut short");
  }
  // A refusal above leaves the caller's list alone; one inside the loop leaves the pages accepted
  // so far.
  pages->clear();
  for (size_t p = 0; p < count; ++p) {
    const uint8_t* entry = data + kDirectoryBytes + kEntryBytes * p;
    IconPageEntry page;
    page.width = entry[0] == 0 ? kMostIconPageSide : entry[0];
    page.height = entry[1] == 0 ? kMostIconPageSide : entry[1];
    page.bytes = Get32(entry + 8);
    page.offset = Get32(entry + 12);
    // Testing the offset first keeps the subtraction from wrapping, and no sum can overflow. In a
    // file of 100 bytes, 20 bytes at offset 90 are refused, since 20 > 10.
    if (page.offset > size || page.bytes > size - page.offset) {
      return refuse("page " + std::to_string(p + 1) + " lies past the end of the file");
    }
    pages->push_back(page);
  }
  return true;
}

bool DecodeIconPage(const uint8_t* data, const std::vector<IconPageEntry>& pages, int page, const std::string& name,
                    png::PngImage* image, std::string* error, size_t maxPixels) {
  // `page` must index `pages`, which must come from ReadIconDirectory on this same data.
  const IconPageEntry& entry = pages[static_cast<size_t>(page)];
  const std::string pageName = name + " page " + std::to_string(page + 1);
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const uint8_t* bytes = data + entry.offset;
  // The length is tested before the comparison so that a short page is not read past its end; it
  // goes to the bitmap decoder.
  const bool isPng = entry.bytes >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
  const bool decoded = isPng ? png::DecodePng(bytes, entry.bytes, pageName, image, error, maxPixels)
                             : DecodeIconDib(bytes, entry.bytes, pageName, image, error, maxPixels);
  if (!decoded) return false;
  // A listed side is at most 256, so a larger image is refused here even if it decodes.
  if (image->width != entry.width || image->height != entry.height) {
    *error = pageName + ": is " + std::to_string(image->width) + " x " + std::to_string(image->height) +
             ", but the directory lists it as " + std::to_string(entry.width) + " x " + std::to_string(entry.height);
    return false;
  }
  // Drops any text the decoder left, so a page returned with success carries none.
  image->text.clear();
  return true;
}

}  // namespace dvxtool
