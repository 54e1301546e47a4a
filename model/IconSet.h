// Icon set files, "%s.dvx": a 3-byte header of icon count, width and height,
// then the icons' pixel arrays back to back, each row by row, one colour
// index a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr size_t kIconSetHeaderBytes = 3;

// The largest file a header can promise: 255 icons of 255 x 255 pixels.
constexpr size_t kIconSetMostBytes = kIconSetHeaderBytes + size_t{255} * 255 * 255;

struct IconSetHeader {
  uint8_t count = 0;
  uint8_t width = 0;
  uint8_t height = 0;

  size_t IconBytes() const { return static_cast<size_t>(width) * height; }
  size_t PixelBytes() const { return count * IconBytes(); }
};

IconSetHeader DecodeIconSetHeader(const uint8_t bytes[kIconSetHeaderBytes]);
void EncodeIconSetHeader(const IconSetHeader& header, uint8_t bytes[kIconSetHeaderBytes]);

// Why icons of this count and size cannot be shown with the grid at
// (gridLeft, gridTop), even with 1-pixel squares; null when they can.
const char* IconSetProblem(int count, int width, int height, int gridLeft, int gridTop);

// The whole file image: the header, then icon 0 to count - 1 as `icon(i)`
// gives their pixels (IconBytes() each).
std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::function<const uint8_t*(int)>& icon);
// The same from the icons' pixels back to back.
std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::vector<uint8_t>& pixels);

// A whole file read into memory, as a tool reads it.
struct IconSetData {
  IconSetHeader header;
  std::vector<uint8_t> pixels;  // icon after icon
};

// Reads a file image that the editor opens with its grid as far up and left
// as it goes. Bytes after the last icon are ignored. On failure returns
// false with `problem` set to what is wrong ("too short for an icon set
// header", a problem of IconSetProblem, or "the pixels of its icons are cut
// short").
bool DecodeIconSet(const std::vector<uint8_t>& bytes, IconSetData* set, std::string* problem);
