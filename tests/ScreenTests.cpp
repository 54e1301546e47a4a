/*
 * Checks a drawing buffer of one byte per pixel, 320 to a row, against the rules its callers rely
 * on. Drawing goes into the buffer, and Show then carries it to display memory. The image size and
 * the opaque and exclusive-or switches are state of the Screen that later PutImage calls use, so
 * they are set before the call they are meant for. Fatal ends the process, so it runs in a child.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Headless.h"
#include "Platform.h"
#include "ChildProcess.h"
#include "Screen.h"

namespace {

// Pixels run from 1 to 250 and start over: byte 249 is 250, byte 250 is 1. None is 0, so a drawn
// pixel can't be mistaken for a cleared one or skipped as transparent.
std::vector<uint8_t> Image(int width, int height) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(1 + i % 250);
  return image;
}

TEST(ScreenTests, NewSurfaceIsBlankAndClearFillsEveryPixel) {
  Screen screen;
  for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(screen.buffer[i], 0) << "byte " << i;
  EXPECT_EQ(screen.cursor, 0);
  EXPECT_TRUE(platform::headless::InGraphicsMode());
  screen.Clear(7);
  EXPECT_EQ(screen.GetPixel(319, 199), 7);
  EXPECT_EQ(screen.GetPixel(0, 0), 7);
  screen.Show();
  for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(platform::DisplayMemory()[i], 7) << "byte " << i;
}

TEST(ScreenTests, MoveToAndPlotWriteOneByteAtTheCursor) {
  Screen screen;
  screen.MoveTo(319, 199);
  // 199 * 320 + 319 = 63999, the last byte of the screen.
  EXPECT_EQ(screen.cursor, 63999);
  screen.MoveTo(5, 2);
  screen.Plot(9);
  screen.Plot(9);
  // The cursor sits at 2 * 320 + 5 = 645. Plot leaves it there, so the second call writes the same
  // byte and 646 stays 0.
  for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(screen.buffer[i], i == 645 ? 9 : 0) << "byte " << i;
}

TEST(ScreenTests, PutImageClipsAtTheRightAndBottomEdges) {
  Screen screen;
  const std::vector<uint8_t> image = Image(16, 21);
  screen.SetImageSize(16, 21);

  // Columns 310 to 319 take the first 10 of 16 pixels.
  screen.PutImage(310, 0, image.data());
  for (int r = 0; r < 21; ++r) {
    for (int c = 0; c < 10; ++c) ASSERT_EQ(screen.GetPixel(static_cast<int16_t>(310 + c), static_cast<int16_t>(r)), image[r * 16 + c]);
    // The image row does not spill onto the next screen row.
    ASSERT_EQ(screen.GetPixel(0, static_cast<int16_t>(r + 1)), 0) << "row " << r;
  }

  screen.Clear(0);
  screen.PutImage(0, 190, image.data());
  for (int r = 0; r < 10; ++r) ASSERT_EQ(screen.GetPixel(3, static_cast<int16_t>(190 + r)), image[r * 16 + 3]);

  screen.Clear(0);
  // A negative start is not clipped like the far edges: nothing is drawn at all.
  screen.PutImage(-1, 0, image.data());
  screen.PutImage(0, -1, image.data());
  for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(screen.buffer[i], 0) << "byte " << i;
}

TEST(ScreenTests, PutImageModes) {
  Screen screen;
  const uint8_t image[4] = {0, 5, 0, 6};
  screen.SetImageSize(2, 2);
  screen.Clear(3);

  screen.SetOpaque(0);
  screen.PutImage(10, 10, image);
  EXPECT_EQ(screen.GetPixel(10, 10), 3) << "transparent 0";
  EXPECT_EQ(screen.GetPixel(11, 10), 5);

  screen.SetOpaque(1);
  screen.PutImage(10, 10, image);
  EXPECT_EQ(screen.GetPixel(10, 10), 0) << "opaque 0";

  // Exclusive-or twice restores the buffer, whatever opaque holds.
  for (int16_t opaque : {0, 1}) {
    // The opaque draw left a 0 at (10, 10), so the loop starts from an even 3 again. Then 3 ^ 5 =
    // 6, and 6 ^ 5 = 3.
    screen.Clear(3);
    screen.SetOpaque(opaque);
    screen.SetXor(1);
    screen.PutImage(10, 10, image);
    EXPECT_EQ(screen.GetPixel(11, 10), 3 ^ 5);
    screen.PutImage(10, 10, image);
    for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(screen.buffer[i], 3) << "byte " << i;
    screen.SetXor(0);
  }
}

TEST(ScreenTests, GetImageCopiesTheRectangleWithoutItsLastRowAndColumn) {
  Screen screen;
  for (int y = 20; y <= 22; ++y) {
    for (int x = 10; x <= 13; ++x) {
      screen.MoveTo(static_cast<int16_t>(x), static_cast<int16_t>(y));
      // Each pixel encodes its own place, as 10 * 10 + 20 = 120, so a wrong row or column shows in
      // the copy. The largest, 13 * 10 + 22 = 152, still fits a byte.
      screen.Plot(static_cast<uint8_t>(x * 10 + y));
    }
  }
  std::unique_ptr<uint8_t[]> image;
  uint8_t* result = screen.GetImage(10, 20, 13, 22, image);
  EXPECT_EQ(result, image.get());
  const uint8_t expected[6] = {120, 130, 140, 121, 131, 141};
  EXPECT_EQ(std::memcmp(image.get(), expected, 6), 0);

  std::unique_ptr<uint8_t[]> empty;
  // Equal left and right edges give a width of 0, yet the caller still gets a pointer.
  EXPECT_NE(screen.GetImage(10, 20, 10, 25, empty), nullptr);
}

TEST(ScreenTests, FatalReturnsToTextModePrintsTheMessageAndExitsWithOne) {
  const ChildResult child = RunInChild(
      [] {
        Screen screen;
        screen.Fatal("abc");
      },
      platform::headless::InGraphicsMode);
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.output, "abc\n") << "the message, and its line ended";
  EXPECT_FALSE(child.graphicsAtExit);
}

}  // namespace
