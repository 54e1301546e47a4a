// The key card against the keys the editor acts on, and the card's drawing
// in windows of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "IconEditor.h"
#include "KeyCard.h"
#include "KeyHelp.h"
#include "Keys.h"

namespace {

using keys::Where;

std::string Describe(keys::Key key) {
  if (const char* name = keys::KeyName(key)) return name;
  return key.Extended() ? "scan code " + std::to_string(key.scanCode)
                        : "character " + std::to_string(key.character) + " '" + std::string(1, static_cast<char>(key.character)) + "'";
}

bool OnCard(std::initializer_list<Where> places, auto matches) {
  for (const keys::KeyHelp& row : keys::kKeyHelp) {
    if (std::find(places.begin(), places.end(), row.where) != places.end() && row.key != keys::kNoKey &&
        matches(row.key)) {
      return true;
    }
  }
  return false;
}

// Every key byte the command loop acts on is on the card, and none it
// ignores: all 255 characters and all 256 scan codes after a 0.
TEST(KeyCardTests, TheEditingKeysAreExactlyTheCommandLoopsKeys) {
  std::vector<keys::Key> every;
  for (int code = 1; code < 256; ++code) every.push_back(keys::Character(static_cast<uint8_t>(code)));
  for (int code = 0; code < 256; ++code) every.push_back(keys::Extended(static_cast<uint8_t>(code)));
  for (const keys::Key key : every) {
    const bool onCard = OnCard({Where::kEditing}, [&](keys::Key k) { return k == key; });
    EXPECT_EQ(onCard, IconEditor::HasCommand(key))
        << Describe(key) << (onCard ? " is on the card but does nothing" : " has a command but is not on the card");
  }
}

// A mode reads the byte after a 0 like any other, so the card's mode keys
// are compared by their codes: each mode's steps and its end, nothing more.
TEST(KeyCardTests, EachModesKeysAreExactlyTheKeysItActsOn) {
  const struct {
    uint8_t endCode;
    Where where;
  } modes[] = {{keys::kF8, Where::kGridMode}, {keys::kF9, Where::kSquareMode}, {keys::kF10, Where::kSizeMode}};
  for (const auto& mode : modes) {
    for (int code = 0; code < 256; ++code) {
      const IconEditor::ModeKey action = IconEditor::InMode(mode.endCode, static_cast<uint8_t>(code));
      const bool steps = OnCard({Where::kAnyMode}, [&](keys::Key k) { return k.Code() == code; });
      const bool ends = OnCard({mode.where}, [&](keys::Key k) { return k.Code() == code; });
      EXPECT_EQ(steps, action == IconEditor::ModeKey::kStep) << "mode of scan code " << int(mode.endCode) << ", code " << code;
      EXPECT_EQ(ends, action == IconEditor::ModeKey::kEnd) << "mode of scan code " << int(mode.endCode) << ", code " << code;
    }
  }
}

// The prompt takes the characters the font has glyphs for (lower case as
// upper case), Backspace and Enter; the card says "A-Z 0-9".
TEST(KeyCardTests, TheSetNamePromptsKeysAreOnTheCard) {
  std::ifstream font(DORVEX_SOURCE "/data/artist.font");
  ASSERT_TRUE(font.good());
  std::set<char> glyphs, expected;
  for (std::string line; std::getline(font, line);) {
    if (line.rfind("glyph ", 0) == 0 && line.size() > 6) glyphs.insert(line[6]);
  }
  for (char c = 'A'; c <= 'Z'; ++c) expected.insert(c);
  for (char c = '0'; c <= '9'; ++c) expected.insert(c);
  EXPECT_EQ(glyphs, expected) << "the card's \"A-Z 0-9\" no longer names what the prompt takes";
  std::set<std::string> labels;
  for (const keys::KeyHelp& row : keys::kKeyHelp) {
    if (row.where == Where::kSetName) labels.insert(keys::KeyLabel(row));
  }
  EXPECT_EQ(labels, (std::set<std::string>{"A-Z 0-9", "Backspace", "Enter"}));
}

// Every row says what its key does in a line that fits its column, and
// the window's own keys and the held keys are there.
TEST(KeyCardTests, EveryRowHasAShortDescriptionAndALabel) {
  std::set<std::string> labels;
  for (const keys::KeyHelp& row : keys::kKeyHelp) {
    const std::string label = keys::KeyLabel(row);
    labels.insert(label);
    ASSERT_NE(row.what, nullptr) << label;
    EXPECT_GT(std::string(row.what).size(), 0u) << label << " has no description";
    EXPECT_LE(std::string(row.what).size(), static_cast<size_t>(keys::kTextWidth)) << label;
    EXPECT_LE(label.size(), static_cast<size_t>(keys::kLabelWidth)) << label;
    EXPECT_FALSE(label.empty() || label == std::string(1, '\0')) << row.what;
    if (row.key == keys::kNoKey) {
      EXPECT_NE(row.label, nullptr) << row.what;
    }
  }
  for (const char* label : {"F12", "Alt+Enter", "Shift (R)", "Shift (L)", "Ctrl", "ScrollLock"}) {
    EXPECT_TRUE(labels.count(label)) << label;
  }
  // The card's lines: keys that share a text share a line.
  const std::vector<platform::card::Line> lines = platform::card::Lines();
  auto line = [&](const std::string& keys) {
    return std::count_if(lines.begin(), lines.end(), [&](const platform::card::Line& l) { return l.keys == keys; });
  };
  EXPECT_EQ(line("C c"), 1);
  EXPECT_EQ(line("8 2 4 6"), 1);
  EXPECT_EQ(line("F8 B"), 1);
  EXPECT_EQ(line("arrows"), 2) << "once for editing, once in a mode";
}

// The card drawn into an image with a guard band around it: nothing outside
// the image is written, the card lies within it, and every line shows
// unless the card scrolls (then the last line shows at the largest scroll).
TEST(KeyCardTests, TheCardFitsEveryWindowAndNeverDrawsOutsideIt) {
  const platform::card::Colors colors = {1, 2, 3, 4, 5};
  const size_t lineCount = platform::card::Lines().size();
  const struct {
    int width, height, scale;
    bool scrollable;
  } cases[] = {
      {320, 200, 1, true},  {321, 203, 1, true},   {640, 400, 1, false}, {960, 600, 2, false},
      {1920, 1080, 4, false}, {1280, 1200, 2, false}, {2000, 150, 1, true},  {300, 2000, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const platform::card::Placement p = platform::card::Place(c.width, c.height, lineCount);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.scrollable, c.scrollable);
    EXPECT_GE(p.left, 0);
    EXPECT_GE(p.top, 0);
    EXPECT_LE(p.left + p.width, c.width);
    EXPECT_LE(p.top + p.height, c.height);
    const int guard = 8, pitchPixels = c.width + 2 * guard;
    for (int scroll : {0, 1000}) {
      std::vector<uint32_t> image(static_cast<size_t>(pitchPixels) * (c.height + 2 * guard), 0xdeadbeef);
      uint32_t* origin = image.data() + guard * pitchPixels + guard;
      const int most = platform::card::Draw(origin, c.width, c.height, pitchPixels * 4, colors, scroll);
      EXPECT_EQ(most > 0, c.scrollable);
      for (int y = 0; y < c.height + 2 * guard; ++y) {
        for (int x = 0; x < pitchPixels; ++x) {
          const int fx = x - guard, fy = y - guard;
          const bool inCard = fx >= p.left && fx < p.left + p.width && fy >= p.top && fy < p.top + p.height;
          if (!inCard) {
            ASSERT_EQ(image[y * pitchPixels + x], 0xdeadbeef) << "pixel (" << fx << ", " << fy << ")";
          }
        }
      }
      // Headings and keys in their colours.
      EXPECT_NE(std::count(image.begin(), image.end(), 3u), 0);
      EXPECT_NE(std::count(image.begin(), image.end(), 4u), 0);
    }
    if (!c.scrollable) {
      EXPECT_GE(p.rows * p.columns, static_cast<int>(lineCount));
    }
  }
}

// A card that scrolls says so on its last row, under its lines: how many
// lines are still below and the keys that show them, and at the end the
// keys that go back. Scrolled to the end, its last line is the table's.
TEST(KeyCardTests, ACardThatScrollsSaysHowMuchMoreThereIsAndWhichKeysShowIt) {
  const platform::card::Colors colors = {1, 2, 3, 4, 5};
  const size_t lineCount = platform::card::Lines().size();
  for (const auto& [width, height] : {std::pair{320, 200}, std::pair{2000, 150}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const platform::card::Placement p = platform::card::Place(width, height, lineCount);
    ASSERT_TRUE(p.scrollable);
    const int markTop = p.top + (platform::card::kGlyphHeight + p.rows * p.lineHeight) * p.scale;
    ASSERT_LE(markTop + platform::card::kGlyphHeight, p.top + p.height) << "the mark's row is inside the card";
    std::vector<uint32_t> image(static_cast<size_t>(width) * height, 0);
    const int most = platform::card::Draw(image.data(), width, height, width * 4, colors, 0);
    EXPECT_EQ(most, static_cast<int>(lineCount) - p.rows);
    int markInk = 0;
    for (int y = markTop; y < markTop + platform::card::kGlyphHeight; ++y) {
      markInk += static_cast<int>(std::count(image.begin() + y * width, image.begin() + (y + 1) * width, 3u));
    }
    EXPECT_GT(markInk, 0) << "the mark is drawn in the heading colour";
  }
  EXPECT_EQ(platform::card::MoreMark(0, 26), "-- 26 more lines: Down, PgDn --");
  EXPECT_EQ(platform::card::MoreMark(25, 26), "-- 1 more line: Down, PgDn --");
  EXPECT_EQ(platform::card::MoreMark(26, 26), "-- end: Up, PgUp go back --");
}

// The colon's dots are squares, the semicolon's lower one a comma: the two
// differ in more than the tail, and the colon has nothing below its dots.
TEST(KeyCardTests, TheColonCannotBeTakenForASemicolon) {
  const uint8_t* colon = platform::card::kFont[':' - 32];
  const uint8_t* semicolon = platform::card::kFont[';' - 32];
  int differing = 0;
  for (int row = 0; row < platform::card::kGlyphHeight; ++row) differing += colon[row] != semicolon[row];
  EXPECT_GE(differing, 3);
  EXPECT_EQ(colon[8] | colon[9], 0);
  EXPECT_EQ(colon[2], colon[3]) << "a square dot";
}

}  // namespace
