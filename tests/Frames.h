// Frames the editor presented, written as PNGs by the replay program: golden
// frames that live beside the tests, and matchers that name the first pixel
// or byte that differs.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "PngFiles.h"
#include "Layout.h"

namespace png {

// How gmock shows a frame in a failure message: its size, not its bytes.
inline void PrintTo(const PngImage& image, std::ostream* out) {
  *out << "a " << image.width << " x " << image.height << (image.indexed ? " indexed" : "") << " image";
}

}  // namespace png

namespace testing_support {

class Folder;

// The PNG that frame:NAME wrote during a run in `folder`.
std::string FramePath(const Folder& folder, const std::string& name);

// Compares the frame PNG at `actualPath` with tests/expected/NAME.png, NAME
// being the running test's own name, Suite.Test. A missing expected image is
// written as a candidate and the check fails; a mismatch writes
// NAME-ACTUAL.png into the build folder's tests/. Returns an empty string on
// a match, else what differs (the first differing pixel).
std::string CompareWithGolden(const std::string& actualPath);

// The colour index at (x, y) of a frame PNG, or -1 when it cannot be read.
int FramePixel(const std::string& path, int x, int y);

// A frame read back: 64000 colour indices and 768 bytes of 8-bit palette.
// Empty when the file cannot be read as an indexed 320 x 200 image.
png::PngImage ReadFrame(const std::string& path);

// Where two frames' pixels first differ outside the boxes in `except`:
// "first differing pixel (x, y): expected E, got A", or "" when none do.
std::string FirstDifferingPixel(const png::PngImage& actual, const png::PngImage& expected,
                                const std::vector<Box>& except = {});

// Matches a frame whose colour indices equal `expected`'s outside the boxes
// in `except`; on a mismatch it names the first differing pixel.
MATCHER_P2(HasPixelsOf, expected, except, "has the same pixels") {
  if (arg.pixels.size() != static_cast<size_t>(kScreenBytes)) {
    *result_listener << "is not a 320 x 200 frame";
    return false;
  }
  const std::string difference = FirstDifferingPixel(arg, expected, except);
  *result_listener << difference;
  return difference.empty();
}

// Byte buffers (files, icons, palettes) compared element by element, so a
// mismatch names the first differing byte instead of printing both.
template <typename Container>
auto SameBytes(const Container& expected) {
  return ::testing::ElementsAreArray(expected);
}

}  // namespace testing_support
