// Saves that fail, at every place that saves: a full disk, a file size
// limit, a read-only folder, a read-only file. Each ends with the message of the save that failed and
// status 1, and leaves the file it was replacing as it was, with nothing
// else left behind; where the rescue folder can be written, it holds the
// work the save could not keep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "ChildProcess.h"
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
    EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(settings)) << what;
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(set)) << what;
    EXPECT_THAT(folder.Read("dorvex.pal"), SameBytes(palette)) << what;
  }
};

std::vector<std::string> Without(std::vector<std::string> names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  return names;
}

const std::vector<std::string> kThreeFiles = {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"};

// The set as the editor holds it when the save of `site` fails: Space drew
// colour 1 at the first pixel, or the icons grew a blank column.
std::vector<uint8_t> SetInMemory(const Files& files, const std::string& site) {
  if (site != "icon size") {
    std::vector<uint8_t> set = files.set;
    set[3] = 1;
    return set;
  }
  std::vector<uint8_t> set = IconSet(12, 25, 24, 6);
  for (size_t p = 0; p < 12 * 24; ++p) set[3 + p * 25 + 24] = 0;
  return set;
}

// One rescue copy, named by the message, that holds the unsaved work.
void ExpectRescued(const Folder& folder, const std::string& output, const Files& files, const std::string& site) {
  const std::vector<fs::path> copies = folder.RescueCopies();
  ASSERT_EQ(copies.size(), 1u) << site << ": " << output;
  EXPECT_NE(output.find(" The unsaved work is in " + copies[0].string() + "\n"), std::string::npos) << site << ": " << output;
  Folder rescued;
  for (const char* name : {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"}) fs::copy_file(copies[0] / name, rescued / name);
  EXPECT_THAT(rescued.Read("dorvex.dvx"), SameBytes(SetInMemory(files, site))) << site;
  EXPECT_THAT(rescued.Read("dorvex.pal"), SameBytes(files.palette)) << site;
  EXPECT_EQ(rescued.Read("dorvex.cfg").size(), 38u) << site;
}

// When every write fails, the first file that fails stops the program (a
// palette is reported only after the others): F1 and Esc stop at the
// settings, F2 and the icon size step at the set file's header.
std::string WriteFailureMessage(const std::string& site, const std::string& cause) {
  if (site == "F1" || site == "Esc") return "The file dorvex.cfg was not written correctly! " + cause;
  return "Error writing graphic to file (sa02): dorvex.dvx: " + cause;
}

TEST(FaultTests, AFileSizeLimitOfZeroBlocksFailsEverySave) {
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    auto run = folder.Run(site.script, {.fileSizeLimit = 0});
    EXPECT_EQ(run.status, 1) << site.name;
    EXPECT_EQ(WithoutRescueNote(run.output), WriteFailureMessage(site.name, "File too large")) << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
    // The limit binds the rescue copy too, unless the process may lift it.
    if (run.output.find(" No rescue copy could be written: File too large\n") == std::string::npos) {
      ExpectRescued(folder, run.output, files, site.name);
    }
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
    EXPECT_EQ(WithoutRescueNote(run.output), WriteFailureMessage(site.name, "No space left on device")) << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(Without(folder.List(), "filler"), kThreeFiles) << site.name;
    ExpectRescued(folder, run.output, files, site.name);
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
  const char* messages[] = {"Could not write configuration file to disk! (sn01): dorvex.cfg: Permission denied",
                            "Could not write configuration file to disk! (sn01): dorvex.cfg: Permission denied",
                            "Could not write graphics to file (sa01): dorvex.dvx: Permission denied",
                            "Could not write graphics to file (sa01): dorvex.dvx: Permission denied"};
  int i = 0;
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    for (const std::string& name : kThreeFiles) {
      fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read | fs::perms::others_write);
      // The user's own files: another user's would be refused at the start.
      if (root) {
        ASSERT_EQ(chown((folder / name).c_str(), 65534, 65534), 0);
      }
    }
    fs::permissions(folder.Path(), kReadOnlyFolder);
    if (root) folder.UseProgram((programs / "dorvex-replay").string());
    auto run = folder.Run(site.script, asNobody);
    EXPECT_EQ(run.status, 1) << site.name << ": " << run.errors;
    EXPECT_EQ(WithoutRescueNote(run.output), messages[i++]) << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
    ExpectRescued(folder, run.output, files, site.name);
  }
}

TEST(FaultTests, AReadOnlySetFileStopsTheEditorBeforeAnythingIsDrawnOrWritten) {
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    fs::permissions(folder / "dorvex.dvx", fs::perms::owner_read);
    auto run = folder.Run(site.script);
    EXPECT_EQ(run.status, 1) << site.name;
    EXPECT_EQ(run.output, "The file dorvex.dvx is read-only!\n") << site.name;
    files.ExpectIn(folder, site.name);
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
    EXPECT_TRUE(folder.RescueCopies().empty()) << site.name << ": no work to rescue";
  }
}

// Every save, made to fail half-way by a file size limit that the settings
// and the palette fit in but the set does not: the program ends with the
// message of the set's body and the old set file stays as it was.
TEST(FaultTests, ASaveCutShortByTheFileSizeLimitLeavesTheOldSet) {
  for (const Site& site : kSites) {
    Folder folder;
    Files files;
    files.WriteTo(folder);
    auto run = folder.Run(site.script, {.fileSizeLimit = 1024});
    EXPECT_EQ(run.status, 1) << site.name;
    EXPECT_EQ(WithoutRescueNote(run.output), "Error writing graphic to file (sa03): dorvex.dvx: File too large")
        << site.name;
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(files.set)) << site.name;
    EXPECT_EQ(folder.List(), kThreeFiles) << site.name;
    // The rescue copy is whole or not there: never the small files without
    // the set, whatever the message says.
    if (run.output.find(" No rescue copy could be written: File too large\n") != std::string::npos) {
      EXPECT_TRUE(folder.RescueCopies().empty()) << site.name;
      const fs::path rescue = folder.Path().string() + ".out/data/dorvex/rescue";
      std::error_code missing;
      for (const auto& entry : fs::recursive_directory_iterator(rescue, missing)) {
        ADD_FAILURE() << site.name << ": " << entry.path() << " left behind";
      }
    } else {
      ExpectRescued(folder, run.output, files, site.name);
    }
  }
}

// A settings file that cannot be opened for update counts as missing, and
// writing the defaults over it fails at start, before any save site.
TEST(FaultTests, AReadOnlySettingsFileStopsTheStart) {
  Folder folder;
  folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
  folder.Write("dorvex.dvx", IconSet(1, 24, 24, 2));
  const std::vector<uint8_t> before = folder.Read("dorvex.cfg");
  fs::permissions(folder / "dorvex.cfg", fs::perms::owner_read);
  auto run = folder.Run("Esc");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Could not write configuration file to disk! (lc01): dorvex.cfg: read-only\n");
  EXPECT_THAT(folder.Read("dorvex.cfg"), SameBytes(before));
}

TEST(FaultTests, AReadOnlyPaletteIsReportedOnceTheOtherFilesAreSaved) {
  // F1, Esc and F2, each after raising the red of colour 1 three times.
  for (const char* script : {"\"RRR\" F1", "\"RRR\" Esc", "\"RRR\" F2 \"b\" Enter Esc"}) {
    Folder folder;
    Files files;
    files.settings = DefaultRecord("dorvex");
    files.WriteTo(folder);
    fs::permissions(folder / "dorvex.pal", fs::perms::owner_read);
    auto run = folder.Run(script);
    EXPECT_EQ(run.status, 1) << script;
    EXPECT_EQ(WithoutRescueNote(run.output), "The file dorvex.pal is read-only!") << script;
    EXPECT_THAT(folder.Read("dorvex.pal"), SameBytes(files.palette)) << script;
    EXPECT_THAT(folder.Read("dorvex.dvx"), SameBytes(files.set)) << script << ": the set was saved";
    EXPECT_EQ(folder.Read("dorvex.cfg").size(), 38u) << script;
    const std::vector<fs::path> copies = folder.RescueCopies();
    ASSERT_EQ(copies.size(), 1u) << script;
    std::vector<uint8_t> edited = files.palette;
    edited[3] = 12;
    Folder rescued;
    fs::copy_file(copies[0] / "dorvex.pal", rescued / "dorvex.pal");
    EXPECT_THAT(rescued.Read("dorvex.pal"), SameBytes(edited)) << script << ": the rescue copy keeps the colours";
  }
}

}  // namespace

namespace {

// A small tmpfs mounted on a folder for one test, holding the working
// folder and the user's data folder, as a home folder on one disk does.
struct SmallDisk {
  Folder mountPoint;
  bool mounted = false;
  explicit SmallDisk(const char* size) {
    mounted = mount("tmpfs", mountPoint.Path().c_str(), "tmpfs", 0, size) == 0;
    if (mounted) {
      fs::create_directory(mountPoint / "work");
      fs::create_directory(mountPoint / "data");
    }
  }
  ~SmallDisk() {
    if (!mounted) return;
    std::error_code ignored;
    fs::remove_all(mountPoint / "work", ignored);
    umount(mountPoint.Path().c_str());
  }
  fs::path Work() const { return mountPoint / "work"; }
  fs::path Data() const { return mountPoint / "data"; }
  // Fills the disk, then gives back `pages` pages of 4096 bytes.
  void FillLeaving(int pages) const {
    const fs::path filler = mountPoint / "filler";
    {
      std::ofstream out(filler, std::ios::binary);
      std::vector<char> block(4096, 1);
      while (out.write(block.data(), block.size())) out.flush();
    }
    const auto size = fs::file_size(filler);
    fs::resize_file(filler, size > pages * 4096u ? size - pages * 4096u : 0);
  }
};

// What the full-disk tests start from: a small disk whose working folder
// holds a set's three files, and a runtime folder of the session off it.
struct SetOnSmallDisk {
  SmallDisk disk{"size=512k"};
  Files files;
  Folder runtime;
  SetOnSmallDisk() {
    if (!disk.mounted) return;
    Folder work;
    files.WriteTo(work);
    for (const char* name : {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"}) fs::copy_file(work / name, disk.Work() / name);
  }
  // Runs the replay program in the disk's working folder, with the user's
  // data folder on the disk.
  testing_support::ProgramResult Run(const std::string& script) const {
    const fs::path scriptFile = runtime / "script.txt";
    { std::ofstream(scriptFile, std::ios::binary) << script; }
    testing_support::Program program;
    program.arguments = {testing_support::ReplayProgram(), scriptFile.string()};
    program.folder = disk.Work().string();
    program.environment = {"XDG_DATA_HOME=" + disk.Data().string(), "XDG_RUNTIME_DIR=" + runtime.Path().string()};
    return RunProgram(program);
  }
  // The set after "Space": the first pixel of icon 0 in colour 1.
  std::vector<uint8_t> Drawn() const {
    std::vector<uint8_t> drawn = files.set;
    drawn[3] = 1;
    return drawn;
  }
};

std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The rescue copy in `copy` opens in the editor and holds the drawing.
void ExpectOpensWithTheDrawing(const fs::path& copy, const std::vector<uint8_t>& set, const std::string& what) {
  Folder opened;
  for (const auto& entry : fs::directory_iterator(copy)) fs::copy_file(entry.path(), opened / entry.path().filename());
  EXPECT_EQ(opened.List(), kThreeFiles) << what;
  EXPECT_EQ(opened.Run("Esc").status, 0) << what;
  EXPECT_THAT(opened.Read("dorvex.dvx"), SameBytes(set)) << what;
}

// The disk fills up while the set is open, with the user's data folder on
// the same disk: the space held for the rescue copy since the start takes
// the drawing.
TEST(FaultTests, ADiskThatFillsWhileASetIsOpenStillGetsTheRescueCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  SetOnSmallDisk setup;
  if (!setup.disk.mounted) GTEST_SKIP() << "cannot mount tmpfs here";
  // Room for the held space (the set, the record and the palette, a page
  // or two each) and nothing more: the save is what finds the disk full.
  setup.disk.FillLeaving(4);
  const auto run = setup.Run("Space F1");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
  const std::vector<fs::path> copies = Entries(setup.disk.Data() / "dorvex/rescue");
  ASSERT_EQ(copies.size(), 1u) << run.output;
  EXPECT_NE(run.output.find(" The unsaved work is in " + copies[0].string() + "\n"), std::string::npos) << run.output;
  EXPECT_NE(copies[0].filename().string()[0], '.') << "the copy has its own name";
  ExpectOpensWithTheDrawing(copies[0], setup.Drawn(), "held space");
  EXPECT_TRUE(Entries(setup.runtime.Path() / "dorvex").empty());
}

// A disk full from the start leaves no space to hold: the copy goes to the
// session's runtime folder, and the message says how long it lasts.
TEST(FaultTests, WithoutHeldSpaceTheRescueCopyGoesToTheRuntimeFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  SetOnSmallDisk setup;
  if (!setup.disk.mounted) GTEST_SKIP() << "cannot mount tmpfs here";
  setup.disk.FillLeaving(0);
  const auto run = setup.Run("Space F1");
  EXPECT_EQ(run.status, 1);
  const std::vector<fs::path> copies = Entries(setup.runtime.Path() / "dorvex/rescue");
  ASSERT_EQ(copies.size(), 1u) << run.output;
  EXPECT_NE(run.output.find(" The unsaved work is in " + copies[0].string() + " until you log out\n"),
            std::string::npos)
      << run.output;
  ExpectOpensWithTheDrawing(copies[0], setup.Drawn(), "runtime folder");
  // Nothing half-written stays on the full disk.
  for (const auto& entry : fs::recursive_directory_iterator(setup.disk.Data())) {
    if (entry.is_regular_file()) ADD_FAILURE() << entry.path() << " left behind";
  }
}

}  // namespace
