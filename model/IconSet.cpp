/*
 * Converts icon sets between their file bytes and memory, and judges whether a set can be shown.
 * Reading goes through ReadIconSetSteps, which checks the header's length, then the count and size
 * through IconSetProblem, then the pixel bytes, and stops at the first fault. DecodeIconSet copies
 * pixels only once all steps have passed. Writing needs no such checks and relies on the caller
 * for pixels that match the header.
 */
#include "IconSet.h"

#include "Layout.h"

IconSetHeader DecodeIconSetHeader(const uint8_t bytes[kIconSetHeaderBytes]) {
  return IconSetHeader{bytes[0], bytes[1], bytes[2]};
}

void EncodeIconSetHeader(const IconSetHeader& header, uint8_t bytes[kIconSetHeaderBytes]) {
  bytes[0] = header.count;
  bytes[1] = header.width;
  bytes[2] = header.height;
}

const char* IconSetProblem(int count, int width, int height, int gridLeft, int gridTop) {
  // The order decides the message: a header of 0 icons of 0 x 0 is reported as holding no icons,
  // not as too small.
  if (count == 0) return "holds no icons";
  if (width < kIconMinSide || height < kIconMinSide) return "holds icons smaller than 2 x 2";
  if (height > kThumbRowHeight) return "holds icons taller than the 48 pixels of a thumbnail row";
  if (width + gridLeft > kGridRightLimit || height + gridTop > kGridBottomLimit ||
      !LayoutPossible(gridLeft, 1, width, height)) {
    return "holds icons too large for the screen";
  }
  return nullptr;
}

std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::function<const uint8_t*(int)>& icon) {
  std::vector<uint8_t> bytes;
  bytes.reserve(header.FileBytes());
  // Makes room for the header within the reserved space; the icons are then appended behind it.
  bytes.resize(kIconSetHeaderBytes);
  EncodeIconSetHeader(header, bytes.data());
  for (int i = 0; i < header.count; ++i) {
    const uint8_t* pixels = icon(i);
    bytes.insert(bytes.end(), pixels, pixels + header.IconBytes());
  }
  return bytes;
}

std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::vector<uint8_t>& pixels) {
  // The offset has no header in it, unlike IconStart: with icons of 2 x 3, icon 2 starts at byte
  // 12.
  return EncodeIconSet(header, [&](int i) { return pixels.data() + i * header.IconBytes(); });
}

IconSetReading ReadIconSetSteps(const uint8_t* start, size_t available, int gridLeft, int gridTop) {
  IconSetReading reading;
  if (available < kIconSetHeaderBytes) {
    reading.fault = IconSetFault::kShortHeader;
    reading.problem = "too short for an icon set header";
    return reading;
  }
  const IconSetHeader header = reading.header = DecodeIconSetHeader(start);
  // The size of the file is compared only for a header that can be shown. Two icons of 4 x 4 need
  // 3 + 32 = 35 bytes: 34 are cut short, and 40 leave 5 after the icons.
  if (const char* why = IconSetProblem(header.count, header.width, header.height, gridLeft, gridTop)) {
    reading.fault = IconSetFault::kUnshowable;
    reading.problem = why;
  } else if (available < header.FileBytes()) {
    reading.fault = IconSetFault::kPixelsCutShort;
    reading.problem = "the pixels of its icons are cut short";
  } else {
    reading.bytesAfterIcons = available - header.FileBytes();
  }
  return reading;
}

bool DecodeIconSet(const std::vector<uint8_t>& bytes, IconSetData* set, std::string* problem) {
  const IconSetReading reading = ReadIconSetSteps(bytes.data(), bytes.size(), kGridOriginMin, kGridOriginMin);
  if (reading.fault != IconSetFault::kNone) {
    *problem = reading.problem;
    // The set is left untouched on failure.
    return false;
  }
  set->header = reading.header;
  set->bytesAfterIcons = reading.bytesAfterIcons;
  // The range cannot run past the end, since the steps above found at least FileBytes() bytes.
  const auto first = bytes.begin() + static_cast<long>(reading.header.IconStart(0));
  set->pixels.assign(first, first + static_cast<long>(reading.header.PixelBytes()));
  return true;
}
