// The font compiler and the font it ships.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Colors.h"
#include "FontSource.h"
#include "Frames.h"
#include "IndexedPng.h"
#include "Replay.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

TEST(FontCompilerTests, TheShippedFontFitsTheTextBoxes) {
  std::ifstream in(testing_support::FontFile(), std::ios::binary);
  const std::vector<uint8_t> font(std::istreambuf_iterator<char>(in), {});
  // Pins the exact length of the compiled font, so a glyph change that alters it must update this
  // number as well.
  EXPECT_EQ(font.size(), 12132u);
  std::string error;
  EXPECT_TRUE(fontsource::CheckFontLimits(font, &error)) << error;
}

// Each case makes one edit to the shipped source, so a refusal can be put down to that edit alone.
TEST(FontCompilerTests, TheFontCompilerRefusesGlyphsThatBreakTheLimits) {
  std::ifstream in(std::string(DORVEX_SOURCE) + "/data/artist.font");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  struct Case {
    const char* what;
    std::string from, to;
    const char* message;
  };
  // The first case inserts 14 blank rows, 0 to 13, and then a row with ink, which lands on row 14.
  // The W case lowers the advance from 5 to 4 and leaves the drawing as it is.
  const Case cases[] = {
      {"ink below row 13", "glyph Q 5\n", "glyph Q 5\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n#....\n",
       "glyph Q"},
      {"ink beyond the advance", "glyph W 5\n", "glyph W 4\n", "glyph W"},
      {"a wide digit", "glyph 7 5\n", "glyph 7 7\n", "glyph 7"},
      {"a wide letter", "glyph M 5\n", "glyph M 9\n", "glyph M"},
  };
  for (const Case& c : cases) {
    std::string broken = source;
    const size_t at = broken.find(c.from);
    // Stops when the font source no longer has the line to edit; replace would throw on npos.
    ASSERT_NE(at, std::string::npos) << c.what;
    broken.replace(at, c.from.size(), c.to);
    std::vector<uint8_t> font;
    std::string error;
    EXPECT_FALSE(fontsource::CompileFont(broken, &font, &error)) << c.what;
    // The message must name the glyph at fault.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
