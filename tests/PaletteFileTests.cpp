// dvxtool palette: the editor's palette to and from the palette formats of
// other programs, keeping the frame colours visible.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// Each format is written from the raw palette and read back to the same bytes, so going from 6-bit
// to 8-bit values and back must lose nothing. The ending .pal stands for two formats: the raw
// palette written to jasc.pal comes out as JASC text, while a palette of another format written to
// back.pal comes out raw.
TEST(PaletteFileTests, PalettesConvertBothWaysAndRoundTrip) {
  for (const char* out : {"p.gpl", "p.act", "jasc.pal"}) {
    Folder folder;
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Tool(folder, std::string(" palette dorvex.pal -o ") + out).status, 0) << out;
    ASSERT_EQ(Tool(folder, std::string(" palette ") + out + " -o back.pal").status, 0) << out;
    EXPECT_THAT(folder.Read("back.pal"), SameBytes(TestPalette())) << out;
  }
  Folder folder;
  folder.Write("dorvex.pal", TestPalette());
  ASSERT_EQ(Tool(folder, " palette dorvex.pal -o jasc.pal").status, 0);
  const std::vector<uint8_t> jasc = folder.Read("jasc.pal");
  EXPECT_EQ(std::string(jasc.begin(), jasc.begin() + 8), "JASC-PAL");
  // Any version line; 8-bit values round to the nearest 6-bit value.
  const std::string text = "JASC-PAL\r\n0300\r\n2\r\n255 128 0\r\n4 3 2\r\n";
  // The nearest value is that of v * 63 / 255: 128 gives 31.6 and so 32, 4 gives 0.99 and 3 gives
  // 0.74, both 1, and 2 gives 0.49, so 0.
  folder.Write("in.pal", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(Tool(folder, " palette in.pal -o out.pal").status, 0);
  const std::vector<uint8_t> converted = folder.Read("out.pal");
  // Two colours went in, yet the raw file has its full 256 * 3 bytes, because the entries the
  // input lacks are filled in.
  ASSERT_EQ(converted.size(), 768u);
  EXPECT_EQ(std::vector<uint8_t>(converted.begin(), converted.begin() + 6), Bytes({63, 32, 0, 1, 1, 0}));
  // A raw palette with a byte above 63 is no VGA palette.
  std::vector<uint8_t> bad = TestPalette();
  // Byte 10 is the green of entry 3 (3 * 3 + 1). A single value just over 63 is enough to have the
  // whole file refused with status 1.
  bad[10] = 64;
  folder.Write("bad.pal", bad);
  const auto refused = Tool(folder, " palette bad.pal -o x.gpl");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("not a 6-bit VGA palette"), std::string::npos) << refused.output;
}

TEST(PaletteFileTests, PalettesOfEveryFormatKeepTheEditorsFrameColours) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // The sizes are little-endian: 24 is the file's 32 bytes less the first 8, and 12 covers the
  // version, the count and two entries. An entry takes four bytes, the last of them flags and no
  // colour, so 0, 4, 8, 0 is read as 0, 4, 8 and becomes 0, 1, 2.
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 24, 0, 0, 0, 'P', 'A', 'L', ' ', 'd', 'a', 't', 'a', 12, 0, 0, 0,
                               0,   3,   2,   0,   255, 0, 0, 0, 0, 4, 8, 0};
  std::vector<uint8_t> act772(772, 0);
  act772[0] = 255;  // colour 0 red; colour 1 black
  // Two big-endian numbers follow the 768 colour bytes: 0, 2 is the count of colours in use, and
  // 0xFFFF says that no entry is transparent. Without these four bytes, as in act768, the table
  // counts as full.
  act772[768] = 0;
  act772[769] = 2;
  act772[770] = act772[771] = 0xFF;
  std::vector<uint8_t> act768(768, 0);
  for (int i = 0; i < 768; ++i) act768[i] = static_cast<uint8_t>(255 - i % 256);
  // The count line says 256, but 257 colours follow. A count below the lines present is accepted
  // in the cases, so this refusal has to come from the colours themselves and not from the count.
  std::string tooMany = "JASC-PAL\n0100\n256\n";
  for (int i = 0; i < 257; ++i) tooMany += "1 2 3\n";
  struct Case {
    const char* what;
    const char* input;
    std::vector<uint8_t> bytes;
    int entries;                  // colours read; -1 when refused
    std::vector<uint8_t> first;   // their 6-bit values, or the message
    const char* message;
  };
  // In the DOS case the values are multiples of 4 and are divided by 4, so 252 gives 63 and 248
  // gives 62; scaling them from 255 would give 62 and 61. The cases that hold a 255 are scaled
  // from 255 instead, as with the 8 that becomes 2.
  const Case cases[] = {
      {"GIMP with a byte-order mark and a line of spaces", "in.gpl",
       text("\xEF\xBB\xBFGIMP Palette\nName: x\n   \n255 0 0 red\n\n0 0 255\tblue\n"), 2, {63, 0, 0, 0, 0, 63}, nullptr},
      {"JASC with a count below its lines", "in.pal", text("JASC-PAL\r\n0100\r\n2\r\n255 255 255\r\n0 0 0\r\n8 8 8\r\n"),
       3, {63, 63, 63, 0, 0, 0, 2, 2, 2}, nullptr},
      {"DOS values stored as 4 x v", "in.pal", text("JASC-PAL\n0100\n2\n252 84 4\n0 128 248\n"), 2,
       {63, 21, 1, 0, 32, 62}, nullptr},
      {"RIFF palette", "in.pal", riff, 2, {63, 0, 0, 0, 1, 2}, nullptr},
      {"Lospec hex", "in.hex", text("ff0000\n#00FF00\n\n"), 2, {63, 0, 0, 0, 63, 0}, nullptr},
      {"Adobe table with a count", "in.act", act772, 2, {63, 0, 0, 0, 0, 0}, nullptr},
      {"full Adobe table", "in.act", act768, 256, {63, 63, 63}, nullptr},
      {"Adobe table of 770 bytes", "in.act", std::vector<uint8_t>(770, 0), -1, {},
       "an Adobe colour table holds 768 or 772 bytes, not 770"},
      {"JASC of 257 colours", "in.pal", text(tooMany), -1, {}, "holds more than 256 colours"},
      {"GIMP line that is no colour", "in.gpl", text("GIMP Palette\n1 2\n"), -1, {}, "line 2 is not a colour"},
      {"a file of 100 bytes", "in.pal", std::vector<uint8_t>(100, 1), -1, {}, "not a palette dvxtool reads"},
  };
  std::vector<uint8_t> current = DistinctPalette();
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("DORVEX.PAL", current);
    folder.Write(c.input, c.bytes);
    const auto run = Tool(folder, std::string(" palette ") + c.input + " -o dorvex.pal");
    if (c.entries < 0) {
      EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
      EXPECT_NE(run.output.find(std::string(c.input) + ": " + c.message), std::string::npos) << c.what << ": " << run.output;
      // A refusal must not cost the user the palette already there: it stays the same byte for
      // byte, although it was named as the output.
      EXPECT_THAT(folder.Read("DORVEX.PAL"), SameBytes(current)) << c.what;
      continue;
    }
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    // Written into the existing DORVEX.PAL as the editor's raw palette.
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"DORVEX.PAL", c.input})) << c.what;
    const std::vector<uint8_t> written = folder.Read("DORVEX.PAL");
    ASSERT_EQ(written.size(), 768u) << c.what;
    // The list may be shorter than the colours read. For the full Adobe table it is one colour,
    // whose bytes 255, 254 and 253 all round to 63.
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + static_cast<long>(c.first.size())), c.first)
        << c.what;
    if (c.entries < 256) {
      // With two colours read the comparison starts at byte 6 and runs to the end, so it takes in
      // 254 and 255 too.
      EXPECT_EQ(std::vector<uint8_t>(written.begin() + 3 * c.entries, written.end()),
                std::vector<uint8_t>(current.begin() + 3 * c.entries, current.end()))
          << c.what << ": the entries the file does not give are kept";
      EXPECT_NE(run.output.find("entries " + std::to_string(c.entries) + " to 255 are kept from"), std::string::npos)
          << c.what << ": " << run.output;
    }
  }
  // Without a dorvex.pal the rest comes from the default palette, whose 254
  // and 255 the editor draws its frame with.
  Folder folder;
  folder.Write("in.hex", text("102030\n"));
  ASSERT_EQ(Tool(folder, " palette in.hex -o dorvex.pal").status, 0);
  ASSERT_EQ(Tool(folder, " palette dorvex.pal -o default.hex").status, 0);
  const std::vector<uint8_t> written = folder.Read("dorvex.pal");
  // These six bytes are entries 254 and 255. Had the missing entries been filled with zeros, the
  // frame would be black and this would fail.
  EXPECT_NE(std::vector<uint8_t>(written.end() - 6, written.end()), std::vector<uint8_t>(6, 0));
}

TEST(PaletteFileTests, AnOutputNamedDorvexPalIsAlwaysTheEditorsPalette) {
  // The raw input would come out as JASC under another .pal name. For this name, in capitals or
  // not, it has to stay raw, and asking for JASC is an error in the command: status 2, not the 1
  // of a refused file.
  for (const char* out : {"dorvex.pal", "DORVEX.PAL", "Dorvex.Pal"}) {
    Folder folder;
    folder.Write("saved.pal", TestPalette());
    const auto run = Tool(folder, std::string(" palette saved.pal -o ") + out);
    ASSERT_EQ(run.status, 0) << out << ": " << run.output;
    EXPECT_EQ(folder.Read(out), TestPalette()) << out;
    EXPECT_EQ(Tool(folder, std::string(" palette saved.pal --format jasc -o ") + out).status, 2) << out;
  }
  // In another folder too, DOS names are found whatever their case: the
  // palette replaces sub/DORVEX.PAL and keeps the entries it lacks from it;
  // a set and a sheet typed in small letters are read from capitals.
  {
    Folder folder;
    std::filesystem::create_directory(folder / "sub");
    folder.Write("sub/DORVEX.PAL", DistinctPalette());
    folder.Write("in.hex", Bytes({'0', '0', '0', '0', '0', '0', '\n'}));
    ASSERT_EQ(Tool(folder, " palette in.hex -o sub/dorvex.pal").status, 0);
    EXPECT_FALSE(folder.Has("sub/dorvex.pal"));
    std::vector<uint8_t> expected = DistinctPalette();
    // The hex file holds one black colour, so entry 0 changes and the other 255 stay those of the
    // palette being replaced.
    expected[0] = expected[1] = expected[2] = 0;
    EXPECT_THAT(folder.Read("sub/DORVEX.PAL"), SameBytes(expected));
    folder.Write("sub/ABC.DVX", BusySet(2, 4, 4));
    ASSERT_EQ(Tool(folder, " export sub/abc.dvx -o sub/SHEET.PNG").status, 0);
    // The names are swapped in case on purpose: the sheet was written in capitals and is read in
    // small letters, and the set is written back over ABC.DVX without a second file appearing.
    ASSERT_EQ(Tool(folder, " import sub/sheet.png --size 4x4 -o sub/abc.dvx").status, 0);
    EXPECT_THAT(folder.Read("sub/ABC.DVX"), SameBytes(BusySet(2, 4, 4)));
    EXPECT_FALSE(folder.Has("sub/abc.dvx"));
    // --palette takes any format; a short one is filled from the set's folder.
    folder.Write("sub/DORVEX.PAL", DistinctPalette());
    folder.Write("red.hex", Bytes({'f', 'f', '0', '0', '0', '0', '\n'}));
    ASSERT_EQ(Tool(folder, " export sub/abc.dvx --palette red.hex -o red.png").status, 0);
    png::PngImage sheet;
    std::string error;
    ASSERT_TRUE(png::ReadPng((folder / "red.png").string(), &sheet, &error)) << error;
    std::vector<uint8_t> wanted(768);
    // The sheet's palette holds 8-bit values, so the expected one is expanded first and then given
    // the full red of red.hex as colour 0.
    ExpandPalette(DistinctPalette().data(), wanted.data());
    wanted[0] = 255, wanted[1] = wanted[2] = 0;
    EXPECT_EQ(sheet.palette, wanted);
  }
  // Other formats round trip through every output kind.
  for (const char* format : {"riff", "hex", "gpl", "jasc", "act"}) {
    Folder folder;
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Tool(folder, std::string(" palette dorvex.pal --format ") + format + " -o out.x").status, 0) << format;
    const std::string in = std::string(format) == "act" ? "out.act" : std::string(format) == "hex" ? "out.hex" : "out.x";
    // The ending .x says nothing of the format, so --format alone decides what is written. On the
    // way back RIFF, GIMP and JASC files are known by their first bytes, but a table of bare bytes
    // or plain hex lines has no such mark and gets its own ending.
    if (in != "out.x") std::filesystem::rename(folder / "out.x", folder / in);
    ASSERT_EQ(Tool(folder, std::string(" palette ") + in + " -o back.pal").status, 0) << format;
    EXPECT_THAT(folder.Read("back.pal"), SameBytes(TestPalette())) << format;
  }
}

TEST(PaletteFileTests, EveryPaletteWrittenKeepsTheFrameVisibleAgainstColourZero) {
  // 256 colours whose 254 and 255 are colour 0 (as palettes padded with
  // their first colour are), in every input format; the frame colours come
  // from the dorvex.pal beside the output, else the default palette.
  auto gimp = [](const std::vector<uint32_t>& colours) {
    std::string text = "GIMP Palette\nName: t\n";
    for (int i = 0; i < 256; ++i) {
      const uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : colours[0];
      text += std::to_string(c >> 16) + " " + std::to_string((c >> 8) & 255) + " " + std::to_string(c & 255) + "\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  // Reds 1 to 199 fill entries 1 to 199, and the entries from 200 on stay black like colour 0.
  std::vector<uint8_t> act(768, 0);
  for (int i = 1; i < 200; ++i) act[3 * i] = static_cast<uint8_t>(i);
  struct Case {
    const char* what;
    const char* input;
    std::vector<uint8_t> bytes;
    bool current;                    // a dorvex.pal beside the output
    std::string options;
    std::vector<uint8_t> frame;      // 254 and 255 as written
    const char* says;                // "": no line about the frame
  };
  const std::vector<uint8_t> defaults = {37, 37, 37, 0, 18, 33};
  std::vector<uint32_t> alike(256, 0), oneStep(256, 0);
  // The results expected below read these as 4 x v: 0xC8 is 200 and gives 50, 0xCC is 204 and
  // gives 51.
  alike[254] = alike[255] = oneStep[254] = 0xC8C8C8;
  oneStep[255] = 0xCCCCCC;  // one 6-bit step lighter
  const std::vector<uint8_t> beside = DistinctPalette();
  const std::vector<uint8_t> distinct(beside.end() - 6, beside.end());
  // A frame colour is replaced by itself. When 255 is too close to 254, the 50, 50, 50 of the file
  // is kept and 255 alone takes the default 0, 18, 33. When colour 0 looks like the default 254,
  // another grey stands in for 254 while 255 keeps its default.
  const Case cases[] = {
      {"GIMP, padded with colour 0", "in.gpl", gimp({0x102030, 0xFFFFFF}), false, "", defaults,
       "colour 254 and 255 would look like colour 0"},
      {"... beside a dorvex.pal", "in.gpl", gimp({0x102030, 0xFFFFFF}), true, "", distinct, "would look like colour 0"},
      {"Adobe, black padding", "in.act", act, false, "", defaults, "would look like colour 0"},
      {"a colour 0 the default 254 looks like", "in.gpl", gimp({ExpandColor(37) * 0x010101u}), false, "",
       {12, 12, 12, 0, 18, 33}, "would look like colour 0"},
      {"--frame-entries takes them as given", "in.gpl", gimp({0x102030, 0xFFFFFF}), false, " --frame-entries",
       {4, 8, 12, 4, 8, 12}, ""},
      // The cursor is drawn over the grid: alike, or too close to tell
      // apart, it cannot be seen there.
      {"254 and 255 alike, but not colour 0", "in.gpl", gimp(alike), false, "", {50, 50, 50, 0, 18, 33},
       "colour 255 would look like colour 254"},
      {"255 one step from 254", "in.gpl", gimp(oneStep), false, "", {50, 50, 50, 0, 18, 33},
       "colour 255 would look like colour 254"},
      {"... as given with --frame-entries", "in.gpl", gimp(oneStep), false, " --frame-entries",
       {50, 50, 50, 51, 51, 51}, ""},
  };
  for (const Case& c : cases) {
    Folder folder;
    // The output is out.pal, so this file is a neighbour to take the frame colours from and not
    // the palette being replaced.
    if (c.current) folder.Write("dorvex.pal", DistinctPalette());
    folder.Write(c.input, c.bytes);
    const auto run = Tool(folder, std::string(" palette ") + c.input + c.options + " -o out.pal");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    const std::vector<uint8_t> written = folder.Read("out.pal");
    ASSERT_EQ(written.size(), 768u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 6, written.end()), c.frame) << c.what;
    if (*c.says != '\0') {
      EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    } else {
      EXPECT_EQ(run.output.find("would look like"), std::string::npos) << c.what << ": " << run.output;
    }
  }
  // A palette made from an image whose 254 and 255 would be its colour 0.
  Folder folder;
  PngFile file;
  file.width = file.height = 4;
  file.rows.assign(4, std::vector<uint8_t>(12, 0));
  folder.Write("black.png", file.Bytes());
  // The palette beside the output is black throughout, so its own 254 and 255 would vanish against
  // colour 0 as well. That leaves the defaults as the result.
  std::vector<uint8_t> dark(768, 0);
  folder.Write("dorvex.pal", dark);
  ASSERT_EQ(Tool(folder, " palette --from black.png --include-background -o dorvex.pal").status, 0);
  const std::vector<uint8_t> written = folder.Read("dorvex.pal");
  EXPECT_EQ(std::vector<uint8_t>(written.end() - 6, written.end()), defaults);
}

}  // namespace
