/*
 * Builds small font files in memory, loads them into a TextScreen and checks the stored glyphs,
 * the pixels drawn and the cursor position. MakeFont lays out the file, Advances gives the
 * character widths, and Fixture ties a temporary folder, a Screen and a TextScreen together.
 * Drawing goes through the Screen's own buffer, so results are read back with GetPixel. A font
 * must be loaded before anything is drawn, and a TextScreen takes one font only, so tests that
 * need several fonts make a new Fixture for each.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Replay.h"
#include "Screen.h"
#include "TextScreen.h"

namespace {

using testing_support::Folder;

// A font file whose record k has advance `advances[k]` and ink drawn by
// `ink(k, c, r)` with the byte value `inkValue`.
template <typename Ink>
std::vector<uint8_t> MakeFont(const std::vector<int>& advances, Ink ink, uint8_t inkValue = 1, size_t size = 12132) {
  std::vector<uint8_t> font(12132, 0);
  for (int k = 0; k < 36; ++k) {
    font[k * 337] = static_cast<uint8_t>(advances[k]);
    for (int c = 0; c < 16; ++c) {
      for (int r = 0; r < 21; ++r) {
        // A record is 337 bytes: the advance, then 16 columns of 21 rows, stored column by column.
        // Ink of record 2 at column 3, row 4 lands at 674 + 1 + 63 + 4 = 742.
        if (ink(k, c, r)) font[k * 337 + 1 + 21 * c + r] = inkValue;
      }
    }
  }
  // Cuts the finished font to a shorter file, which may end inside a record, or pads it with
  // zeros.
  font.resize(size, 0);
  return font;
}

std::vector<int> Advances(int letters, int digits) {
  std::vector<int> advances(36, letters);
  // Records 0 to 25 are the letters and 26 to 35 the digits, so the last one is the digit 9.
  for (int k = 26; k < 36; ++k) advances[k] = digits;
  return advances;
}

// The order of the members matters: `text` is built with the address of `screen`, which therefore
// has to come first.
struct Fixture {
  Folder folder;
  Screen screen;
  TextScreen text{&screen};

  template <typename Ink>
  int16_t Load(const std::vector<int>& advances, Ink ink, uint8_t inkValue = 1, size_t size = 12132) {
    folder.Write("font.fon", MakeFont(advances, ink, inkValue, size));
    return text.LoadFont((folder / "font.fon").c_str());
  }
};

TEST(TextScreenTests, ConstructionSharesTheBufferAndSetsTheInitialFields) {
  Screen screen;
  TextScreen text(&screen);
  EXPECT_EQ(text.buffer, screen.buffer);
  EXPECT_EQ(text.imageWidth, 16);
  EXPECT_EQ(text.imageHeight, 21);
  EXPECT_EQ(text.opaque, 1);
  EXPECT_EQ(text.textX, 6);
  EXPECT_EQ(text.textY, 0);
  EXPECT_EQ(text.textColor, 1);
  EXPECT_EQ(text.fontLoaded, 0);
  EXPECT_EQ(text.spacing, 0);
}

TEST(TextScreenTests, LoadingTransposesColumnsIntoRowsAndAnyNonzeroByteIsInk) {
  for (uint8_t inkValue : {uint8_t{1}, uint8_t{0x80}, uint8_t{0xFF}}) {
    Fixture f;
    // Record 0 (the letter A): column 0 all ink.
    ASSERT_EQ(f.Load(Advances(7, 5), [](int k, int c, int) { return k == 0 && c == 0; }, inkValue), 0);
    for (int i = 0; i < 336; ++i) {
      // A loaded glyph is stored row by row, 16 bytes to a row, so the file's first column turns
      // up at bytes 0, 16, 32 and so on. Ink is stored as the text colour at load, here the
      // initial 1, whatever byte the file used.
      ASSERT_EQ(f.text.glyph[1][i], i % 16 == 0 ? 1 : 0) << "ink " << int(inkValue) << " byte " << i;
    }
    EXPECT_EQ(f.text.advance[1], 7);
    EXPECT_EQ(f.text.advance[36], 5);
    EXPECT_EQ(f.text.advance[0], f.text.advance[36]) << "the space is as wide as the digit 9";
  }
}

TEST(TextScreenTests, LoadFontResults) {
  Fixture f;
  EXPECT_EQ(f.text.LoadFont((f.folder / "missing.fon").c_str()), 1);
  EXPECT_EQ(f.text.fontLoaded, 0);
  ASSERT_EQ(f.Load(Advances(7, 5), [](int, int c, int r) { return c == r; }), 0);
  const uint8_t before = f.text.glyph[3][0];
  // This file does not exist either, yet the result is 4 and not 1: a loaded font is noticed
  // before the file is opened, and the glyphs stay as they were.
  EXPECT_EQ(f.text.LoadFont("anything.fon"), 4);
  EXPECT_EQ(f.text.glyph[3][0], before);
}

TEST(TextScreenTests, ColourZeroAtLoadGivesGlyphsWithoutInk) {
  Fixture f;
  f.text.SetTextColor(0);
  ASSERT_EQ(f.Load(Advances(7, 5), [](int, int, int) { return true; }), 0);
  for (int i = 0; i < 336; ++i) ASSERT_EQ(f.text.glyph[5][i], 0);
}

TEST(TextScreenTests, AShortFontLoadsTheGlyphsItHoldsWholeAndLeavesTheRestBlank) {
  Fixture f;
  // Two whole records and part of the third.
  ASSERT_EQ(f.Load(Advances(7, 5), [](int, int, int) { return true; }, 1, 337 * 2 + 100), 0);
  EXPECT_EQ(f.text.glyph[2][0], 1);
  EXPECT_EQ(f.text.advance[2], 7);
  for (int i = 0; i < 336; ++i) ASSERT_EQ(f.text.glyph[3][i], 0) << "partial record " << i;
  EXPECT_EQ(f.text.advance[3], 0);
  EXPECT_EQ(f.text.advance[0], 0);
}

TEST(TextScreenTests, PutStringMapsCharactersAndStepsByAdvancePlusOne) {
  Fixture f;
  std::vector<int> advances = Advances(7, 5);
  advances[0] = 9;   // A
  advances[1] = 10;  // B
  ASSERT_EQ(f.Load(advances, [](int, int, int) { return false; }), 0);
  f.text.GotoXY(20, 40);
  f.text.PutString("Ab 9");
  EXPECT_EQ(f.text.GetX(), 20 + (9 + 1) + (10 + 1) + (5 + 1) + (5 + 1));
  EXPECT_EQ(f.text.GetY(), 40);
  f.text.PutString(">");
  EXPECT_EQ(f.text.GetX(), 6);
  // The character '>' starts a new line: x returns to 6 and y goes from 40 to 60.
  EXPECT_EQ(f.text.GetY(), 60);
  // Characters without a glyph draw nothing and do not move.
  f.text.PutString("!%");
  EXPECT_EQ(f.text.GetX(), 6);
}

TEST(TextScreenTests, PutCharWrapsOnlyPast340) {
  struct Case {
    int advance;
    int x, y;
  };
  // From x = 330 an advance of 10 leads to 341, past the limit, so the text moves to x = 6 and 24
  // pixels down. An advance of 9 ends at exactly 340 and stays on its line.
  for (Case c : {Case{10, 6, 24}, Case{9, 340, 0}}) {
    Fixture f;
    ASSERT_EQ(f.Load(Advances(c.advance, 5), [](int, int, int) { return false; }), 0);
    f.text.GotoXY(330, 0);
    f.text.PutChar('A');
    EXPECT_EQ(f.text.GetX(), c.x) << "advance " << c.advance;
    EXPECT_EQ(f.text.GetY(), c.y) << "advance " << c.advance;
  }
}

TEST(TextScreenTests, DrawingModesPaintInkInTheTextColour) {
  Fixture f;
  // Every glyph: ink in its left column only.
  ASSERT_EQ(f.Load(Advances(7, 5), [](int, int c, int) { return c == 0; }), 0);
  auto draw = [&](int16_t opaque, int16_t xorMode, uint8_t ch) {
    f.screen.Clear(9);
    f.text.SetOpaque(opaque);
    f.text.SetXor(xorMode);
    f.text.SetTextColor(4);
    f.text.GotoXY(50, 50);
    f.text.PutChar(ch);
  };
  draw(1, 0, 'A');
  EXPECT_EQ(f.screen.GetPixel(50, 50), 4);
  EXPECT_EQ(f.screen.GetPixel(51, 50), 0) << "opaque paints the background 0";
  draw(0, 0, 'A');
  EXPECT_EQ(f.screen.GetPixel(50, 50), 4);
  EXPECT_EQ(f.screen.GetPixel(51, 50), 9) << "transparent leaves the background";
  draw(0, 1, 'A');
  // The text colour 4 plays no part in xor: the stored ink 1 gives 9 ^ 1 = 8.
  EXPECT_EQ(f.screen.GetPixel(50, 50), 9 ^ 1) << "xor uses the ink stored at load";
  draw(1, 0, ' ');
  EXPECT_EQ(f.screen.GetPixel(50, 50), 0) << "an opaque space clears its box";
  // The box is 16 x 21 pixels whatever the advance, so from (50, 50) its last pixel is (65, 70)
  // and column 66 keeps the 9.
  EXPECT_EQ(f.screen.GetPixel(65, 70), 0);
  EXPECT_EQ(f.screen.GetPixel(66, 50), 9);
  draw(0, 0, ' ');
  EXPECT_EQ(f.screen.GetPixel(50, 50), 9) << "a transparent space changes nothing";
}

TEST(TextScreenTests, GlyphsAreClippedAtTheEdges) {
  Fixture f;
  ASSERT_EQ(f.Load(Advances(7, 5), [](int, int, int) { return true; }), 0);
  f.text.SetOpaque(0);
  f.text.SetTextColor(2);
  f.text.GotoXY(310, 0);
  f.text.PutChar('A');
  EXPECT_EQ(f.screen.GetPixel(319, 20), 2);
  // The glyph would reach x = 325. Column 320 of row 0 has the same place in the buffer as (0, 1),
  // so missing clipping would show up here.
  EXPECT_EQ(f.screen.GetPixel(0, 1), 0) << "no spill onto the next row";
  f.screen.Clear(0);
  f.text.GotoXY(320, 0);
  f.text.PutChar('A');
  for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(f.screen.buffer[i], 0);
  f.text.GotoXY(100, 180);
  f.text.PutChar('A');
  EXPECT_EQ(f.screen.GetPixel(100, 199), 2);
}

TEST(TextScreenTests, WithoutAFontNothingIsDrawnAndThePositionStays) {
  Screen screen;
  TextScreen text(&screen);
  text.GotoXY(30, 30);
  text.PutString("ABC");
  text.PutNumber(255);
  EXPECT_EQ(text.GetX(), 30);
  for (int i = 0; i < Screen::kBytes; ++i) ASSERT_EQ(screen.buffer[i], 0);
}

TEST(TextScreenTests, PutNumberDrawsDecimalDigits) {
  Fixture f;
  std::vector<int> advances = Advances(7, 5);
  // Letters are given a different width from digits, so three steps of 5 + 1 also show that digit
  // records were used. Zero still takes one digit.
  ASSERT_EQ(f.Load(advances, [](int k, int c, int r) { return c == 0 && r == k % 21; }), 0);
  f.text.GotoXY(10, 10);
  f.text.PutNumber(255);
  EXPECT_EQ(f.text.GetX(), 10 + 3 * 6);
  f.text.GotoXY(10, 10);
  f.text.PutNumber(0);
  EXPECT_EQ(f.text.GetX(), 16);
}

}  // namespace
