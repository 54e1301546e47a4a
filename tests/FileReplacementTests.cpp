/*
 * Exercises the replacement of a file as a whole or not at all: Begin names the target, Write
 * gathers the new bytes and Commit puts them in place, while an object destroyed before Commit
 * leaves the folder as it was. Further tests pin down which links and nodes are refused and with
 * what words, who may hold the folder lock, and where rescue folders are made. The tests work on
 * real files, and two of them change process-wide state, the current directory and XDG_DATA_HOME,
 * which they put back at their end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/uio.h>

#include <climits>
#include <cstdlib>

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
  // Mode 0640 differs from what a new file usually gets (0644 under umask 022), so the check after
  // Commit shows that the bits were carried over from the old file.
  fs::permissions(folder / "a.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  platform::FileReplacement out;
  ASSERT_TRUE(out.Begin((folder / "a.bin").string()));
  ASSERT_TRUE(out.Write("xy", 2));
  ASSERT_TRUE(out.Commit());
  EXPECT_THAT(folder.Read("a.bin"), SameBytes(Bytes({'x', 'y'})));
  EXPECT_EQ(fs::status(folder / "a.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The listing includes dot files, so this also shows that no temporary file is left beside the
  // target.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"a.bin"});
}

TEST(FileReplacementTests, AnUncommittedReplacementLeavesNothingBehind) {
  Folder folder;
  folder.Write("a.bin", Bytes({1, 2, 3}));
  {
    // The inner scope ends without a Commit, so the destructor has run by the time the folder is
    // checked.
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
  // A plain rename onto the link's path would turn the link into a file. Both checks are needed:
  // the link is still a link, and the new byte is in its target.
  EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
  EXPECT_THAT(folder.Read("real/target.bin"), SameBytes(Bytes({'z'})));

  // Renaming over a file needs write permission on its folder, not on the file, so a read-only
  // target has to be refused by Begin itself.
  fs::permissions(folder / "real/target.bin", fs::perms::owner_read);
  platform::FileReplacement refused;
  EXPECT_FALSE(refused.Begin((folder / "link.bin").string()));
  EXPECT_THAT(folder.Read("real/target.bin"), SameBytes(Bytes({'z'})));
}

TEST(FileReplacementTests, ALinkLeadingOutOfItsFolderIsNeverWrittenThrough) {
  Folder outside, folder;
  outside.Write("victim.txt", Bytes({'k', 'e', 'e', 'p'}));
  fs::create_symlink(outside / "victim.txt", folder / "absolute.bin");
  // The path climbs one level and comes down in the other folder, which works because both Folder
  // objects lie in the same parent directory.
  fs::create_symlink("../" + outside.Path().filename().string() + "/victim.txt", folder / "relative.bin");
  fs::create_directory(folder / "sub");
  // This one takes two hops: sub/chain.bin leads to absolute.bin, still inside the test folder,
  // and only that link leads on to victim.txt. Judging the first hop alone would not show where
  // the chain ends.
  fs::create_symlink("../absolute.bin", folder / "sub" / "chain.bin");
  for (const char* name : {"absolute.bin", "relative.bin", "sub/chain.bin"}) {
    platform::FileReplacement out;
    EXPECT_FALSE(out.Begin((folder / name).string())) << name;
    EXPECT_STREQ(platform::WriteProblem((folder / name).string()), "is a link to a file outside the folder") << name;
  }
  EXPECT_THAT(outside.Read("victim.txt"), SameBytes(Bytes({'k', 'e', 'e', 'p'})));
  EXPECT_TRUE(fs::is_symlink(folder / "absolute.bin"));
  EXPECT_EQ(outside.List(), std::vector<std::string>{"victim.txt"});
}

TEST(FileReplacementTests, ProblemsNameWhatStandsInThePlaceOfAFile) {
  Folder folder;
  folder.Write("file", Bytes({1}));
  folder.Write("unreadable", Bytes({1}));
  fs::permissions(folder / "unreadable", fs::perms::owner_write);
  folder.Write("readonly", Bytes({1}));
  fs::permissions(folder / "readonly", fs::perms::owner_read);
  fs::create_directory(folder / "folder");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);
  fs::create_symlink("missing", folder / "dangling");
  // A link to itself fails differently from one whose target is missing, hence two messages:
  // "cannot be followed" here, "leads nowhere" for the dangling link.
  fs::create_symlink("loop", folder / "loop");
  fs::create_symlink("file", folder / "inside");
  struct Case {
    const char* name;
    const char* read;
    const char* write;
  };
  // A null means no problem. A name that does not exist is fine both ways, since a save may create
  // it, but a link to a missing target is refused. An unreadable file is refused for writing too,
  // although its replacement would not need the old bytes.
  const Case cases[] = {
      {"file", nullptr, nullptr},
      {"nothing", nullptr, nullptr},
      {"inside", nullptr, nullptr},
      {"unreadable", "cannot be read", "cannot be read"},
      {"readonly", nullptr, "is read-only"},
      {"folder", "is a folder", "is a folder"},
      {"pipe", "is not a regular file", "is not a regular file"},
      {"dangling", "is a link that leads nowhere", "is a link that leads nowhere"},
      {"loop", "is a link that cannot be followed", "is a link that cannot be followed"},
  };
  // Comparing the pointers would not compare the words, and a std::string cannot be built from
  // null, so null becomes a text of its own.
  auto text = [](const char* problem) { return std::string(problem == nullptr ? "(none)" : problem); };
  for (const Case& c : cases) {
    const std::string path = (folder / c.name).string();
    EXPECT_EQ(text(platform::ReadProblem(path)), text(c.read)) << c.name;
    EXPECT_EQ(text(platform::WriteProblem(path)), text(c.write)) << c.name;
    platform::FileReplacement out;
    // Begin must agree with WriteProblem. Nothing is committed, so the usable files keep their
    // content.
    EXPECT_EQ(out.Begin(path), c.write == nullptr) << c.name;
  }
}

TEST(FileReplacementTests, PiecesAreWrittenInOrderIntoAFileWithoutANameUntilCommit) {
  Folder folder;
  const std::vector<uint8_t> big(100000, 7);
  const uint8_t head[3] = {1, 2, 3};
  // Makes 102 pieces: three bytes, an empty one with a null pointer, which must be accepted, and a
  // hundred of 1000 bytes. The hundred share one buffer, which does no harm as each byte in it is
  // 7.
  std::vector<iovec> pieces = {{const_cast<uint8_t*>(head), 3}, {nullptr, 0}};
  for (int i = 0; i < 100; ++i) pieces.push_back({const_cast<uint8_t*>(big.data()), 1000});
  platform::FileReplacement out;
  ASSERT_TRUE(out.Begin((folder / "set.dvx").string()));
  ASSERT_TRUE(out.Write(pieces.data(), static_cast<int>(pieces.size())));
  EXPECT_EQ(out.Written(), 3u + 100000);
  EXPECT_TRUE(folder.List().empty()) << "a crash now would leave nothing behind";
  ASSERT_TRUE(out.Commit());
  std::vector<uint8_t> expected(3 + big.size(), 7);
  expected[0] = 1, expected[1] = 2, expected[2] = 3;
  EXPECT_THAT(folder.Read("set.dvx"), SameBytes(expected));
}

TEST(FileReplacementTests, OneFolderLockAtATimeAndItClearsLeftoverSaves) {
  Folder folder;
  // Six characters after the prefix mark a leftover save. The next name shares the prefix but not
  // that form, so it has to survive.
  folder.Write(".dorvex-save-ab12cd", Bytes({1, 2}));
  folder.Write(".dorvex-save-keepme-not-ours", Bytes({1}));
  folder.Write("dorvex.dvx", Bytes({1}));
  const fs::path before = fs::current_path();
  // Acquire takes no path: it locks the current directory.
  fs::current_path(folder.Path());
  {
    platform::FolderLock first;
    EXPECT_TRUE(first.Acquire());
    EXPECT_EQ(folder.List(), (std::vector<std::string>{".dorvex-save-keepme-not-ours", "dorvex.dvx"}));
    // Refused even within one process, so the lock belongs to its holder and not to the process as
    // a whole.
    platform::FolderLock second;
    EXPECT_FALSE(second.Acquire()) << "the folder is locked already";
  }
  platform::FolderLock again;
  EXPECT_TRUE(again.Acquire()) << "the lock ends with its holder";
  fs::current_path(before);
}

TEST(FileReplacementTests, RescueFoldersAreNewDatedFoldersUnderTheDataHome) {
  Folder home;
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because the setenv below may invalidate the pointer from getenv; afterwards `saved`
  // only tells whether the variable was set.
  const std::string kept = saved == nullptr ? "" : saved;
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  char first[PATH_MAX], second[PATH_MAX];
  ASSERT_TRUE(platform::MakeRescueFolder(first, sizeof first));
  ASSERT_TRUE(platform::MakeRescueFolder(second, sizeof second));
  // Two calls in quick succession may fall on the same date and time, and must still give two
  // folders.
  EXPECT_NE(std::string(first), std::string(second));
  for (const char* path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path(), home / "data" / "dorvex" / "rescue") << path;
    EXPECT_TRUE(fs::is_directory(path)) << path;
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << path;
    EXPECT_TRUE(fs::is_empty(path)) << path;
  }
  platform::FileReplacement out;
  ASSERT_TRUE(out.BeginIn(first, "dorvex.pal"));
  ASSERT_TRUE(out.Write("x", 1));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(fs::file_size(fs::path(first) / "dorvex.pal"), 1u);
  // An unset variable is not the same as an empty one, so it is unset again instead of being set
  // to the empty copy.
  if (saved == nullptr) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", kept.c_str(), 1);
}

}  // namespace
