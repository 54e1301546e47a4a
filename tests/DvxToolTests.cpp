// dvxtool as a program: check, its usage, the manual's worked examples, the
// files it agrees to read, an installed tree and running out of memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Colors.h"
#include "FontSource.h"
#include "Frames.h"
#include "PngFiles.h"
#include "Replay.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// One good file of each kind goes through a single command and must give status 0. The damaged
// ones are then checked one at a time, so that status 1 can be put down to the file named.
TEST(DvxToolTests, CheckTellsWhatEachFileHoldsAndWhatIsDamaged) {
  Folder folder;
  folder.Write("good.cfg", DefaultRecord("ABC"));
  folder.Write("good.dvx", IconSet(3, 16, 16));
  folder.Write("good.pal", TestPalette());
  auto ok = Tool(folder, "check good.cfg good.dvx good.pal", {testing_support::FontFile()});
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("\"ABC\""), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("3 icons, 16 x 16"), std::string::npos) << ok.output;

  // Four kinds of damage: a zeroed byte in an otherwise good record, a record of three bytes, a
  // set whose header counts 0 icons of 4 x 4, and a palette holding 99 where 6-bit values end at
  // 63.
  std::vector<uint8_t> record = DefaultRecord("ABC");
  record[2] = 0;
  folder.Write("bad.cfg", record);
  folder.Write("short.cfg", Bytes({1, 2, 3}));
  folder.Write("bad.dvx", Bytes({0, 4, 4}));
  std::vector<uint8_t> palette = TestPalette();
  palette[0] = 99;
  folder.Write("bad.pal", palette);
  for (const char* file : {"bad.cfg", "short.cfg", "bad.dvx", "bad.pal"}) {
    auto run = Tool(folder, std::string(" check ") + file);
    EXPECT_EQ(run.status, 1) << file;
    EXPECT_NE(run.output.find(std::string(file) + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("damaged"), std::string::npos) << file << ": " << run.output;
  }
}

// A palette in another program's format is refused with status 1 just as a damaged one is, so the
// status does not tell them apart. The test does that by the text: the format and colour count
// with a ready command for a readable one, the word "damaged" for a broken one.
TEST(DvxToolTests, CheckNamesAnotherProgramsPaletteAndHowToMakeTheEditorsFromIt) {
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* says;  // nullptr: damaged
  };
  // The first four are readable in their own formats. The x.act of 768 bytes makes 256 colours of
  // three bytes, and its value 200 lies beyond 6 bits. The last two are broken: y.gpl has a colour
  // line with two numbers instead of three, and 100 bytes are too few for the 768 of a colour
  // table.
  const Case cases[] = {
      {"x.pal", text("JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 0 0\r\n"), "JASC-PAL palette of 2 colours"},
      {"x.gpl", text("GIMP Palette\n1 2 3\n"), "GIMP palette of 1 colour"},
      {"x.act", std::vector<uint8_t>(768, 200), "Adobe colour table of 256 colours"},
      {"x.hex", text("ff0000\n00ff00\n"), "HEX palette of 2 colours"},
      {"y.gpl", text("GIMP Palette\n1 2\n"), nullptr},
      {"y.act", std::vector<uint8_t>(100, 0), nullptr},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write(c.file, c.bytes);
    const auto run = Tool(folder, std::string(" check ") + c.file);
    EXPECT_EQ(run.status, 1) << c.file << ": " << run.output;
    if (c.says) {
      EXPECT_NE(run.output.find(std::string(c.file) + ": " + c.says), std::string::npos) << run.output;
      // The suggested command must carry the file's own name, so that it can be typed as printed.
      EXPECT_NE(run.output.find(std::string("dvxtool palette ") + c.file + " -o dorvex.pal"), std::string::npos)
          << run.output;
      EXPECT_EQ(run.output.find("damaged"), std::string::npos) << run.output;
    } else {
      EXPECT_NE(run.output.find(std::string(c.file) + ": damaged: "), std::string::npos) << run.output;
    }
  }
}

// A picture with the grain of a photo: smooth colour and a little noise in
// every pixel, so that no block of it is one colour.
std::vector<uint8_t> PhotoLike(int width, int height) {
  PngFile png;
  png.width = static_cast<uint32_t>(width);
  png.height = static_cast<uint32_t>(height);
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) {
      // A multiplicative hash of the position: the product wraps at 32 bits and the shift keeps
      // its top four bits, giving 0 to 15. The result depends on nothing but x and y, so the
      // picture is the same in every run. At (1, 0) the noise is 3, and in a picture 64 wide that
      // pixel becomes 6, 6, 131.
      const int noise = static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 28);
      // The slope plus the noise can pass 255 near the right edge, for example 251 + 15 = 266 at a
      // width of 64, which wraps to 10.
      row.push_back(static_cast<uint8_t>((x * 255 / width + noise) % 256));
      row.push_back(static_cast<uint8_t>((y * 255 / height + 2 * noise) % 256));
      // The mask, unlike a remainder, also brings negative sums into 0 to 255. At x = 0, y = 479
      // the slope gives 128 - 159 = -31, which becomes 225 before noise.
      row.push_back(static_cast<uint8_t>((128 + (x - y) / 3 + noise) & 255));
    }
    png.rows.push_back(row);
  }
  return png.Bytes();
}

// Collects the command lines from the manual's text, lays out the files they name, then runs them
// in the manual's order in one shared folder. An example may therefore read what an earlier one
// wrote, and a new example that names a new input needs that file added here.
TEST(DvxToolTests, EveryWorkedExampleInTheManualRuns) {
  // The examples of the manual's dvxtool section: indented command lines,
  // with their continuation lines.
  std::ifstream in(std::string(DORVEX_SOURCE) + "/data/DORVEX.DOC");
  std::vector<std::string> examples;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // Nothing sets the flag back, so indented dvxtool lines after this heading count as examples
    // down to the end of the manual.
    if (line.rfind("8. DVXTOOL", 0) == 0) inSection = true;
    if (!inSection) continue;
    const size_t start = line.find_first_not_of(' ');
    // A blank line gives npos, which has to be caught here because compare() throws when it starts
    // beyond the end of the string. Lines indented by fewer than eight spaces are taken as running
    // text.
    if (start == std::string::npos || start < 8) continue;
    if (line.compare(start, 8, "dvxtool ") == 0) {
      // Drops the eight characters of "dvxtool " and leaves the arguments, since the program is
      // started below by its path in the build folder.
      examples.push_back(line.substr(start + 8));
    } else if (line.compare(start, 2, "--") == 0 && !examples.empty() && start > 20) {
      // An option line indented by more than 20 spaces continues the command above it. The test
      // for an empty list keeps back() from being called before a first example exists.
      examples.back() += " " + line.substr(start);
    }
  }
  // Without a lower bound, a changed heading or indentation in the manual would leave the list
  // empty and the test would pass without running anything.
  ASSERT_GE(examples.size(), 20u);

  // The files they name, in a folder beside ../DORVEX.PAL.
  Folder parent;
  std::filesystem::create_directory(parent / "work");
  parent.Write("DORVEX.PAL", DistinctPalette());
  // Puts a file into work/, where the examples run, while the folder object itself stands for the
  // parent.
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) { parent.Write("work/" + name, bytes); };
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  put("dorvex.pal", DistinctPalette());
  put("dorvex.cfg", DefaultRecord("WALK"));
  put("dorvex.dvx", BusySet(2, 16, 16));
  put("walk.dvx", BusySet(8, 24, 24));
  put("hero.dvx", BusySet(8, 24, 24));
  put("pico-8.hex", text("000000\n1d2b53\n7e2553\n008751\nab5236\n5f574f\nc2c3c7\nfff1e8\n"));
  put("g.gpl", text("GIMP Palette\n0 0 0\n252 84 4\n4 8 12\n"));
  std::string dark = "GIMP Palette\n";
  // 256 entries: sixteen reds from 0 to 240 in steps of 16, then 240 blacks.
  for (int i = 0; i < 256; ++i) dark += i < 16 ? std::to_string(i * 16) + " 0 0\n" : "0 0 0\n";
  put("dark.gpl", text(dark));
  for (const char* picture : {"photo.png", "sky.png", "t.png"}) put(picture, PhotoLike(64, 64));
  put("title.png", PhotoLike(640, 480));
  Folder& folder = parent;
  const std::string work = "work/";
  // These two pictures are inputs of examples and have to exist before the loop. The commands run
  // from the parent folder, hence the work/ in front of the names.
  ASSERT_EQ(Tool(folder, " export work/walk.dvx --scale 3 -o work/big.png").status, 0);
  ASSERT_EQ(Tool(folder, " export work/walk.dvx -o work/w.png").status, 0);
  {
    PngFile painted;  // 16 x 16 icons painted with g.gpl's own values
    painted.width = 32;
    painted.height = 16;
    const uint8_t colours[3][3] = {{0, 0, 0}, {252, 84, 4}, {4, 8, 12}};
    for (int y = 0; y < 16; ++y) {
      std::vector<uint8_t> row;
      // Diagonal stripes of the three colours, three bytes a pixel. The values are the same as the
      // entries written to g.gpl above, so the picture can be matched to that palette without an
      // approximation. At 32 x 16 it holds two icons.
      for (int x = 0; x < 32; ++x) row.insert(row.end(), colours[(x + y) % 3], colours[(x + y) % 3] + 3);
      painted.rows.push_back(row);
    }
    put("a.png", painted.Bytes());
  }
  for (const std::string& example : examples) {
    // Run in work/, as a user would.
    testing_support::Program program;
    program.arguments = {BuildFolder() + "/dvxtool"};
    // The split is at white space alone, with no shell: a quoted name with a space in it would
    // reach the program as two words, quotes included.
    std::istringstream split(example);
    for (std::string word; split >> word;) program.arguments.push_back(word);
    program.folder = (parent / "work").string();
    program.errorsWithOutput = true;
    const auto run = RunProgram(program);
    EXPECT_EQ(run.status, 0) << "dvxtool " << example << ": " << run.output;
  }
  // The picture came in whole, in its own palette's colours.
  EXPECT_EQ(folder.Read(work + "title.dvx").size(), 3u + 192 * 40 * 40);
}

// A set file whose count byte says fewer icons than follow.
TEST(DvxToolTests, CheckCountsTheBytesAfterTheLastIcon) {
  Folder folder;
  std::vector<uint8_t> set = IconSet(7, 24, 24, 5);
  // Seven icons stay in the file while the header admits three, so four icons of 24 x 24 are left
  // over: 4 x 576 = 2304 bytes, the number the message has to give.
  set[0] = 3;
  folder.Write("ART.dvx", set);
  const auto run = Tool(folder, "check ART.dvx");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("ART.dvx: icon set of 3 icons, 24 x 24; damaged: 2304 bytes after icon 3"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("opens as it is"), std::string::npos) << run.output;
}

// Pipes, devices and folders are refused at once, and no input is read
// beyond the largest file of its kind.
TEST(DvxToolTests, OnlyRegularFilesOfTheirKindsSizeAreRead) {
  Folder folder;
  // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody does
  // so here. A program that opened it before looking at its kind would hang until the time limit
  // below.
  ASSERT_EQ(mkfifo((folder / "pipe.dvx").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "sub.cfg");
  folder.Write("huge.pal", {});
  // Grows the empty file to 64 MiB without writing data, far above the 768 bytes of the editor's
  // palette.
  std::filesystem::resize_file(folder / "huge.pal", 64ull << 20);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"check", "pipe.dvx"}, "pipe.dvx: is a pipe"},
      {{"palette", "pipe.dvx", "-o", "out.gpl"}, "pipe.dvx: is a pipe"},
      {{"palette", "/dev/zero", "-o", "out.gpl"}, "/dev/zero: is a device"},
      {{"palette", "--from", "/dev/zero", "-o", "out.pal"}, "/dev/zero: is a device"},
      {{"import", "pipe.dvx", "--size", "4x4", "-o", "new.dvx"}, "pipe.dvx: is a pipe"},
      {{"check", "sub.cfg"}, "sub.cfg: is a folder"},
      {{"palette", "huge.pal", "-o", "out.gpl"}, "huge.pal: is larger than any file of its kind"},
  };
  for (const Case& c : cases) {
    testing_support::Program program;
    program.arguments = {BuildFolder() + "/dvxtool"};
    program.arguments.insert(program.arguments.end(), c.arguments.begin(), c.arguments.end());
    program.folder = folder.Path().string();
    program.errorsWithOutput = true;
    // Turns a program that waits on the pipe or reads /dev/zero without end into a failed case
    // instead of a test that never finishes.
    program.timeLimit = 20;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than this.
    program.addressSpaceLimit = 1ll << 30;
#endif
    const testing_support::ProgramResult run = RunProgram(program);
    EXPECT_EQ(run.status, 1) << c.arguments[0] << " " << c.arguments[1] << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // Looked at after all the cases, as the names are shared between them: a refusal must not leave
  // an output file behind, not even an empty one.
  EXPECT_FALSE(folder.Has("out.gpl"));
  EXPECT_FALSE(folder.Has("new.dvx"));
}

// Runs two kinds of case through one loop. Where first bytes are given, the export must succeed
// and the file must begin with them. Where none are given, it must end with status 2, a message of
// one line, no new file and unchanged inputs.
TEST(DvxToolTests, ExportWritesTheFormatItsOutputIsNamedForAndRefusesANameOfAnother) {
  Folder folder;
  folder.Write("walk.dvx", BusySet(2, 8, 8));
  // A small but valid GIMP palette of one colour, 1 2 3, which also serves as the input that an
  // export tries to overwrite.
  folder.Write("own.gpl", std::vector<uint8_t>{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n',
                                               '1', ' ', '2', ' ', '3', '\n'});
  struct Case {
    const char* arguments;
    const char* output;
    std::vector<uint8_t> starts;  // the output's first bytes; none: refused, nothing written
  };
  // The first bytes tell the formats apart. Icon and cursor files start with three little-endian
  // 16-bit numbers: 0, then 1 for an icon or 2 for a cursor, then the number of pictures, here the
  // two icons of walk.dvx. V.GIF shows that the case of the ending does not matter, and w.c and
  // w.txt that an ending of no known format is accepted once --format is given.
  const Case cases[] = {
      {"-o w.png", "w.png", {0x89, 'P', 'N', 'G'}},
      {"-o w.gif", "w.gif", {'G', 'I', 'F', '8', '9', 'a'}},
      {"--animate -o V.GIF", "V.GIF", {'G', 'I', 'F', '8', '9', 'a'}},
      {"-o w.ico", "w.ico", {0, 0, 1, 0, 2, 0}},
      {"-o w.cur", "w.cur", {0, 0, 2, 0, 2, 0}},
      {"-o w.h", "w.h", {'/', '*', ' ', 'w', 'a', 'l', 'k'}},
      {"-o w.inc", "w.inc", {';', ' ', 'w', 'a', 'l', 'k'}},
      {"--format png -o sheet", "sheet", {0x89, 'P', 'N', 'G'}},
      {"--format h -o w.c", "w.c", {'/', '*'}},
      {"--format asm -o w.txt", "w.txt", {';'}},
      // Names of another format than the one asked for.
      {"--format png -o x.gif", "x.gif", {}},
      {"--animate -o x.png", "x.png", {}},
      {"--format ico -o x.cur", "x.cur", {}},
      {"--format tiff -o x.tif", "x.tif", {}},
      {"-o x", "x", {}},
      {"-o x.tga", "x.tga", {}},
      // The editor's own files, and the command's own inputs.
      {"-o walk.dvx", "walk.dvx", {}},
      {"--format png -o walk.dvx", "walk.dvx", {}},
      {"--palette own.gpl --format png -o ./own.gpl", "own.gpl", {}},
      {"--columns 2 -o x.gif", "x.gif", {}},
      {"--no-palette -o x.png", "x.png", {}},
  };
  for (const Case& c : cases) {
    // Read again before each run, so that a changed input is reported against the case that
    // changed it.
    const std::vector<uint8_t> set = folder.Read("walk.dvx"), palette = folder.Read("own.gpl");
    const auto run = Tool(folder, std::string(" export walk.dvx ") + c.arguments);
    if (c.starts.empty()) {
      EXPECT_EQ(run.status, 2) << c.arguments << ": " << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << c.arguments << ": " << run.output;
      EXPECT_EQ(folder.Read("walk.dvx"), set) << c.arguments;
      EXPECT_EQ(folder.Read("own.gpl"), palette) << c.arguments;
      // These two names exist from the start, so for them the unchanged contents checked above
      // stand in for a missing file.
      if (std::string(c.output) != "walk.dvx" && std::string(c.output) != "own.gpl") {
        EXPECT_FALSE(std::filesystem::exists(folder / c.output)) << c.arguments;
      }
    } else {
      ASSERT_EQ(run.status, 0) << c.arguments << ": " << run.output;
      const std::vector<uint8_t> written = folder.Read(c.output);
      // Has to stop the test when the file is too short: the next line would otherwise build a
      // range past the end of the data.
      ASSERT_GE(written.size(), c.starts.size()) << c.arguments;
      EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + c.starts.size()), c.starts) << c.arguments;
    }
  }
}

// Gives the same file several names and expects the program to see through them, then expects
// options of one value to be refused when repeated. Both kinds end with status 2 and a single line
// of message, with the input files byte for byte as before.
TEST(DvxToolTests, NoCommandWritesOverItsInputsOrTakesAnOptionTwice) {
  Folder folder;
  folder.Write("dorvex.pal", DistinctPalette());
  folder.Write("walk.dvx", BusySet(2, 8, 8));
  folder.Write("own.gpl", std::vector<uint8_t>{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n',
                                               '1', ' ', '2', ' ', '3', '\n'});
  // Made before the links, because it is the input picture of the import and palette cases and the
  // target of link.png and hard.png.
  ASSERT_EQ(Tool(folder, " export walk.dvx -o sheet.png").status, 0);
  namespace fs = std::filesystem;
  // The target of a relative link is looked up from the link's own folder, not from the folder a
  // program runs in.
  fs::create_symlink("walk.dvx", folder / "set-link");
  fs::create_symlink("sheet.png", folder / "link.png");
  // A hard link has no target to follow: resolving the path gives hard.png itself, so such a case
  // is caught by comparing the files' identity and not their names.
  fs::create_hard_link(folder / "sheet.png", folder / "hard.png");
  fs::create_hard_link(folder / "own.gpl", folder / "hard.gpl");
  fs::create_directories(folder / "t/hicolor/8x8/apps");
  // The four steps up lead from apps through 8x8, hicolor and t back to the test's folder.
  // Exporting an 8 x 8 icon named w to theme t would write to this very path, and through the link
  // into walk.dvx.
  fs::create_symlink("../../../../walk.dvx", folder / "t/hicolor/8x8/apps/w.png");
  struct Case {
    const char* arguments;
    const char* says;
  };
  // In the DORVEX.PAL case the command names no palette: import takes dorvex.pal by itself, and it
  // counts as an input all the same. Names that differ in case alone are treated as one file, even
  // where the file system keeps them apart.
  const Case cases[] = {
      // Each command's inputs by another name: a link, a hard link, another case.
      {"export walk.dvx --format png -o set-link", "the same file as walk.dvx"},
      {"export walk.dvx --palette own.gpl --format png -o hard.gpl", "the same file as own.gpl"},
      {"export walk.dvx:1 --theme t w", "the same file as walk.dvx"},
      {"import sheet.png --size 8x8 -o link.png", "the same file as sheet.png"},
      {"import sheet.png --size 8x8 -o hard.png", "the same file as sheet.png"},
      {"import sheet.png --size 8x8 --palette own.gpl -o hard.gpl", "the same file as own.gpl"},
      {"import sheet.png --size 8x8 -o DORVEX.PAL", "the same file as dorvex.pal"},
      {"palette own.gpl -o hard.gpl", "the same file as own.gpl"},
      {"palette own.gpl -o OWN.GPL", "the same file as own.gpl"},
      {"palette --from sheet.png --format gpl -o link.png", "the same file as sheet.png"},
      // An option of one value given twice.
      {"export walk.dvx -o a.png -o b.png", "-o given twice"},
      {"export walk.dvx --theme a x --theme b y", "--theme given twice"},
      {"import sheet.png --size 8x8 --size 4x4 -o s.dvx", "--size given twice"},
      {"palette --from sheet.png --from hard.png -o p.gpl", "--from given twice"},
  };
  const std::vector<std::string> kept = {"walk.dvx", "sheet.png", "own.gpl", "dorvex.pal"};
  std::vector<std::vector<uint8_t>> before;
  // Taken once, before the first case, and compared after each one.
  for (const std::string& name : kept) before.push_back(folder.Read(name));
  for (const Case& c : cases) {
    const auto run = Tool(folder, std::string(" ") + c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << c.arguments << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << ": " << run.output;
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(folder.Read(kept[i]), before[i]) << c.arguments << kept[i];
    // Replacing a link with a new file would leave the target's bytes alone and so pass the
    // comparison above. This check catches it.
    EXPECT_TRUE(fs::is_symlink(folder / "set-link") && fs::is_symlink(folder / "link.png")) << c.arguments;
    // The outputs of the repeated options, under the first value as well as the second. The names
    // a and b are the two theme folders.
    for (const char* unwritten : {"a.png", "b.png", "s.dvx", "p.gpl", "a", "b"}) {
      EXPECT_FALSE(fs::exists(folder / unwritten)) << c.arguments;
    }
  }
}

// No command, an unknown command and an unknown option are all usage errors. Asking for help is
// not: it gives status 0 and the usage of the command asked about.
TEST(DvxToolTests, UsageErrorsGiveStatusTwo) {
  Folder folder;
  EXPECT_EQ(Tool(folder, "").status, 2);
  EXPECT_EQ(Tool(folder, " frobnicate").status, 2);
  EXPECT_EQ(Tool(folder, " export --bogus 1 a.dvx -o x.png").status, 2);
  for (const char* command : {"export", "import", "palette", "check"}) {
    auto help = Tool(folder, std::string(" ") + command + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.output.find("usage: dvxtool " + std::string(command)), std::string::npos) << command;
  }
}

// Each refusal says why and what to do instead: the cause of a file that
// cannot be read or written, the command that takes a picture given where a
// set goes, and the palette a colour is missing from.
TEST(DvxToolTests, MessagesGiveTheCauseAndWhatToDo) {
  Folder folder;
  // One icon filled with colour 40. The palette written next has a colour there that the default
  // palette lacks, which is what makes the import cases below fail until they are given red.pal.
  folder.Write("red.dvx", IconSet(1, 16, 16, 40));
  ASSERT_EQ(Tool(folder, "palette vga --frame-entries -o red.pal").status, 0);
  ASSERT_EQ(Tool(folder, "export red.dvx --palette red.pal -o red.png").status, 0);
  ASSERT_EQ(Tool(folder, "export red.dvx --palette red.pal -o red.gif").status, 0);
  const struct {
    const char* words;
    // In these cases 1 stands for files that cannot be read or written or whose colours do not
    // fit, and 2 for a command given the wrong kind of file.
    int status;
    const char* says;
  } cases[] = {
      {"export gone.dvx -o x.png", 1, "gone.dvx: cannot be read (No such file or directory)"},
      {"export red.dvx -o nowhere/x.png", 1, "nowhere/x.png: cannot be written (No such file or directory)"},
      {"export red.dvx -o nowhere/x.bmp", 1, "nowhere/x.bmp: cannot be written (No such file or directory)"},
      {"palette vga -o nowhere/dorvex.pal", 1, "nowhere/dorvex.pal: cannot be written (No such file or directory)"},
      {"export red.png -o RED.dvx", 2,
       "red.png: is a picture, not an icon set (SET.dvx); import makes a set of it: dvxtool import red.png --size WxH "
       "-o SET.dvx"},
      {"export red.png -o x.bmp", 2, "dvxtool import red.png --size WxH -o SET.dvx"},
      {"export red.gif -o x.png", 2, "red.gif: is a picture, not an icon set (SET.dvx); dvxtool writes .gif but"},
      {"export red.dvx red.png -o x.ico", 2, "red.png: is a picture, not an icon set"},
      {"import red.png --size 16x16 -o back.dvx", 1, "which is not in the palette (the default palette; --reduce"},
      {"import red.png --size 16x16 --palette gone.pal -o back.dvx", 1, "gone.pal: cannot be read (No such file"},
  };
  // Has to run before dorvex.pal is written further down: one import case expects the default
  // palette to be named, and a dorvex.pal in the folder would take its place.
  for (const auto& c : cases) {
    const Result run = Tool(folder, c.words);
    EXPECT_EQ(run.status, c.status) << c.words << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.words << ": " << run.output;
  }
  // The palette beside the set, and the one named, by their names.
  ASSERT_EQ(Tool(folder, "palette ega -o dorvex.pal").status, 0);
  const Result beside = Tool(folder, "import red.png --size 16x16 -o back.dvx");
  EXPECT_NE(beside.output.find("which is not in the palette (dorvex.pal;"), std::string::npos) << beside.output;
  ASSERT_EQ(Tool(folder, "palette ega -o ega.gpl").status, 0);
  const Result named = Tool(folder, "import red.png --size 16x16 --palette ega.gpl -o back.dvx");
  EXPECT_NE(named.output.find("which is not in the palette (ega.gpl;"), std::string::npos) << named.output;
  // The same picture goes in once the palette holds its colour, so the refusals above came from
  // the palette and not from the picture or its size.
  EXPECT_EQ(Tool(folder, "import red.png --size 16x16 --palette red.pal -o back.dvx").status, 0);
}

// A running editor holds its folder's lock, and its next save writes its
// palette and its open set: dvxtool writes neither there without --force.
TEST(DvxToolTests, AFolderAnEditorHoldsIsWrittenOnlyWithForce) {
  Folder folder;
  folder.Write("a.dvx", IconSet(1, 16, 16, 3));
  ASSERT_EQ(Tool(folder, "export a.dvx -o a.png").status, 0);
  const std::vector<uint8_t> palette(768, 7);
  folder.Write("dorvex.pal", palette);
  // flock() works on an open descriptor, so the folder itself is opened. The descriptor has to
  // stay open for as long as the test plays the running editor.
  const int held = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  // The lock belongs to this open descriptor, so another process that opens the folder and asks
  // for the lock finds it taken.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (const char* words : {"palette vga -o dorvex.pal", "import a.png --size 16x16 -o B.dvx"}) {
    const Result run = Tool(folder, words);
    EXPECT_EQ(run.status, 1) << words;
    EXPECT_NE(run.output.find("an editor is running in this folder, and its next save would write"),
              std::string::npos)
        << words << ": " << run.output;
    EXPECT_NE(run.output.find("--force"), std::string::npos) << run.output;
  }
  // Both refusals must come before any writing: the palette keeps its 768 sevens and no set
  // appears.
  EXPECT_EQ(folder.Read("dorvex.pal"), palette);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "B.dvx"));
  EXPECT_EQ(Tool(folder, "palette vga -o dorvex.pal --force").status, 0);
  EXPECT_EQ(Tool(folder, "import a.png --size 16x16 --force -o B.dvx").status, 0);
  EXPECT_NE(folder.Read("dorvex.pal"), palette);
  // Closing the descriptor gives up the lock, with no separate unlock.
  close(held);
  // Once the editor has gone, no --force is needed.
  EXPECT_EQ(Tool(folder, "palette vga -o dorvex.pal").status, 0);
}

// Installs the build under an empty prefix, checks that the expected files arrive, then runs the
// installed programs from a third folder that is neither the build nor the prefix.
TEST(DvxToolTests, AnInstalledTreeRunsFromAnotherFolder) {
  Folder prefix;
  ASSERT_EQ(RunIn(prefix, {"cmake", "--install", BuildFolder(), "--prefix", prefix.Path().string()}).status, 0);
  for (const char* file : {"bin/dorvex", "bin/dorvex-replay", "bin/dvxtool", "share/dorvex/artist.fon",
                           "share/doc/dorvex/DORVEX.DOC", "share/applications/dorvex.desktop",
                           "share/metainfo/org.dorvex.dorvex.metainfo.xml", "share/icons/hicolor/48x48/apps/dorvex.png",
                           "share/man/man1/dorvex.1.gz", "share/man/man1/dvxtool.1.gz",
                           "share/man/man1/dorvex-replay.1.gz"}) {
    EXPECT_TRUE(prefix.Has(file)) << file;
  }
  // The application icon's rounded corners show the desktop behind them.
  png::PngImage icon;
  std::string error;
  ASSERT_TRUE(png::ReadPng((prefix / "share/icons/hicolor/48x48/apps/dorvex.png").string(), &icon, &error))
      << error;
  // The lambda below uses a pixel's value as an index into the palette's transparency, which makes
  // sense for an indexed picture alone, so the test stops here otherwise.
  ASSERT_TRUE(icon.indexed);
  auto alpha = [&](int x, int y) { return icon.paletteAlpha[icon.pixels[static_cast<size_t>(y) * icon.width + x]]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {icon.width - 1, 0}, {0, icon.height - 1}, {icon.width - 1, icon.height - 1}}) {
    EXPECT_EQ(alpha(x, y), 0) << "corner " << x << ", " << y;
  }
  EXPECT_EQ(alpha(icon.width / 2, icon.height / 2), 255) << "the middle";
  Folder work;
  // The script lies beside the working folder, not in it, and so is removed by its own line below.
  // The unnamed stream closes at the end of this statement, which puts the text on disk before the
  // replay reads it.
  std::ofstream(work.Path().string() + ".script") << "Space Esc";
  const auto run = RunIn(work, {prefix.Path().string() + "/bin/dorvex-replay", work.Path().string() + ".script"});
  std::filesystem::remove(work.Path().string() + ".script");
  EXPECT_EQ(run.status, 0) << run.output;
  // Byte 3 is the first pixel after the count, width and height. Space painted it with colour 1
  // and Esc saved the set.
  EXPECT_EQ(work.Read("dorvex.dvx")[3], 1);
  EXPECT_EQ(RunIn(work, {prefix.Path().string() + "/bin/dvxtool", "check", "dorvex.dvx"}).status, 0);
}

TEST(DvxToolTests, RunningOutOfMemoryEndsWithAMessageAndTheDocumentedStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // The complete output, compared for equality and not searched: any extra line, such as the
    // text of an uncaught exception, fails the case.
    std::string output;
  };
  // Files of a gigabyte (holes, no disk space) under a limit of 300 MB of
  // address space: the script is read whole; the set is refused unread, as
  // no set is that large.
  const Case cases[] = {
      {{BuildFolder() + "/dvxtool", "check", "big.dvx"}, 1,
       "big.dvx: is larger than any file of its kind (16581378 bytes at most)\n"},
      {{testing_support::ReplayProgram(), "big.txt"}, 2, "dorvex-replay: big.txt: not enough memory for the script\n"},
  };
  // The limit in the first message is the largest set its header can describe: three header bytes
  // and 255 icons of 255 x 255, or 3 + 16581375 = 16581378 bytes.
  for (const Case& c : cases) {
    Folder folder;
    for (const char* name : {"big.dvx", "big.txt"}) {
      folder.Write(name, {});
      std::filesystem::resize_file(folder / name, 1ull << 30);
    }
    testing_support::Program program;
    program.arguments = c.arguments;
    program.folder = folder.Path().string();
    // 300000 KiB are 307200000 bytes, less than a third of the 1073741824 bytes of either file, so
    // reading one whole cannot succeed.
    program.addressSpaceLimit = 300000ll * 1024;
    program.errorsWithOutput = true;
    const testing_support::ProgramResult run = RunProgram(program);
    EXPECT_EQ(run.status, c.status) << c.arguments[0];
    EXPECT_EQ(run.output, c.output) << c.arguments[0];
  }
}

}  // namespace
