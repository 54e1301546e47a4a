// Folders that work against the editor: something other than a plain file
// under one of its names, a second editor on the same folder, a run killed
// in the middle of a save. Nothing outside the folder changes, nothing that
// is there is replaced unread, every failure ends with status 1 and a
// message, and no temporary file survives the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "ChildProcess.h"
#include "FontFile.h"
#include "Frames.h"
#include "Replay.h"
#include "Settings.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
using testing_support::SameBytes;
using testing_support::WithoutRescueNote;
namespace fs = std::filesystem;

// ---- What stands in a file's place ---------------------------------------------

enum class Node { LinkInside, LinkOutside, Dangling, Loop, Folder, Pipe, Device, Socket, WriteOnly, ReadOnly };

struct NodeKind {
  Node node;
  const char* name;
  const char* problem;  // what the editor says of it where it cannot use it
};

const NodeKind kNodes[] = {
    {Node::LinkInside, "link inside", nullptr},
    {Node::LinkOutside, "link outside", "is a link to a file outside the folder"},
    {Node::Dangling, "dangling link", "is a link that leads nowhere"},
    {Node::Loop, "link loop", "is a link that cannot be followed"},
    {Node::Folder, "folder", "is a folder"},
    {Node::Pipe, "pipe", "is not a regular file"},
    {Node::Device, "device", "is not a regular file"},
    {Node::Socket, "socket", "is not a regular file"},
    {Node::WriteOnly, "mode 0200", "cannot be read"},
    {Node::ReadOnly, "mode 0400", "is read-only"},
};

// The working folder: program settings naming the set ABC, its settings and
// icons, the palette and the font.
struct WorkingFolder {
  std::map<std::string, std::vector<uint8_t>> files;

  WorkingFolder() {
    files["dorvex.cfg"] = DefaultRecord("ABC");
    files["ABC.cfg"] = DefaultRecord("ABC");
    files["ABC.dvx"] = IconSet(3, 24, 24, 5);
    files["dorvex.pal"] = std::vector<uint8_t>(768, 7);
    std::ifstream font(testing_support::FontFile(), std::ios::binary);
    files["artist.fon"] = std::vector<uint8_t>(std::istreambuf_iterator<char>(font), {});
  }
};

// Puts `node` under `name` in `folder`; a file that the node leads to or is
// gets the content the name would have held. False when this machine or user
// cannot make it.
bool Place(Node node, const std::string& name, const std::vector<uint8_t>& content, const Folder& folder,
           const Folder& outside) {
  const fs::path at = folder / name;
  fs::remove(at);
  switch (node) {
    case Node::LinkInside:
      fs::create_directories(folder / "real");
      folder.Write("real/" + name, content);
      fs::create_symlink("real/" + name, at);
      return true;
    case Node::LinkOutside:
      outside.Write(name, content);
      fs::create_symlink(outside / name, at);
      return true;
    case Node::Dangling: fs::create_symlink("nowhere/" + name, at); return true;
    case Node::Loop: fs::create_symlink(name, at); return true;
    case Node::Folder: fs::create_directory(at); return true;
    case Node::Pipe: return mkfifo(at.c_str(), 0644) == 0;
    case Node::Device: return mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    case Node::Socket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      if (at.string().size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, at.c_str());
      const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      return bound;
    }
    case Node::WriteOnly:
      folder.Write(name, content);
      fs::permissions(at, fs::perms::owner_write);
      return true;
    case Node::ReadOnly:
      folder.Write(name, content);
      fs::permissions(at, fs::perms::owner_read);
      return true;
  }
  return false;
}

// What a node looks like, to see that the editor left it alone.
std::string Describe(const fs::path& at) {
  struct stat info;
  if (lstat(at.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(at).string();
  if (S_ISREG(info.st_mode)) {
    std::ifstream in(at, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return "file of " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return "node of mode " + std::to_string(info.st_mode);
}

// Every entry of a folder tree and what it looks like; links are not followed.
void Collect(const fs::path& root, const fs::path& folder, std::map<std::string, std::string>* entries) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    (*entries)[entry.path().lexically_relative(root).string()] = Describe(entry.path());
    if (fs::is_directory(entry.symlink_status())) Collect(root, entry.path(), entries);
  }
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  Collect(root, root, &entries);
  return entries;
}

struct SaveSite {
  const char* name;
  const char* script;
  bool savesPalette;
};

const SaveSite kSaveSites[] = {
    {"F1", "Space F1 \"q\"", true},
    {"Esc", "Space Esc", true},
    {"F2", "Space F2 \"XYZ\" Enter Esc", true},
    {"icon size", "F10 Right F10 \"q\"", false},  // saves the set file only
    {"Q", "Space \"q\"", false},
};

// What the run must end with when `node` stands under `file`.
struct Outcome {
  int status;
  std::string message;  // without the rescue note
  bool stopsAtStart;    // nothing at all is written
};

Outcome Expected(const NodeKind& kind, const std::string& file, const SaveSite& site) {
  const bool usable = kind.node == Node::LinkInside;
  if (usable || file == "artist.fon") return {0, "", false};  // the font is only read, or the shipped one used
  const bool cannotBeReplaced = kind.node == Node::LinkOutside || kind.node == Node::ReadOnly;
  if (cannotBeReplaced && file.ends_with(".cfg")) {
    // A settings file that cannot be opened for update counts as missing,
    // and creating it fails.
    const std::string cause = std::string(kind.problem).substr(std::string(kind.problem).rfind("is ", 0) == 0 ? 3 : 0);
    return {1, "Could not write configuration file to disk! (lc01): " + file + ": " + cause, true};
  }
  if (cannotBeReplaced && file == "dorvex.pal") {
    if (!site.savesPalette) return {0, "", false};
    return {1, std::string("The file dorvex.pal ") + kind.problem + "!", false};
  }
  return {1, "The file " + file + " " + kind.problem + "!", true};
}

TEST(HostileFolderTests, NothingOutsideChangesAndNothingThereIsReplacedUnread) {
  const WorkingFolder setup;
  for (const NodeKind& kind : kNodes) {
    for (const auto& [file, content] : setup.files) {
      for (const SaveSite& site : kSaveSites) {
        const std::string what = std::string(kind.name) + " as " + file + " at " + site.name;
        Folder folder, outside;
        outside.Write("bystander.txt", testing_support::Bytes({'k', 'e', 'e', 'p'}));
        for (const auto& [name, bytes] : setup.files) folder.Write(name, bytes);
        if (!Place(kind.node, file, content, folder, outside)) {
          GTEST_LOG_(INFO) << what << ": cannot be made here, skipped";
          continue;
        }
        const auto outsideBefore = Snapshot(outside.Path());
        const auto folderBefore = Snapshot(folder.Path());
        const std::string nodeBefore = Describe(folder / file);

        const auto run = folder.Run(site.script);
        const Outcome expected = Expected(kind, file, site);
        EXPECT_EQ(run.status, expected.status) << what << ": " << run.output << run.errors;
        if (expected.status != 0) {
          EXPECT_EQ(WithoutRescueNote(run.output), expected.message) << what;
        }
        EXPECT_EQ(Snapshot(outside.Path()), outsideBefore) << what << ": something outside changed";
        EXPECT_EQ(Describe(folder / file), nodeBefore) << what << ": the node itself changed";
        if (expected.stopsAtStart) {
          EXPECT_EQ(Snapshot(folder.Path()), folderBefore) << what << ": a file was written before the stop";
          EXPECT_TRUE(folder.RescueCopies().empty()) << what << ": nothing was open to rescue";
        }
        if (expected.status == 1 && !expected.stopsAtStart) {
          EXPECT_EQ(folder.RescueCopies().size(), 1u) << what << ": the unsaved work was not rescued";
        }
        for (const std::string& name : folder.List()) {
          EXPECT_EQ(name.rfind(".dorvex-save-", 0), std::string::npos) << what << ": " << name << " left behind";
        }
      }
    }
  }
}

TEST(HostileFolderTests, AnUnusableSetFileStopsTheEditorBeforeMissingFilesAreCreated) {
  struct Case {
    const char* what;
    bool programSettings;  // dorvex.cfg there, naming the set ABC
    const char* setFile;
  };
  const Case cases[] = {{"first start", false, "dorvex.dvx"}, {"set named in dorvex.cfg", true, "ABC.dvx"}};
  for (const Case& c : cases) {
    Folder folder;
    if (c.programSettings) folder.Write("dorvex.cfg", DefaultRecord("ABC"));
    fs::create_directory(folder / c.setFile);
    const auto before = folder.List();
    const auto run = folder.Run("Space Esc");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.output, std::string("The file ") + c.setFile + " is a folder!\n") << c.what;
    EXPECT_EQ(folder.List(), before) << c.what << ": no settings file or palette was created";
  }
}

// ---- Two editors, and runs that die --------------------------------------------

// Holds the lock a running editor holds on `folder`, as long as it lives.
struct OtherEditor {
  int fd;
  explicit OtherEditor(const Folder& folder) : fd(open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherEditor() { close(fd); }
};

TEST(HostileFolderTests, ASecondEditorOnTheFolderRefusesToStartAndWritesNothing) {
  Folder folder;
  folder.Write("dorvex.dvx", IconSet(2, 24, 24, 3));
  {
    OtherEditor other(folder);
    const auto run = folder.Run("Space Esc");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Another dorvex is already editing the files of this folder!\n");
    EXPECT_EQ(folder.List(), std::vector<std::string>{"dorvex.dvx"});
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(IconSet(2, 24, 24, 3)));
  }
  const auto run = folder.Run("Space Esc");
  EXPECT_EQ(run.status, 0) << "the lock ended with its holder";
  EXPECT_EQ(folder.Read("dorvex.dvx")[3], 1);
}

// The replay program in `folder` with `script`.
testing_support::Program Replay(const Folder& folder, const fs::path& script) {
  testing_support::Program program;
  program.arguments = {testing_support::ReplayProgram(), script.string()};
  program.folder = folder.Path().string();
  return program;
}

TEST(HostileFolderTests, ARunKilledInASaveLeavesNoTemporaryFileAfterTheNextStart) {
  Folder folder, scripts;
  const std::vector<uint8_t> set = IconSet(40, 24, 24, 4);
  folder.Write("dorvex.dvx", set);
  std::string keys;
  for (int i = 0; i < 3000; ++i) keys += "Space F1 F10 Right F10 ";
  { std::ofstream(scripts / "saves.txt") << keys << "\"q\""; }
  { std::ofstream(scripts / "quit.txt") << "\"q\""; }
  std::mt19937 random(15);
  for (int round = 0; round < 12; ++round) {
    // A save cut short between naming its new file and putting it in place
    // leaves a file like this one.
    if (round % 4 == 0) folder.Write(".dorvex-save-x7k2p9", set);
    RunProgram(Replay(folder, scripts / "saves.txt"), [&](pid_t pid) {
      usleep(2000 + random() % 40000);
      kill(pid, SIGKILL);
    });
    EXPECT_EQ(RunProgram(Replay(folder, scripts / "quit.txt")).status, 0) << "round " << round;
    for (const std::string& name : folder.List()) {
      EXPECT_EQ(name.rfind(".dorvex-save-", 0), std::string::npos) << "round " << round << ": " << name;
    }
    const std::vector<uint8_t> now = folder.Read("dorvex.dvx");
    ASSERT_GE(now.size(), 3u) << "round " << round;
    EXPECT_EQ(now.size(), 3u + now[0] * now[1] * now[2]) << "round " << round << ": a torn set file";
  }
}

// A save through a link into a subfolder makes its temporary file there; a
// run killed in it leaves the file for the next start to remove, unless
// another editor works in that folder.
TEST(HostileFolderTests, TheStartRemovesTemporaryFilesBesideALinksTarget) {
  for (const bool otherEditorThere : {false, true}) {
    Folder folder;
    fs::create_directory(folder / "sub");
    folder.Write("sub/ART.dvx", IconSet(1, 24, 24, 4));
    fs::create_symlink("sub/ART.dvx", folder / "dorvex.dvx");
    folder.Write("sub/.dorvex-save-a1b2c3", IconSet(1, 24, 24, 4));
    folder.Write("sub/.dorvex-save-keep", {1});  // not a name a save makes
    const int lock = open((folder / "sub").c_str(), O_RDONLY | O_DIRECTORY);
    if (otherEditorThere) {
      ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(folder.Run("\"q\"").status, 0);
    close(lock);
    EXPECT_EQ(folder.Has("sub/.dorvex-save-a1b2c3"), otherEditorThere) << otherEditorThere;
    EXPECT_TRUE(folder.Has("sub/.dorvex-save-keep"));
    EXPECT_TRUE(folder.Has("sub/ART.dvx"));
  }
}

}  // namespace

namespace {

// ---- Another user's folder ---------------------------------------------------------

constexpr uid_t kNobody = 65534;

struct Ownership {
  uid_t user;
  gid_t group;
  mode_t mode;
  bool operator==(const Ownership&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ownership& o) {
  return out << "user " << o.user << ", group " << o.group << ", mode " << std::oct << o.mode << std::dec;
}

Ownership OwnershipOf(const fs::path& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Root at work in a user's folder (sudo dorvex): every file it replaces or
// makes stays the user's, with its permission bits, and the user's own next
// run works.
TEST(HostileFolderTests, ARunAsRootLeavesTheUsersFilesTheUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Folder programs;
  fs::permissions(programs.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(testing_support::ReplayProgram(), programs / "dorvex-replay");
  Folder folder;
  folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
  folder.Write("dorvex.dvx", IconSet(2, 24, 24, 3));
  folder.Write("dorvex.pal", std::vector<uint8_t>(768, 9));
  const std::map<std::string, mode_t> modes = {{"dorvex.cfg", 0640}, {"dorvex.dvx", 0604}, {"dorvex.pal", 0660}};
  ASSERT_EQ(chown(folder.Path().c_str(), kNobody, kNobody), 0);
  for (const auto& [name, mode] : modes) {
    ASSERT_EQ(chown((folder / name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((folder / name).c_str(), mode), 0);
  }
  // Every file replaced, and a new set made.
  ASSERT_EQ(folder.Run("Space F2 \"b\" Enter Space F2 \"dorvex\" Enter Space Esc").status, 0);
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(OwnershipOf(folder / name), (Ownership{kNobody, kNobody, mode})) << name;
  }
  for (const char* name : {"B.cfg", "B.dvx"}) {
    EXPECT_EQ(OwnershipOf(folder / name).user, kNobody) << name << ": a new file in the user's folder";
  }
  EXPECT_EQ(folder.Read("dorvex.dvx")[3], 1);

  folder.UseProgram((programs / "dorvex-replay").string());
  const auto own = folder.Run("Space F2 \"b\" Enter Space Esc", {.userId = static_cast<int>(kNobody)});
  EXPECT_EQ(own.status, 0) << own.output;
}

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const fs::path& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return {info.st_dev, info.st_ino};
}

// The bytes of `name` in the rescue folders a run left, each.
std::vector<std::vector<uint8_t>> RescuedCopiesOf(const Folder& folder, const std::string& name) {
  std::vector<std::vector<uint8_t>> copies;
  for (const fs::path& copy : folder.RescueCopies()) {
    if (!fs::exists(copy / name)) continue;
    std::ifstream in(copy / name, std::ios::binary);
    copies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return copies;
}

// Files the user may write whose owner or group a replacement could not be
// given, run by another user than their owner: each is saved, written in
// place after its old bytes went to a rescue folder, with its owner, group
// and mode as they were. A file the editor made in a folder marked
// set-group, of a group the user is not in, is replaced as usual: the new
// file takes the folder's group by itself.
TEST(HostileFolderTests, WritableFilesOfAnotherOwnerOrGroupAreSavedKeepingTheirOwnership) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users and a group the user is not in";
  Folder programs;
  fs::permissions(programs.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(testing_support::ReplayProgram(), programs / "dorvex-replay");
  struct Case {
    const char* what;
    mode_t folderMode;         // the folder is root's
    const char* rootsFile;     // root's 0666 file, or null: every file the user's
    bool madeByTheUser;        // the user's first run makes the files
    bool inPlace;
  };
  const Case cases[] = {
      {"root's set file in a shared folder", 0777, "dorvex.dvx", false, true},
      {"root's palette in a shared folder", 0777, "dorvex.pal", false, true},
      {"root's settings in a shared folder", 0777, "dorvex.cfg", false, true},
      {"root's set file in a shared folder with the sticky bit", 01777, "dorvex.dvx", false, true},
      {"the user's own files in a set-group folder of root's group", 02777, nullptr, true, false},
  };
  const std::vector<std::string> names = {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"};
  const Folder::Limits asNobody = {.userId = static_cast<int>(kNobody)};
  for (const Case& c : cases) {
    Folder folder;
    folder.UseProgram((programs / "dorvex-replay").string());
    if (c.madeByTheUser) {
      fs::permissions(folder.Path(), fs::perms::all);
      ASSERT_EQ(chmod(folder.Path().c_str(), c.folderMode), 0);
      const auto first = folder.Run("Space Esc", asNobody);
      ASSERT_EQ(first.status, 0) << c.what << ": the first run: " << first.output;
      ASSERT_EQ(OwnershipOf(folder / "dorvex.dvx"), (Ownership{kNobody, 0, 0644})) << c.what << ": the first run";
    } else {
      folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
      folder.Write("dorvex.dvx", IconSet(1, 24, 24, 3));
      folder.Write("dorvex.pal", std::vector<uint8_t>(768, 9));
      for (const std::string& name : names) {
        const bool roots = c.rootsFile != nullptr && name == c.rootsFile;
        const uid_t owner = roots ? 0 : kNobody;
        ASSERT_EQ(chown((folder / name).c_str(), owner, owner), 0);
        ASSERT_EQ(chmod((folder / name).c_str(), roots ? 0666 : 0644), 0);
      }
      ASSERT_EQ(chmod(folder.Path().c_str(), c.folderMode), 0);
    }
    std::map<std::string, Ownership> ownership;
    std::map<std::string, Identity> identity;
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& name : names) {
      ownership[name] = OwnershipOf(folder / name);
      identity[name] = IdentityOf(folder / name);
      before[name] = folder.Read(name);
    }

    const auto run = folder.Run("Space Esc", asNobody);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.output;
    EXPECT_EQ(folder.Read("dorvex.dvx")[3], 1) << c.what << ": the drawn pixel was not saved";
    for (const std::string& name : names) {
      EXPECT_EQ(OwnershipOf(folder / name), ownership[name]) << c.what << ": " << name;
      const bool rootsFile = OwnershipOf(folder / name).user == 0;
      if (!rootsFile) continue;
      EXPECT_EQ(IdentityOf(folder / name), identity[name]) << c.what << ": " << name << " was not written in place";
      EXPECT_THAT(RescuedCopiesOf(folder, name), testing::Contains(before[name]))
          << c.what << ": no rescue copy of " << name << " as it was";
    }
    if (!c.inPlace) {
      EXPECT_TRUE(folder.RescueCopies().empty()) << c.what << ": replaced, nothing to keep aside";
    }
    for (const std::string& name : folder.List()) {
      EXPECT_EQ(name.rfind(".dorvex-save-", 0), std::string::npos) << c.what << ": " << name << " left behind";
    }
  }
}

}  // namespace
