/*
 * Reads frame PNGs back and describes how they differ, an empty string meaning a match.
 * CompareWithGolden finds the expected image by the running test's name, checks size and palette,
 * and leaves the pixels to FirstDifferingPixel. The other two functions serve tests that look at
 * one pixel or keep a whole frame.
 */
#include "Frames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Replay.h"

namespace testing_support {

std::string FramePath(const Folder& folder, const std::string& name) {
  return folder.Path().string() + ".out/" + name + ".png";
}

std::string CompareWithGolden(const std::string& actualPath) {
  namespace fs = std::filesystem;
  // Null outside a running test, so this must be called from within one.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const fs::path expectedPath = fs::path(DORVEX_EXPECTED) / (name + ".png");
  const fs::path actualCopy = fs::path(DORVEX_BUILD) / "tests" / (name + "-ACTUAL.png");
  png::PngImage actual, expected;
  std::string error;
  if (!png::ReadPng(actualPath, &actual, &error)) return "no frame: " + error;
  // The actual frame has been read by now, so an unreadable one never becomes the candidate. The
  // next run compares against the candidate, so look at it before keeping it.
  if (!fs::exists(expectedPath)) {
    fs::copy_file(actualPath, expectedPath, fs::copy_options::overwrite_existing);
    return "no expected frame; wrote a candidate to " + expectedPath.string();
  }
  if (!png::ReadPng(expectedPath.string(), &expected, &error)) return error;
  std::string difference;
  if (actual.width != expected.width || actual.height != expected.height || !actual.indexed) {
    difference = "frame size or kind differs";
  } else if (actual.palette != expected.palette) {
    for (size_t i = 0; i < actual.palette.size() && i < expected.palette.size(); ++i) {
      if (actual.palette[i] != expected.palette[i]) {
        // Three bytes make an entry: a difference at byte 7 is reported as entry 2.
        difference = "palette entry " + std::to_string(i / 3) + " differs";
        break;
      }
    }
    // Reached with no difference found when one palette is the beginning of the other.
    if (difference.empty()) difference = "palette length differs";
  } else {
    difference = FirstDifferingPixel(actual, expected);
  }
  if (!difference.empty()) {
    fs::create_directories(actualCopy.parent_path());
    fs::copy_file(actualPath, actualCopy, fs::copy_options::overwrite_existing);
    return difference + " (see " + actualCopy.string() + ")";
  }
  // Clears the copy an earlier failed run may have left; a missing file is no error here.
  fs::remove(actualCopy);
  return "";
}

int FramePixel(const std::string& path, int x, int y) {
  png::PngImage image;
  std::string error;
  if (!png::ReadPng(path, &image, &error) || !image.indexed) return -1;
  // Pixels are stored row by row: (5, 2) in a 320-wide frame is index 645. The point must lie
  // inside the image.
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

png::PngImage ReadFrame(const std::string& path) {
  png::PngImage image;
  std::string error;
  if (!png::ReadPng(path, &image, &error) || !image.indexed || image.width != kScreenWidth ||
      image.height != kScreenHeight) {
    return {};
  }
  return image;
}

std::string FirstDifferingPixel(const png::PngImage& actual, const png::PngImage& expected,
                                const std::vector<Box>& except) {
  // One index serves both images below, so their pixel counts must match.
  if (actual.pixels.size() != expected.pixels.size()) return "the frames differ in size";
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    if (actual.pixels[i] == expected.pixels[i]) continue;
    const int x = static_cast<int>(i % actual.width), y = static_cast<int>(i / actual.width);
    bool excepted = false;
    for (const Box& box : except) {
      // Box edges are inclusive: left 10 and right 12 cover three columns.
      excepted = excepted || (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom);
    }
    if (excepted) continue;
    return "first differing pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
           std::to_string(expected.pixels[i]) + ", got " + std::to_string(actual.pixels[i]);
  }
  return "";
}

}  // namespace testing_support
