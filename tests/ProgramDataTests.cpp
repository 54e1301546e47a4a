// dvxtool export into data a program includes: C that gcc takes as C89 and
// g++ as C++, NASM source that assembles to the raw data, the raw data with
// its palette file, and the names the arrays take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramData.h"
#include "Frames.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// Checks exported data by putting it to use: the C header is compiled and run, the assembler
// include is assembled, and the bytes that come out are compared with the set and palette that
// went in. The tests that export write their input into a fresh Folder first, because the tool,
// compilers and assembler run there on relative names. Joined and OutputBytes build the byte
// vectors for those comparisons. A test that needs a compiler or assembler is skipped where the
// PATH lacks it.
std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies by iterator rather than as a C string, so zero bytes in the pixels or the palette do not
// end the data early.
std::vector<uint8_t> OutputBytes(const std::string& output) { return std::vector<uint8_t>(output.begin(), output.end()); }

TEST(ProgramDataTests, ArraysAreNamedAfterTheSetAsACIdentifier) {
  // Bytes that cannot stand in a C identifier become underscores, and a name that would then start
  // with a digit or underscore gets "set_" in front. The last name is five bytes, two for each
  // accented letter, so it turns into "__t__" and then "set___t__".
  const std::pair<const char*, const char*> cases[] = {
      {"walk", "walk"},         {"HERO", "HERO"},      {"2nd walk", "set_2nd_walk"}, {"a-b.c", "a_b_c"},
      {"_tmp", "set__tmp"},     {"", "set"},           {"\xC3\xA9t\xC3\xA9", "set___t__"},
  };
  for (const auto& [setName, name] : cases) EXPECT_EQ(dvxtool::DataName(setName), name) << '"' << setName << '"';
}

TEST(ProgramDataTests, CDataCompilesAsC89AndAsCppAndHoldsTheSetAndItsPaletteEntryForEntry) {
  if (!testing_support::OnPath("gcc") || !testing_support::OnPath("g++")) GTEST_SKIP() << "needs gcc and g++";
  Folder folder;
  const std::vector<uint8_t> set = BusySet(3, 5, 4);
  folder.Write("2nd walk.dvx", set);
  folder.Write("dorvex.pal", RepeatingPalette());
  // The three counts go out as single bytes, 3, 5 and 4, which is exactly the header of the set
  // file. With the 60 pixels and the palette after them, the output must equal the two input files
  // joined, and sizeof makes an array of the wrong length show up too.
  const std::string program =
      "#include <stdio.h>\n"
      "#include \"walk.h\"\n"
      "#include \"walk.h\"\n"  // the include guard holds
      "int main(void) {\n"
      "  putchar(set_2nd_walk_COUNT); putchar(set_2nd_walk_WIDTH); putchar(set_2nd_walk_HEIGHT);\n"
      "  fwrite(set_2nd_walk_pixels, 1, sizeof set_2nd_walk_pixels, stdout);\n"
      "  fwrite(set_2nd_walk_palette, 1, sizeof set_2nd_walk_palette, stdout);\n"
      "  return 0;\n"
      "}\n";
  folder.Write("show.c", std::vector<uint8_t>(program.begin(), program.end()));
  for (const char* output : {"walk.h", "walk.c"}) {
    const auto run = Tool(folder, " export", {"2nd walk.dvx", "-o", output});
    ASSERT_EQ(run.status, 0) << run.output;
  }
  const std::vector<std::vector<std::string>> compilers = {
      {"gcc", "-std=c89", "-pedantic", "-Wall", "-Wextra", "-Werror", "show.c", "-o", "show-c"},
      {"g++", "-x", "c++", "-std=c++98", "-pedantic", "-Wall", "-Wextra", "-Werror", "show.c", "-o", "show-cpp"},
  };
  // The last word of each command names the program it builds, which is then run by its full path.
  for (const auto& compiler : compilers) {
    const auto compiled = RunIn(folder, compiler);
    ASSERT_EQ(compiled.status, 0) << compiler[0] << ": " << compiled.output;
    const auto shown = RunIn(folder, {(folder / compiler.back()).string()});
    ASSERT_EQ(shown.status, 0);
    EXPECT_THAT(OutputBytes(shown.output), SameBytes(Joined(set, RepeatingPalette()))) << compiler[0];
  }
  // The source file is the header without its guard.
  const std::vector<uint8_t> source = folder.Read("walk.c");
  EXPECT_EQ(std::string(source.begin(), source.end()).find("#ifndef"), std::string::npos);

  // Without the palette, only the pixels.
  ASSERT_EQ(Tool(folder, " export --no-palette", {"2nd walk.dvx", "-o", "walk.h"}).status, 0);
  const std::vector<uint8_t> header = folder.Read("walk.h");
  EXPECT_EQ(std::string(header.begin(), header.end()).find("_palette"), std::string::npos);
}

TEST(ProgramDataTests, AssemblerIncludeAssemblesToTheRawDataThenThePalette) {
  if (!testing_support::OnPath("nasm")) GTEST_SKIP() << "needs nasm";
  Folder folder;
  const std::vector<uint8_t> set = BusySet(4, 7, 3);
  folder.Write("walk.dvx", set);
  folder.Write("dorvex.pal", RepeatingPalette());
  // Raw export puts a palette file beside its output, so a folder of its own keeps that file apart
  // from the input palette.
  std::filesystem::create_directory(folder / "out");
  ASSERT_EQ(Tool(folder, " export walk.dvx -o walk.inc").status, 0);
  ASSERT_EQ(Tool(folder, " export walk.dvx -o out/walk.bin").status, 0);
  ASSERT_EQ(Tool(folder, " export walk.dvx --no-palette -o bare.asm").status, 0);
  // The raw data is the icons without the set's header, and its palette the
  // folder's palette file.
  EXPECT_THAT(folder.Read("out/walk.bin"), SameBytes(std::vector<uint8_t>(set.begin() + 3, set.end())));
  EXPECT_THAT(folder.Read("out/dorvex.pal"), SameBytes(RepeatingPalette()));

  for (const auto& [source, expected] :
       {std::pair{std::string("walk.inc"), Joined(folder.Read("out/walk.bin"), folder.Read("out/dorvex.pal"))},
        std::pair{std::string("bare.asm"), folder.Read("out/walk.bin")}}) {
    const auto run = RunIn(folder, {"nasm", "-f", "bin", "-o", "assembled", source});
    ASSERT_EQ(run.status, 0) << source << ": " << run.output;
    EXPECT_THAT(folder.Read("assembled"), SameBytes(expected)) << source;
  }
  // The include comes first, so these five bytes end the file. The palette starts 4 * 7 * 3 = 84
  // bytes after the pixels, and dw stores that low byte first, as 84, 0.
  const std::string program = "%include \"walk.inc\"\ndb walk_COUNT, walk_WIDTH, walk_HEIGHT\n"
                              "dw walk_palette - walk_pixels\n";
  folder.Write("sizes.asm", std::vector<uint8_t>(program.begin(), program.end()));
  ASSERT_EQ(RunIn(folder, {"nasm", "-f", "bin", "-o", "sizes", "sizes.asm"}).status, 0);
  const std::vector<uint8_t> sizes = folder.Read("sizes");
  ASSERT_GE(sizes.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(sizes.end() - 5, sizes.end()), Bytes({4, 7, 3, 84, 0}));
}

TEST(ProgramDataTests, RawDataNeverReplacesAPaletteFileOfOtherColours) {
  Folder folder;
  folder.Write("walk.dvx", BusySet(2, 4, 4));
  folder.Write("dorvex.pal", RepeatingPalette());
  std::filesystem::create_directory(folder / "game");
  // The name differs in case from the one export writes, so the clash must be found whatever the
  // case. A refusal leaves neither a raw data file nor a changed palette.
  folder.Write("game/DORVEX.PAL", TestPalette());
  const auto refused = Tool(folder, " export walk.dvx -o game/walk.bin");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("game/DORVEX.PAL: "), std::string::npos) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(folder / "game/walk.bin"));
  EXPECT_THAT(folder.Read("game/DORVEX.PAL"), SameBytes(TestPalette()));
  // The same colours are kept as they are; --no-palette leaves it alone.
  ASSERT_EQ(Tool(folder, " export walk.dvx --palette game/DORVEX.PAL -o game/walk.bin").status, 0);
  ASSERT_EQ(Tool(folder, " export walk.dvx --no-palette -o game/walk2.bin").status, 0);
  EXPECT_THAT(folder.Read("game/DORVEX.PAL"), SameBytes(TestPalette()));
  EXPECT_FALSE(std::filesystem::exists(folder / "game/dorvex.pal"));
}

}  // namespace
