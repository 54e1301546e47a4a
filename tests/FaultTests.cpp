// Saves that fail: a full disk, a file size limit, a read-only folder, a
// read-only file. Each ends with the message of the save that failed and
// status 1, and leaves the file it was replacing as it was, with nothing
// else left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "Replay.h"
#include "Settings.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
namespace fs = std::filesystem;

struct Site {
  const char* name;
  const char* script;
};

// The four places that save: F1, Esc, F2 and a step of IconSizeMode.
const Site kSites[] = {
    {"F1", "Space F1"},
    {"Esc", "Space Esc"},
    {"F2", "Space F2 \"b\" Enter Esc"},
    {"icon size", "F10 Right F10 Esc"},
};

struct Files {
  std::vector<uint8_t> settings = DefaultRecord("dorvex");
  std::vector<uint8_t> set = IconSet(12, 24, 24, 6);
  std::vector<uint8_t> palette = std::vector<uint8_t>(768, 9);

  void WriteTo(const Folder& folder) const {
    folder.Write("dorvex.cfg", settings);
    folder.Write("dorvex.dvx", set);
    folder.Write("dorvex.pal", palette);
  }
  void ExpectIn(const Folder& folder, const std::string& what) const {
    EXPECT_EQ(folder.Read("dorvex.cfg"), settings) << what;
    EXPECT_EQ(folder.Read("dorvex.dvx"), set) << what;
    EXPECT_EQ(folder.Read("dorvex.pal"), palette) << what;
  }
};

std::vector<std::string> Without(std::vector<std::string> names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  return names;
}

const std::vector<std::string> kThreeFiles = {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"};

// When every write fails, the first save that writes anything reports: the
// palette fails silently, so F1 and Esc stop at the settings and F2 and the
// icon size step at the set file's header.
const char* WriteFailureMessage(const std::string& site) {
  if (site == "F1" || site == "Esc") return "The file dorvex.cfg is the wrong size!";
  return "Error writing graphic to file (sa02)";
}

TEST(FaultTests, AFileSizeLimitOfZeroBlocksFailsEverySave) {
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    auto run = folder.Run(site.script, {.fileSizeLimit = 0});
    EXPECT_EQ(run.status, 1) << site.name;
    EXPECT_EQ(run.output, WriteFailureMessage(site.name)) << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
  }
}

TEST(FaultTests, AFullDiskFailsEverySave) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  for (const Site& site : kSites) {
    Folder folder;
    if (mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount tmpfs here";
    Files files;
    files.WriteTo(folder);
    {
      // Fill what is left.
      std::ofstream filler(folder / "filler", std::ios::binary);
      std::vector<char> block(4096, 1);
      while (filler.write(block.data(), block.size())) filler.flush();
    }
    auto run = folder.Run(site.script);
    EXPECT_EQ(run.status, 1) << site.name;
    EXPECT_EQ(run.output, WriteFailureMessage(site.name)) << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(Without(folder.List(), "filler"), kThreeFiles) << site.name;
    umount(folder.Path().c_str());
  }
}

// A folder nobody may write into: owner, group and others read and search.
const fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// Whether this process is kept out of a read-only folder. A process with
// the right to override permissions (a capability) is not.
bool ReadOnlyFoldersHoldForMe() {
  Folder probe;
  fs::permissions(probe.Path(), kReadOnlyFolder);
  const int fd = open((probe / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return true;
  close(fd);
  return false;
}

TEST(FaultTests, AReadOnlyFolderRefusesEverySave) {
  // Root may write anywhere, so the editor runs as an ordinary user there,
  // from a copy of the program that user can reach.
  const bool root = geteuid() == 0;
  if (!root && !ReadOnlyFoldersHoldForMe()) {
    GTEST_SKIP() << "this user may create files in a folder without write permission";
  }
  const Folder::Limits asNobody = {.userId = root ? 65534 : -1};
  Folder programs;
  fs::permissions(programs.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(testing_support::ReplayProgram(), programs / "dorvex-replay");
  const char* messages[] = {"Could not write configuration file to disk! (sn01)",
                            "Could not write configuration file to disk! (sn01)",
                            "Could not write graphics to file (sa01)", "Could not write graphics to file (sa01)"};
  int i = 0;
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    for (const std::string& name : kThreeFiles) {
      fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read | fs::perms::others_write);
    }
    fs::permissions(folder.Path(), kReadOnlyFolder);
    if (root) folder.UseProgram((programs / "dorvex-replay").string());
    auto run = folder.Run(site.script, asNobody);
    EXPECT_EQ(run.status, 1) << site.name << ": " << run.errors;
    EXPECT_EQ(run.output, messages[i++]) << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
  }
}

TEST(FaultTests, AReadOnlySetFileIsNeverReplaced) {
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    fs::permissions(folder / "dorvex.dvx", fs::perms::owner_read);
    auto run = folder.Run(site.script);
    EXPECT_EQ(run.status, 1) << site.name;
    EXPECT_EQ(run.output, "Could not write graphics to file (sa01)") << site.name;
    EXPECT_EQ(folder.Read("dorvex.dvx"), files.set) << site.name;
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
  }
}

TEST(FaultTests, AReadOnlyPaletteIsLeftAloneSilently) {
  Folder folder;
  Files files;
  files.WriteTo(folder);
  fs::permissions(folder / "dorvex.pal", fs::perms::owner_read);
  auto run = folder.Run("\"RRR\" F1 \"r\" Esc");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder.Read("dorvex.pal"), files.palette);
  EXPECT_EQ(folder.Read("dorvex.dvx")[0], 12) << "the rest was saved";
}

}  // namespace
