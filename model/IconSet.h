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
  // Where icon i's pixels start in the file: right after the header, each
  // icon IconBytes() long, back to back.
  size_t IconStart(int i) const { return kIconSetHeaderBytes + i * IconBytes(); }
  // The size of the file that holds every icon, and where its last ends.
  size_t FileBytes() const { return IconStart(count); }
};

IconSetHeader DecodeIconSetHeader(const uint8_t bytes[kIconSetHeaderBytes]);
void EncodeIconSetHeader(const IconSetHeader& header, uint8_t bytes[kIconSetHeaderBytes]);

// Why icons of this count and size cannot be shown with the grid at
// (gridLeft, gridTop), even with 1-pixel squares; null when they can.
const char* IconSetProblem(int count, int width, int height, int gridLeft, int gridTop);

// Why a set file cannot be read, by the step of the reading that finds it.
// Every reader takes the same steps in this order: the header, whether the
// icons it promises can be shown, then the pixels of every icon.
enum class IconSetFault {
  kNone,            // the set is all there
  kShortHeader,     // fewer bytes than a header
  kUnshowable,      // icons of a count or size that cannot be shown (IconSetProblem)
  kPixelsCutShort,  // fewer bytes after the header than its icons' pixels
};

// How far the first `available` bytes of a set file take the reading, with
// the grid at (gridLeft, gridTop). `start` holds the file's first bytes, as
// many as a header has or `available`, when that is fewer: the pixels are
// not looked at, so a reader can ask after the header alone, and again with
// the bytes of the pixels read or the size of the file.
struct IconSetReading {
  IconSetFault fault = IconSetFault::kNone;
  // What is wrong, in words ("too short for an icon set header", a problem
  // of IconSetProblem, "the pixels of its icons are cut short"); null for
  // kNone.
  const char* problem = nullptr;
  // The header, unless it is cut short.
  IconSetHeader header;
  // Of the available bytes, those after the last icon: no part of the set.
  size_t bytesAfterIcons = 0;
};
IconSetReading ReadIconSetSteps(const uint8_t* start, size_t available, int gridLeft, int gridTop);

// The whole file image: the header, then icon 0 to count - 1 as `icon(i)`
// gives their pixels (IconBytes() each).
std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::function<const uint8_t*(int)>& icon);
// The same from the icons' pixels back to back.
std::vector<uint8_t> EncodeIconSet(const IconSetHeader& header, const std::vector<uint8_t>& pixels);

// A whole file read into memory, as a tool reads it.
struct IconSetData {
  IconSetHeader header;
  std::vector<uint8_t> pixels;  // icon after icon
  size_t bytesAfterIcons = 0;   // in the file, past the last icon
};

// Reads a file image that the editor opens with its grid as far up and left
// as it goes. Bytes after the last icon are counted, not kept. On failure
// returns false with `problem` set to what is wrong (IconSetReading's).
bool DecodeIconSet(const std::vector<uint8_t>& bytes, IconSetData* set, std::string* problem);
