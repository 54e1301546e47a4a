#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "FontSource.h"
#include "IndexedPng.h"
#include "Replay.h"

namespace {

using testing_support::BuildFolder;
using testing_support::Bytes;
using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;

struct Result {
  int status;
  std::string output;
};

// Runs a command in `folder`, standard output and error together.
Result Shell(const Folder& folder, const std::string& command) {
  const std::string full = "cd '" + folder.Path().string() + "' && (" + command + ") > ../" +
                           folder.Path().filename().string() + ".txt 2>&1";
  const int raw = std::system(full.c_str());
  std::ifstream in(folder.Path().string() + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(folder.Path().string() + ".txt");
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

// A path in single quotes, for the shell.
std::string Quoted(const std::string& path) { return std::string("'").append(path).append("'"); }

std::string Tool() { return Quoted(BuildFolder() + "/dvxtool"); }

struct RgbPixel {
  int x, y;
  uint32_t rgb;
};

// A white 8-bit RGB image with one pixel of another colour, as a paint
// program saves true-colour art.
void WriteRgbSheet(const std::filesystem::path& file, int width, int height, RgbPixel mark) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 255);
  uint8_t* pixel = &pixels[(static_cast<size_t>(mark.y) * width + mark.x) * 3];
  pixel[0] = static_cast<uint8_t>(mark.rgb >> 16);
  pixel[1] = static_cast<uint8_t>(mark.rgb >> 8);
  pixel[2] = static_cast<uint8_t>(mark.rgb);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
}

std::vector<uint8_t> TestPalette() {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
  palette[0] = palette[1] = palette[2] = 0;
  palette[765] = palette[766] = palette[767] = 63;
  return palette;
}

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
  };
  for (const Case& c : cases) {
    Folder folder;
    std::vector<uint8_t> set = IconSet(c.count, c.width, c.height);
    for (size_t i = 3; i < set.size(); ++i) set[i] = static_cast<uint8_t>(i * 31 % 256);
    folder.Write("a.dvx", set);
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Shell(folder, Tool() + " export a.dvx -o sheet.png" + c.options).status, 0) << c.what;
    platform::PngImage sheet;
    std::string error;
    ASSERT_TRUE(platform::ReadPng((folder / "sheet.png").string(), &sheet, &error)) << error;
    EXPECT_TRUE(sheet.indexed) << c.what;
    ASSERT_EQ(sheet.palette.size(), 768u) << c.what;
    EXPECT_EQ(sheet.palette[3 * 255], 255) << "6-bit 63 shows as 255";
    EXPECT_EQ(sheet.palette[3 * 1 + 1], (4 * 255 + 31) / 63);
    const auto back = Shell(folder, Tool() + " import sheet.png --size " + std::to_string(c.width) + "x" +
                                        std::to_string(c.height) + " -o b.dvx");
    ASSERT_EQ(back.status, 0) << c.what << ": " << back.output;
    EXPECT_EQ(folder.Read("b.dvx"), set) << c.what;
  }
}

TEST(ToolsTests, AnRgbSheetMustUseThePalettesColours) {
  Folder folder;
  folder.Write("dorvex.pal", TestPalette());
  // Colour 255 (white) and 0 (black) are in the palette; #123457 is not.
  WriteRgbSheet(folder / "ok.png", 4, 2, {1, 0, 0x000000});
  ASSERT_EQ(Shell(folder, Tool() + " import ok.png --size 2x2 -o ok.dvx").status, 0);
  EXPECT_EQ(folder.Read("ok.dvx"), Bytes({2, 2, 2, 255, 0, 255, 255, 255, 255, 255, 255}));
  WriteRgbSheet(folder / "bad.png", 4, 2, {3, 1, 0x123457});
  const auto refused = Shell(folder, Tool() + " import bad.png --size 2x2 -o bad.dvx");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("pixel (3, 1)"), std::string::npos) << refused.output;
  EXPECT_FALSE(folder.Has("bad.dvx"));
}

TEST(ToolsTests, ImportRefusesSheetsTheEditorCouldNotOpen) {
  Folder folder;
  folder.Write("a.dvx", IconSet(4, 8, 8));
  ASSERT_EQ(Shell(folder, Tool() + " export a.dvx -o sheet.png").status, 0);
  struct Case {
    const char* what;
    std::string arguments;
    int status;
  };
  const Case cases[] = {
      {"not a whole number of icons", "--size 5x8", 1},
      {"icons too small", "--size 1x8", 1},
      {"icons too tall", "--size 8x49", 1},
      {"count out of range", "--size 8x8 --count 0", 2},
      {"count beyond the sheet", "--size 8x8 --count 9", 1},
      {"no size", "", 2},
  };
  for (const Case& c : cases) {
    const auto run = Shell(folder, Tool() + " import sheet.png " + c.arguments + " -o out.dvx");
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    EXPECT_FALSE(folder.Has("out.dvx")) << c.what;
    EXPECT_NE(run.output.find("dvxtool import: "), std::string::npos) << c.what;
  }
}

TEST(ToolsTests, PalettesConvertBothWaysAndRoundTrip) {
  for (const char* out : {"p.gpl", "p.act", "jasc.pal"}) {
    Folder folder;
    folder.Write("dorvex.pal", TestPalette());
    ASSERT_EQ(Shell(folder, Tool() + " palette dorvex.pal -o " + out).status, 0) << out;
    ASSERT_EQ(Shell(folder, Tool() + " palette " + out + " -o back.pal").status, 0) << out;
    EXPECT_EQ(folder.Read("back.pal"), TestPalette()) << out;
  }
  Folder folder;
  folder.Write("dorvex.pal", TestPalette());
  ASSERT_EQ(Shell(folder, Tool() + " palette dorvex.pal -o jasc.pal").status, 0);
  const std::vector<uint8_t> jasc = folder.Read("jasc.pal");
  EXPECT_EQ(std::string(jasc.begin(), jasc.begin() + 8), "JASC-PAL");
  // Any version line; 8-bit values round to the nearest 6-bit value.
  const std::string text = "JASC-PAL\r\n0300\r\n2\r\n255 128 0\r\n4 3 2\r\n";
  folder.Write("in.pal", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(Shell(folder, Tool() + " palette in.pal -o out.pal").status, 0);
  const std::vector<uint8_t> converted = folder.Read("out.pal");
  ASSERT_EQ(converted.size(), 768u);
  EXPECT_EQ(std::vector<uint8_t>(converted.begin(), converted.begin() + 6), Bytes({63, 32, 0, 1, 1, 0}));
  // A raw palette with a byte above 63 is no VGA palette.
  std::vector<uint8_t> bad = TestPalette();
  bad[10] = 64;
  folder.Write("bad.pal", bad);
  const auto refused = Shell(folder, Tool() + " palette bad.pal -o x.gpl");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("not a 6-bit VGA palette"), std::string::npos) << refused.output;
}

TEST(ToolsTests, CheckTellsWhatEachFileHoldsAndWhatIsDamaged) {
  Folder folder;
  folder.Write("good.cfg", DefaultRecord("ABC"));
  folder.Write("good.dvx", IconSet(3, 16, 16));
  folder.Write("good.pal", TestPalette());
  auto ok = Shell(folder, Tool() + " check good.cfg good.dvx good.pal '" + testing_support::FontFile() + "'");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_NE(ok.output.find("\"ABC\""), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("3 icons, 16 x 16"), std::string::npos) << ok.output;

  std::vector<uint8_t> record = DefaultRecord("ABC");
  record[2] = 0;
  folder.Write("bad.cfg", record);
  folder.Write("short.cfg", Bytes({1, 2, 3}));
  folder.Write("bad.dvx", Bytes({0, 4, 4}));
  std::vector<uint8_t> palette = TestPalette();
  palette[0] = 99;
  folder.Write("bad.pal", palette);
  for (const char* file : {"bad.cfg", "short.cfg", "bad.dvx", "bad.pal"}) {
    auto run = Shell(folder, Tool() + " check " + file);
    EXPECT_EQ(run.status, 1) << file;
    EXPECT_NE(run.output.find(std::string(file) + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("damaged"), std::string::npos) << file << ": " << run.output;
  }
}

TEST(ToolsTests, UsageErrorsGiveStatusTwo) {
  Folder folder;
  EXPECT_EQ(Shell(folder, Tool()).status, 2);
  EXPECT_EQ(Shell(folder, Tool() + " frobnicate").status, 2);
  EXPECT_EQ(Shell(folder, Tool() + " export --bogus 1 a.dvx -o x.png").status, 2);
  for (const char* command : {"export", "import", "palette", "check"}) {
    auto help = Shell(folder, Tool() + " " + command + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.output.find("usage: dvxtool " + std::string(command)), std::string::npos) << command;
  }
}

TEST(ToolsTests, TheShippedFontFitsTheTextBoxes) {
  std::ifstream in(testing_support::FontFile(), std::ios::binary);
  const std::vector<uint8_t> font(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(font.size(), 12132u);
  std::string error;
  EXPECT_TRUE(fontsource::CheckFontLimits(font, &error)) << error;
}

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
  ASSERT_EQ(Shell(prefix, "cmake --install '" + BuildFolder() + "' --prefix '" + prefix.Path().string() + "'").status, 0);
  for (const char* file : {"bin/dorvex", "bin/dorvex-replay", "bin/dvxtool", "share/dorvex/artist.fon",
                           "share/doc/dorvex/DORVEX.DOC", "share/applications/dorvex.desktop",
                           "share/metainfo/org.dorvex.dorvex.metainfo.xml", "share/icons/hicolor/48x48/apps/dorvex.png",
                           "share/man/man1/dorvex.1.gz", "share/man/man1/dvxtool.1.gz",
                           "share/man/man1/dorvex-replay.1.gz"}) {
    EXPECT_TRUE(prefix.Has(file)) << file;
  }
  Folder work;
  std::ofstream(work.Path().string() + ".script") << "Space Esc";
  const auto run = Shell(work, Quoted(prefix.Path().string() + "/bin/dorvex-replay") + " " +
                                   Quoted(work.Path().string() + ".script"));
  std::filesystem::remove(work.Path().string() + ".script");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(work.Read("dorvex.dvx")[3], 1);
  EXPECT_EQ(Shell(work, Quoted(prefix.Path().string() + "/bin/dvxtool") + " check dorvex.dvx").status, 0);
}

}  // namespace
