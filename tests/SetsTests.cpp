/*
 * Replays key scripts against the whole program in a scratch folder and checks the set file, the
 * settings file and sometimes the number of screen updates. A set file is a count, a width and a
 * height byte, then the icons' pixels row by row. Runs in one folder build on each other's files,
 * so most cases make a fresh folder. Esc leaves and saves the settings, while q leaves them as
 * they were, and the tests pick the one whose effect they need.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Layout.h"
#include "Frames.h"
#include "Replay.h"
#include "Settings.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
using testing_support::SameBytes;
using testing_support::SavedSettings;

// Each copy ends in a space, so results can be joined straight to the next key; a count of 0 gives
// an empty string. The key may itself be several keys, as in "Up Left".
std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key + " ";
  return keys;
}

// A folder holding a set of `count` blank 24 x 24 icons (five thumbnails a row).
void WriteSet(const Folder& folder, int count, uint8_t fill = 0) {
  // The settings are written too, so the set opens with the known default layout.
  folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
  folder.Write("dorvex.dvx", IconSet(count, 24, 24, fill));
}

TEST(SetsTests, BrowsingMovesOverRowsAndPages) {
  // The three numbers must agree: icon = (page - 1) * 10 + slot. Icon 18 is page 2, slot 8.
  struct Case {
    const char* keys;
    int icon, page, slot;
  };
  // 23 icons, five a row, ten a page.
  const Case cases[] = {
      {"\"2\"", 5, 1, 5},
      {"\"22\"", 10, 2, 0},
      {"\"228\"", 5, 1, 5},
      {"\"66666666666666666666666666\"", 22, 3, 2},  // the last icon; further right does nothing
      {"\"22222\"", 20, 3, 0},
      {"\"224\"", 9, 1, 9},
      {"\"8\"", 0, 1, 0},
      {"\"4\"", 0, 1, 0},
      {"\"226662\"", 18, 2, 8},
      {"\"2266622\"", 18, 2, 8},  // below icon 18 lies icon 23, which does not exist
  };
  // In "226662" the steps go 0, 5, 10, 11, 12, 13, 18. In "22222" the last step would reach 25,
  // past the last icon 22, so it is refused and 20 stays.
  for (const Case& c : cases) {
    Folder folder;
    WriteSet(folder, 23);
    ASSERT_EQ(folder.Run(std::string(c.keys) + " Esc").status, 0) << c.keys;
    Settings s = SavedSettings(folder);
    EXPECT_EQ(s.currentIcon, c.icon) << c.keys;
    EXPECT_EQ(s.page, c.page) << c.keys;
    EXPECT_EQ(s.pageSlot, c.slot) << c.keys;
  }
}

TEST(SetsTests, RefusedMovesDrawNothing) {
  Folder folder;
  WriteSet(folder, 3);
  // The baseline: what starting and leaving draw by themselves. At icon 0 both up and left are
  // refused, so the second run must add nothing to it.
  auto still = folder.Run("\"q\"");
  auto refused = folder.Run("\"8\" \"4\" \"q\"");
  EXPECT_EQ(refused.Presents(), still.Presents());
}

TEST(SetsTests, AddIconAppendsBlankIconsUpTo255) {
  {
    Folder folder;
    WriteSet(folder, 254, 7);
    // The first PgUp makes icon 255, the second is refused: the count is stored in one byte, which
    // holds no more than 255.
    ASSERT_EQ(folder.Run("PgUp PgUp Esc").status, 0);
    std::vector<uint8_t> set = folder.Read("dorvex.dvx");
    ASSERT_EQ(set.size(), 3u + 255 * 576);
    EXPECT_EQ(set[0], 255);
    EXPECT_EQ(set.back(), 0) << "the new icon is blank";
    // Icon index 253 is the last of the original 254; its fill of 7 shows that adding an icon left
    // it in place.
    EXPECT_EQ(set[3 + 253 * 576], 7);
    EXPECT_EQ(SavedSettings(folder).currentIcon, 0) << "the current icon stays";
  }
  {
    Folder folder;
    WriteSet(folder, 255, 7);
    auto still = folder.Run("\"q\"");
    auto full = folder.Run("PgUp \"q\"");
    EXPECT_EQ(full.Presents(), still.Presents()) << "a 256th icon is refused without a redraw";
  }
  {
    Folder folder;
    // With no files in the folder the program starts a set of one blank icon, so the added one is
    // icon 1 and its pixels begin at 3 + 576.
    ASSERT_EQ(folder.Run("PgUp \"6\" Space Esc").status, 0);
    std::vector<uint8_t> set = folder.Read("dorvex.dvx");
    ASSERT_EQ(set[0], 2);
    EXPECT_EQ(set[3 + 576], 1) << "moving right reaches the new icon";
  }
}

TEST(SetsTests, SwitchingSetsSavesTheOpenOneAndOpensTheTypedName) {
  Folder folder;
  // Space paints the first pixel of the old set. In the new one Right comes first, so the paint
  // lands on the second pixel, which also shows that the cursor starts at the top left there.
  auto run = folder.Run("Space F2 \"abc\" Enter Right Space Esc");
  ASSERT_EQ(run.status, 0);
  std::vector<uint8_t> first = IconSet(1, 24, 24);
  first[3] = 1;
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(first)) << "the open set was saved before the switch";
  std::vector<uint8_t> second = IconSet(1, 24, 24);
  second[4] = 1;
  EXPECT_THAT(folder.Read("ABC.dvx"), SameBytes(second));
  EXPECT_TRUE(folder.Has("ABC.cfg"));
  EXPECT_EQ(std::memcmp(SavedSettings(folder, "ABC.cfg").setName, "ABC\0    \0", 9), 0);
  // Four bytes take in the terminator, so a longer name that begins with ABC would fail.
  EXPECT_EQ(std::memcmp(SavedSettings(folder).setName, "ABC", 4), 0) << "the next start opens ABC";
}

TEST(SetsTests, TheEighthCharacterEndsTheName) {
  Folder folder;
  // No Enter is typed: the h completes the name, and the i and j no longer belong to it.
  ASSERT_EQ(folder.Run("F2 \"abcdefghij\" Esc").status, 0);
  EXPECT_TRUE(folder.Has("ABCDEFGH.dvx"));
}

TEST(SetsTests, SwitchingToTheOpenSetOrToNoNameReloadsIt) {
  for (const char* name : {"\"dorvex\" Enter", "Enter"}) {
    Folder folder;
    WriteSet(folder, 12);
    // "22" goes to icon 10 and Space paints its first pixel. The reload must come after a save, or
    // that pixel would be lost.
    ASSERT_EQ(folder.Run(std::string("\"22\" Space F2 ") + name + " Esc").status, 0) << name;
    Settings s = SavedSettings(folder);
    EXPECT_EQ(s.currentIcon, 10) << name;
    // A typed name is stored in capitals, while Enter alone keeps the old spelling, so both are
    // accepted.
    EXPECT_EQ(std::memcmp(s.setName, "dorvex", 7) == 0 || std::memcmp(s.setName, "DORVEX", 7) == 0, true) << name;
    EXPECT_EQ(folder.Read("dorvex.dvx")[3 + 10 * 576], 1) << name;
    // An empty name taken literally would leave files called ".dvx" and ".cfg".
    for (const auto& file : folder.List()) EXPECT_NE(file[0], '.') << name << ": no file without a base name";
  }
}

TEST(SetsTests, TypedSetNamesLoseTheirTrailingSpaces) {
  struct Case {
    const char* what;
    const char* typed;
    const char* opened;  // the set name afterwards, and its two files
  };
  const Case cases[] = {
      {"a trailing space", "\"art \" Enter", "ART"},
      {"several", "\"ab   \" Enter", "AB"},
      {"one inside stays", "\"a b\" Enter", "A B"},
      {"spaces only keep the open set", "\"   \" Enter", "dorvex"},
      {"eight spaces too", "\"        \"", "dorvex"},
  };
  for (const Case& c : cases) {
    Folder folder;
    // The Space after the name is a paint key, since the prompt has closed by then. Eight blanks
    // close it without Enter, as the eighth character does for other names.
    ASSERT_EQ(folder.Run(std::string("F2 ") + c.typed + " Space Esc").status, 0) << c.what;
    const std::string name = c.opened;
    EXPECT_TRUE(folder.Has(name + ".dvx")) << c.what;
    EXPECT_TRUE(folder.Has(name + ".cfg")) << c.what;
    // One byte more than is copied, so the text ends in NUL even when a name fills its eight
    // characters.
    char stored[9] = {};
    std::memcpy(stored, SavedSettings(folder).setName, 8);
    EXPECT_STREQ(stored, c.opened) << c.what;
    for (const std::string& file : folder.List()) {
      // " ." catches a blank left before the extension; the next check catches a name that begins
      // with one. "A B.dvx" passes both.
      EXPECT_EQ(file.find(" ."), std::string::npos) << c.what << ": " << file;
      EXPECT_NE(file[0], ' ') << c.what << ": " << file;
    }
  }
}

TEST(SetsTests, TheClipboardDoesNotSurviveASwitch) {
  Folder folder;
  // The icon is painted before Enter, so a clipboard carried over into B would put a 1 into its
  // first pixel when F5 is pressed.
  ASSERT_EQ(folder.Run("Space Enter F2 \"b\" Enter F5 Esc").status, 0);
  EXPECT_THAT(folder.Read("B.dvx"), SameBytes(IconSet(1, 24, 24)));
}

TEST(SetsTests, ModeLimitsAtTheDefaultWorkspace) {
  struct Case {
    const char* what;
    std::string keys;
    int gridLeft, gridTop, cellSize, width, height;
  };
  // The limits come from the room for the grid: top + square size * rows may not pass 160. Squares
  // of 6 need 3 + 6 * 24 = 147, but 7 would need 171; 31 rows need 3 + 5 * 31 = 158, but 32 would
  // need 163. The letters work because their ASCII codes equal the second byte of a key code: P is
  // 80 like Down, K 75 like Left, and B, C and D are 66 to 68 like F8 to F10.
  const Case cases[] = {
      {"squares grow to 6, not 7", "F9 Down Down Down F9", 3, 3, 6, 24, 24},
      {"squares shrink to 3", "F9 Up Up Up Up Left F9", 3, 3, 3, 24, 24},
      {"letters act as cursor keys", "F9 \"PP\" \"p\" \"C\"", 3, 3, 6, 24, 24},
      {"grid stops at 1", "F8 Up Up Up Left Left Left F8", 1, 1, 5, 24, 24},
      {"grid stops at 15", "F8 " + Repeat("Down", 14) + "F8", 3, 15, 5, 24, 24},
      {"Esc does nothing in a mode", "F8 Esc Down \"B\"", 3, 4, 5, 24, 24},
      {"icons grow to 31 rows, not 32", "F10 " + Repeat("Down", 9) + "F10", 3, 3, 5, 24, 31},
      {"icons stay at least 2 wide", "F10 \"KKKKKKKKKKKKKKKKKKKKKKKKKK\" \"D\"", 3, 3, 5, 2, 24},
  };
  for (const Case& c : cases) {
    Folder folder;
    // The keys must have left the mode by here. Inside one Esc does nothing, so the settings would
    // not be saved.
    auto run = folder.Run(c.keys + " Esc");
    ASSERT_EQ(run.status, 0) << c.what;
    Settings s = SavedSettings(folder);
    EXPECT_EQ(s.gridLeft, c.gridLeft) << c.what;
    EXPECT_EQ(s.gridTop, c.gridTop) << c.what;
    EXPECT_EQ(s.cellSize, c.cellSize) << c.what;
    EXPECT_EQ(s.iconWidth, c.width) << c.what;
    EXPECT_EQ(s.iconHeight, c.height) << c.what;
    EXPECT_TRUE(LayoutOnScreen(s)) << c.what;
  }
}

// Whatever the modes leave, the set opens again exactly as it was saved: no
// square shrinks and nothing moves at the next start.
TEST(SetsTests, EveryModeEdgeComesBackUnchangedAfterASave) {
  const std::string all = "Down Right ";
  struct Case {
    const char* what;
    std::string keys;
  };
  // The order of the modes matters, because each takes room from the others: a grid moved down
  // leaves less height for icons or squares. The repeat counts overshoot on purpose, so that the
  // mode's own limit is what stops the movement.
  const Case cases[] = {
      {"taller icons, then the grid down", "F10 " + Repeat("Down", 6) + "F10 F8 " + Repeat("Down", 8) + "F8"},
      {"the grid down and right as far as it goes", "F8 " + Repeat("Down", 14) + Repeat("Right", 14) + "F8"},
      {"larger squares, then the grid down and right",
       "F9 Down F9 F8 " + Repeat("Down", 14) + Repeat("Right", 14) + "F8"},
      {"the widest icons, then the grid right", "F10 " + Repeat("Right", 40) + "F10 F8 " + Repeat("Right", 14) + "F8"},
      {"the tallest icons, then larger squares", "F10 " + Repeat("Down", 30) + "F10 F9 " + Repeat("Down", 5) + "F9"},
      {"the grid down, then taller icons", "F8 " + Repeat("Down", 14) + "F8 F10 " + Repeat("Down", 30) + "F10"},
      {"small squares, the largest icons, the grid down and right",
       "F9 Up Up F9 F10 " + Repeat("Down", 30) + Repeat("Right", 80) + "F10 F8 " + Repeat("Down", 14) +
           Repeat("Right", 14) + "F8"},
      {"the grid up and left, the smallest icons",
       "F8 " + Repeat("Up", 3) + Repeat("Left", 3) + "F8 F10 " + Repeat("Up", 30) + Repeat("Left", 30) + "F10"},
      {"the smallest icons, the largest squares",
       "F10 " + Repeat("Up", 30) + Repeat("Left", 30) + "F10 F9 " + Repeat("Down", 80) + "F9"},
      {"the largest squares, then the grid moved every way",
       "F9 " + Repeat("Down", 3) + "F9 F8 " + Repeat(all, 14) + Repeat("Up Left", 14) + Repeat(all, 14) + "F8"},
  };
  for (const Case& c : cases) {
    Folder folder;
    // The painted pixel gives the set some content to compare after the second run.
    ASSERT_EQ(folder.Run(c.keys + " Space Esc").status, 0) << c.what;
    const std::vector<uint8_t> record = folder.Read("dorvex.cfg");
    const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
    const Settings saved = SavedSettings(folder);
    // The repair works on a copy, so the saved settings stay as read for the layout check below. A
    // null result means that nothing had to be changed.
    Settings repaired = saved;
    EXPECT_EQ(RepairSettings(repaired), nullptr) << c.what;
    // Opened and left again: the same record and the same set.
    ASSERT_EQ(folder.Run("Esc").status, 0) << c.what;
    EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(record)) << c.what;
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set)) << c.what;
    EXPECT_TRUE(LayoutOnScreen(saved)) << c.what;
  }
}

TEST(SetsTests, IconSizeStepsReshapeEveryIconAndSaveAtOnce) {
  Folder folder;
  std::vector<uint8_t> set = IconSet(2, 3, 3);
  for (int i = 0; i < 18; ++i) set[3 + i] = static_cast<uint8_t>(i + 1);
  folder.Write("dorvex.dvx", set);
  // This record says 24 x 24 while the set file says 3 x 3. The set file wins, or the pixels would
  // be cut up wrongly.
  folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
  // Grow then shrink restores; the file is written after every step.
  ASSERT_EQ(folder.Run("F10 Right Down Left Up F10 \"q\"").status, 0);
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set));
  ASSERT_EQ(folder.Run("F10 Right \"D\" \"q\"").status, 0);
  // The width byte goes from 3 to 4, and each row of three gains a 0 at its right end; the pixels
  // keep their rows.
  const std::vector<uint8_t> wider = {2, 4, 3, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0};
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(wider));
  // The settings file keeps the old size after Q; the next load takes the set file's.
  EXPECT_EQ(SavedSettings(folder).iconWidth, 24);
  // Shrinking then growing leaves the cut column blank.
  ASSERT_EQ(folder.Run("F10 Left Left Right \"D\" \"q\"").status, 0);
  const std::vector<uint8_t> cut = {2, 3, 3, 1, 2, 0, 4, 5, 0, 7, 8, 0, 10, 11, 0, 13, 14, 0, 16, 17, 0};
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(cut));
}

TEST(SetsTests, ShrinkingPullsTheCursorInside) {
  Folder folder;
  folder.Write("dorvex.dvx", IconSet(1, 4, 4));
  // Three steps right put the cursor in column 4. At width 3 it must move to column 3, so the
  // paint lands on the third pixel; left in column 4 it would lie outside the row.
  ASSERT_EQ(folder.Run("Right Right Right F10 Left F10 Space Esc").status, 0);
  const std::vector<uint8_t> expected = {1, 3, 4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(expected));
}

TEST(SetsTests, LeavingAModeShowsScrollLockWhileThePenIsDown) {
  Folder folder(true);
  Folder plain(true);
  ASSERT_EQ(folder.Run("scrolllock F8 F8 frame:a \"q\"").status, 0);
  ASSERT_EQ(plain.Run("F8 F8 frame:a \"q\"").status, 0);
  // The status lines differ: "Scroll lock" against the set name.
  auto pixels = [](const Folder& f) {
    std::ifstream in(f.Path().string() + ".out/a.png", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  // Two frames that could not be read would both be empty and so equal, which fails here as well.
  EXPECT_NE(pixels(folder), pixels(plain));
}

TEST(SetsTests, TheCurrentIconStaysInTheSetWhenTheRowsChange) {
  // 12 icons, current icon 11 (page 2, slot 1 at five a row); growing the
  // squares to 6 leaves four thumbnails a row, where page 2, slot 1 would be
  // icon 9. Shrinking them to 3 gives seven a row: page 2 would be icon 15.
  Folder folder;
  WriteSet(folder, 12);
  // Two steps up take the squares from 5 to 3. At seven a row a page holds 14, so icon 11 now
  // belongs to page 1, slot 11, and page and slot must be worked out anew from the icon.
  ASSERT_EQ(folder.Run("\"66666666666\" F9 Up Up F9 Esc").status, 0);
  Settings s = SavedSettings(folder);
  EXPECT_LT(s.currentIcon, 12);
  EXPECT_EQ(s.currentIcon, 11) << "the icon that was current stays current";
  EXPECT_EQ(s.thumbsPerRow, 7);
}

}  // namespace
