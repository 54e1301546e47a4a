/*
 * Plays key scripts through Folder::Run and judges the editor by the files it leaves behind:
 * pixels in dorvex.dvx, the current colour in dorvex.cfg, colour components in dorvex.pal.
 * Expected icons are built with Blank and With, and After wraps the common run-and-read sequence.
 * Runs in one Folder share its files, so a later run starts from what the earlier one left; cases
 * that must not affect each other get a fresh Folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Frames.h"
#include "Replay.h"
#include "Settings.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
using testing_support::SameBytes;

// The pixels of icon `index` of the saved set.
std::vector<uint8_t> Icon(const Folder& folder, int index = 0, int bytes = 576) {
  std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  // Icons follow a 3-byte header, so icon 1 of 576 bytes needs 3 + 1152 = 1155 bytes. A missing or
  // short file gives an empty vector, which fails the comparison instead of reading past the end.
  if (set.size() < 3 + static_cast<size_t>(bytes) * (index + 1)) return {};
  return std::vector<uint8_t>(set.begin() + 3 + bytes * index, set.begin() + 3 + bytes * (index + 1));
}

std::vector<uint8_t> Blank() { return std::vector<uint8_t>(576, 0); }

// Works on its own copy of the icon. An index is row * 24 + column, so 24 + 2 is row 1, column 2;
// it is not range-checked.
std::vector<uint8_t> With(std::vector<uint8_t> icon, std::initializer_list<std::pair<int, int>> pixels) {
  for (auto [index, color] : pixels) icon[index] = static_cast<uint8_t>(color);
  return icon;
}

// Runs `script` then Esc in a fresh folder and returns icon 0.
std::vector<uint8_t> After(const std::string& script, int* presents = nullptr) {
  Folder folder;
  auto run = folder.Run(script + " Esc");
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(run.status, 0) << script;
  if (presents) *presents = run.Presents();
  return Icon(folder);
}

TEST(EditingTests, PixelCommandsChangeExactlyTheirPixels) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<uint8_t> icon;
  };
  std::vector<uint8_t> row = Blank(), column = Blank();
  // Two Downs lead to row 2, indices 48 to 71; below, four Rights lead to column 4.
  for (int c = 0; c < 24; ++c) row[2 * 24 + c] = 1;
  for (int r = 0; r < 24; ++r) column[r * 24 + 4] = 1;
  const Case cases[] = {
      {"draw", "Space", With(Blank(), {{0, 1}})},
      {"draw after moves", "Right Right Down Space", With(Blank(), {{24 + 2, 1}})},
      {"erase", "Space Backspace", Blank()},
      {"fill row", "Down Down \"-\"", row},
      {"fill column", "Right Right Right Right \"[\"", column},
      {"clear", "Space Right Space \"c\"", Blank()},
      {"moves against the edges do nothing", "Up Left Space", With(Blank(), {{0, 1}})},
      {"draw, clear, undo gives the icon before the draw", "Space Right Space \"C\" \"`\"", With(Blank(), {{0, 1}})},
      {"undo twice is undo once", "Space Right Space \"`\" \"`\"", With(Blank(), {{0, 1}})},
      {"paste after start pastes a blank icon", "Space F5", Blank()},
      {"copy then paste", "Space Enter \"C\" F5", With(Blank(), {{0, 1}})},
      {"pen down paints where the cursor arrives", "scrolllock Right Right Right", With(Blank(), {{1, 1}, {2, 1}, {3, 1}})},
      {"pen down: undo takes back one square", "scrolllock Right Right Right \"`\"", With(Blank(), {{1, 1}, {2, 1}})},
      {"pen down against the edge paints nothing", "down:lshift Up Left up:lshift", Blank()},
      {"pen up again", "down:ctrl Right up:ctrl Right", With(Blank(), {{1, 1}})},
  };
  for (const Case& c : cases) EXPECT_THAT(After(c.script), SameBytes(c.icon)) << c.what;
}

TEST(EditingTests, ClearIconPutsTheCursorHome) {
  Folder folder;
  // Without the move home, Space would draw at 24 + 1 = 25 instead of 0.
  ASSERT_EQ(folder.Run("Right Down \"c\" Space Esc").status, 0);
  EXPECT_THAT(Icon(folder), SameBytes(With(Blank(), {{0, 1}})));
}

TEST(EditingTests, CopyToAnotherIconThenPasteAndUndo) {
  Folder folder;
  folder.Write("dorvex.dvx", IconSet(2, 24, 24));
  ASSERT_EQ(folder.Run("Space Enter \"6\" F5 Esc").status, 0);
  EXPECT_THAT(Icon(folder, 1), SameBytes(With(Blank(), {{0, 1}})));
  Folder undone;
  // Filled with 5 so that an undo restoring the old icon differs from one that merely blanks it.
  undone.Write("dorvex.dvx", IconSet(2, 24, 24, 5));
  ASSERT_EQ(undone.Run("Space Enter \"6\" F5 \"`\" Esc").status, 0);
  EXPECT_THAT(Icon(undone, 1), SameBytes(std::vector<uint8_t>(576, 5)));
  EXPECT_THAT(Icon(undone, 0), SameBytes(With(std::vector<uint8_t>(576, 5), {{0, 1}})));
}

TEST(EditingTests, ColoursWrapAndAreTakenFromThePicture) {
  struct Case {
    const char* what;
    std::string script;
    int color;
  };
  // The colour starts at 1, so Del Del goes 1, 0, 255. In the last case Del moves from 3 to 2
  // first, otherwise Tab picking up 3 would change nothing.
  const Case cases[] = {
      {"End steps up", "End End", 3},
      {"Del below 0 wraps to 255", "Del Del", 255},
      {"End above 255 wraps to 0", "Del Del End", 0},
      {"Tab on an erased pixel", "Tab", 0},
      {"Tab on a drawn pixel", "End End Space Del Tab", 3},
  };
  for (const Case& c : cases) {
    Folder folder;
    ASSERT_EQ(folder.Run(c.script + " Esc").status, 0) << c.what;
    EXPECT_EQ(DecodeSettings(folder.Read("dorvex.cfg").data()).color, c.color) << c.what;
  }
}

TEST(EditingTests, ComponentStepsStopAt0And63WithoutDrawing) {
  Folder folder;
  std::vector<uint8_t> palette(768, 0);
  palette[3] = 63;  // colour 1: red at the top
  folder.Write("dorvex.pal", palette);
  // Red is already 63 and green and blue 0, so all three steps are refused; the next run, quitting
  // alone, gives the baseline count.
  auto atTop = folder.Run("\"R\" \"g\" \"b\" \"q\"");
  auto nothing = folder.Run("\"q\"");
  EXPECT_EQ(atTop.Presents(), nothing.Presents()) << "refused steps draw nothing";
  auto step = folder.Run("\"r\" \"G\" \"B\" Esc");
  // One present for each accepted step.
  EXPECT_EQ(step.Presents(), nothing.Presents() + 3);
  std::vector<uint8_t> saved = folder.Read("dorvex.pal");
  EXPECT_EQ(saved[3], 62);
  EXPECT_EQ(saved[4], 1);
  EXPECT_EQ(saved[5], 1);
}

TEST(EditingTests, AnEditedColourComesBackAfterQuitAndIsKeptByEsc) {
  Folder folder;
  ASSERT_EQ(folder.Run("\"RRR\" \"q\"").status, 0);
  EXPECT_EQ(folder.Read("dorvex.pal")[3], 31);
  // Starts from the 31 the first run left, so three steps up give 34; the order of the runs
  // matters.
  ASSERT_EQ(folder.Run("\"RRR\" Esc").status, 0);
  EXPECT_EQ(folder.Read("dorvex.pal")[3], 34);
}

}  // namespace
