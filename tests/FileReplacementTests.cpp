/*
 * Tests saving files through platform::FileReplacement, together with the path checks, the folder
 * lock and the rescue folders around it. A save runs Begin, Write, Commit, and the tests look at
 * the disk between and after those steps, because a save dropped before Commit has to leave the
 * old file as it was. The later tests need a user who may write a file without owning it, so
 * InChild forks, gives up root, runs a save and sends a Report back through a pipe. The parent
 * then compares the file's bytes, owner, group, mode and inode with what it recorded before the
 * fork.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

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
  // Mode 0640, set explicitly so that the check after Commit does not depend on the umask the test
  // runs under.
  fs::permissions(folder / "a.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  platform::FileReplacement out;
  ASSERT_TRUE(out.Begin((folder / "a.bin").string()));
  ASSERT_TRUE(out.Write("xy", 2));
  ASSERT_TRUE(out.Commit());
  EXPECT_THAT(folder.Read("a.bin"), SameBytes(Bytes({'x', 'y'})));
  EXPECT_EQ(fs::status(folder / "a.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The listing also shows that no temporary file is left beside the result.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"a.bin"});
}

TEST(FileReplacementTests, AnUncommittedReplacementLeavesNothingBehind) {
  Folder folder;
  folder.Write("a.bin", Bytes({1, 2, 3}));
  {
    // The inner scope ends the object's life without a Commit, so the checks below see the folder
    // after its destructor has run.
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
  // The link has to survive: a rename onto the name as given would put a plain file in its place
  // and leave the target with its old bytes.
  EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
  EXPECT_THAT(folder.Read("real/target.bin"), SameBytes(Bytes({'z'})));

  // Replacing a file by rename needs write permission on the folder, not on the file, so a
  // read-only mode is refused only if Begin checks for it.
  fs::permissions(folder / "real/target.bin", fs::perms::owner_read);
  platform::FileReplacement refused;
  EXPECT_FALSE(refused.Begin((folder / "link.bin").string()));
  EXPECT_THAT(folder.Read("real/target.bin"), SameBytes(Bytes({'z'})));
}

TEST(FileReplacementTests, ALinkLeadingOutOfItsFolderIsNeverWrittenThrough) {
  Folder outside, folder;
  outside.Write("victim.txt", Bytes({'k', 'e', 'e', 'p'}));
  fs::create_symlink(outside / "victim.txt", folder / "absolute.bin");
  // This link resolves because both temporary folders have the same parent: up one level, then
  // down into the other folder by name.
  fs::create_symlink("../" + outside.Path().filename().string() + "/victim.txt", folder / "relative.bin");
  fs::create_directory(folder / "sub");
  // The first step of this link leads to absolute.bin, still inside the outer folder, and only the
  // second leaves it. Judging a link by its first step alone would miss that.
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
  // Opening a pipe plainly for reading waits for a writer, so a check that did so would hang here
  // instead of failing.
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);
  fs::create_symlink("missing", folder / "dangling");
  fs::create_symlink("loop", folder / "loop");
  fs::create_symlink("file", folder / "inside");
  // The texts expected from ReadProblem and WriteProblem; null means no problem. A missing file
  // counts as no problem for both, and a file that cannot be read is a problem for writing too.
  struct Case {
    const char* name;
    const char* read;
    const char* write;
  };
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
  // Turns null into text, since a std::string cannot be built from a null pointer and comparing
  // the raw pointers would compare addresses.
  auto text = [](const char* problem) { return std::string(problem == nullptr ? "(none)" : problem); };
  for (const Case& c : cases) {
    const std::string path = (folder / c.name).string();
    EXPECT_EQ(text(platform::ReadProblem(path)), text(c.read)) << c.name;
    EXPECT_EQ(text(platform::WriteProblem(path)), text(c.write)) << c.name;
    // Begin has to agree with WriteProblem: it succeeds exactly where no write problem is
    // expected. Nothing is committed, so the entries stay as they are for the following cases.
    platform::FileReplacement out;
    EXPECT_EQ(out.Begin(path), c.write == nullptr) << c.name;
  }
}

TEST(FileReplacementTests, PiecesAreWrittenInOrderIntoAFileWithoutANameUntilCommit) {
  Folder folder;
  const std::vector<uint8_t> big(100000, 7);
  const uint8_t head[3] = {1, 2, 3};
  // The empty piece with a null pointer must be accepted and add nothing. The const_cast is there
  // because iov_base is a pointer to non-const, even for writing.
  std::vector<iovec> pieces = {{const_cast<uint8_t*>(head), 3}, {nullptr, 0}};
  // The hundred pieces share the same first 1000 bytes of `big`; as its bytes are all 7, the
  // result equals 3 head bytes followed by the whole of `big`, 100003 bytes.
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
  folder.Write(".dorvex-save-ab12cd", Bytes({1, 2}));
  // Has the same prefix as the leftover above, but more than six characters after it. It must
  // stay, so matching on the prefix alone would delete too much.
  folder.Write(".dorvex-save-keepme-not-ours", Bytes({1}));
  folder.Write("dorvex.dvx", Bytes({1}));
  // Acquire takes no path and works on the current folder, so the test moves into its own folder
  // and has to move back.
  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  {
    platform::FolderLock first;
    EXPECT_TRUE(first.Acquire());
    EXPECT_EQ(folder.List(), (std::vector<std::string>{".dorvex-save-keepme-not-ours", "dorvex.dvx"}));
    // The second lock is tried from the same process. Classic fcntl record locks belong to the
    // process and would be granted again here, so they could not pass this check.
    platform::FolderLock second;
    EXPECT_FALSE(second.Acquire()) << "the folder is locked already";
  }
  platform::FolderLock again;
  EXPECT_TRUE(again.Acquire()) << "the lock ends with its holder";
  // Leaves the folder before its object goes out of scope. The checks above are EXPECTs, which do
  // not return early, so this line is reached after a failed one too.
  fs::current_path(before);
}

TEST(FileReplacementTests, RescueFoldersAreNewDatedFoldersUnderTheDataHome) {
  Folder home;
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer getenv returned. `saved` itself is afterwards
  // only compared with null, to tell an unset variable from an empty one.
  const std::string kept = saved == nullptr ? "" : saved;
  // The "data" folder does not exist yet, so MakeRescueFolder has to create the whole chain of
  // parents.
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  char first[PATH_MAX], second[PATH_MAX];
  ASSERT_TRUE(platform::MakeRescueFolder(first, sizeof first));
  ASSERT_TRUE(platform::MakeRescueFolder(second, sizeof second));
  // Two calls in quick succession must still get different folders, so a date and time alone would
  // not be enough of a name.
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
  if (saved == nullptr) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", kept.c_str(), 1);
}

// ---- Files of another owner or group ----------------------------------------------

constexpr uid_t kNobody = 65534;

struct FileState {
  uid_t user;
  gid_t group;
  mode_t mode;
  ino_t inode;
  bool operator==(const FileState&) const = default;
};

// Lets a failed comparison print readable values. The mode is printed in octal, and the stream is
// set back to decimal for the inode.
std::ostream& operator<<(std::ostream& out, const FileState& s) {
  return out << "user " << s.user << ", group " << s.group << ", mode " << std::oct << s.mode << std::dec << ", inode "
             << s.inode;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
  // vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

FileState StateOf(const fs::path& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  // The mask drops the file type and keeps the permission, set-user, set-group and sticky bits:
  // 0100666 becomes 0666.
  return {info.st_uid, info.st_gid, info.st_mode & 07777, info.st_ino};
}

// What a replacement in the child did.
struct Report {
  // The flags start as false, so a child that ends before reporting reads as a save that failed at
  // every step.
  bool begun = false, inPlace = false, written = false, committed = false;
  std::string rescued;  // RescuedTo
  std::string cause;
};

// Runs `save` in a child process, as user and group 65534 without other
// groups when we are root, else as we are, with rescue folders under
// `dataHome`; what `save` reports comes back through a pipe.
Report InChild(const fs::path& dataHome, const std::function<Report()>& save) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    // The order matters: after setuid the process is no longer root and could change neither its
    // groups nor its group id. If a step fails, the child exits without a report rather than
    // running the save as root.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const Report r = save();
    // The format is four digits, then two lines of text. A committed replacement that was not in
    // place sends "1011", an empty line and its cause. The parent reads line by line, so neither
    // text may contain a line break.
    const std::string text = std::to_string(r.begun) + std::to_string(r.inPlace) + std::to_string(r.written) +
                             std::to_string(r.committed) + "\n" + r.rescued + "\n" + r.cause + "\n";
    const ssize_t ignored = write(channel[1], text.data(), text.size());
    (void)ignored;
    // _exit skips the exit handlers and stream buffers copied from the parent by fork, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or read would never see the end of the data
  // after the child exits.
  close(channel[1]);
  std::string text;
  char buffer[4096];
  // Reads to the end before waitpid; waiting first could deadlock with a child blocked on a full
  // pipe.
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Report r;
  std::istringstream lines(text);
  std::string flags;
  std::getline(lines, flags);
  std::getline(lines, r.rescued);
  std::getline(lines, r.cause);
  if (flags.size() == 4) {
    r.begun = flags[0] == '1', r.inPlace = flags[1] == '1', r.written = flags[2] == '1', r.committed = flags[3] == '1';
  }
  return r;
}

// Begin, Write and Commit of `bytes` over `path`; `beforeCommit` runs
// between the last two.
Report Save(const fs::path& path, const std::vector<uint8_t>& bytes, const std::function<void()>& beforeCommit = {}) {
  Report r;
  platform::FileReplacement out;
  r.begun = out.Begin(path.string());
  // Asked right after Begin, since the choice between replacing and writing in place is already
  // known by then.
  r.inPlace = out.InPlace();
  r.written = r.begun && out.Write(bytes.data(), bytes.size());
  if (r.written) {
    // An empty std::function tests as false; calling it would throw.
    if (beforeCommit) beforeCommit();
    r.committed = out.Commit();
  }
  // RescuedTo is null when there is no rescue folder, and a std::string must not be assigned null.
  // The text is copied while `out` is still alive.
  if (out.RescuedTo() != nullptr) r.rescued = out.RescuedTo();
  r.cause = out.Cause();
  return r;
}

// The rescue folders under `dataHome`, leaving out the hidden ones.
std::vector<fs::path> RescueFolders(const fs::path& dataHome) {
  std::vector<fs::path> found;
  // With an error code, a rescue folder that does not exist gives an empty range instead of an
  // exception, so "nothing rescued" comes back as an empty vector.
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(dataHome / "dorvex" / "rescue", missing)) {
    if (entry.path().filename().string()[0] != '.') found.push_back(entry.path());
  }
  return found;
}

// A file of root's, 0666, in a folder of root's with `folderMode`; written by
// another user it keeps owner, group, mode and inode, and its old bytes are
// in the one rescue folder the write made. A file that user made in a folder
// marked set-group, of a group that user is not in, is replaced as any other
// of its files.
TEST(FileReplacementTests, AWritableFileWhoseOwnerOrGroupCannotBeGivenIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user and a group the user is not in";
  struct Case {
    const char* what;
    mode_t folderMode;
    bool throughLink;     // the name is a link to the file in a subfolder
    bool madeByTheUser;   // the user made the file itself, in its first save
    bool inPlace;
  };
  // In the first three cases a new file would belong to user 65534, who cannot give it to root,
  // and the sticky bit also forbids renaming over root's file. In the last case the user owns the
  // file and a new one takes group 0 from the folder, so replacing loses nothing.
  const Case cases[] = {
      {"root's file in a shared folder", 0777, false, false, true},
      {"root's file in a shared folder with the sticky bit", 01777, false, false, true},
      {"root's file through a link in a shared folder", 0777, true, false, true},
      {"the user's own file in a set-group folder of root's group", 02777, false, true, false},
  };
  const std::vector<uint8_t> old = Bytes({1, 2, 3, 4, 5});
  const std::vector<uint8_t> now = Bytes({9, 8});
  for (const Case& c : cases) {
    Folder folder, dataHome;
    // Opened to everyone so that the child, no longer root, can create its rescue folders here.
    fs::permissions(dataHome.Path(), fs::perms::all);
    fs::path file = folder / "set.dvx";
    if (c.throughLink) {
      fs::create_directory(folder / "real");
      fs::permissions(folder / "real", fs::perms::all);
      fs::create_symlink("real/set.dvx", file);
      // From here on `file` is the real file whose state is compared, while the saves still go
      // through the name in the outer folder.
      file = folder / "real" / "set.dvx";
    }
    ASSERT_EQ(chmod(folder.Path().c_str(), c.folderMode), 0) << c.what;
    if (c.madeByTheUser) {
      const Report first = InChild(dataHome.Path(), [&] { return Save(folder / "set.dvx", old); });
      ASSERT_TRUE(first.committed) << c.what << ": the first save: " << first.cause;
      ASSERT_EQ(StateOf(file).group, 0u) << c.what << ": the new file takes the folder's group";
    } else {
      folder.Write(c.throughLink ? "real/set.dvx" : "set.dvx", old);
      // chmod sets exactly 0666, whatever the umask took away when the file was created.
      ASSERT_EQ(chmod(file.c_str(), 0666), 0) << c.what;
    }
    const FileState before = StateOf(file);

    const Report r = InChild(dataHome.Path(), [&] { return Save(folder / "set.dvx", now); });
    EXPECT_TRUE(r.begun) << c.what << ": " << r.cause;
    EXPECT_TRUE(r.committed) << c.what << ": " << r.cause;
    EXPECT_EQ(r.inPlace, c.inPlace) << c.what;
    EXPECT_THAT(ReadBytes(file), SameBytes(now)) << c.what;
    const FileState after = StateOf(file);
    if (c.inPlace) {
      EXPECT_EQ(after, before) << c.what;
      const std::vector<fs::path> kept = RescueFolders(dataHome.Path());
      // An ASSERT, because kept[0] is used below.
      ASSERT_EQ(kept.size(), 1u) << c.what;
      EXPECT_EQ(kept[0].string(), r.rescued) << c.what;
      EXPECT_THAT(ReadBytes(kept[0] / "set.dvx"), SameBytes(old)) << c.what << ": the old bytes";
    } else {
      // A replacement is a new file with its own inode, so the inode is set to 0 on both sides and
      // only user, group and mode are compared.
      EXPECT_EQ((FileState{after.user, after.group, after.mode, 0}), (FileState{before.user, before.group, before.mode, 0}))
          << c.what;
      EXPECT_TRUE(RescueFolders(dataHome.Path()).empty()) << c.what;
    }
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(folder / "set.dvx")) << c.what;
    }
    EXPECT_EQ(folder.List(), c.throughLink ? (std::vector<std::string>{"real", "set.dvx"}) : std::vector<std::string>{"set.dvx"})
        << c.what << ": nothing else in the folder";
  }
}

// Root's 0666 file in a shared folder, for another user to write in place.
struct SharedFile {
  // `folder` must be declared before `file`, whose initialiser uses it: members are initialised in
  // the order of their declaration.
  Folder folder, dataHome;
  fs::path file = folder / "set.dvx";

  explicit SharedFile(const std::vector<uint8_t>& bytes) {
    fs::permissions(dataHome.Path(), fs::perms::all);
    folder.Write("set.dvx", bytes);
    chmod(file.c_str(), 0666);
    fs::permissions(folder.Path(), fs::perms::all);
  }
};

TEST(FileReplacementTests, AWriteInPlaceTouchesNothingUntilCommitAndAFailedOneNamesTheOldBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user may write but not own";
  const std::vector<uint8_t> old = Bytes({1, 2, 3, 4, 5});
  const std::vector<uint8_t> big(10000, 7);
  {
    // Begun and written, never committed: the file as it was, and no copy.
    SharedFile shared(old);
    const FileState before = StateOf(shared.file);
    // Does not use Save, which would commit. `out` is destroyed when the lambda returns, before
    // the report is sent, so the parent looks at the file after that cleanup.
    const Report r = InChild(shared.dataHome.Path(), [&] {
      Report report;
      platform::FileReplacement out;
      report.begun = out.Begin(shared.file.string());
      report.inPlace = out.InPlace();
      report.written = report.begun && out.Write(big.data(), big.size());
      return report;
    });
    EXPECT_TRUE(r.begun && r.inPlace && r.written) << r.cause;
    EXPECT_THAT(ReadBytes(shared.file), SameBytes(old));
    EXPECT_EQ(StateOf(shared.file), before);
    // No rescue folder yet, so the copy of the old bytes is made during Commit and not in Begin or
    // Write.
    EXPECT_TRUE(RescueFolders(shared.dataHome.Path()).empty());
  }
  {
    // A write that fails once the file is emptied (here at a file size
    // limit set just before Commit): the cause names the rescue folder,
    // which holds the old bytes.
    SharedFile shared(old);
    const FileState before = StateOf(shared.file);
    const Report r = InChild(shared.dataHome.Path(), [&] {
      return Save(shared.file, big, [] {
        // The 5 old bytes fit under the limit of 100 and can still be copied to the rescue folder,
        // while the 10000 new ones do not. Setting it after Write lets that step succeed first.
        // The limit holds for the child process alone.
        const rlimit limit = {100, RLIM_INFINITY};
        // Writing past this limit raises SIGXFSZ, which by default ends the process. The report
        // arrives only if that signal does not kill the child during Commit.
        setrlimit(RLIMIT_FSIZE, &limit);
      });
    });
    EXPECT_TRUE(r.begun && r.inPlace && r.written) << r.cause;
    EXPECT_FALSE(r.committed);
    ASSERT_FALSE(r.rescued.empty()) << r.cause;
    EXPECT_THAT(r.cause, testing::EndsWith("; the file as it was is in " + r.rescued));
    EXPECT_THAT(ReadBytes(fs::path(r.rescued) / "set.dvx"), SameBytes(old));
    const FileState after = StateOf(shared.file);
    // The comparison includes the inode, so the failed write must have left the same file in
    // place, not a new one with equal rights.
    EXPECT_EQ(after, before) << "owner, group and mode as they were";
  }
}

}  // namespace
