/*
 * Feeds the editor crafted set files and settings records in temporary folders, then checks its
 * exit status, its printed text and the files it leaves. A set file is three header bytes, the
 * icon count, width and height, followed by one byte per pixel, icon after icon. Input must be in
 * the folder before the run, and SavedSettings is read after it, because the run itself writes the
 * record it reports.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Frames.h"
#include "Replay.h"
#include "Settings.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
using testing_support::SameBytes;
using testing_support::SavedSettings;

TEST(IconSetFileTests, ASetIsReadAndWrittenBackByteForByte) {
  Folder folder;
  std::vector<uint8_t> set = IconSet(3, 16, 16);
  // Starting at 3 keeps the header intact. The cast wraps modulo 256: index 3 stores 21, and index
  // 37 gives 259, stored as 3.
  for (size_t i = 3; i < set.size(); ++i) set[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(set.size(), 771u);
  folder.Write("dorvex.dvx", set);
  // F1 saves, so the bytes compared below have been through a write and are not just the untouched
  // input.
  ASSERT_EQ(folder.Run("F1 \"q\"").status, 0);
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set));
  Settings s = SavedSettings(folder);
  EXPECT_EQ(s.iconCount, 3);
  // The size of one icon, 16 * 16, not of all three.
  EXPECT_EQ(s.iconBytes, 256);
}

TEST(IconSetFileTests, ShortFilesEndTheProgramWithTheirMessage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> shortPixels = IconSet(2, 4, 4);
  // The header promises 2 * 4 * 4 = 32 pixel bytes but only 31 follow, so the header reads well
  // and the pixels fail.
  shortPixels.pop_back();
  // The as01 message belongs to the header and as02 to the pixels. The size cases sit just past
  // their limits: width 1 against 2, height 49 against 48.
  const Case cases[] = {
      {"empty", {}, "Error reading graphic from file dorvex.dvx (as01)"},
      {"header cut", {1, 4}, "Error reading graphic from file dorvex.dvx (as01)"},
      {"pixels cut", shortPixels, "Error reading graphic from file dorvex.dvx (as02)"},
      {"no icons", {0, 4, 4}, "The file dorvex.dvx holds no icons!"},
      {"too narrow", IconSet(1, 1, 4), "The file dorvex.dvx holds icons smaller than 2 x 2!"},
      {"too tall for a thumbnail row", IconSet(1, 8, 49),
       "The file dorvex.dvx holds icons taller than the 48 pixels of a thumbnail row!"},
      {"too wide even for 1-pixel squares", IconSet(1, 200, 8), "The file dorvex.dvx holds icons too large for the screen!"},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.dvx", c.bytes);
    auto run = folder.Run("Esc");
    EXPECT_EQ(run.status, 1) << c.what;
    // The whole output is compared, so nothing else may be printed beside the message.
    EXPECT_EQ(run.output, c.message + std::string("\n")) << c.what;
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(c.bytes)) << c.what << ": the file is not touched";
  }
}

TEST(IconSetFileTests, ExtraBytesAfterTheLastIconAreIgnored) {
  Folder folder;
  std::vector<uint8_t> set = IconSet(1, 4, 4, 9);
  std::vector<uint8_t> longer = set;
  longer.push_back(1);
  folder.Write("dorvex.dvx", longer);
  // Esc saves on the way out, which trims the file from 20 bytes to the 3 + 16 its header accounts
  // for.
  ASSERT_EQ(folder.Run("Esc").status, 0);
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set));
}

// A damaged count byte leaves icons after the last one counted: the first
// save that leaves them out keeps the file as it was, and says where, once.
TEST(IconSetFileTests, TheFirstSaveThatDropsBytesAfterTheIconsKeepsTheFile) {
  Folder folder;
  std::vector<uint8_t> damaged = IconSet(7, 24, 24, 5);
  damaged[0] = 3;  // seven icons, counted as three
  folder.Write("dorvex.dvx", damaged);
  // Three saves happen here, two by F1 and one by Esc; only the first may make a copy and print a
  // line.
  const auto run = folder.Run("Space F1 Space F1 Esc");
  ASSERT_EQ(run.status, 0) << run.output;
  // The header and three icons of 24 * 24 = 576 pixels, 1731 bytes in all.
  std::vector<uint8_t> saved(damaged.begin(), damaged.begin() + 3 + 3 * 576);
  // Byte 3 is the first pixel of the first icon, which Space draws.
  saved[3] = 1;
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(saved));
  const std::vector<std::filesystem::path> copies = folder.RescueCopies();
  ASSERT_EQ(copies.size(), 1u) << run.output;
  std::ifstream in(copies[0] / "dorvex.dvx", std::ios::binary);
  EXPECT_THAT(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), SameBytes(damaged));
  // Four uncounted icons make 4 * 576 = 2304 bytes.
  EXPECT_EQ(run.output.find("dorvex: dorvex.dvx held 2304 bytes after icon 3, "), 0u) << run.output;
  EXPECT_NE(run.output.find(copies[0].string() + "\n"), std::string::npos) << run.output;
  // Searching from position 1 skips the prefix that opens the output.
  EXPECT_EQ(run.output.find("dorvex: ", 1), std::string::npos) << "one line: " << run.output;
  // Once the set is saved whole nothing is left to keep.
  ASSERT_EQ(folder.Run("Space Esc").status, 0);
  EXPECT_EQ(folder.RescueCopies().size(), 1u);
}

TEST(IconSetFileTests, SquaresShrinkUntilTheGridFits) {
  struct Case {
    int gridTop, width, height, cellSize;
  };
  // 40 rows at 5 and 4 pixels end below 160; at 3 they end at 123.
  // 30 rows at 5 pixels from 10 end exactly at 160, which fits.
  for (Case c : {Case{3, 24, 40, 3}, Case{10, 24, 30, 5}}) {
    Folder folder;
    std::vector<uint8_t> record = DefaultRecord("dorvex");
    // The grid may end at 160 at most: 3 + 40 * 4 = 163 is too far, while 10 + 30 * 5 = 160 keeps
    // the larger squares.
    record[1] = static_cast<uint8_t>(c.gridTop);
    folder.Write("dorvex.cfg", record);
    folder.Write("dorvex.dvx", IconSet(1, c.width, c.height));
    ASSERT_EQ(folder.Run("Esc").status, 0);
    EXPECT_EQ(SavedSettings(folder).cellSize, c.cellSize) << c.height << " rows from " << c.gridTop;
  }
}

TEST(IconSetFileTests, AStoredIconBeyondTheSetGoesBackToTheFirst) {
  Folder folder;
  std::vector<uint8_t> record = DefaultRecord("dorvex");
  // Icons count from 0, so 7 is one past the last of the seven.
  record[21] = 7;  // current icon
  record[36] = 1;  // page
  record[20] = 7;  // slot
  folder.Write("dorvex.cfg", record);
  folder.Write("dorvex.dvx", IconSet(7, 24, 24));
  ASSERT_EQ(folder.Run("Esc").status, 0);
  Settings s = SavedSettings(folder);
  // Pages count from 1 but slots from 0, so page 1, slot 0 is icon 0.
  EXPECT_EQ(s.page, 1);
  EXPECT_EQ(s.pageSlot, 0);
  EXPECT_EQ(s.currentIcon, 0);
}

TEST(IconSetFileTests, AMissingSetFileStartsOneBlankIcon) {
  Folder folder;
  std::vector<uint8_t> record = DefaultRecord("dorvex");
  record[3] = 5;  // the settings count five icons
  folder.Write("dorvex.cfg", record);
  ASSERT_EQ(folder.Run("Esc").status, 0);
  // The count of five in the settings has no effect without a set file.
  EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(IconSet(1, 24, 24)));
}

TEST(IconSetFileTests, FilesFromDosAreFoundAndReplacedInPlace) {
  Folder folder(true);
  std::filesystem::rename(folder / "artist.fon", folder / "ARTIST.FON");
  folder.Write("DORVEX.CFG", DefaultRecord("ABC"));
  folder.Write("ABC.DVX", IconSet(2, 8, 8, 3));
  std::vector<uint8_t> palette(768, 10);
  folder.Write("DORVEX.PAL", palette);
  auto run = folder.Run("Space frame:f Esc");
  ASSERT_EQ(run.status, 0);
  // The exact list proves that no lower-case twin appears beside a DOS name. Only ABC.cfg is new,
  // since the record names the set ABC and no settings file of that name existed.
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"ABC.DVX", "ABC.cfg", "ARTIST.FON", "DORVEX.CFG", "DORVEX.PAL"}));
  EXPECT_EQ(folder.Read("ABC.DVX")[3], 1) << "the drawn pixel reached the DOS file";
  EXPECT_THAT(folder.Read("DORVEX.PAL"), SameBytes(palette));
}

}  // namespace
