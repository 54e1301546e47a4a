// dvxtool export and import: icon sets as PNG sprite sheets and back, the
// sheets other programs save, and import's reduction of true-colour art.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// Runs dvxtool as a program and judges it by exit status, by parts of its message and by the set
// file it writes, compared byte for byte. Sheets come from export itself, from export and then
// Resave or a hand-made enlargement that stand for another program, or from PngFile for formats
// and damage that export would not produce. Status 1 is a refused sheet or set and status 2 a
// command line that is wrong. Cases that share a folder must not find an output file left by an
// earlier one, since a refused import is expected to leave none.
TEST(SpriteSheetTests, ExportThenImportGivesBackTheSameSet) {
  struct Case {
    const char* what;
    int count, width, height;
    std::string options;
  };
  // 255 is the largest count the one-byte header field can hold. Twenty icons in 7 columns fill
  // two rows and 6 cells of a third, so one cell stays empty and import must still come back with
  // 20. It is told neither scale nor count.
  const Case cases[] = {
      {"one 2 x 2 icon", 1, 2, 2, ""},
      {"255 icons", 255, 8, 6, ""},
      {"scaled, in 7 columns", 20, 24, 24, " --scale 3 --columns 7"},
      {"colour 0 transparent", 4, 5, 3, " --transparent"},
  };
  for (const Case& c : cases) {
    Folder folder;
    std::vector<uint8_t> set = IconSet(c.count, c.width, c.height);
    // Filling starts after the three header bytes. As 31 is odd, 256 bytes in a row take all 256
    // values, so the larger sets use the whole palette: the first pixels are 93, 124, 155.
    for (size_t i = 3; i < set.size(); ++i) set[i] = static_cast<uint8_t>(i * 31 % 256);
    folder.Write("a.dvx", set);
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Tool(folder, std::string(" export a.dvx -o sheet.png") + c.options).status, 0) << c.what;
    png::PngImage sheet;
    std::string error;
    ASSERT_TRUE(png::ReadPng((folder / "sheet.png").string(), &sheet, &error)) << error;
    EXPECT_TRUE(sheet.indexed) << c.what;
    ASSERT_EQ(sheet.palette.size(), 768u) << c.what;
    EXPECT_EQ(sheet.palette[3 * 255], 255) << "6-bit 63 shows as 255";
    // Adding 31, half of 63, rounds to the nearest value: 4 in 6 bits gives 1051 / 63 = 16 in 8
    // bits.
    EXPECT_EQ(sheet.palette[3 * 1 + 1], (4 * 255 + 31) / 63);
    // Only colour 0 is ever see-through, and only when asked for.
    const bool clear = c.options.find("--transparent") != std::string::npos;
    ASSERT_EQ(sheet.paletteAlpha.size(), 256u) << c.what;
    EXPECT_EQ(sheet.paletteAlpha[0], clear ? 0 : 255) << c.what;
    EXPECT_EQ(std::count(sheet.paletteAlpha.begin() + 1, sheet.paletteAlpha.end(), 255), 255) << c.what;
    const auto back = Tool(folder, std::string(" import sheet.png --size ") + std::to_string(c.width) + "x" +
                                        std::to_string(c.height) + " -o b.dvx");
    ASSERT_EQ(back.status, 0) << c.what << ": " << back.output;
    EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << c.what;
  }
}

TEST(SpriteSheetTests, AnRgbSheetMustUseThePalettesColours) {
  Folder folder;
  folder.Write("dorvex.pal", TestPalette());
  // Colour 255 (white) and 0 (black) are in the palette; #123457 is not.
  WriteRgbSheet(folder / "ok.png", 4, 2, {1, 0, 0x000000});
  ASSERT_EQ(Tool(folder, " import ok.png --size 2x2 -o ok.dvx").status, 0);
  // Pixels are stored icon by icon, each by rows. The sheet's pixel (1, 0) is therefore the second
  // pixel of the first icon, and the second icon is all 255.
  EXPECT_THAT(folder.Read("ok.dvx"), SameBytes(Bytes({2, 2, 2, 255, 0, 255, 255, 255, 255, 255, 255})));
  // The foreign colour sits in the last pixel of the sheet, and the message must name it in sheet
  // coordinates, not by its place within an icon.
  WriteRgbSheet(folder / "bad.png", 4, 2, {3, 1, 0x123457});
  const auto refused = Tool(folder, " import bad.png --size 2x2 -o bad.dvx");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("pixel (3, 1)"), std::string::npos) << refused.output;
  EXPECT_FALSE(folder.Has("bad.dvx"));
}

TEST(SpriteSheetTests, ImportRefusesSheetsTheEditorCouldNotOpen) {
  Folder folder;
  folder.Write("a.dvx", IconSet(4, 8, 8));
  ASSERT_EQ(Tool(folder, " export a.dvx -o sheet.png").status, 0);
  struct Case {
    const char* what;
    std::string arguments;
    int status;
  };
  // A missing --size and a count of 0 are errors of the command line and give 2. A count of 9 is a
  // valid number but more than the sheet has cells, so it gives 1 like the sizes that do not fit.
  const Case cases[] = {
      {"not a whole number of icons", "--size 5x8", 1},
      {"icons too small", "--size 1x8", 1},
      {"icons too tall", "--size 8x49", 1},
      {"count out of range", "--size 8x8 --count 0", 2},
      {"count beyond the sheet", "--size 8x8 --count 9", 1},
      {"no size", "", 2},
  };
  for (const Case& c : cases) {
    const auto run = Tool(folder, std::string(" import sheet.png ") + c.arguments + " -o out.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    EXPECT_FALSE(folder.Has("out.dvx")) << c.what;
    EXPECT_NE(run.output.find("dvxtool import: "), std::string::npos) << c.what;
  }
}

TEST(SpriteSheetTests, ImportTakesEachPixelsOwnColourOrRefusesIt) {
  // A sheet of two 2 x 2 icons in the colours of set entries 5, 9, 200 and
  // 255, saved by another program with a palette of its own order.
  const std::vector<uint8_t> setPalette = DistinctPalette();
  // Gives an entry as a sheet holds it, its 6-bit components widened to 8 bits. The expected
  // indices below rest on no other entry having the same colour.
  auto colourOf = [&](int entry) {
    return std::vector<uint8_t>{ExpandColor(setPalette[3 * entry]), ExpandColor(setPalette[3 * entry + 1]),
                                ExpandColor(setPalette[3 * entry + 2])};
  };
  std::vector<uint8_t> foreign;  // its entries 0..4: set colours 255, 200, 9, 5, and #123457
  for (int entry : {255, 200, 9, 5}) {
    const auto c = colourOf(entry);
    foreign.insert(foreign.end(), c.begin(), c.end());
  }
  foreign.insert(foreign.end(), {0x12, 0x34, 0x57});
  // Colour type 3 stores palette indices, so the rows hold positions in the foreign palette. A
  // transparency list may be shorter than the palette; PNG takes the entries beyond its end as
  // opaque.
  auto indexed = [&](std::vector<std::vector<uint8_t>> rows, std::vector<uint8_t> trns = {}) {
    PngFile file;
    file.width = 4;
    file.height = 2;
    file.colourType = 3;
    file.plte = foreign;
    file.trns = trns;
    file.rows = rows;
    return file.Bytes();
  };
  // 16-bit RGB: each value a little below the 16-bit form of an 8-bit
  // value, so rounding finds the colour and cutting to the high byte misses.
  auto sixteen = [&](const std::vector<int>& entries) {
    PngFile file;
    file.width = 2;
    file.height = 2;
    file.depth = 16;
    for (size_t y = 0; y < 2; ++y) {
      std::vector<uint8_t> row;
      for (size_t x = 0; x < 2; ++x) {
        for (uint8_t v : colourOf(entries[2 * y + x])) {
          // An 8-bit 16 becomes 16 * 257 - 100 = 4012, which rounds back to 16 when divided by
          // 257, while its high byte is 15. For 0 the result would be negative, hence the max. PNG
          // wants the high byte first, as pushed below.
          const int wide = std::max(0, v * 257 - 100);
          row.push_back(static_cast<uint8_t>(wide >> 8));
          row.push_back(static_cast<uint8_t>(wide));
        }
      }
      file.rows.push_back(row);
    }
    return file.Bytes();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    std::string options;
    int status;
    // Listed in set order, all of one icon before the next.
    std::vector<uint8_t> pixels;  // of the written set, or the message when refused
    const char* message;
  };
  // In the first case the sheet's rows stand for 255, 200, 9, 5 and 5, 9, 200, 255. The first icon
  // takes the left two columns of both rows, giving 255, 200, 5, 9, and the second the right two,
  // giving 9, 5, 200, 255. With --keep-indices the same cut is made on the sheet's own numbers.
  const Case cases[] = {
      {"indices through the sheet's palette", indexed({{0, 1, 2, 3}, {3, 2, 1, 0}}), "", 0,
       {255, 200, 5, 9, 9, 5, 200, 255}, nullptr},
      {"--keep-indices", indexed({{0, 1, 2, 3}, {3, 2, 1, 0}}), " --keep-indices", 0, {0, 1, 3, 2, 2, 3, 1, 0}, nullptr},
      {"a fully transparent entry is colour 0", indexed({{0, 1, 2, 3}, {3, 2, 1, 0}}, {255, 0}), "", 0,
       {255, 0, 5, 9, 9, 5, 0, 255}, nullptr},
      {"a colour the palette lacks", indexed({{0, 1, 2, 3}, {3, 2, 4, 0}}), "", 1, {}, "pixel (2, 1) has colour #123457"},
      {"a partly transparent entry", indexed({{0, 1, 2, 3}, {3, 2, 1, 0}}, {255, 128}), "", 1, {},
       "pixel (1, 0) has colour"},
      {"an index beyond the palette", indexed({{0, 1, 2, 3}, {3, 2, 9, 0}}), "", 1, {}, "pixel (2, 1) has colour index 9"},
      {"16-bit channels rounded", sixteen({5, 9, 200, 255}), "", 0, {5, 9, 200, 255}, nullptr},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("DORVEX.PAL", setPalette);  // found as dorvex.pal, as the editor does
    folder.Write("sheet.png", c.png);
    const auto run = Tool(folder, std::string(" import sheet.png --size 2x2") + c.options + " -o out.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    if (c.status == 0) {
      // An icon has 4 pixels, so the count follows from the list: 8 values make two icons, and the
      // 16-bit sheet's 4 make one.
      std::vector<uint8_t> expected = {static_cast<uint8_t>(c.pixels.size() / 4), 2, 2};
      expected.insert(expected.end(), c.pixels.begin(), c.pixels.end());
      EXPECT_THAT(folder.Read("out.dvx"), SameBytes(expected)) << c.what;
    } else {
      EXPECT_FALSE(folder.Has("out.dvx")) << c.what;
      EXPECT_NE(run.output.find("sheet.png: "), std::string::npos) << c.what << ": " << run.output;
      EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    }
  }
}

TEST(SpriteSheetTests, SheetsWithoutTheirTextFindScaleAndCountOrSayWhatToGive) {
  struct Case {
    const char* what;
    int count, scale;
    bool rgb;
    std::string options;
    int status;
    const char* message;
  };
  // Sixteen, 32 and 8 icons import without a count. With 20 icons the sheet has 32 cells, and
  // nothing tells the 12 empty ones from blank icons, so the message offers the range from the
  // last drawn icon to the last cell.
  const Case cases[] = {
      {"scale 1, indexed", 16, 1, false, "", 0, nullptr},
      {"scale 2, RGB", 16, 2, true, "", 0, nullptr},
      {"scale 3, indexed", 32, 3, false, "", 0, nullptr},
      {"scale 4, RGB", 8, 4, true, "", 0, nullptr},
      {"empty cells after the last icon", 20, 3, false, "", 1, "give --count (20 to 32)"},
      {"... read with --count", 20, 3, false, " --count 20", 0, nullptr},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", DistinctPalette());
    const std::vector<uint8_t> set = BusySet(c.count, 8, 6);
    folder.Write("a.dvx", set);
    ASSERT_EQ(Tool(folder, std::string(" export a.dvx --scale ") + std::to_string(c.scale) + " -o sheet.png").status, 0);
    Resave(folder, "sheet.png", "plain.png", c.rgb);
    const auto run = Tool(folder, std::string(" import plain.png --size 8x6") + c.options + " -o b.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    if (c.status == 0) {
      EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << c.what;
      EXPECT_NE(run.output.find("at scale " + std::to_string(c.scale)), std::string::npos) << c.what << ": " << run.output;
    } else {
      EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
      EXPECT_FALSE(folder.Has("b.dvx")) << c.what;
    }
  }
  // Icons of one colour each give no sign of their scale.
  Folder folder;
  std::vector<uint8_t> flat = IconSet(16, 8, 8);
  // Each icon is filled with its number plus one: 64 pixels of 1, then 64 of 2, up to 16. In 4
  // columns the sheet is 32 x 32 pixels, which reads without a mixed block as 16 icons at scale 1
  // but also as 4 at scale 2, so import has to ask.
  for (size_t i = 3; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(1 + (i - 3) / 64);
  folder.Write("flat.dvx", flat);
  ASSERT_EQ(Tool(folder, " export flat.dvx --columns 4 -o sheet.png").status, 0);
  Resave(folder, "sheet.png", "plain.png", false);
  const auto asked = Tool(folder, " import plain.png --size 8x8 -o b.dvx");
  EXPECT_EQ(asked.status, 1) << asked.output;
  EXPECT_NE(asked.output.find("give --scale"), std::string::npos) << asked.output;
  ASSERT_EQ(Tool(folder, " import plain.png --size 8x8 --scale 1 -o b.dvx").status, 0);
  EXPECT_THAT(folder.Read("b.dvx"), SameBytes(flat));
}

TEST(SpriteSheetTests, ImportWritesAndCheckPassesOnlySetsTheEditorOpensWithTheirRecord) {
  // The editor opens a set with the grid where the set's record puts it, a
  // new set's at column 3: icons 150 wide there, 151 at column 1. The
  // editor itself opens the set, or refuses it, as dvxtool says.
  struct Case {
    const char* what;
    int width;
    int recordColumn;  // 0: no record
    bool opens;
  };
  // Moving the grid from column 3 to column 5 lowers the widest icon from 150 to 149. The cases
  // lie on both sides of that limit, so an error of one pixel in either direction changes a
  // result.
  const Case cases[] = {
      {"150 wide, a new set", 150, 0, true},
      {"151 wide, a new set", 151, 0, false},
      {"151 wide, the record's grid at column 1", 151, 1, true},
      {"150 wide, the record's grid at column 5", 150, 5, false},
      {"149 wide, the record's grid at column 5", 149, 5, true},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", DistinctPalette());
    if (c.recordColumn > 0) {
      std::vector<uint8_t> record = DefaultRecord("dorvex");
      // The first byte of the record is the grid's column. The rest keeps the defaults of a first
      // start.
      record[0] = static_cast<uint8_t>(c.recordColumn);
      folder.Write("dorvex.cfg", record);
    }
    std::vector<uint8_t> set = IconSet(1, c.width, 4);
    // Export starts from another name so that dorvex.dvx exists after the import only if the
    // import wrote it, which is checked below.
    folder.Write("made.dvx", set);
    ASSERT_EQ(Tool(folder, " export made.dvx -o sheet.png").status, 0);
    const auto imported = Tool(folder, " import sheet.png --size " + std::to_string(c.width) + "x4 -o dorvex.dvx");
    EXPECT_EQ(imported.status, c.opens ? 0 : 1) << c.what << ": " << imported.output;
    EXPECT_EQ(folder.Has("dorvex.dvx"), c.opens) << c.what;
    // Written again whatever the import did, so that the check command and the editor both judge
    // the same file, even a set that import refused to make.
    folder.Write("dorvex.dvx", set);
    const auto checked = Tool(folder, " check dorvex.dvx");
    EXPECT_EQ(checked.status, c.opens ? 0 : 1) << c.what << ": " << checked.output;
    EXPECT_EQ(folder.Run("Esc").status, c.opens ? 0 : 1) << c.what;
    if (!c.opens) {
      // The refused widths are one above their limit, so the message must name the width less one:
      // 150 for the set of 151, 149 for the set of 150.
      const std::string widest = "the editor opens icons up to " + std::to_string(c.width - 1) + " wide";
      EXPECT_NE(imported.output.find(widest), std::string::npos) << c.what << ": " << imported.output;
      EXPECT_NE(checked.output.find(widest), std::string::npos) << c.what << ": " << checked.output;
    }
  }
}

TEST(SpriteSheetTests, DamagedAndCraftedSheetsAreRefusedWithoutACrash) {
  Folder folder;
  folder.Write("a.dvx", BusySet(4, 8, 8));
  ASSERT_EQ(Tool(folder, " export a.dvx -o good.png").status, 0);
  const std::vector<uint8_t> good = folder.Read("good.png");
  // A 16 x 8 sheet of black pixels whose text claims two icons. At scale 1 it holds exactly two 8
  // x 8 cells, so the scale text is the part that import has to object to.
  auto tagged = [](const std::string& scale) {
    PngFile file;
    file.width = 16;
    file.height = 8;
    file.rows.assign(8, std::vector<uint8_t>(48, 0));
    file.text = {{"dorvex-icons", "2"}, {"dorvex-scale", scale}};
    return file.Bytes();
  };
  PngFile huge;  // its header says 16384 x 16384; the data would be 1 GiB
  huge.width = huge.height = 16384;
  huge.colourType = 3;
  huge.plte = {0, 0, 0};
  // One row is enough, because the size in the header must lead to the refusal before the pixel
  // data matters.
  huge.rows = {std::vector<uint8_t>(16384, 0)};
  PngFile zeroWide;
  zeroWide.width = 0;
  zeroWide.height = 8;
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    const char* message;
  };
  // 4294967296 is 2 to the power 32, which would wrap to 0 in a 32-bit integer, so the text has to
  // be rejected as written. The shortened file loses 30 bytes: the 12-byte end chunk and 18 bytes
  // before it.
  const Case cases[] = {
      {"a scale that overflows", tagged("4294967296"), "dorvex-scale text \"4294967296\" is not a scale"},
      {"scale 0", tagged("0"), "give --scale"},
      {"a scale that is no number", tagged("3x"), "give --scale"},
      {"an oversized header", huge.Bytes(), "16384 x 16384 image is too large"},
      {"a zero width", zeroWide.Bytes(), "damaged PNG"},
      {"cut short in its data", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size()) - 30),
       "damaged PNG"},
      {"not a PNG", Bytes({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}), "not a PNG image"},
  };
  for (const Case& c : cases) {
    folder.Write("sheet.png", c.png);
    const auto run = Tool(folder, " import sheet.png --size 8x8 -o out.dvx");
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find("sheet.png: "), std::string::npos) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    EXPECT_FALSE(folder.Has("out.dvx")) << c.what;
  }
  // A file far too large for its name (10 GB, sparse) is refused from its
  // size, before it is read.
  for (const bool signature : {true, false}) {
    // Once with the 8-byte PNG signature and once without, to show that the size is looked at
    // first: the file that is no PNG gets the same message.
    folder.Write("sheet.png", signature ? std::vector<uint8_t>(good.begin(), good.begin() + 8) : Bytes({'x'}));
    // Truncating to a larger size extends the file with a hole that reads as zeros, so the file
    // system need not store 10 GiB.
    ASSERT_EQ(truncate((folder / "sheet.png").c_str(), off_t{10} << 30), 0);
    const auto run = Tool(folder, " import sheet.png --size 8x8 -o out.dvx");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("sheet.png: too large for a PNG image"), std::string::npos) << run.output;
    EXPECT_FALSE(folder.Has("out.dvx"));
  }
  // A damaged scale is no obstacle when the command line gives one.
  folder.Write("sheet.png", tagged("4294967296"));
  // Comes last, because it writes out.dvx, which the checks above expect to be absent.
  EXPECT_EQ(Tool(folder, " import sheet.png --size 8x8 --scale 1 -o out.dvx").status, 0);
}

TEST(SpriteSheetTests, WhateverExportWritesImportTakesBack) {
  Folder folder;
  const std::vector<uint8_t> small = BusySet(5, 3, 2);
  folder.Write("small.dvx", small);
  // Import is given the icon size and nothing else, so it has to find the scale and the count of 5
  // at each of the 16 scales.
  for (int scale = 1; scale <= 16; ++scale) {
    ASSERT_EQ(Tool(folder, std::string(" export small.dvx --scale ") + std::to_string(scale) + " -o s.png").status, 0);
    const auto back = Tool(folder, " import s.png --size 3x2 -o back.dvx");
    ASSERT_EQ(back.status, 0) << "scale " << scale << ": " << back.output;
    EXPECT_THAT(folder.Read("back.dvx"), SameBytes(small)) << "scale " << scale;
  }
  // The largest set at the largest scale that stays within what import reads.
  const std::vector<uint8_t> largest = BusySet(255, 48, 48);
  folder.Write("large.dvx", largest);
  ASSERT_EQ(Tool(folder, " export large.dvx --scale 5 -o l.png").status, 0);
  const auto back = Tool(folder, " import l.png --size 48x48 -o back.dvx");
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_THAT(folder.Read("back.dvx"), SameBytes(largest));
  const auto refused = Tool(folder, " export large.dvx --scale 6 -o too.png");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("too.png: a sheet of 4608 x 4608 pixels"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("give a smaller --scale"), std::string::npos) << refused.output;
  EXPECT_FALSE(folder.Has("too.png"));
}

TEST(SpriteSheetTests, AnEditedSheetIsReadByItsPixelsNotByItsText) {
  // Five 4 x 4 icons in 3 columns, exported at `scale`, then saved again by
  // another program with `edits` (sheet pixels), the text kept, dropped or
  // replaced.
  const png::PngText keep = {};
  struct Case {
    const char* what;
    int scale;
    std::vector<Edit> edits;
    std::optional<png::PngText> text;
    std::string options;
    int status;
    std::vector<const char*> messages;  // all in the output
  };
  // Five icons in 3 columns make a 12 x 8 sheet at scale 1, hence the 96 blocks. An edit at (9,
  // 17) at scale 8 falls in the block that starts at (8, 16). The four edits from (16, 8) fill one
  // block at scale 2, the first of cell 6. The case with --size 2x2 does so because 12 x 8 at
  // scale 2 still divides into such icons, which leaves the mixed blocks as the reason to refuse.
  const Case cases[] = {
      {"an edit, the text kept", 2, {{1, 0, 77}}, keep, "", 1,
       {"at scale 2 (from its dorvex text), the 2 x 2 block at (0, 0) is not one colour", "--scale 1", "--reduce"}},
      {"... read with --reduce: each block its most common colour", 2, {{1, 0, 77}}, keep, " --reduce", 0,
       {"most common colour"}},
      {"an edit at scale 8, the text dropped", 8, {{9, 17, 77}}, std::nullopt, " --reduce", 1,
       {"reads only at scale 1", "1 of its 96 blocks is not one colour (the first at (8, 16))", "--scale 8 --reduce"}},
      {"... read as the message says", 8, {{9, 17, 77}}, std::nullopt, " --scale 8 --count 5 --reduce", 0, {}},
      {"an edit given --scale", 2, {{3, 5, 77}}, std::nullopt, " --scale 2", 1, {"the 2 x 2 block at (2, 4)"}},
      {"a scale-2 text on a scale-1 sheet", 1, {}, png::PngText{{"dorvex-icons", "5"}, {"dorvex-scale", "2"}},
       " --size 2x2", 1, {"at scale 2 (from its dorvex text)", "is not one colour"}},
      {"a scale-3 text on a sheet of scale 2", 2, {}, png::PngText{{"dorvex-icons", "5"}, {"dorvex-scale", "3"}},
       "", 1, {"at scale 3, from its dorvex text; give --scale"}},
      {"a scale larger than the sheet", 2, {}, png::PngText{{"dorvex-icons", "5"}, {"dorvex-scale", "16"}}, "", 1,
       {"give --scale"}},
      {"a drawing in the empty cell after the text's count", 2, {{16, 8, 77}, {17, 8, 77}, {16, 9, 77}, {17, 9, 77}}, keep, "", 1,
       {"its dorvex text says 5 icons, but cell 6 is not empty; give --count 6"}},
      {"... and --count 5 leaves it", 2, {{16, 8, 77}, {17, 8, 77}, {16, 9, 77}, {17, 9, 77}}, keep, " --count 5", 0, {}},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", DistinctPalette());
    const std::vector<uint8_t> set = BusySet(5, 4, 4);
    folder.Write("a.dvx", set);
    ASSERT_EQ(Tool(folder, " export a.dvx --columns 3 --scale " + std::to_string(c.scale) + " -o sheet.png").status, 0);
    Resave(folder, "sheet.png", "edited.png", false, c.edits, c.text);
    // Adds the usual size unless the case brings its own.
    const std::string size = c.options.find("--size") == std::string::npos ? " --size 4x4" : "";
    const auto run = Tool(folder, " import edited.png" + size + c.options + " -o b.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    for (const char* message : c.messages) EXPECT_NE(run.output.find(message), std::string::npos) << c.what << ": " << run.output;
    if (c.status == 0) {
      // The unedited set is right even for edited sheets: a single changed pixel is outvoted in
      // its block, 3 to 1 at scale 2 and 63 to 1 at scale 8, and the drawing in cell 6 lies beyond
      // --count 5.
      EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << c.what;
    } else {
      EXPECT_FALSE(folder.Has("b.dvx")) << c.what;
    }
  }
  // Hints name a range the option takes: a sheet of empty cells.
  Folder folder;
  // With no drawn icon at all, a range counted from the last one would begin at 0, which --count
  // does not take. The hint must begin at 1.
  folder.Write("blank.dvx", IconSet(4, 4, 4));
  ASSERT_EQ(Tool(folder, " export blank.dvx -o sheet.png").status, 0);
  Resave(folder, "sheet.png", "plain.png", true);
  const auto run = Tool(folder, " import plain.png --size 4x4 --scale 1 -o b.dvx");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("give --count (1 to 4)"), std::string::npos) << run.output;
}

TEST(SpriteSheetTests, ASheetEnlargedAfterExportIsToldItsScaleAndReadsAtIt) {
  // Exported at scale 1 with its text, then enlarged 2 times by a program
  // that keeps the text (ImageMagick's -scale 200%): the text's scale is
  // stale, and no --count reads the sheet; the scale the message names does.
  for (const bool rgb : {false, true}) {
    Folder folder;
    folder.Write("dorvex.pal", DistinctPalette());
    const std::vector<uint8_t> set = BusySet(5, 4, 4);
    folder.Write("a.dvx", set);
    ASSERT_EQ(Tool(folder, " export a.dvx --columns 3 -o sheet.png").status, 0);
    png::PngImage sheet;
    std::string error;
    ASSERT_TRUE(png::ReadPng((folder / "sheet.png").string(), &sheet, &error)) << error;
    PngFile big;
    big.width = static_cast<uint32_t>(2 * sheet.width);
    big.height = static_cast<uint32_t>(2 * sheet.height);
    big.colourType = rgb ? 2 : 3;
    if (!rgb) big.plte = sheet.palette;
    // The text is copied unchanged, so it still gives scale 1 for a picture that is now 24 x 16
    // pixels. At that scale the sheet would divide into 24 cells for 5 icons.
    big.text = sheet.text;
    for (uint32_t y = 0; y < big.height; ++y) {
      std::vector<uint8_t> row;
      for (uint32_t x = 0; x < big.width; ++x) {
        // Halving both coordinates repeats each source pixel as a 2 x 2 block, with no blending
        // that would bring in new colours.
        const uint8_t index = sheet.pixels[static_cast<size_t>(y / 2) * sheet.width + x / 2];
        if (rgb) row.insert(row.end(), &sheet.palette[3 * index], &sheet.palette[3 * index] + 3);
        else row.push_back(index);
      }
      big.rows.push_back(row);
    }
    folder.Write("big.png", big.Bytes());
    const auto asked = Tool(folder, " import big.png --size 4x4 -o b.dvx");
    EXPECT_EQ(asked.status, 1) << asked.output;
    EXPECT_NE(asked.output.find("was enlarged after export; give --scale 2"), std::string::npos) << asked.output;
    // No count can read this sheet at scale 1, so a hint about --count would lead the user astray.
    EXPECT_EQ(asked.output.find("--count"), std::string::npos) << asked.output;
    // Follows the advice of the message word for word and must end with the original set.
    const auto followed = Tool(folder, " import big.png --size 4x4 --scale 2 -o b.dvx");
    ASSERT_EQ(followed.status, 0) << followed.output;
    EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << rgb;
  }
}

TEST(SpriteSheetTests, ReducedIconsOfColourZeroAreIconsAndOnlyEmptyCellsAskForACount) {
  // Three 2 x 2 icons in a row, no text: entries 5 and 6, then an icon of
  // `last`, which is transparent (an empty cell), or opaque in a colour
  // nearest colour 0's (#080808, colour 0 being black and alone in the
  // dark): an icon that reduces to colour 0 with --background-opaque, and
  // to another entry without.
  std::vector<uint8_t> six = DistinctPalette();
  six[0] = six[1] = six[2] = 0;
  // Builds a 6 x 2 RGBA sheet, with two equal rows as the icons are of one colour. The last icon
  // has the same colour in both forms and differs in its alpha alone, so a changed result can come
  // only from the transparency.
  auto picture = [&](bool transparent) {
    PngFile png;
    png.width = 6;
    png.height = 2;
    png.colourType = 6;
    std::vector<uint8_t> row;
    for (int entry : {5, 6}) {
      for (int x = 0; x < 2; ++x) {
        for (int c = 0; c < 3; ++c) row.push_back(ExpandColor(six[3 * entry + c]));
        row.push_back(255);
      }
    }
    for (int x = 0; x < 2; ++x) row.insert(row.end(), {8, 8, 8, uint8_t(transparent ? 0 : 255)});
    png.rows = {row, row};
    return png.Bytes();
  };
  // Builds the expected set from one entry per icon: 5, 6, 0 gives the header 3, 2, 2 and then
  // four bytes of each.
  auto icons = [](std::vector<uint8_t> entries) {
    std::vector<uint8_t> set = {static_cast<uint8_t>(entries.size()), 2, 2};
    for (uint8_t e : entries) set.insert(set.end(), 4, e);
    return set;
  };
  struct Case {
    const char* what;
    bool transparent;
    const char* options;
    int status;
    std::vector<uint8_t> set;
    const char* says;
  };
  // An empty string in the last field is found in any output, so those cases check no message. The
  // empty cell makes the count open between 2 and 3, and both answers must work: 2 leaves the cell
  // out, 3 reads it as an icon of colour 0.
  const Case cases[] = {
      {"reduces to colour 0", false, " --background-opaque", 0, icons({5, 6, 0}), "read as 3 icons"},
      {"reduces to entry 255, its nearest but colour 0", false, "", 0, icons({5, 6, 255}), "read as 3 icons"},
      {"an empty cell", true, "", 1, {}, "give --count (2 to 3)"},
      {"... as the message says, without it", true, " --count 2", 0, icons({5, 6}), ""},
      {"... as the message says, with it", true, " --count 3", 0, icons({5, 6, 0}), ""},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", six);
    folder.Write("a.png", picture(c.transparent));
    const auto run = Tool(folder, std::string(" import a.png --size 2x2 --reduce -o b.dvx") + c.options);
    ASSERT_EQ(run.status, c.status) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    if (c.status == 0) {
      EXPECT_THAT(folder.Read("b.dvx"), SameBytes(c.set)) << c.what;
    }
  }
}

TEST(SpriteSheetTests, ArtPaintedWithAPaletteFileImportsWithThatPalettesIndices) {
  // A GIMP palette whose values are all multiples of 4 (read as 4 x v, so
  // 252 is 63, shown as 255), and one of ordinary 8-bit values; a sheet
  // painted with the file's own values, as GIMP saves it.
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  struct Case {
    const char* what;
    std::string palette;
    std::vector<uint32_t> colours;  // of entries 0.. as the file gives them
  };
  // Entries 1 and 2 of the second palette, with red 250 and 251, both come to 62 in 6 bits. Import
  // must still tell them apart by the file's own values, as the expected indices keep 1 and 2
  // separate.
  const Case cases[] = {
      {"multiples of 4", "GIMP Palette\n0 0 0\n252 84 4\n4 8 12\n128 128 128\n248 248 248\n40 200 100\n",
       {0x000000, 0xFC5404, 0x04080C, 0x808080, 0xF8F8F8, 0x28C864}},
      {"8-bit values, two one colour in 6 bits", "GIMP Palette\n0 0 0\n250 10 10\n251 10 10\n17 130 201\n",
       {0x000000, 0xFA0A0A, 0xFB0A0A, 0x1182C9}},
  };
  for (const Case& c : cases) {
    // Reduced, black is colour 0 as the palette's art paints it only when
    // asked: colour 0 is the background.
    for (const std::string options : {"", " --reduce --background-opaque",
                                      " --reduce --background-opaque --dither floyd-steinberg",
                                      " --reduce --background-opaque --dither ordered"}) {
      Folder folder;
      folder.Write("art.gpl", text(c.palette));
      PngFile png;
      png.width = 8;
      png.height = 2;
      std::vector<uint8_t> expected = {2, 4, 2};
      for (int y = 0; y < 2; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 8; ++x) {
          // The second row starts three entries further on, so the rows differ. With six colours
          // they run 0, 1, 2, 3, 4, 5, 0, 1 and 3, 4, 5, 0, 1, 2, 3, 4.
          const int entry = (x + 3 * y) % static_cast<int>(c.colours.size());
          const uint32_t rgb = c.colours[entry];
          row.insert(row.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
        png.rows.push_back(row);
      }
      // The same formula in set order, with 4 * icon + x as the sheet's column. The second icon's
      // lower row starts at (4 + 3) % 6 = 1, as the sheet's does at column 4.
      for (int icon = 0; icon < 2; ++icon) {
        for (int y = 0; y < 2; ++y) {
          for (int x = 0; x < 4; ++x) expected.push_back(static_cast<uint8_t>((4 * icon + x + 3 * y) % c.colours.size()));
        }
      }
      folder.Write("art.png", png.Bytes());
      const auto run = Tool(folder, " import art.png --size 4x2 --scale 1 --count 2 --palette art.gpl" + options + " -o a.dvx");
      ASSERT_EQ(run.status, 0) << c.what << options << ": " << run.output;
      EXPECT_THAT(folder.Read("a.dvx"), SameBytes(expected)) << c.what << options;
      // The same palette made the editor's: a palette of 4 x v keeps
      // meeting its art, which is painted so.
      if (c.colours.size() == 6) {
        ASSERT_EQ(Tool(folder, " palette art.gpl -o dorvex.pal").status, 0);
        const auto again = Tool(folder, " import art.png --size 4x2 --scale 1 --count 2" + options + " -o b.dvx");
        ASSERT_EQ(again.status, 0) << c.what << options << ": " << again.output;
        EXPECT_THAT(folder.Read("b.dvx"), SameBytes(expected)) << c.what << options << ", through dorvex.pal";
      }
      if (c.colours.size() == 4) {
        EXPECT_NE(run.output.find("entries 1 and 2 (#FA0A0A and #FB0A0A) are one colour in the editor's 6 bits"),
                  std::string::npos)
            << run.output;
      }
    }
  }
}

TEST(SpriteSheetTests, ReductionMapsAGradientToThePerceptuallyNearestColours) {
  // Eight greys, two rows alike, against a palette of black (0) and white
  // (1, the rest black). #646464 is nearer white to the eye, though nearer
  // black by RGB distance. Colour 0 is the background, so black pixels take
  // the lowest other black, 2.
  PngFile file;
  file.width = 8;
  file.height = 2;
  std::vector<uint8_t> row;
  for (int grey : {0, 36, 73, 100, 146, 182, 219, 255}) row.insert(row.end(), 3, static_cast<uint8_t>(grey));
  file.rows = {row, row};
  std::vector<uint8_t> blackAndWhite(768, 0);
  blackAndWhite[3] = blackAndWhite[4] = blackAndWhite[5] = 63;
  struct Case {
    const char* dither;
    std::vector<uint8_t> rows;  // top row then bottom row
  };
  // Without dithering the cut lies between 73 and 100, the same in both rows. With dithering the
  // rows differ although their pixels are alike: in the ordered case the 146 in column 4 gives
  // black above and white below. Black is written as 2 throughout, never as 0.
  const Case cases[] = {
      {"none", {2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1}},
      {"floyd-steinberg", {2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 2, 1, 1}},
      {"ordered", {2, 2, 2, 1, 2, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", blackAndWhite);
    folder.Write("grey.png", file.Bytes());
    const auto run = Tool(folder, std::string(" import grey.png --size 8x2 --reduce --dither ") + c.dither + " -o g.dvx");
    ASSERT_EQ(run.status, 0) << c.dither << ": " << run.output;
    EXPECT_NE(run.output.find("pixels are of a colour that several entries hold; each took the lowest such entry "
                              "other than colour 0"),
              std::string::npos)
        << run.output;
    std::vector<uint8_t> expected = {1, 8, 2};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_THAT(folder.Read("g.dvx"), SameBytes(expected)) << c.dither;
  }
  Folder folder;
  folder.Write("grey.png", file.Bytes());
  // A dither without --reduce has nothing to act on, and an unknown dither name is no choice at
  // all. Both are errors of the command line, so the status is 2.
  EXPECT_EQ(Tool(folder, " import grey.png --size 8x2 --dither ordered -o g.dvx").status, 2);
  EXPECT_EQ(Tool(folder, " import grey.png --size 8x2 --reduce --dither random -o g.dvx").status, 2);
}

// An RGBA picture of two rows of 4: transparent, opaque in colour 0's colour, in
// entry 3's colour, and a colour nearest colour 0's that only a reduction
// takes.
std::vector<uint8_t> BackgroundPicture(const std::vector<uint8_t>& six, bool nearZero) {
  PngFile png;
  // The near colour adds a fourth column, so the caller has to pass a --size that matches.
  png.width = nearZero ? 4 : 3;
  png.height = 2;
  png.colourType = 6;
  auto shown = [&](int entry, int c) { return ExpandColor(six[3 * entry + c]); };
  // The transparent pixel has a colour of its own, 9, 9, 9, which must not count: it becomes
  // colour 0 by its alpha.
  std::vector<uint8_t> row = {9, 9, 9, 0};
  for (int entry : {0, 3}) row.insert(row.end(), {shown(entry, 0), shown(entry, 1), shown(entry, 2), 255});
  // Three less in blue falls between two widened 6-bit values, which lie about 4 apart, so an
  // exact import finds no entry for it. Colour 0's blue must be at least 3 when widened, or the
  // cast would wrap round to a high value.
  if (nearZero) row.insert(row.end(), {shown(0, 0), shown(0, 1), uint8_t(shown(0, 2) - 3), 255});
  png.rows = {row, row};
  return png.Bytes();
}

TEST(SpriteSheetTests, NoOpaquePixelBecomesTheBackgroundUnlessAsked) {
  struct Case {
    const char* what;
    bool repeating;  // entries 0 and 200 one colour, 3 and 7 too
    const char* options;
    int status;
    std::vector<uint8_t> icon;  // or what the one line says
    const char* says;
  };
  // The row's pixels are transparent, colour 0's colour, entry 3's colour and, when reducing, the
  // near one. With repeated colours the second goes to 200, the other holder of that colour, and
  // the third to 3, the lower of 3 and 7. Two such pixels in each of two rows make the 4 of the
  // message. In the palette without repeats a reduction takes entry 1 instead, and its message
  // counts the 2 exact pixels but not the near ones.
  const Case cases[] = {
      {"repeated, exact", true, "", 0, {0, 200, 3}, "4 pixels are of a colour that several entries hold; each took "
                                                     "the lowest such entry other than colour 0"},
      {"repeated, reduced", true, " --reduce", 0, {0, 200, 3, 200}, "other than colour 0"},
      {"repeated, dithered", true, " --reduce --dither floyd-steinberg", 0, {0, 200, 3, 200}, "other than colour 0"},
      {"repeated, ordered", true, " --reduce --dither ordered", 0, {0, 200, 3, 200}, "other than colour 0"},
      {"repeated, asked", true, " --reduce --background-opaque", 0, {0, 0, 3, 0}, "each took the lowest such entry"},
      {"alone, exact", false, "", 1, {}, "give --background-opaque to take such pixels as colour 0"},
      {"alone, exact, asked", false, " --background-opaque", 0, {0, 0, 3}, ""},
      {"alone, reduced", false, " --reduce", 0, {0, 1, 3, 1},
       "2 opaque pixels of colour 0's colour took the nearest other entry"},
      {"alone, reduced, asked", false, " --reduce --background-opaque", 0, {0, 0, 3, 0}, ""},
  };
  for (const Case& c : cases) {
    Folder folder;
    const std::vector<uint8_t> six = c.repeating ? RepeatingPalette() : DistinctPalette();
    folder.Write("dorvex.pal", six);
    // An exact import would refuse the near colour for a reason this test is not about, so that
    // column is left out unless the case reduces.
    const bool exact = std::string(c.options).find("--reduce") == std::string::npos;
    folder.Write("a.png", BackgroundPicture(six, !exact));
    const int width = exact ? 3 : 4;
    const auto run = Tool(folder, " import a.png --size " + std::to_string(width) + "x2 -o a.dvx" + c.options);
    ASSERT_EQ(run.status, c.status) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    // A refused import has no set to compare, so the case ends with its message.
    if (c.status != 0) continue;
    std::vector<uint8_t> expected = {1, static_cast<uint8_t>(width), 2};
    for (int row = 0; row < 2; ++row) expected.insert(expected.end(), c.icon.begin(), c.icon.end());
    EXPECT_THAT(folder.Read("a.dvx"), SameBytes(expected)) << c.what;
  }
}

}  // namespace
