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
  bytes.reserve(kIconSetHeaderBytes + header.PixelBytes());
  bytes.resize(kIconSetHeaderBytes);
  EncodeIconSetHeader(header, bytes.data());
  for (int i = 0; i < header.count; ++i) {
    const uint8_t* pixels = icon(i);
    bytes.insert(bytes.end(), pixels, pixels + header.IconBytes());
  }
  return bytes;
}

std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::vector<uint8_t>& pixels) {
  return EncodeIconSet(header, [&](int i) { return pixels.data() + i * header.IconBytes(); });
}

bool DecodeIconSet(const std::vector<uint8_t>& bytes, IconSetData* set, std::string* problem) {
  if (bytes.size() < kIconSetHeaderBytes) {
    *problem = "too short for an icon set header";
    return false;
  }
  const IconSetHeader header = DecodeIconSetHeader(bytes.data());
  if (const char* why = IconSetProblem(header.count, header.width, header.height, kGridOriginMin, kGridOriginMin)) {
    *problem = why;
    return false;
  }
  if (bytes.size() - kIconSetHeaderBytes < header.PixelBytes()) {
    *problem = "the pixels of its icons are cut short";
    return false;
  }
  set->header = header;
  const auto first = bytes.begin() + kIconSetHeaderBytes;
  set->pixels.assign(first, first + static_cast<long>(header.PixelBytes()));
  return true;
}
