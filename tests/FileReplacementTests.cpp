#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Files.h"
#include "Frames.h"
#include "Replay.h"

namespace {

using testing_support::Bytes;
using testing_support::Folder;
using testing_support::SameBytes;
namespace fs = std::filesystem;

TEST(FileReplacementTests, ACommittedFileReplacesTheOldOneKeepingItsPermissions) {
  Folder folder;
  folder.Write("a.bin", Bytes({1, 2, 3}));
  fs::permissions(folder / "a.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  platform::FileReplacement out;
  ASSERT_TRUE(out.Begin((folder / "a.bin").string()));
  ASSERT_TRUE(out.Write("xy", 2));
  ASSERT_TRUE(out.Commit());
  EXPECT_THAT(folder.Read("a.bin"), SameBytes(Bytes({'x', 'y'})));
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
  EXPECT_THAT(folder.Read("a.bin"), SameBytes(Bytes({1, 2, 3})));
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
  EXPECT_THAT(folder.Read("real/target.bin"), SameBytes(Bytes({'z'})));

  fs::permissions(folder / "real/target.bin", fs::perms::owner_read);
  platform::FileReplacement refused;
  EXPECT_FALSE(refused.Begin((folder / "link.bin").string()));
  EXPECT_THAT(folder.Read("real/target.bin"), SameBytes(Bytes({'z'})));
}

}  // namespace
