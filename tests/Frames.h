// Golden frames: a presented frame compared with an expected PNG that lives
// beside the tests, by its colour indices and its palette.
#pragma once

#include <string>

namespace testing_support {

// Compares the frame PNG at `actualPath` with tests/expected/NAME.png. A
// missing expected image is written as a candidate and the check fails; a
// mismatch writes NAME-ACTUAL.png next to the expected one. Returns an empty
// string on a match, else what differs (the first differing pixel).
std::string CompareWithGolden(const std::string& actualPath, const std::string& name);

// The colour index at (x, y) of a frame PNG, or -1 when it cannot be read.
int FramePixel(const std::string& path, int x, int y);

}  // namespace testing_support
