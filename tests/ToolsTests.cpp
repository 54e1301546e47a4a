/*
 * Runs the built dvxtool, and in a few tests dorvex-replay, as child processes in temporary
 * folders, then judges them by exit status, messages and the files they leave. A typical test
 * writes its inputs with Folder::Write, calls Tool, which goes through RunIn to RunProgram, and
 * compares what was written byte by byte. PngFile, Chunk and Resave build PNG input apart from the
 * tool's own writer, so import also meets files it did not make. DistinctPalette, TestPalette and
 * BusySet supply contents whose indices and colours can be worked out by hand. The tests share no
 * state on disk except within one Folder, but inside a test the order of runs matters, since an
 * import often reads what an export has just written.
 */
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "ChildProcess.h"
#include "Colors.h"
#include "FontSource.h"
#include "Frames.h"
#include "IndexedPng.h"
#include "Replay.h"

namespace {

using testing_support::BuildFolder;
using testing_support::Bytes;
using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
using testing_support::SameBytes;

// What a finished run leaves for a test to judge. Because output holds both streams, a search in
// it finds a message whichever stream the program used.
struct Result {
  int status;
  std::string output;
};

// Runs a program in `folder`, standard output and error together.
Result RunIn(const Folder& folder, std::vector<std::string> arguments) {
  testing_support::Program program;
  program.arguments = std::move(arguments);
  program.folder = folder.Path().string();
  // Error messages go to standard error, and most tests look for them in output, so without this
  // merging those searches would find nothing.
  program.errorsWithOutput = true;
  const testing_support::ProgramResult run = RunProgram(program);
  return {run.status, run.output};
}

// Runs dvxtool in `folder` with `words` (split at spaces) as its arguments,
// then `more`.
Result Tool(const Folder& folder, const std::string& words, const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = {BuildFolder() + "/dvxtool"};
  // Extraction with >> skips runs of spaces, so the leading blank in many callers' strings adds no
  // empty argument, and an empty string gives none at all. An argument that holds a space itself
  // would be torn apart here and has to come through `more`.
  std::istringstream split(words);
  for (std::string word; split >> word;) arguments.push_back(word);
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunIn(folder, arguments);
}

// ---- PNG files as other programs write them ------------------------------------

std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  // A PNG chunk is length, type, data and CRC, so 12 bytes surround the data: 4 + 4 in front and 4
  // behind. The vector is sized at once and each part is written at its fixed offset.
  std::vector<uint8_t> out(12 + data.size());
  auto put32 = [&out](size_t at, uint32_t v) {
    // PNG numbers are big-endian: for i = 0 the shift is 24, for i = 3 it is 0. A length of 13
    // becomes 00 00 00 0D.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put32(0, static_cast<uint32_t>(data.size()));
  std::memcpy(&out[4], type, 4);
  // The data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  // IEND takes this path.
  if (!data.empty()) std::memcpy(&out[8], data.data(), data.size());
  // The checksum covers the type and the data but not the length, so it starts at offset 4 and can
  // be taken only after both have been copied in.
  put32(8 + data.size(), static_cast<uint32_t>(crc32(0, &out[4], static_cast<uInt>(4 + data.size()))));
  return out;
}

// A PNG built chunk by chunk. `rows` are the raw scanlines (without the
// filter byte); colour type and depth as in the IHDR.
struct PngFile {
  // The defaults describe 8-bit RGB, so a caller that sets just the size and the rows gets a
  // true-colour image. Nothing ties width and height to the rows: a test can declare one size and
  // supply other data, as the oversized sheet below does.
  uint32_t width = 0, height = 0;
  int depth = 8, colourType = 2;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> plte, trns;
  std::vector<std::pair<std::string, std::string>> text;

  // Builds the whole file in memory in the order PNG asks for: signature, IHDR, palette,
  // transparency, text, one IDAT and IEND. It changes no member, so one description can be turned
  // into bytes repeatedly.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height}) {
      for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
    }
    // After depth and colour type come the compression, filter and interlace methods. All three
    // are 0, which means deflate, the standard filters and no interlacing, and brings IHDR to 13
    // bytes.
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colourType), 0, 0, 0});
    auto append = [&](const std::vector<uint8_t>& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    append(Chunk("IHDR", ihdr));
    // Optional chunks are written only when they have content. PLTE has to come before tRNS,
    // because the transparency values belong to palette entries by position, and both must come
    // before IDAT.
    if (!plte.empty()) append(Chunk("PLTE", plte));
    if (!trns.empty()) append(Chunk("tRNS", trns));
    for (const auto& [key, value] : text) {
      std::vector<uint8_t> data(key.begin(), key.end());
      // In a tEXt chunk a zero byte separates the keyword from its value, and the value itself has
      // no terminator.
      data.push_back(0);
      data.insert(data.end(), value.begin(), value.end());
      append(Chunk("tEXt", data));
    }
    std::vector<uint8_t> raw;
    for (const auto& row : rows) {
      // Each scanline starts with its filter type. 0 means the bytes are stored unfiltered, which
      // is why the rows can be given as plain pixel data.
      raw.push_back(0);
      raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives the most that deflate can need. compress then replaces packedSize with
    // the length it really used, and the resize below cuts off the rest so that no stray bytes
    // enter IDAT.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    append(Chunk("IDAT", packed));
    append(Chunk("IEND", {}));
    return out;
  }
};

// A single marked pixel: x and y count from 0 at the top left, and rgb is packed as 0xRRGGBB.
struct RgbPixel {
  int x, y;
  uint32_t rgb;
};

// A white 8-bit RGB image with one pixel of another colour, as a paint
// program saves true-colour art.
void WriteRgbSheet(const std::filesystem::path& file, int width, int height, RgbPixel mark) {
  PngFile png;
  png.width = static_cast<uint32_t>(width);
  png.height = static_cast<uint32_t>(height);
  png.rows.assign(height, std::vector<uint8_t>(static_cast<size_t>(width) * 3, 255));
  // The mark has to lie inside the image, as neither index is checked. Three bytes make a pixel,
  // so x = 3 starts at byte 9 of its row.
  uint8_t* pixel = &png.rows[mark.y][static_cast<size_t>(mark.x) * 3];
  pixel[0] = static_cast<uint8_t>(mark.rgb >> 16);
  pixel[1] = static_cast<uint8_t>(mark.rgb >> 8);
  pixel[2] = static_cast<uint8_t>(mark.rgb);
  const std::vector<uint8_t> bytes = png.Bytes();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a test starts the tool on it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// 256 different colours, so that every index has a colour of its own.
std::vector<uint8_t> DistinctPalette() {
  // Red and blue run through i % 64 in opposite directions while green steps through 0, 21, 42 and
  // 63 with i / 64, so no two entries agree and no value exceeds the 6-bit limit of 63. Entry 200
  // is (8, 63, 55), since 200 % 64 = 8 and 200 / 64 = 3.
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i % 64);
    palette[3 * i + 1] = static_cast<uint8_t>(i / 64 * 21);
    palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  return palette;
}

// A set whose pixels vary from pixel to pixel, so that no scale but its own
// makes blocks of one colour.
std::vector<uint8_t> BusySet(int count, int width, int height) {
  std::vector<uint8_t> set = IconSet(count, width, height);
  // The first three bytes are the count, width and height and stay as IconSet made them. The
  // formula gives values from 1 to 251, such as 112 at i = 3 and 149 at i = 4. As 0 never occurs,
  // no icon can pass for an empty cell, which the tests that derive the count from the pixels
  // depend on.
  for (size_t i = 3; i < set.size(); ++i) set[i] = static_cast<uint8_t>((i * 37 + i / 7) % 251 + 1);
  return set;
}

// An edit in another program: pixel (x, y) set to palette entry `index`.
struct Edit {
  // Coordinates are those of the sheet as saved, so in a sheet at scale 2 one icon pixel covers
  // four possible edits.
  int x, y, index;
};

// A sheet exported by dvxtool as a paint program saves it again: the same
// pixels but for `edits`, the dorvex text chunks dropped unless `text` (or
// replaced by it when it is not empty), as RGB when `rgb`.
void Resave(const Folder& folder, const std::string& from, const std::string& to, bool rgb,
            const std::vector<Edit>& edits = {}, std::optional<png::PngText> text = std::nullopt) {
  png::PngImage sheet;
  std::string error;
  // A failed ASSERT leaves only this function, not the test that called it. The caller goes on,
  // and the missing output file makes its own checks fail as well.
  ASSERT_TRUE(png::ReadPng((folder / from).string(), &sheet, &error)) << error;
  // Edits are made on the indices before any conversion, so the same edit works for indexed and
  // RGB output. Positions must lie within the sheet.
  for (const Edit& edit : edits) sheet.pixels[static_cast<size_t>(edit.y) * sheet.width + edit.x] = static_cast<uint8_t>(edit.index);
  PngFile file;
  file.width = static_cast<uint32_t>(sheet.width);
  file.height = static_cast<uint32_t>(sheet.height);
  file.colourType = rgb ? 2 : 3;
  if (!rgb) file.plte = sheet.palette;
  // Three cases share this parameter: no value drops the text, an empty list copies the sheet's
  // own text, and a filled list takes its place. The default is no value, so a plain call gives a
  // sheet without text.
  if (text) file.text = text->empty() ? sheet.text : *text;
  for (int y = 0; y < sheet.height; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < sheet.width; ++x) {
      const uint8_t index = sheet.pixels[static_cast<size_t>(y) * sheet.width + x];
      if (rgb) {
        // RGB output looks each index up in the sheet's palette, which ReadPng has already
        // delivered in 8-bit values, and copies the entry's three bytes.
        row.insert(row.end(), &sheet.palette[3 * index], &sheet.palette[3 * index] + 3);
      } else {
        row.push_back(index);
      }
    }
    file.rows.push_back(row);
  }
  folder.Write(to, file.Bytes());
}

// A 6-bit palette that contains repeats: entry e and entry e + 64 start 192 bytes apart, a
// multiple of 64, so entries 1 and 65 are both (3, 4, 5). Entry 0 is forced to black and entry 255
// to white so that RGB tests can rely on those two.
std::vector<uint8_t> TestPalette() {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
  palette[0] = palette[1] = palette[2] = 0;
  palette[765] = palette[766] = palette[767] = 63;
  return palette;
}

// A set has to survive export and import with every index unchanged. The import is given nothing
// but the icon size, so scale, columns and count must come out of the sheet itself.
TEST(ToolsTests, ExportThenImportGivesBackTheSameSet) {
  struct Case {
    const char* what;
    int count, width, height;
    std::string options;
  };
  const Case cases[] = {
      {"one 2 x 2 icon", 1, 2, 2, ""},
      {"255 icons", 255, 8, 6, ""},
      {"scaled, in 7 columns", 20, 24, 24, " --scale 3 --columns 7"},
      {"colour 0 transparent", 4, 5, 3, " --transparent"},
  };
  for (const Case& c : cases) {
    Folder folder;
    std::vector<uint8_t> set = IconSet(c.count, c.width, c.height);
    // The header is kept and the pixels are replaced. Because 31 is odd, any 256 pixels in a row
    // take all 256 values once, so the larger cases exercise every index, colour 0 and colour 255
    // included.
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
    // Checks the rounding from 6 to 8 bits on the green of entry 1, which is 4 in TestPalette: (4
    // * 255 + 31) / 63 = 1051 / 63, which gives 16.
    EXPECT_EQ(sheet.palette[3 * 1 + 1], (4 * 255 + 31) / 63);
    // Only colour 0 is ever see-through, and only when asked for.
    const bool clear = c.options.find("--transparent") != std::string::npos;
    ASSERT_EQ(sheet.paletteAlpha.size(), 256u) << c.what;
    EXPECT_EQ(sheet.paletteAlpha[0], clear ? 0 : 255) << c.what;
    // The count starts after entry 0 and must reach 255, so all the other entries are opaque in
    // both variants.
    EXPECT_EQ(std::count(sheet.paletteAlpha.begin() + 1, sheet.paletteAlpha.end(), 255), 255) << c.what;
    const auto back = Tool(folder, std::string(" import sheet.png --size ") + std::to_string(c.width) + "x" +
                                        std::to_string(c.height) + " -o b.dvx");
    ASSERT_EQ(back.status, 0) << c.what << ": " << back.output;
    // TestPalette has repeated colours, so this also proves that an indexed sheet keeps 65 as 65
    // and does not turn it into entry 1 of the same colour.
    EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << c.what;
  }
}

// RGB pixels carry no index, so import has to find each colour in the palette, and one colour it
// cannot find refuses the whole sheet.
TEST(ToolsTests, AnRgbSheetMustUseThePalettesColours) {
  Folder folder;
  folder.Write("dorvex.pal", TestPalette());
  // Colour 255 (white) and 0 (black) are in the palette; #123457 is not.
  WriteRgbSheet(folder / "ok.png", 4, 2, {1, 0, 0x000000});
  ASSERT_EQ(Tool(folder, " import ok.png --size 2x2 -o ok.dvx").status, 0);
  // Two icons of 2 x 2. The black mark at (1, 0) is the second pixel of the first icon, hence 255,
  // 0, 255, 255, followed by four times 255 for the second icon.
  EXPECT_THAT(folder.Read("ok.dvx"), SameBytes(Bytes({2, 2, 2, 255, 0, 255, 255, 255, 255, 255, 255})));
  WriteRgbSheet(folder / "bad.png", 4, 2, {3, 1, 0x123457});
  const auto refused = Tool(folder, " import bad.png --size 2x2 -o bad.dvx");
  EXPECT_EQ(refused.status, 1);
  // The message gives the position in the sheet, counted from 0, not the position within an icon:
  // (3, 1) is the lower right pixel of the second icon.
  EXPECT_NE(refused.output.find("pixel (3, 1)"), std::string::npos) << refused.output;
  EXPECT_FALSE(folder.Has("bad.dvx"));
}

// All cases use one good sheet of four 8 x 8 icons, so each refusal comes from the arguments
// alone.
TEST(ToolsTests, ImportRefusesSheetsTheEditorCouldNotOpen) {
  Folder folder;
  folder.Write("a.dvx", IconSet(4, 8, 8));
  ASSERT_EQ(Tool(folder, " export a.dvx -o sheet.png").status, 0);
  struct Case {
    const char* what;
    std::string arguments;
    int status;
  };
  // The expected status separates two kinds of failure. A missing size or a count of 0 is a usage
  // error and gives 2, while sizes an icon may not have and values that do not fit this sheet give
  // 1.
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
    // The folder is shared by all cases, so an out.dvx left by one of them would make the later
    // checks fail too.
    EXPECT_FALSE(folder.Has("out.dvx")) << c.what;
    EXPECT_NE(run.output.find("dvxtool import: "), std::string::npos) << c.what;
  }
}

// Going from 6 bits to 8 and back has to return the same value for all 768 bytes, whichever format
// lies between.
TEST(ToolsTests, PalettesConvertBothWaysAndRoundTrip) {
  for (const char* out : {"p.gpl", "p.act", "jasc.pal"}) {
    Folder folder;
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Tool(folder, std::string(" palette dorvex.pal -o ") + out).status, 0) << out;
    ASSERT_EQ(Tool(folder, std::string(" palette ") + out + " -o back.pal").status, 0) << out;
    EXPECT_THAT(folder.Read("back.pal"), SameBytes(TestPalette())) << out;
  }
  Folder folder;
  folder.Write("dorvex.pal", TestPalette());
  // The extension .pal stands for two formats. A raw 6-bit input is written here as JASC text,
  // whereas a JASC input, as in the loop above and in the case below, is written as 768 raw bytes.
  ASSERT_EQ(Tool(folder, " palette dorvex.pal -o jasc.pal").status, 0);
  const std::vector<uint8_t> jasc = folder.Read("jasc.pal");
  EXPECT_EQ(std::string(jasc.begin(), jasc.begin() + 8), "JASC-PAL");
  // Any version line; 8-bit values round to the nearest 6-bit value.
  const std::string text = "JASC-PAL\r\n0300\r\n2\r\n255 128 0\r\n4 3 2\r\n";
  folder.Write("in.pal", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(Tool(folder, " palette in.pal -o out.pal").status, 0);
  const std::vector<uint8_t> converted = folder.Read("out.pal");
  ASSERT_EQ(converted.size(), 768u);
  // The rounding is v * 63 / 255 to the nearest: 255 gives 63, 128 gives 31.6 and so 32, 4 gives
  // 0.99 and 3 gives 0.74, both 1, and 2 gives 0.49 and so 0.
  EXPECT_EQ(std::vector<uint8_t>(converted.begin(), converted.begin() + 6), Bytes({63, 32, 0, 1, 1, 0}));
  // A raw palette with a byte above 63 is no VGA palette.
  std::vector<uint8_t> bad = TestPalette();
  // One byte just past the limit is enough to refuse the whole file: 63 is the largest 6-bit
  // value.
  bad[10] = 64;
  folder.Write("bad.pal", bad);
  const auto refused = Tool(folder, " palette bad.pal -o x.gpl");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("not a 6-bit VGA palette"), std::string::npos) << refused.output;
}

TEST(ToolsTests, CheckTellsWhatEachFileHoldsAndWhatIsDamaged) {
  Folder folder;
  folder.Write("good.cfg", DefaultRecord("ABC"));
  folder.Write("good.dvx", IconSet(3, 16, 16));
  folder.Write("good.pal", TestPalette());
  // The font goes in through the last parameter because its path is one argument, whatever
  // characters it holds. Four files are checked in one run, and status 0 requires all of them to
  // be good.
  auto ok = Tool(folder, "check good.cfg good.dvx good.pal", {testing_support::FontFile()});
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("\"ABC\""), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("3 icons, 16 x 16"), std::string::npos) << ok.output;

  std::vector<uint8_t> record = DefaultRecord("ABC");
  record[2] = 0;
  folder.Write("bad.cfg", record);
  folder.Write("short.cfg", Bytes({1, 2, 3}));
  // A header that promises no icons at all. The count byte must be at least 1, so three bytes are
  // not a valid empty set.
  folder.Write("bad.dvx", Bytes({0, 4, 4}));
  std::vector<uint8_t> palette = TestPalette();
  palette[0] = 99;
  folder.Write("bad.pal", palette);
  // Each file gets a run of its own. In a joint run one damaged file would be enough for status 1
  // and could hide that another was accepted.
  for (const char* file : {"bad.cfg", "short.cfg", "bad.dvx", "bad.pal"}) {
    auto run = Tool(folder, std::string(" check ") + file);
    EXPECT_EQ(run.status, 1) << file;
    EXPECT_NE(run.output.find(std::string(file) + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("damaged"), std::string::npos) << file << ": " << run.output;
  }
}

// Palettes of other programs are readable but cannot serve as the editor's file, so check has to
// tell them apart from damage and offer the command that converts them.
TEST(ToolsTests, CheckNamesAnotherProgramsPaletteAndHowToMakeTheEditorsFromIt) {
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* says;  // nullptr: damaged
  };
  // The counts come from the colours found: two for the JASC and hex files, one for the GIMP file,
  // with the singular word, and 256 for 768 bytes of Adobe table. The last two break their format,
  // with a line of two numbers and a length of 100 bytes.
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
    // Status 1 applies to both groups. Only the text of the message shows whether the file is
    // damaged or merely foreign.
    EXPECT_EQ(run.status, 1) << c.file << ": " << run.output;
    if (c.says) {
      EXPECT_NE(run.output.find(std::string(c.file) + ": " + c.says), std::string::npos) << run.output;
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
      // A small hash of the position: the unsigned product wraps at 32 bits and the shift keeps
      // its top four bits, giving 0 to 15. It depends on x and y alone, so the picture is the same
      // in every run.
      const int noise = static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 28);
      // Red climbs from left to right and green from top to bottom, each with the noise on top. A
      // sum past 255 wraps round, which gives sharp jumps near the far edges as well.
      row.push_back(static_cast<uint8_t>((x * 255 / width + noise) % 256));
      row.push_back(static_cast<uint8_t>((y * 255 / height + 2 * noise) % 256));
      row.push_back(static_cast<uint8_t>((128 + (x - y) / 3 + noise) & 255));
    }
    png.rows.push_back(row);
  }
  return png.Bytes();
}

TEST(ToolsTests, EveryWorkedExampleInTheManualRuns) {
  // The examples of the manual's dvxtool section: indented command lines,
  // with their continuation lines.
  std::ifstream in(std::string(DORVEX_SOURCE) + "/data/DORVEX.DOC");
  std::vector<std::string> examples;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // Once the heading has been seen the flag stays set, so the examples are collected from there
    // to the end of the manual. Another heading text would leave the list empty.
    if (line.rfind("8. DVXTOOL", 0) == 0) inSection = true;
    if (!inSection) continue;
    const size_t start = line.find_first_not_of(' ');
    // Command lines are recognised by an indent of at least 8 columns. Blank lines give npos and
    // are skipped with the shallower text.
    if (start == std::string::npos || start < 8) continue;
    if (line.compare(start, 8, "dvxtool ") == 0) {
      // Drops the 8 characters of "dvxtool ", since the program's path is put in front when the
      // example is run.
      examples.push_back(line.substr(start + 8));
    } else if (line.compare(start, 2, "--") == 0 && !examples.empty() && start > 20) {
      // A deeply indented line that starts with an option continues the command before it, so it
      // is joined on with a space. Shallower option lines are taken for descriptions and ignored.
      examples.back() += " " + line.substr(start);
    }
  }
  // Without this lower bound, a change to the manual's heading or indent would leave the loop
  // below with nothing to run, and the test would pass without testing.
  ASSERT_GE(examples.size(), 20u);

  // The files they name, in a folder beside ../DORVEX.PAL.
  Folder parent;
  std::filesystem::create_directory(parent / "work");
  parent.Write("DORVEX.PAL", DistinctPalette());
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) { parent.Write("work/" + name, bytes); };
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  // The same palette lies in work/ and, in capitals, one folder up, so examples find one whether
  // they use the local name or the path through the parent.
  put("dorvex.pal", DistinctPalette());
  put("dorvex.cfg", DefaultRecord("WALK"));
  put("dorvex.dvx", BusySet(2, 16, 16));
  put("walk.dvx", BusySet(8, 24, 24));
  put("hero.dvx", BusySet(8, 24, 24));
  put("pico-8.hex", text("000000\n1d2b53\n7e2553\n008751\nab5236\n5f574f\nc2c3c7\nfff1e8\n"));
  put("g.gpl", text("GIMP Palette\n0 0 0\n252 84 4\n4 8 12\n"));
  std::string dark = "GIMP Palette\n";
  // Only the first 16 entries differ, as reds from 0 to 240 in steps of 16. The remaining 240 are
  // black, so the file holds a full 256 colours.
  for (int i = 0; i < 256; ++i) dark += i < 16 ? std::to_string(i * 16) + " 0 0\n" : "0 0 0\n";
  put("dark.gpl", text(dark));
  for (const char* picture : {"photo.png", "sky.png", "t.png"}) put(picture, PhotoLike(64, 64));
  put("title.png", PhotoLike(640, 480));
  Folder& folder = parent;
  const std::string work = "work/";
  // The sheets the examples import are made by the tool itself. This has to happen before the
  // loop, since no example can be relied on to have written them.
  ASSERT_EQ(Tool(folder, " export work/walk.dvx --scale 3 -o work/big.png").status, 0);
  ASSERT_EQ(Tool(folder, " export work/walk.dvx -o work/w.png").status, 0);
  {
    PngFile painted;  // 16 x 16 icons painted with g.gpl's own values
    painted.width = 32;
    painted.height = 16;
    const uint8_t colours[3][3] = {{0, 0, 0}, {252, 84, 4}, {4, 8, 12}};
    for (int y = 0; y < 16; ++y) {
      std::vector<uint8_t> row;
      // The three colours run along diagonals, so horizontal and vertical neighbours differ and no
      // larger scale can be read into the sheet.
      for (int x = 0; x < 32; ++x) row.insert(row.end(), colours[(x + y) % 3], colours[(x + y) % 3] + 3);
      painted.rows.push_back(row);
    }
    put("a.png", painted.Bytes());
  }
  // The examples run in the manual's order in one folder, so a file written by one of them is
  // there for those that follow.
  for (const std::string& example : examples) {
    // Run in work/, as a user would.
    testing_support::Program program;
    // Tool works in a Folder itself, whereas these runs start in its subfolder, so the program is
    // set up by hand with the same splitting at spaces.
    program.arguments = {BuildFolder() + "/dvxtool"};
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
TEST(ToolsTests, CheckCountsTheBytesAfterTheLastIcon) {
  Folder folder;
  std::vector<uint8_t> set = IconSet(7, 24, 24, 5);
  // The file still holds seven icons while its header now claims three. The four left over are 4 *
  // 24 * 24 = 2304 bytes, the number the message has to give.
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
TEST(ToolsTests, OnlyRegularFilesOfTheirKindsSizeAreRead) {
  Folder folder;
  // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
  // The tool therefore has to look at the kind of file before it opens it in the usual way.
  ASSERT_EQ(mkfifo((folder / "pipe.dvx").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "sub.cfg");
  folder.Write("huge.pal", {});
  // Extends the empty file to 64 MiB without writing data, far beyond the size of any palette
  // file, so the refusal must rest on the size.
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
    // A tool that waits on the pipe or keeps reading /dev/zero is stopped after this time and
    // fails the case, where it would otherwise hang the whole test program.
    program.timeLimit = 20;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than this.
    program.addressSpaceLimit = 1ll << 30;
#endif
    const testing_support::ProgramResult run = RunProgram(program);
    EXPECT_EQ(run.status, 1) << c.arguments[0] << " " << c.arguments[1] << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // The cases share one folder and nothing clears it between them, so a single look at the end
  // covers every run that named these outputs.
  EXPECT_FALSE(folder.Has("out.gpl"));
  EXPECT_FALSE(folder.Has("new.dvx"));
}

// Status 2 is kept for a command line that cannot be carried out as written: no command, an
// unknown one or an unknown option. Asking for help is no error and gives 0, even with no files
// named.
TEST(ToolsTests, UsageErrorsGiveStatusTwo) {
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

TEST(ToolsTests, ImportTakesEachPixelsOwnColourOrRefusesIt) {
  // A sheet of two 2 x 2 icons in the colours of set entries 5, 9, 200 and
  // 255, saved by another program with a palette of its own order.
  const std::vector<uint8_t> setPalette = DistinctPalette();
  // Gives the colour of a set entry as it appears in a PNG, in 8 bits a channel, so sheets can be
  // described by the indices they should import as.
  auto colourOf = [&](int entry) {
    return std::vector<uint8_t>{ExpandColor(setPalette[3 * entry]), ExpandColor(setPalette[3 * entry + 1]),
                                ExpandColor(setPalette[3 * entry + 2])};
  };
  std::vector<uint8_t> foreign;  // its entries 0..4: set colours 255, 200, 9, 5, and #123457
  for (int entry : {255, 200, 9, 5}) {
    const auto c = colourOf(entry);
    foreign.insert(foreign.end(), c.begin(), c.end());
  }
  // The fifth colour has no match in the set's palette. It does no harm while no pixel uses it;
  // only the case that puts index 4 into its rows is refused for it.
  foreign.insert(foreign.end(), {0x12, 0x34, 0x57});
  // Makes a 4 x 2 sheet, two icons of 2 x 2 side by side. Each row given here therefore crosses
  // both icons, and the expected sets list the pixels in another order than the rows.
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
          // Multiplying by 257 is the exact 16-bit form of an 8-bit value, and the 100 pulls it
          // below. Entry 5 has red 20: 5140 - 100 = 5040, whose high byte is 19 but which rounds
          // back to 20. The maximum keeps 0 from going negative.
          const int wide = std::max(0, v * 257 - 100);
          // PNG stores 16-bit samples with the high byte first.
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
    std::vector<uint8_t> pixels;  // of the written set, or the message when refused
    const char* message;
  };
  // The first case traced: icon 1 takes sheet indices 0, 1 and 3, 2, which are set colours 255,
  // 200, 5 and 9; icon 2 takes 2, 3 and 1, 0, giving 9, 5, 200 and 255. With --keep-indices the
  // same order appears as bare indices. A short trns list leaves the entries after it opaque.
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
      // The count byte follows from the pixels, four to an icon: 8 pixels make two icons, and the
      // 16-bit sheet with 4 makes one.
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

// Without the dorvex text, import has to work out scale and count from the pixels. Where they
// allow more than one reading, it must ask instead of choosing.
TEST(ToolsTests, SheetsWithoutTheirTextFindScaleAndCountOrSayWhatToGive) {
  struct Case {
    const char* what;
    int count, scale;
    bool rgb;
    std::string options;
    int status;
    const char* message;
  };
  // Sets of 16 and 32 fill their sheets, so the count is plain. Twenty icons leave 12 of 32 cells
  // empty, and empty cells may be blank icons or none, hence the range of 20 to 32 in the message.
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
    // No text is passed on, so the resaved sheet loses its scale and count, which is the point of
    // these cases.
    Resave(folder, "sheet.png", "plain.png", c.rgb);
    const auto run = Tool(folder, std::string(" import plain.png --size 8x6") + c.options + " -o b.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    if (c.status == 0) {
      EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << c.what;
      // The scale found must be reported too. A set that happened to match at a wrongly stated
      // scale would not be enough.
      EXPECT_NE(run.output.find("at scale " + std::to_string(c.scale)), std::string::npos) << c.what << ": " << run.output;
    } else {
      EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
      EXPECT_FALSE(folder.Has("b.dvx")) << c.what;
    }
  }
  // Icons of one colour each give no sign of their scale.
  Folder folder;
  std::vector<uint8_t> flat = IconSet(16, 8, 8);
  // Each icon of 64 pixels is filled with one value: i = 3 to 66 gives 1, and the last icon gives
  // 16. The 32 x 32 sheet could then be 16 icons at scale 1, four at scale 2 or one at scale 4,
  // and every block would be one colour each time.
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

TEST(ToolsTests, DamagedAndCraftedSheetsAreRefusedWithoutACrash) {
  Folder folder;
  folder.Write("a.dvx", BusySet(4, 8, 8));
  ASSERT_EQ(Tool(folder, " export a.dvx -o good.png").status, 0);
  const std::vector<uint8_t> good = folder.Read("good.png");
  // A valid black sheet of two 8 x 8 icons in which nothing but the scale text varies, so a
  // refusal can be laid to that text.
  auto tagged = [](const std::string& scale) {
    PngFile file;
    file.width = 16;
    file.height = 8;
    file.rows.assign(8, std::vector<uint8_t>(48, 0));
    file.text = {{"dorvex-icons", "2"}, {"dorvex-scale", scale}};
    return file.Bytes();
  };
  // One row of data stands behind a header that promises 16384. The expected message is about
  // size, not damage, so the header has to be judged before the pixels are unpacked or room is
  // made for them.
  PngFile huge;  // its header says 16384 x 16384; the data would be 1 GiB
  huge.width = huge.height = 16384;
  huge.colourType = 3;
  huge.plte = {0, 0, 0};
  huge.rows = {std::vector<uint8_t>(16384, 0)};
  PngFile zeroWide;
  zeroWide.width = 0;
  zeroWide.height = 8;
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    const char* message;
  };
  // 4294967296 is 2 to the power of 32 and would turn into 0 in a 32-bit number, so it is quoted
  // back as no scale. The shortened file loses its 12-byte IEND chunk and the 18 bytes before it.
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
  // A damaged scale is no obstacle when the command line gives one.
  folder.Write("sheet.png", tagged("4294967296"));
  // The option takes precedence over the text, so the same file that was refused above now
  // imports.
  EXPECT_EQ(Tool(folder, " import sheet.png --size 8x8 --scale 1 -o out.dvx").status, 0);
}

TEST(ToolsTests, WhateverExportWritesImportTakesBack) {
  Folder folder;
  const std::vector<uint8_t> small = BusySet(5, 3, 2);
  folder.Write("small.dvx", small);
  // No scale is passed to import, so each round must recover it from the sheet, over the full run
  // from 1 to 16.
  for (int scale = 1; scale <= 16; ++scale) {
    ASSERT_EQ(Tool(folder, std::string(" export small.dvx --scale ") + std::to_string(scale) + " -o s.png").status, 0);
    const auto back = Tool(folder, " import s.png --size 3x2 -o back.dvx");
    ASSERT_EQ(back.status, 0) << "scale " << scale << ": " << back.output;
    EXPECT_THAT(folder.Read("back.dvx"), SameBytes(small)) << "scale " << scale;
  }
  // The largest set at the largest scale that stays within what import reads.
  const std::vector<uint8_t> largest = BusySet(255, 48, 48);
  folder.Write("large.dvx", largest);
  // 255 icons take 16 columns and 16 rows. At scale 5 a side is 16 * 48 * 5 = 3840 pixels; at
  // scale 6 it would be 4608, which export refuses before it writes, because import would not read
  // it back.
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

// The text says how a sheet was exported, but the pixels decide whether that still holds. When the
// two disagree, import stops and names an option that settles it.
TEST(ToolsTests, AnEditedSheetIsReadByItsPixelsNotByItsText) {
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
  // At scale 2 the sheet is 24 x 16. An edit at (1, 0) spoils one of the four pixels of block (0,
  // 0), and --reduce restores it from the other three. At scale 8 there are 6 cells of 16 blocks,
  // hence 96, and (9, 17) lies in the block at (8, 16). Cell 6 starts at (16, 8), and the four
  // edits there fill exactly one block, so the scale still holds.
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
    // One case brings its own size. Its sheet is 12 x 8, where 4 x 4 icons at scale 2 would not
    // fit a whole number of times but 2 x 2 icons do, so the check of the blocks is reached.
    const std::string size = c.options.find("--size") == std::string::npos ? " --size 4x4" : "";
    const auto run = Tool(folder, " import edited.png" + size + c.options + " -o b.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    for (const char* message : c.messages) EXPECT_NE(run.output.find(message), std::string::npos) << c.what << ": " << run.output;
    if (c.status == 0) {
      // In the cases that succeed, the edit must have left no trace: it was either outvoted in its
      // block or lay beyond the count.
      EXPECT_THAT(folder.Read("b.dvx"), SameBytes(set)) << c.what;
    } else {
      EXPECT_FALSE(folder.Has("b.dvx")) << c.what;
    }
  }
  // Hints name a range the option takes: a sheet of empty cells.
  Folder folder;
  folder.Write("blank.dvx", IconSet(4, 4, 4));
  ASSERT_EQ(Tool(folder, " export blank.dvx -o sheet.png").status, 0);
  Resave(folder, "sheet.png", "plain.png", true);
  // No cell holds anything, so the last used cell would be number 0. The hint still has to begin
  // at 1, the smallest count the option accepts.
  const auto run = Tool(folder, " import plain.png --size 4x4 --scale 1 -o b.dvx");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("give --count (1 to 4)"), std::string::npos) << run.output;
}

// Import must compare RGB pixels with the palette file's own values. 252 becomes 63 in 6 bits and
// is shown as 255, so comparing with the shown colours alone would miss every pixel painted 252.
TEST(ToolsTests, ArtPaintedWithAPaletteFileImportsWithThatPalettesIndices) {
  // A GIMP palette whose values are all multiples of 4 (read as 4 x v, so
  // 252 is 63, shown as 255), and one of ordinary 8-bit values; a sheet
  // painted with the file's own values, as GIMP saves it.
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  struct Case {
    const char* what;
    std::string palette;
    std::vector<uint32_t> colours;  // of entries 0.. as the file gives them
  };
  // In the second palette 250 and 251 both round to 62, so entries 1 and 2 become one colour in
  // the editor. The art still uses both, and each pixel must keep the index of its own value.
  const Case cases[] = {
      {"multiples of 4", "GIMP Palette\n0 0 0\n252 84 4\n4 8 12\n128 128 128\n248 248 248\n40 200 100\n",
       {0x000000, 0xFC5404, 0x04080C, 0x808080, 0xF8F8F8, 0x28C864}},
      {"8-bit values, two one colour in 6 bits", "GIMP Palette\n0 0 0\n250 10 10\n251 10 10\n17 130 201\n",
       {0x000000, 0xFA0A0A, 0xFB0A0A, 0x1182C9}},
  };
  for (const Case& c : cases) {
    // Each colour of the art is in the palette exactly, so reduction has nothing to change. With
    // no error to spread, the two dithers have to give the same indices as a plain import.
    for (const std::string options : {"", " --reduce", " --reduce --dither floyd-steinberg", " --reduce --dither ordered"}) {
      Folder folder;
      folder.Write("art.gpl", text(c.palette));
      PngFile png;
      png.width = 8;
      png.height = 2;
      std::vector<uint8_t> expected = {2, 4, 2};
      for (int y = 0; y < 2; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 8; ++x) {
          // The second row starts three entries further on, so the rows differ, and eight pixels
          // are enough to use all of up to six colours.
          const int entry = (x + 3 * y) % static_cast<int>(c.colours.size());
          const uint32_t rgb = c.colours[entry];
          row.insert(row.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
        png.rows.push_back(row);
      }
      for (int icon = 0; icon < 2; ++icon) {
        for (int y = 0; y < 2; ++y) {
          // The set lists one icon after the other while the sheet's rows run across both, so x is
          // shifted by 4 for the second icon. Its first pixel in the lower row is (4 + 0 + 3) % 6
          // = 1 with six colours.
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
        // The size of the list picks out the first case. Its palette is converted to the editor's
        // file and the import is repeated without --palette, so the 6-bit file alone has to lead
        // back to values such as 252.
        ASSERT_EQ(Tool(folder, " palette art.gpl -o dorvex.pal").status, 0);
        const auto again = Tool(folder, " import art.png --size 4x2 --scale 1 --count 2" + options + " -o b.dvx");
        ASSERT_EQ(again.status, 0) << c.what << options << ": " << again.output;
        EXPECT_THAT(folder.Read("b.dvx"), SameBytes(expected)) << c.what << options << ", through dorvex.pal";
      }
      if (c.colours.size() == 4) {
        // The merging of two entries is not an error, as the run has given 0, but the user has to
        // be told which ones can no longer be told apart.
        EXPECT_NE(run.output.find("entries 1 and 2 (#FA0A0A and #FB0A0A) are one colour in the editor's 6 bits"),
                  std::string::npos)
            << run.output;
      }
    }
  }
}

// A palette of any format written over dorvex.pal replaces the entries it gives and leaves the
// rest, among them 254 and 255, which the editor uses for its frame. A file that is refused must
// leave the old palette as it was.
TEST(ToolsTests, PalettesOfEveryFormatKeepTheEditorsFrameColours) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 24, 0, 0, 0, 'P', 'A', 'L', ' ', 'd', 'a', 't', 'a', 12, 0, 0, 0,
                               0,   3,   2,   0,   255, 0, 0, 0, 0, 4, 8, 0};
  std::vector<uint8_t> act772(772, 0);
  act772[0] = 255;  // colour 0 red; colour 1 black
  act772[768] = 0;
  // In the 772-byte form the colours are followed by a count, high byte first. Here it is 2, so
  // the zeros from entry 2 onwards are filling and must not overwrite the current palette.
  act772[769] = 2;
  act772[770] = act772[771] = 0xFF;
  std::vector<uint8_t> act768(768, 0);
  for (int i = 0; i < 768; ++i) act768[i] = static_cast<uint8_t>(255 - i % 256);
  std::string tooMany = "JASC-PAL\n0100\n256\n";
  // The header claims 256 colours but 257 lines follow, so the refusal has to come from counting
  // the lines.
  for (int i = 0; i < 257; ++i) tooMany += "1 2 3\n";
  struct Case {
    const char* what;
    const char* input;
    std::vector<uint8_t> bytes;
    int entries;                  // colours read; -1 when refused
    std::vector<uint8_t> first;   // their 6-bit values, or the message
    const char* message;
  };
  // Values that are all multiples of 4 are divided by 4, not rounded: 248 gives 62, where rounding
  // would give 61. A list with a 255 in it is rounded, and there 8 gives 2 either way. The JASC
  // file of three lines yields three colours in spite of its count of 2.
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
      // The output already existed, so the old contents have to be intact: a refused input may not
      // empty or shorten the file first.
      EXPECT_THAT(folder.Read("DORVEX.PAL"), SameBytes(current)) << c.what;
      continue;
    }
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    // Written into the existing DORVEX.PAL as the editor's raw palette.
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"DORVEX.PAL", c.input})) << c.what;
    const std::vector<uint8_t> written = folder.Read("DORVEX.PAL");
    ASSERT_EQ(written.size(), 768u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + static_cast<long>(c.first.size())), c.first)
        << c.what;
    if (c.entries < 256) {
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
  // One colour was read, so the last six bytes come from the default palette. Filling the missing
  // entries with black would make both frame colours vanish.
  EXPECT_NE(std::vector<uint8_t>(written.end() - 6, written.end()), std::vector<uint8_t>(6, 0));
}

TEST(ToolsTests, AnOutputNamedDorvexPalIsAlwaysTheEditorsPalette) {
  for (const char* out : {"dorvex.pal", "DORVEX.PAL", "Dorvex.Pal"}) {
    Folder folder;
    folder.Write("saved.pal", TestPalette());
    // Under another .pal name this raw input would be written as JASC text. The name alone, in any
    // mix of cases, makes the tool write the raw form the editor reads.
    const auto run = Tool(folder, std::string(" palette saved.pal -o ") + out);
    ASSERT_EQ(run.status, 0) << out << ": " << run.output;
    EXPECT_EQ(folder.Read(out), TestPalette()) << out;
    // Asking for another format under this name contradicts it, so it counts as a usage error.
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
    // This needs a file system that tells cases apart; there it proves that the existing file was
    // found and replaced.
    EXPECT_FALSE(folder.Has("sub/dorvex.pal"));
    std::vector<uint8_t> expected = DistinctPalette();
    // Entry 0 of DistinctPalette is (0, 0, 63), so black here shows that the one colour was taken
    // over, and the 255 others show that the rest was kept.
    expected[0] = expected[1] = expected[2] = 0;
    EXPECT_THAT(folder.Read("sub/DORVEX.PAL"), SameBytes(expected));
    folder.Write("sub/ABC.DVX", BusySet(2, 4, 4));
    ASSERT_EQ(Tool(folder, " export sub/abc.dvx -o sub/SHEET.PNG").status, 0);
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
    ExpandPalette(DistinctPalette().data(), wanted.data());
    // The hex file gives only entry 0. The other entries must come from the palette in sub/, where
    // the set lies, not from the folder in which the tool runs.
    wanted[0] = 255, wanted[1] = wanted[2] = 0;
    EXPECT_EQ(sheet.palette, wanted);
  }
  // Other formats round trip through every output kind.
  for (const char* format : {"riff", "hex", "gpl", "jasc", "act"}) {
    Folder folder;
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Tool(folder, std::string(" palette dorvex.pal --format ") + format + " -o out.x").status, 0) << format;
    // Hex and Adobe files are renamed to their own extension before they are read. The other three
    // are read back as out.x, so they have to be recognised by their contents.
    const std::string in = std::string(format) == "act" ? "out.act" : std::string(format) == "hex" ? "out.hex" : "out.x";
    if (in != "out.x") std::filesystem::rename(folder / "out.x", folder / in);
    ASSERT_EQ(Tool(folder, std::string(" palette ") + in + " -o back.pal").status, 0) << format;
    EXPECT_THAT(folder.Read("back.pal"), SameBytes(TestPalette())) << format;
  }
}

TEST(ToolsTests, ReductionMapsAGradientToThePerceptuallyNearestColours) {
  // Eight greys, two rows alike, against a palette of black (0) and white
  // (1, the rest black). #646464 is nearer white to the eye, though nearer
  // black by RGB distance.
  PngFile file;
  file.width = 8;
  file.height = 2;
  std::vector<uint8_t> row;
  // Each grey goes in three times, as red, green and blue. The value 100 is the #646464 on which
  // the two measures of distance disagree.
  for (int grey : {0, 36, 73, 100, 146, 182, 219, 255}) row.insert(row.end(), 3, static_cast<uint8_t>(grey));
  file.rows = {row, row};
  std::vector<uint8_t> blackAndWhite(768, 0);
  // Bytes 3 to 5 are entry 1. Entries 2 to 255 are black like entry 0, so the expected zeros also
  // require that the first of several equal colours is chosen.
  blackAndWhite[3] = blackAndWhite[4] = blackAndWhite[5] = 63;
  struct Case {
    const char* dither;
    std::vector<uint8_t> rows;  // top row then bottom row
  };
  // Without dithering both rows are alike and change over between 73 and 100. Floyd-Steinberg
  // gives the same top row, but the error carried down alters the second. The ordered pattern
  // depends on the position, so 146 is black above and white below.
  const Case cases[] = {
      {"none", {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"floyd-steinberg", {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1}},
      {"ordered", {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", blackAndWhite);
    folder.Write("grey.png", file.Bytes());
    const auto run = Tool(folder, std::string(" import grey.png --size 8x2 --reduce --dither ") + c.dither + " -o g.dvx");
    ASSERT_EQ(run.status, 0) << c.dither << ": " << run.output;
    std::vector<uint8_t> expected = {1, 8, 2};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_THAT(folder.Read("g.dvx"), SameBytes(expected)) << c.dither;
  }
  Folder folder;
  folder.Write("grey.png", file.Bytes());
  // A dither without --reduce has nothing to act on, and an unknown dither name is no better, so
  // both are usage errors.
  EXPECT_EQ(Tool(folder, " import grey.png --size 8x2 --dither ordered -o g.dvx").status, 2);
  EXPECT_EQ(Tool(folder, " import grey.png --size 8x2 --reduce --dither random -o g.dvx").status, 2);
}

TEST(ToolsTests, APaletteFromAnImageLeavesTheBackgroundAndFrameEntriesAlone) {
  // Five colours, each a 6-bit colour exactly.
  const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {ExpandColor(20), ExpandColor(40), ExpandColor(60)}};
  PngFile file;
  file.width = 10;
  file.height = 10;
  for (int y = 0; y < 10; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 10; ++x) row.insert(row.end(), colours[(x + y) % 5], colours[(x + y) % 5] + 3);
    file.rows.push_back(row);
  }
  // Packs a colour into one number so that the comparison can use sets, in which order does not
  // matter. The tool is free to put the chosen colours into its entries in any order.
  auto key = [](int r, int g, int b) { return r << 16 | g << 8 | b; };
  // A current palette whose 0, 254 and 255 are none of the image's colours.
  std::vector<uint8_t> current = DistinctPalette();
  // Sets entry 0 to (10, 10, 10) and entry 254, which starts at byte 762, to (37, 37, 37). Being
  // distinct from the image's colours, they show at once if one of them was overwritten.
  for (int i : {0, 1, 2}) current[i] = 10, current[762 + i] = 37;
  current[765] = 0, current[766] = 18, current[767] = 33;
  struct Case {
    const char* what;
    std::string options;
    std::vector<uint8_t> zero;  // entry 0 as written
    int first, count;           // the entries chosen
    const char* message;
  };
  // Entry 0 decides how many more are needed. Kept, it leaves five colours for entries 1 to 5;
  // opened to the choice, the five start at 0; set to red, which the image contains, it leaves
  // four to be chosen.
  const Case cases[] = {
      {"the background kept", "", {10, 10, 10}, 1, 5,
       "5 colours into entries 1 to 5; entry 0 (the background) and entries 6 to 255 kept from dorvex.pal"},
      {"the background chosen too", " --include-background", {}, 0, 5, "entries 5 to 255 kept from dorvex.pal"},
      {"a background given, one of the image's", " --background #ff0000", {63, 0, 0}, 1, 4,
       "entry 0 (the background) set to #ff0000"},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Write("dorvex.pal", current);
    folder.Write("art.png", file.Bytes());
    const auto run = Tool(folder, " palette --from art.png" + c.options + " -o dorvex.pal");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    const std::vector<uint8_t> made = folder.Read("dorvex.pal");
    ASSERT_EQ(made.size(), 768u);
    if (!c.zero.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(made.begin(), made.begin() + 3), c.zero) << c.what;
    }
    // Every colour of the image is in the palette once, the rest kept.
    std::set<int> chosen, wanted;
    for (int i = c.first; i < c.first + c.count; ++i) chosen.insert(key(made[3 * i], made[3 * i + 1], made[3 * i + 2]));
    for (const auto& colour : colours) wanted.insert(key(ReduceColor(colour[0]), ReduceColor(colour[1]), ReduceColor(colour[2])));
    // Entry 0 counts towards the image's colours when it was given as one of them, so it joins the
    // set here. The next line takes the kept grey (10, 10, 10) out again, since the image does not
    // contain it.
    if (!c.zero.empty()) chosen.insert(key(made[0], made[1], made[2]));
    if (c.zero.empty() || c.count == 5) chosen.erase(key(10, 10, 10));
    EXPECT_EQ(chosen, wanted) << c.what;
    // The first byte after the chosen entries. For entries 1 to 5 this is 18, and from there on
    // the new palette must equal the old one.
    const long end = 3 * (c.first + c.count);
    EXPECT_EQ(std::vector<uint8_t>(made.begin() + end, made.end()), std::vector<uint8_t>(current.begin() + end, current.end()))
        << c.what;
  }
  // The entries an option lets be chosen bound --colors.
  Folder folder;
  folder.Write("art.png", file.Bytes());
  folder.Write("in.hex", Bytes({'f', 'f', '0', '0', '0', '0', '\n'}));
  // By default entry 0 and the two frame entries are closed, which leaves 253. Opening the
  // background gives 254, opening the frame entries gives 255, and both together give 256; one
  // more than the limit is a usage error each time.
  const std::pair<const char*, int> usage[] = {
      {"--colors 253", 0}, {"--colors 254", 2}, {"--colors 254 --include-background", 0},
      {"--colors 255 --frame-entries", 0}, {"--colors 256 --frame-entries", 2},
      {"--colors 256 --frame-entries --include-background", 0}, {"--colors 0", 2},
      {"--background #000000 --include-background", 2}, {"--background red", 2},
  };
  for (const auto& [options, status] : usage) {
    const auto run = Tool(folder, std::string(" palette --from art.png ") + options + " -o x.gpl");
    EXPECT_EQ(run.status, status) << options << ": " << run.output;
  }
  // These options steer the choice of colours from an image, so with a palette file as input they
  // are refused, not ignored.
  EXPECT_EQ(Tool(folder, " palette in.hex --colors 4 -o x.gpl").status, 2);
  EXPECT_EQ(Tool(folder, " palette in.hex --include-background -o x.gpl").status, 2);
}

TEST(ToolsTests, EveryPaletteWrittenKeepsTheFrameVisibleAgainstColourZero) {
  // 256 colours whose 254 and 255 are colour 0 (as palettes padded with
  // their first colour are), in every input format; the frame colours come
  // from the dorvex.pal beside the output, else the default palette.
  auto gimp = [](const std::vector<uint32_t>& colours) {
    std::string text = "GIMP Palette\nName: t\n";
    for (int i = 0; i < 256; ++i) {
      // Entries beyond the given list repeat the first colour, which makes 254 and 255 equal to
      // entry 0 unless the list is long enough to reach them.
      const uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : colours[0];
      text += std::to_string(c >> 16) + " " + std::to_string((c >> 8) & 255) + " " + std::to_string(c & 255) + "\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  std::vector<uint8_t> act(768, 0);
  // Entries 1 to 199 are distinct reds. From 200 on they stay black like entry 0, the frame
  // entries among them.
  for (int i = 1; i < 200; ++i) act[3 * i] = static_cast<uint8_t>(i);
  struct Case {
    const char* what;
    const char* input;
    std::vector<uint8_t> bytes;
    bool current;                    // a dorvex.pal beside the output
    std::string options;
    std::vector<uint8_t> frame;      // 254 and 255 as written
  };
  const std::vector<uint8_t> defaults = {37, 37, 37, 0, 18, 33};
  std::vector<uint32_t> alike(256, 0);
  // The two frame entries are equal to each other but differ from entry 0, so they stay visible
  // and must be left alone. 200 becomes 50 because all values in this file are multiples of 4.
  alike[254] = alike[255] = 0xC8C8C8;
  const std::vector<uint8_t> beside = DistinctPalette();
  const std::vector<uint8_t> distinct(beside.end() - 6, beside.end());
  // The frame comes from the neighbouring dorvex.pal if there is one, else from the defaults. If
  // colour 0 is itself the default grey of 37, entry 254 becomes 12, which differs from it. With
  // --frame-entries the padding stays, and 0x10, 0x20 and 0x30 round to 4, 8 and 12.
  const Case cases[] = {
      {"GIMP, padded with colour 0", "in.gpl", gimp({0x102030, 0xFFFFFF}), false, "", defaults},
      {"... beside a dorvex.pal", "in.gpl", gimp({0x102030, 0xFFFFFF}), true, "", distinct},
      {"Adobe, black padding", "in.act", act, false, "", defaults},
      {"a colour 0 the default 254 looks like", "in.gpl", gimp({ExpandColor(37) * 0x010101u}), false, "",
       {12, 12, 12, 0, 18, 33}},
      {"--frame-entries takes them as given", "in.gpl", gimp({0x102030, 0xFFFFFF}), false, " --frame-entries",
       {4, 8, 12, 4, 8, 12}},
      {"254 and 255 alike, but not colour 0", "in.gpl", gimp(alike), false, "", {50, 50, 50, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    Folder folder;
    if (c.current) folder.Write("dorvex.pal", DistinctPalette());
    folder.Write(c.input, c.bytes);
    const auto run = Tool(folder, std::string(" palette ") + c.input + c.options + " -o out.pal");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    const std::vector<uint8_t> written = folder.Read("out.pal");
    ASSERT_EQ(written.size(), 768u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(written.end() - 6, written.end()), c.frame) << c.what;
    // Two cases keep the file's own frame colours: the one with the option, and the one whose
    // expected frame begins with 50. In those the notice must be absent, in the others present.
    const bool replaced = c.options.empty() && c.frame[0] != 50;
    EXPECT_EQ(run.output.find("would look like colour 0") != std::string::npos, replaced) << c.what << ": " << run.output;
  }
  // A palette made from an image whose 254 and 255 would be its colour 0.
  Folder folder;
  PngFile file;
  file.width = file.height = 4;
  file.rows.assign(4, std::vector<uint8_t>(12, 0));
  folder.Write("black.png", file.Bytes());
  std::vector<uint8_t> dark(768, 0);
  // The palette beside the output is black throughout, so its frame entries would be as invisible
  // as the image's. Only the defaults are left to fall back on.
  folder.Write("dorvex.pal", dark);
  ASSERT_EQ(Tool(folder, " palette --from black.png --include-background -o dorvex.pal").status, 0);
  const std::vector<uint8_t> written = folder.Read("dorvex.pal");
  EXPECT_EQ(std::vector<uint8_t>(written.end() - 6, written.end()), defaults);
}

TEST(ToolsTests, AnAnimatedGifShowsOneIconAFrame) {
  Folder folder;
  const std::vector<uint8_t> set = BusySet(5, 4, 3);
  folder.Write("walk.dvx", set);
  folder.Write("dorvex.pal", DistinctPalette());
  const auto run = Tool(folder, " export walk.dvx --animate --icons 2-4 --delay 7 --scale 2 --transparent -o walk.gif");
  ASSERT_EQ(run.status, 0) << run.output;
  int error = 0;
  GifFileType* gif = DGifOpenFileName((folder / "walk.gif").c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  // Reads all frames and their extension blocks into memory. ImageCount, SavedImages and the
  // control blocks below are filled only after this.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 8);
  EXPECT_EQ(gif->SHeight, 6);
  ASSERT_EQ(gif->ImageCount, 3);
  for (int frame = 0; frame < 3; ++frame) {
    // Delay and transparency belong to each frame and not to the file, so they are checked frame
    // by frame. DelayTime counts hundredths of a second and takes the 7 as given.
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, frame, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 7) << frame;
    EXPECT_EQ(control.TransparentColor, 0) << frame;
    const SavedImage& image = gif->SavedImages[frame];
    // A frame's own colour table takes precedence over the one for the whole file, and either is
    // valid GIF, so the test accepts both.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Colors[7].Red, ExpandColor(DistinctPalette()[21]));
    // The export starts with icon 2, so frame 0 skips the 3 header bytes and one icon of 4 * 3 =
    // 12 pixels and begins at byte 15.
    const size_t icon = 3 + static_cast<size_t>(frame + 1) * 12;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Halving x and y undoes the scale of 2: the pixels (2, 0), (3, 0), (2, 1) and (3, 1) must
        // all show icon pixel (1, 0).
        ASSERT_EQ(image.RasterBits[y * 8 + x], set[icon + (y / 2) * 4 + x / 2]) << "frame " << frame << " at " << x << ", " << y;
      }
    }
  }
  DGifCloseFile(gif, &error);
  // The set has five icons, so a range that runs to 9 is refused as a whole. A delay without
  // --animate has no frames to apply to.
  EXPECT_EQ(Tool(folder, " export walk.dvx --animate --icons 4-9 -o w.gif").status, 2);
  EXPECT_EQ(Tool(folder, " export walk.dvx --delay 5 -o w.png").status, 2);
}

TEST(ToolsTests, TheShippedFontFitsTheTextBoxes) {
  std::ifstream in(testing_support::FontFile(), std::ios::binary);
  const std::vector<uint8_t> font(std::istreambuf_iterator<char>(in), {});
  // The exact size is pinned, so a font of another length fails here even if it meets the limits,
  // and this number has to be changed along with the font.
  EXPECT_EQ(font.size(), 12132u);
  std::string error;
  EXPECT_TRUE(fontsource::CheckFontLimits(font, &error)) << error;
}

// Each case takes the real font source, breaks one glyph and expects the compiler to name it. A
// glyph keeps its drawing when only its width is changed.
TEST(ToolsTests, TheFontCompilerRefusesGlyphsThatBreakTheLimits) {
  std::ifstream in(std::string(DORVEX_SOURCE) + "/data/artist.font");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  struct Case {
    const char* what;
    std::string from, to;
    const char* message;
  };
  // The first case puts blank rows ahead of the glyph's own, which pushes ink below row 13. The
  // second narrows the advance to 4 under a drawing made for 5. The last two widen a digit and a
  // letter beyond what they may take.
  const Case cases[] = {
      {"ink below row 13", "glyph Q 5\n", "glyph Q 5\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n.....\n#....\n",
       "glyph Q"},
      {"ink beyond the advance", "glyph W 5\n", "glyph W 4\n", "glyph W"},
      {"a wide digit", "glyph 7 5\n", "glyph 7 7\n", "glyph 7"},
      {"a wide letter", "glyph M 5\n", "glyph M 9\n", "glyph M"},
  };
  for (const Case& c : cases) {
    std::string broken = source;
    const size_t at = broken.find(c.from);
    // If the header line were no longer in the source, nothing would be broken and the case would
    // test the wrong thing, so its absence stops the test.
    ASSERT_NE(at, std::string::npos) << c.what;
    broken.replace(at, c.from.size(), c.to);
    std::vector<uint8_t> font;
    std::string error;
    EXPECT_FALSE(fontsource::CompileFont(broken, &font, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ToolsTests, AnInstalledTreeRunsFromAnotherFolder) {
  Folder prefix;
  // Installs the finished build into a temporary prefix. All later runs use the programs from
  // there, in a folder that holds none of the project's data.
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
  ASSERT_TRUE(icon.indexed);
  // Looks up a pixel's opacity in two steps, from pixel to index and from index to paletteAlpha.
  // This works only for an indexed image, which is why that is asserted first.
  auto alpha = [&](int x, int y) { return icon.paletteAlpha[icon.pixels[static_cast<size_t>(y) * icon.width + x]]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {icon.width - 1, 0}, {0, icon.height - 1}, {icon.width - 1, icon.height - 1}}) {
    EXPECT_EQ(alpha(x, y), 0) << "corner " << x << ", " << y;
  }
  EXPECT_EQ(alpha(icon.width / 2, icon.height / 2), 255) << "the middle";
  Folder work;
  // The script lies beside the work folder, not in it, so the program starts in an empty folder.
  // The temporary stream closes at once, and the file has to be removed by hand afterwards because
  // it is outside what Folder holds.
  std::ofstream(work.Path().string() + ".script") << "Space Esc";
  const auto run = RunIn(work, {prefix.Path().string() + "/bin/dorvex-replay", work.Path().string() + ".script"});
  std::filesystem::remove(work.Path().string() + ".script");
  EXPECT_EQ(run.status, 0) << run.output;
  // Byte 3 is the first pixel of the first icon, after count, width and height. The script's key
  // press must have set it to colour 1 and the set must have been saved on leaving.
  EXPECT_EQ(work.Read("dorvex.dvx")[3], 1);
  EXPECT_EQ(RunIn(work, {prefix.Path().string() + "/bin/dvxtool", "check", "dorvex.dvx"}).status, 0);
}

TEST(ToolsTests, RunningOutOfMemoryEndsWithAMessageAndTheDocumentedStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  // The output is compared as a whole, not searched, so any further line beside the message fails
  // the case.
  struct Case {
    std::vector<std::string> arguments;
    int status;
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
  for (const Case& c : cases) {
    Folder folder;
    for (const char* name : {"big.dvx", "big.txt"}) {
      folder.Write(name, {});
      // Both files are given their full length for each case, though each run reads just one. The
      // sizes are set without writing any data, which keeps the test fast.
      std::filesystem::resize_file(folder / name, 1ull << 30);
    }
    testing_support::Program program;
    program.arguments = c.arguments;
    program.folder = folder.Path().string();
    // 300000 * 1024 is about 307 million bytes, less than a third of the file. The limit of
    // 16581378 in the first message is 3 + 255 * 255 * 255: the header and 255 icons with sides of
    // 255, the most that three header bytes can describe.
    program.addressSpaceLimit = 300000ll * 1024;
    program.errorsWithOutput = true;
    const testing_support::ProgramResult run = RunProgram(program);
    EXPECT_EQ(run.status, c.status) << c.arguments[0];
    EXPECT_EQ(run.output, c.output) << c.arguments[0];
  }
}

}  // namespace
