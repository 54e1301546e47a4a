#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "Frames.h"
#include "PngFiles.h"
#include "Replay.h"
#include "Layout.h"
#include "Settings.h"

namespace {

using testing_support::Bytes;
using testing_support::CompareWithGolden;
using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::FramePixel;
using testing_support::IconSet;
using testing_support::SameBytes;
namespace fs = std::filesystem;

std::string Frame(const Folder& folder, const std::string& name) { return testing_support::FramePath(folder, name); }

TEST(CommandLoopTests, FirstStartThenEscLeavesTheThreeDefaultFiles) {
  Folder folder;
  auto run = folder.Run("Esc");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("DORVEX.DOC"), std::string::npos) << run.output;
  // The record of a first start, with the current thumbnail's place filled in.
  std::vector<uint8_t> record = DefaultRecord("dorvex");
  record[16] = 137;
  record[18] = 15;
  EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(record));
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(IconSet(1, 24, 24)));
  EXPECT_EQ(folder.Read("dorvex.pal").size(), 768u);
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"dorvex.cfg", "dorvex.dvx", "dorvex.pal"}));
}

TEST(CommandLoopTests, QuitWithoutSavingWritesNothing) {
  for (const char* key : {"\"Q\"", "\"q\""}) {
    Folder folder;
    folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
    folder.Write("dorvex.dvx", IconSet(2, 24, 24, 4));
    folder.Write("dorvex.pal", std::vector<uint8_t>(768, 3));
    const auto before = fs::last_write_time(folder / "dorvex.dvx");
    auto run = folder.Run(std::string("Space \"RR\" ") + key);
    EXPECT_EQ(run.status, 0) << key;
    EXPECT_NE(run.output.find("DORVEX.DOC"), std::string::npos) << key;
    EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(DefaultRecord("dorvex"))) << key;
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(IconSet(2, 24, 24, 4))) << key;
    EXPECT_THAT(folder.Read("dorvex.pal"), SameBytes(std::vector<uint8_t>(768, 3))) << key;
    EXPECT_EQ(fs::last_write_time(folder / "dorvex.dvx"), before) << key;
  }
}

TEST(CommandLoopTests, SaveWritesEverythingAndTheEditorRunsOn) {
  Folder folder;
  auto run = folder.Run("Space F1 Right Space \"q\"");
  EXPECT_EQ(run.status, 0);
  std::vector<uint8_t> set = IconSet(1, 24, 24);
  set[3] = 1;  // only the pixel drawn before F1
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set));
  Settings s = DecodeSettings(folder.Read("dorvex.cfg").data());
  EXPECT_EQ(s.cursorCol, 1) << "the settings as they were at F1";
}

TEST(CommandLoopTests, KeysTypedDuringACommandAreDropped) {
  Folder folder;
  // The group is typed while Space runs; the flush after it drops the lot.
  ASSERT_EQ(folder.Run("Space { Right Space Down Space } Esc").status, 0);
  std::vector<uint8_t> set = IconSet(1, 24, 24);
  set[3] = 1;
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set));
  Settings s = DecodeSettings(folder.Read("dorvex.cfg").data());
  EXPECT_EQ(s.cursorCol, 1);
  EXPECT_EQ(s.cursorRow, 1);
}

TEST(CommandLoopTests, LettersThatEqualScanCodesDoNothingAsCharacters) {
  Folder folder;
  auto quiet = folder.Run("\"DHKMPdhkmp\" Esc");
  Folder reference;
  auto plain = reference.Run("Esc");
  EXPECT_EQ(quiet.Presents(), plain.Presents()) << "nothing was drawn";
  EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(reference.Read("dorvex.cfg")));
  EXPECT_THAT(folder.Read("dorvex.pal"), SameBytes(reference.Read("dorvex.pal")));
  // "B" as a character raises blue: one frame more.
  Folder blue;
  auto raised = blue.Run("\"B\" Esc");
  EXPECT_EQ(raised.Presents(), plain.Presents() + 1);
  EXPECT_EQ(blue.Read("dorvex.pal")[5], 1);
}

TEST(CommandLoopTests, HeldRightShiftFlipsTheIconFiveTimesASecond) {
  Folder folder;
  auto still = folder.Run("Space \"q\"");
  Folder held;
  // One second of virtual time with right Shift down.
  auto run = held.Run("Space down:rshift wait:1 up:rshift Esc");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Presents() - still.Presents(), 5) << "flips in one second";
  std::vector<uint8_t> set = IconSet(1, 24, 24);
  set[3 + 23] = 1;  // an odd number of flips: the pixel is at the right
  EXPECT_THAT(held.Read("dorvex.dvx"), SameBytes(set));
  // Undo takes back the last flip only.
  Folder undone;
  ASSERT_EQ(undone.Run("Space down:rshift wait:0.1 up:rshift \"`\" Esc").status, 0);
  set = IconSet(1, 24, 24);
  set[3] = 1;
  EXPECT_THAT(undone.Read("dorvex.dvx"), SameBytes(set));
}

TEST(CommandLoopTests, FirstFrameShowsTheWorkspaceWhereTheLayoutPutsIt) {
  Folder folder;
  ASSERT_EQ(folder.Run("frame:first \"q\"").status, 0);
  const std::string frame = Frame(folder, "first");
  struct Probe {
    const char* what;
    int x, y, color;
  };
  const Probe probes[] = {
      {"grid top left", 3, 3, 255},          {"grid line", 13, 3, 254},
      {"grid right edge", 123, 60, 254},     {"grid bottom edge", 60, 123, 254},
      {"beyond the grid", 124, 60, 0},       {"cursor box", 8, 5, 255},
      {"square inside", 5, 5, 0},            {"thumbnail frame", 136, 14, 254},
      {"thumbnail frame end", 161, 39, 254}, {"thumbnail highlight", 135, 13, 255},
      {"highlight end", 162, 40, 255},       {"second slot empty", 173, 14, 0},
      {"swatch frame", 131, 111, 254},       {"swatch frame end", 146, 124, 254},
      {"swatch", 132, 112, 1},               {"swatch end", 145, 123, 1},
      {"clipboard frame", 131, 151, 254},    {"clipboard frame end", 156, 176, 254},
      {"clipboard inside", 140, 160, 0},
  };
  for (const Probe& p : probes) EXPECT_EQ(FramePixel(frame, p.x, p.y), p.color) << p.what;
}

TEST(CommandLoopTests, TheFirstStartLooksAsItsGoldenFrame) {
  Folder folder(true);
  ASSERT_EQ(folder.Run("frame:start \"q\"").status, 0);
  EXPECT_EQ(CompareWithGolden(Frame(folder, "start")), "");
}

// Icons each with a pattern of its own, so a thumbnail drawn in the wrong
// place or from the wrong icon shows.
std::vector<uint8_t> PatternedSet(int count, int width, int height) {
  std::vector<uint8_t> set = IconSet(count, width, height);
  const int size = width * height;
  for (int i = 0; i < count; ++i) {
    for (int p = 0; p < size; ++p) {
      set[3 + static_cast<size_t>(i) * size + p] =
          static_cast<uint8_t>((p / width + p % width) % (i + 2) == 0 ? 0 : 2 + i * 17 + p % 7);
    }
  }
  return set;
}

// A palette of many colours, black at 0 and 1.
std::vector<uint8_t> ManyColours() {
  std::vector<uint8_t> palette(768);
  for (int i = 6; i < 762; ++i) palette[i] = static_cast<uint8_t>((i * 13) % 64);
  palette[762] = palette[763] = palette[764] = 40;
  palette[767] = 60;
  return palette;
}

TEST(CommandLoopTests, TheSecondPageLooksAsItsGoldenFrame) {
  {
    // Fourteen icons and twelve steps right reach icon 12 on page 2, which
    // is copied.
    Folder folder(true);
    folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
    folder.Write("dorvex.dvx", PatternedSet(14, 24, 24));
    folder.Write("dorvex.pal", ManyColours());
    std::string keys;
    for (int i = 0; i < 12; ++i) keys += "\"6\" ";
    ASSERT_EQ(folder.Run(keys + "Enter frame:page2 Esc").status, 0);
    EXPECT_EQ(CompareWithGolden(Frame(folder, "page2")), "");
  }
}

// Ten icons 32 x 48, the tallest there are, with squares of 3: five
// thumbnails a row, the frames of the second row's lying on the colour
// panel's top row and the highlight of the current one, icon 7, on the row
// below; the panel clears both. The current icon is copied, so the clipboard
// preview lies under the end of the set-name prompt and the typed name.
constexpr const char* kTallWorkspace = "\"666666\" Enter";

TEST(CommandLoopTests, ThePanelOverTallThumbnailsLooksAsItsGoldenFrame) {
  Folder folder(true);
  folder.Write("dorvex.dvx", PatternedSet(10, 32, 48));
  folder.Write("dorvex.pal", ManyColours());
  ASSERT_EQ(folder.Run(std::string(kTallWorkspace) + " frame:panel \"q\"").status, 0);
  EXPECT_EQ(CompareWithGolden(Frame(folder, "panel")), "");
}

TEST(CommandLoopTests, TheSetNamePromptLooksAsItsGoldenFrame) {
  // The prompt in the frame colour, the name typed so far in the cursor
  // colour on black, both on the prompt's line over the clipboard preview.
  Folder folder(true);
  folder.Write("dorvex.dvx", PatternedSet(10, 32, 48));
  folder.Write("dorvex.pal", ManyColours());
  ASSERT_EQ(folder.Run(std::string(kTallWorkspace) + " F2 \"ab\" frame:prompt Enter \"q\"").status, 0);
  EXPECT_EQ(CompareWithGolden(Frame(folder, "prompt")), "");
}

TEST(CommandLoopTests, TheScriptEndingWhileTheEditorWaitsEndsTheRunWithThree) {
  Folder folder;
  auto run = folder.Run("Space");
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("script"), std::string::npos);
  EXPECT_FALSE(folder.Has("dorvex.dvx")) << "nothing more is written";
}

}  // namespace

namespace {

TEST(CommandLoopTests, WithOnePixelSquaresOnlyTheThumbnailShowsThePixels) {
  // 140 columns fit the grid only with 1-pixel squares.
  Folder folder;
  folder.Write("dorvex.dvx", IconSet(1, 140, 20, 9));
  ASSERT_EQ(folder.Run("frame:f \"q\"").status, 0);
  const std::string frame = Frame(folder, "f");
  png::PngImage image;
  std::string error;
  ASSERT_TRUE(png::ReadPng(frame, &image, &error)) << error;
  for (int x = 3; x <= 143; ++x) {
    for (int y = 3; y <= 23; ++y) ASSERT_NE(image.pixels[y * 320 + x], 9) << "grid pixel (" << x << ", " << y << ")";
  }
  Settings s = DecodeSettings(DefaultRecord("dorvex").data());
  s.iconWidth = 140;
  s.iconHeight = 20;
  s.cellSize = 1;
  ComputeLayout(s);
  EXPECT_EQ(FramePixel(frame, s.thumbLeft + 5, s.thumbTop + 5), 9) << "the thumbnail shows the icon";
}

}  // namespace
