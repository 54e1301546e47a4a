#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Files.h"
#include "Replay.h"

namespace {

using testing_support::Bytes;
using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
namespace fs = std::filesystem;

TEST(FileReplacementTests, ACommittedFileReplacesTheOldOneKeepingItsPermissions) {
  Folder folder;
  folder.Write("a.bin", Bytes({1, 2, 3}));
  fs::permissions(folder / "a.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  platform::FileReplacement out;
  ASSERT_TRUE(out.Begin((folder / "a.bin").string()));
  ASSERT_TRUE(out.Write("xy", 2));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(folder.Read("a.bin"), Bytes({'x', 'y'}));
  EXPECT_EQ(fs::status(folder / "a.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"a.bin"});
}

TEST(FileReplacementTests, AnUncommittedReplacementLeavesNothingBehind) {
  Folder folder;
  folder.Write("a.bin", Bytes({1, 2, 3}));
  {
    platform::FileReplacement out;
    ASSERT_TRUE(out.Begin((folder / "a.bin").string()));
    ASSERT_TRUE(out.Write("xy", 2));
  }
  EXPECT_EQ(folder.Read("a.bin"), Bytes({1, 2, 3}));
  EXPECT_EQ(folder.List(), std::vector<std::string>{"a.bin"});
}

TEST(FileReplacementTests, ALinkIsFollowedAndAReadOnlyTargetRefused) {
  Folder folder;
  fs::create_directory(folder / "real");
  folder.Write("real/target.bin", Bytes({1}));
  fs::create_symlink("real/target.bin", folder / "link.bin");
  platform::FileReplacement out;
  ASSERT_TRUE(out.Begin((folder / "link.bin").string()));
  ASSERT_TRUE(out.Write("z", 1));
  ASSERT_TRUE(out.Commit());
  EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
  EXPECT_EQ(folder.Read("real/target.bin"), Bytes({'z'}));

  fs::permissions(folder / "real/target.bin", fs::perms::owner_read);
  platform::FileReplacement refused;
  EXPECT_FALSE(refused.Begin((folder / "link.bin").string()));
  EXPECT_EQ(folder.Read("real/target.bin"), Bytes({'z'}));
}

// Every save of the editor, made to fail half-way by a file size limit:
// the program ends with the save's message and the old files stay as they were.
TEST(FileReplacementTests, FailedSavesLeaveEveryOldFileIntact) {
  struct Case {
    const char* what;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"F1", "Space F1", "Error writing graphic to file (sa03)"},
      {"Esc", "Space Esc", "Error writing graphic to file (sa03)"},
      {"F2", "Space F2", "Error writing graphic to file (sa03)"},
      {"icon size", "F10 Right", "Error writing graphic to file (sa03)"},
  };
  for (const Case& c : cases) {
    Folder folder;
    // A set large enough to pass the 1-block limit, settings and palette small.
    std::vector<uint8_t> record = DefaultRecord("dorvex");
    folder.Write("dorvex.cfg", record);
    std::vector<uint8_t> set = IconSet(4, 24, 24, 7);
    folder.Write("dorvex.dvx", set);
    std::vector<uint8_t> palette(768, 5);
    folder.Write("dorvex.pal", palette);
    auto run = folder.Run(c.script, {.fileSizeLimit = 1024});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.output, c.message) << c.what;
    EXPECT_EQ(folder.Read("dorvex.dvx"), set) << c.what;
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"dorvex.cfg", "dorvex.dvx", "dorvex.pal"})) << c.what;
  }
}

TEST(FileReplacementTests, ReadOnlyTargetsAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    const char* file;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"set file on F1", "dorvex.dvx", "F1", "Could not write graphics to file (sa01)"},
      {"settings on Esc", "dorvex.cfg", "Esc", "Could not write configuration file to disk! (lc01)"},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
    folder.Write("dorvex.dvx", IconSet(1, 24, 24, 2));
    const std::vector<uint8_t> before = folder.Read(c.file);
    fs::permissions(folder / c.file, fs::perms::owner_read);
    auto run = folder.Run(c.script);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.output, c.message) << c.what;
    EXPECT_EQ(folder.Read(c.file), before) << c.what;
  }
}

}  // namespace
