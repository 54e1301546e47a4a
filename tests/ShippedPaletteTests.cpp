// The palettes that ship with dorvex: listed, loaded by name, and the
// editor's frame drawn on each with its grid and cursor visible.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Frames.h"
#include "Replay.h"

namespace {

using testing_support::BuildFolder;
using testing_support::Folder;

struct Result {
  int status;
  std::string output;
};

Result Tool(const Folder& folder, const std::string& words) {
  testing_support::Program program;
  program.arguments = {BuildFolder() + "/dvxtool"};
  std::istringstream split(words);
  for (std::string word; split >> word;) program.arguments.push_back(word);
  program.folder = folder.Path().string();
  program.errorsWithOutput = true;
  const testing_support::ProgramResult run = RunProgram(program);
  return {run.status, run.output};
}

// The 6-bit colours of a shipped .gpl, which stores each as 4 x v.
std::vector<uint8_t> SixBitColours(const std::string& name) {
  std::ifstream in(DORVEX_SOURCE "/data/palettes/" + name + ".gpl");
  std::vector<uint8_t> six;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int r, g, b;
    if (!(fields >> r >> g >> b)) continue;
    for (int v : {r, g, b}) six.push_back(static_cast<uint8_t>(v / 4));
  }
  return six;
}

TEST(ShippedPaletteTests, TheListNamesEachShippedPaletteWithItsColours) {
  Folder folder;
  const Result list = Tool(folder, "palette --list");
  ASSERT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("ega       16 colours  EGA/CGA 16 colours\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("vga      256 colours  VGA start-up palette\n"), std::string::npos) << list.output;
  EXPECT_NE(Tool(folder, "palette --list -o x.gpl").status, 0) << "--list goes alone";
}

// Each palette by name into the editor's dorvex.pal: its own colours, the
// frame colours 254 and 255 kept from the default palette (unless asked
// for), and a first frame on it whose grid and cursor stand out from
// colour 0.
TEST(ShippedPaletteTests, EachLoadsByNameAndTheEditorsFrameStaysVisibleOnIt) {
  const struct {
    const char* name;
    size_t colours;
    int vgaBlue;  // blue of entry 1 (6-bit): the VGA's own dark blue
  } cases[] = {{"vga", 256, 42}, {"ega", 16, 42}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = SixBitColours(c.name);
    ASSERT_EQ(expected.size(), 3 * c.colours);
    Folder folder(true);
    const Result load = Tool(folder, std::string("palette ") + c.name + " -o dorvex.pal");
    ASSERT_EQ(load.status, 0) << load.output;
    const std::vector<uint8_t> pal = folder.Read("dorvex.pal");
    ASSERT_EQ(pal.size(), 768u);
    EXPECT_EQ(pal[5], c.vgaBlue);
    const size_t own = std::min<size_t>(expected.size(), 3 * 254);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(own), pal.begin())) << "its colours";
    // The editor on it.
    const testing_support::RunResult run = folder.Run("frame:start Esc");
    ASSERT_EQ(run.status, 0) << run.output;
    const png::PngImage frame = testing_support::ReadFrame(testing_support::FramePath(folder, "start"));
    ASSERT_EQ(frame.pixels.size(), 64000u);
    auto rgb = [&](int index) {
      return std::vector<uint8_t>(frame.palette.begin() + 3 * index, frame.palette.begin() + 3 * index + 3);
    };
    for (int index : {254, 255}) {
      EXPECT_NE(std::count(frame.pixels.begin(), frame.pixels.end(), index), 0) << "colour " << index << " is drawn";
      EXPECT_NE(rgb(index), rgb(0)) << "colour " << index << " shows against colour 0";
    }
  }
  // With --frame-entries the VGA's own 254 and 255 (black) are taken.
  Folder folder;
  ASSERT_EQ(Tool(folder, "palette vga --frame-entries -o dorvex.pal").status, 0);
  const std::vector<uint8_t> pal = folder.Read("dorvex.pal");
  ASSERT_EQ(pal.size(), 768u);
  EXPECT_EQ(std::vector<uint8_t>(pal.begin() + 3 * 254, pal.end()), std::vector<uint8_t>(6, 0));
}

// A name is a shipped palette only when no file of that name is here, and
// only a plain name: a path or an unknown name is a file that is not there.
// The page offers each shipped palette for a folder as a file of its own:
// the dorvex.pal that dvxtool makes of it in a new folder, byte for byte.
TEST(ShippedPaletteTests, ThePagesPaletteFilesAreWhatDvxtoolMakesInANewFolder) {
  for (const char* name : {"vga", "ega"}) {
    Folder folder;
    const Result made = Tool(folder, std::string("palette ") + name + " -o dorvex.pal");
    ASSERT_EQ(made.status, 0) << made.output;
    std::ifstream in(std::string(DORVEX_SOURCE "/web/palette-") + name + ".pal", std::ios::binary);
    const std::vector<uint8_t> page((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(page, folder.Read("dorvex.pal")) << name << ": web/palette-" << name << ".pal";
  }
}

TEST(ShippedPaletteTests, AFileHereComesBeforeAShippedNameAndUnknownNamesFail) {
  Folder folder;
  // A GIMP palette of two colours named "vga".
  { std::ofstream(folder / "vga") << "GIMP Palette\n255 0 0 red\n0 255 0 green\n"; }
  ASSERT_EQ(Tool(folder, "palette vga --format hex -o out.pal").status, 0);
  const std::vector<uint8_t> out = folder.Read("out.pal");
  EXPECT_EQ(std::string(out.begin(), out.begin() + 14), "ff0000\n00ff00\n") << "the file, not the shipped VGA palette";
  for (const char* name : {"nosuch", "../palettes/vga", "VGA.GPL"}) {
    const Result run = Tool(folder, std::string("palette ") + name + " -o x.gpl");
    EXPECT_NE(run.status, 0) << name;
    EXPECT_FALSE(folder.Has("x.gpl")) << name;
  }
}

// Installed, dvxtool finds them in PREFIX/share/dorvex/palettes from any
// folder.
TEST(ShippedPaletteTests, AnInstalledDvxtoolFindsThem) {
  Folder prefix;
  testing_support::Program install;
  install.arguments = {"cmake", "--install", BuildFolder(), "--prefix", prefix.Path().string()};
  install.errorsWithOutput = true;
  ASSERT_EQ(RunProgram(install).status, 0);
  EXPECT_TRUE(prefix.Has("share/dorvex/palettes/vga.gpl"));
  EXPECT_TRUE(prefix.Has("share/dorvex/palettes/ega.gpl"));
  Folder work;
  testing_support::Program load;
  load.arguments = {prefix.Path().string() + "/bin/dvxtool", "palette", "ega", "-o", "dorvex.pal"};
  load.folder = work.Path().string();
  load.errorsWithOutput = true;
  const testing_support::ProgramResult run = RunProgram(load);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(work.Read("dorvex.pal").size(), 768u);
}

}  // namespace
