/*
 * Checks the 38-byte settings record at three levels: its byte layout, which files it is read from
 * and written to, and how bad contents are handled. Most tests write a record into a folder, run
 * the program with a short key script and read the file back. dorvex.cfg names the set to open,
 * and that set then has a settings file of its own. A record of the wrong length or one that can't
 * be written stops the program with status 1, while odd values inside a record are repaired.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Layout.h"
#include "Frames.h"
#include "Replay.h"
#include "Settings.h"

namespace {

using testing_support::Bytes;
using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::SameBytes;

// Leaves without saving the settings, so what a test finds afterwards was written earlier in the
// run.
const char* kQuit = "\"q\"";

TEST(SettingsTests, FirstStartCreatesTheDefaultRecordByteForByte) {
  Folder folder;
  ASSERT_EQ(folder.Run(kQuit).status, 0);
  const std::vector<uint8_t> record = folder.Read("dorvex.cfg");
  ASSERT_EQ(record.size(), 38u);
  // Grid left and top, square size, icon count, height and width, then the bytes per icon with the
  // low byte first: 0x0240 = 576 = 24 * 24. The last is the number of thumbnails per row.
  const std::vector<uint8_t> expectedStart = Bytes({3, 3, 5, 1, 24, 24, 0x40, 0x02, 5});
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 9), expectedStart);
  EXPECT_EQ(record[10] | record[11] << 8, 137);
  EXPECT_EQ(record[12] | record[13] << 8, 15);
  EXPECT_EQ(record[14], 13);
  EXPECT_EQ(record[15], 24);
  EXPECT_EQ(record[20], 0);
  EXPECT_EQ(std::memcmp(record.data() + 22, "dorvex\0 \0", 9), 0) << "name, NUL, spaces, NUL";
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 31, record.begin() + 37), Bytes({1, 1, 1, 254, 255, 1}));
}

TEST(SettingsTests, RecordCodecIsLittleEndianAtTheFileOffsets) {
  std::vector<uint8_t> bytes(38);
  // The values 1, 4, 7 up to 112 are all different, so two swapped fields or two swapped halves of
  // a field can't go unnoticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  // Offset 30 is the last of the nine name bytes, where the terminator belongs.
  bytes[30] = 0;
  Settings s = DecodeSettings(bytes.data());
  // The bytes at offsets 6 and 7 are 6 * 3 + 1 = 19 and 22.
  EXPECT_EQ(s.iconBytes, 19 | 22 << 8);
  EXPECT_EQ(s.thumbLeft, 31 | 34 << 8);
  EXPECT_EQ(s.page, 109);
  uint8_t again[38];
  EncodeSettings(s, again);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 38), bytes);
}

TEST(SettingsTests, RecordSizeDecidesBetweenRefusalAndUse) {
  {
    Folder folder;
    std::vector<uint8_t> record = DefaultRecord("dorvex");
    // One byte short is enough to be refused.
    record.resize(37);
    folder.Write("dorvex.cfg", record);
    auto run = folder.Run(kQuit);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "The file dorvex.cfg is the wrong size!\n");
    EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(record)) << "the short file is left alone";
  }
  {
    Folder folder;
    std::vector<uint8_t> record = DefaultRecord("dorvex");
    // A value other than the default 1 shows that the long record was really read and not replaced
    // by a new one.
    record[33] = 9;  // colour
    record.push_back(0xAA);
    record.push_back(0xBB);
    folder.Write("dorvex.cfg", record);
    // Esc, unlike q, writes the record back, which is what trims the file to 38 bytes.
    ASSERT_EQ(folder.Run("Esc").status, 0);
    std::vector<uint8_t> saved = folder.Read("dorvex.cfg");
    ASSERT_EQ(saved.size(), 38u) << "the extra bytes are ignored";
    EXPECT_EQ(saved[33], 9);
  }
}

TEST(SettingsTests, TheProgramSettingsFileNamesTheSetToOpen) {
  Folder folder;
  folder.Write("dorvex.cfg", DefaultRecord("ABC"));
  ASSERT_EQ(folder.Run(kQuit).status, 0);
  EXPECT_TRUE(folder.Has("ABC.cfg")) << "the set ABC was opened and got its own settings file";
  // Leaving with Esc writes the open set's record into dorvex.cfg.
  ASSERT_EQ(folder.Run("Esc").status, 0);
  EXPECT_EQ(std::memcmp(folder.Read("dorvex.cfg").data() + 22, "ABC", 4), 0);
  EXPECT_TRUE(folder.Has("ABC.dvx"));
}

TEST(SettingsTests, ASetFileOpensUnderTheNameItWasAskedFor) {
  Folder folder;
  std::vector<uint8_t> program = DefaultRecord("ABC");
  // The name inside differs from the file's name on purpose, and the colour 42 marks the record as
  // this one.
  std::vector<uint8_t> set = DefaultRecord("XYZWVU");
  set[33] = 42;
  folder.Write("dorvex.cfg", program);
  folder.Write("ABC.cfg", set);
  ASSERT_EQ(folder.Run("F1 \"q\"").status, 0);
  const std::vector<uint8_t> saved = folder.Read("ABC.cfg");
  // "ABC" and its NUL replace X, Y, Z and W, which leaves "VU" behind the terminator.
  EXPECT_EQ(saved[33], 42);
  // The requested name and its terminator go over the start; the rest of
  // the stored bytes stay.
  EXPECT_EQ(std::memcmp(saved.data() + 22, "ABC\0VU\0 \0", 9), 0);
}

TEST(SettingsTests, UnusableStoredSetNamesFallBackToTheDefaultSet) {
  // Set names become file names, so one with a slash or a leading dot, or an empty one, must not
  // be used as it stands.
  for (const char* name : {"../x", "", "a/b", "..", ".hidden"}) {
    Folder folder;
    std::vector<uint8_t> record = DefaultRecord("dorvex");
    // The field is cleared first, so each short name is terminated and the empty one is nine
    // zeros.
    std::memset(record.data() + 22, 0, 9);
    std::memcpy(record.data() + 22, name, std::strlen(name));
    folder.Write("dorvex.cfg", record);
    ASSERT_EQ(folder.Run("Esc").status, 0) << name;
    EXPECT_TRUE(folder.Has("dorvex.dvx")) << name;
    EXPECT_EQ(std::memcmp(folder.Read("dorvex.cfg").data() + 22, "dorvex", 7), 0) << name;
    EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "x.cfg")) << name;
  }
  // A name whose ninth byte is not a terminator is read as its first eight.
  Folder folder;
  std::vector<uint8_t> record = DefaultRecord("dorvex");
  // Nine letters fill the field without a NUL, so reading must stop at its width.
  std::memcpy(record.data() + 22, "ABCDEFGHI", 9);
  folder.Write("dorvex.cfg", record);
  ASSERT_EQ(folder.Run("Esc").status, 0);
  EXPECT_TRUE(folder.Has("ABCDEFGH.dvx"));
}

TEST(SettingsTests, DamagedRecordsAreBroughtBackToAWorkspaceThatFits) {
  struct Case {
    const char* what;
    int offset, value;
  };
  // Each case spoils one byte of a good record, so a failure points at one field. A square size of
  // 255 would need 255 * 24 + 3 = 6123 rows where 160 are allowed.
  const Case cases[] = {
      {"cell size 0", 2, 0},        {"cell size 255", 2, 255},      {"grid far right", 0, 250},
      {"grid far down", 1, 250},    {"grid at 0", 0, 0},            {"page 0", 36, 0},
      {"slot beyond the page", 20, 200}, {"cursor row 0", 31, 0},   {"cursor beyond", 32, 99},
      {"icon height 200", 4, 200},  {"icon width 250", 5, 250},     {"no icons", 3, 0},
      {"thumbs per row 0", 8, 0},   {"thumbnails off the screen", 10, 0x7F},
  };
  for (const Case& c : cases) {
    Folder folder;
    std::vector<uint8_t> record = DefaultRecord("dorvex");
    record[c.offset] = static_cast<uint8_t>(c.value);
    folder.Write("dorvex.cfg", record);
    // The keys move, paint and draw a frame, so the repaired values are put to use before Esc
    // saves them.
    auto run = folder.Run("Right Down Space frame:f Esc");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    Settings s = DecodeSettings(folder.Read("dorvex.cfg").data());
    EXPECT_GE(s.gridLeft, 1) << c.what;
    EXPECT_LE(s.gridLeft, 15) << c.what;
    EXPECT_LE(s.gridTop, 15) << c.what;
    EXPECT_GE(s.cellSize, 1) << c.what;
    // The grid's far edges: the default gives 5 * 24 + 3 = 123 both ways, within 160 down and 210
    // across.
    EXPECT_LE(s.cellSize * s.iconHeight + s.gridTop, 160) << c.what;
    EXPECT_LE(s.cellSize * s.iconWidth + s.gridLeft, 210) << c.what;
    EXPECT_GE(s.page, 1) << c.what;
    EXPECT_GE(s.cursorRow, 1) << c.what;
    EXPECT_LE(s.cursorRow, s.iconHeight) << c.what;
    EXPECT_LE(s.cursorCol, s.iconWidth) << c.what;
    EXPECT_TRUE(LayoutOnScreen(s)) << c.what;
    EXPECT_LT(s.currentIcon, s.iconCount) << c.what;
  }
}

TEST(SettingsTests, AReadOnlySettingsFileCountsAsMissingAndCannotBeCreated) {
  Folder folder;
  folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
  std::filesystem::permissions(folder / "dorvex.cfg", std::filesystem::perms::owner_read);
  auto run = folder.Run(kQuit);
  EXPECT_EQ(run.status, 1);
  // The message is about writing: a file that can't be written is treated as absent, so the
  // program tries to create it, fails, and leaves the old contents alone.
  EXPECT_EQ(run.output, "Could not write configuration file to disk! (lc01): dorvex.cfg: read-only\n");
  EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(DefaultRecord("dorvex")));
}

}  // namespace
