// dvxtool export into Windows icons and cursors: pages of several sets, each
// of its own size and palette, as icoutils, Pillow and ImageMagick read them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Colors.h"
#include "Frames.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// The expected content of one exported page: `pixels` holds width * height palette indices row by
// row, and `palette` three components per index, so index 5 has its colour at bytes 15 to 17.
struct Page {
  int width, height;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 6-bit
};

// A page's pixels as RGBA, as a reader that applies the mask shows them.
std::vector<uint8_t> Rgba(const Page& page, bool transparentZero) {
  std::vector<uint8_t> rgba;
  for (uint8_t index : page.pixels) {
    // With `transparentZero`, index 0 becomes four zero bytes, colour included, since the
    // comparisons are byte for byte and cover the colour of masked pixels too.
    for (int c = 0; c < 3; ++c) rgba.push_back(transparentZero && index == 0 ? 0 : ExpandColor(page.palette[3 * index + c]));
    rgba.push_back(transparentZero && index == 0 ? 0 : 255);
  }
  return rgba;
}

// Pillow's RGBA of the page of each size, page after page.
const char* kPillowPages =
    "import sys\n"
    "from PIL import Image\n"
    "for size in sys.argv[2:]:\n"
    "    image = Image.open(sys.argv[1])\n"
    "    image.size = tuple(int(v) for v in size.split('x'))\n"
    "    sys.stdout.buffer.write(image.convert('RGBA').tobytes())\n";

// Gives the tests two sets that differ in size, count and palette, so a page written with the
// other set's dimensions or colours shows up as a mismatch.
class WindowsIconTests : public ::testing::Test {
 protected:
  // Two sets in folders of their own, each with its own palette: three 16 x 16
  // icons and two 32 x 24.
  void SetUp() override {
    std::filesystem::create_directory(folder / "small");
    std::filesystem::create_directory(folder / "large");
    small = BusySet(3, 16, 16);
    large = BusySet(2, 32, 24);
    // Puts index 0 in every fifth pixel so that the transparency checks have pixels to mask.
    // Starting at 3 leaves the count, width and height bytes alone.
    for (size_t i = 3; i < large.size(); i += 5) large[i] = 0;
    folder.Write("small/s.dvx", small);
    folder.Write("large/l.dvx", large);
    // Both palettes have the same file name, and the exports to icons and cursors name no palette,
    // so each page's expected colours depend on the palette lying beside its own set.
    folder.Write("small/dorvex.pal", DistinctPalette());
    folder.Write("large/dorvex.pal", TestPalette());
  }
  // Cuts one icon out of a set; `icon` counts from 0 and must be below the set's count, as nothing
  // here checks it.
  Page PageOf(const std::vector<uint8_t>& set, int icon, const std::vector<uint8_t>& palette) const {
    const int width = set[1], height = set[2];
    // Icons follow the 3-byte header without gaps: icon 1 of the 32 x 24 set starts at 3 + 1 * 768
    // = 771.
    const size_t start = 3 + static_cast<size_t>(icon) * width * height;
    return {width, height, std::vector<uint8_t>(set.begin() + start, set.begin() + start + width * height), palette};
  }
  Folder folder;
  std::vector<uint8_t> small, large;
};

TEST_F(WindowsIconTests, AnIconOfSeveralSetsHasEachPageInItsOwnSizeAndPalette) {
  ASSERT_EQ(Tool(folder, " export small/s.dvx:2 large/l.dvx:1 --transparent -o app.ico").status, 0);
  // The tool's `:2` counts from 1 while `PageOf` counts from 0, so `small/s.dvx:2` is icon 1 here.
  // The array keeps the order of the command line, which is the page order expected in the file.
  const Page pages[] = {PageOf(small, 1, DistinctPalette()), PageOf(large, 0, TestPalette())};

  // The outside readers are optional: each block runs only where its program is found, and the
  // others still check the file.
  if (testing_support::OnPath("icotool")) {
    const auto listed = RunIn(folder, {"icotool", "-l", "app.ico"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output,
              "--icon --index=1 --width=16 --height=16 --bit-depth=8 --palette-size=256\n"
              "--icon --index=2 --width=32 --height=24 --bit-depth=8 --palette-size=256\n");
  } else {
    std::printf("icotool (icoutils) is not installed: the icon's directory is not listed by it\n");
  }
  if (HasPillow()) {
    const auto read = RunIn(folder, {kPillowPython, "-c", kPillowPages, "app.ico", "16x16", "32x24"});
    ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
    // The script writes both pages back to back, so one buffer is compared: 16 * 16 * 4 = 1024
    // bytes, then 32 * 24 * 4 = 3072.
    std::vector<uint8_t> expected = Rgba(pages[0], true), second = Rgba(pages[1], true);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(expected)) << "Pillow";
  }
  if (testing_support::OnPath("convert")) {
    for (int p = 0; p < 2; ++p) {
      // ImageMagick's bracketed index counts from 0, and `rgba:-` sends bare pixel bytes to
      // standard output, with no header to strip.
      const auto read = RunIn(folder, {"convert", "app.ico[" + std::to_string(p) + "]", "-depth", "8", "rgba:-"});
      ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
      EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(Rgba(pages[p], true)))
          << "ImageMagick, page " << p + 1;
    }
  }
}

TEST_F(WindowsIconTests, ACursorHasItsHotspotOnEveryPageAndAHotspotOffAPageIsRefused) {
  // `:3` takes one icon and a set without a number gives all of its icons, so the cursor has 1 + 2
  // = 3 pages.
  ASSERT_EQ(Tool(folder, " export small/s.dvx:3 large/l.dvx --hotspot 5,7 -o arrow.cur").status, 0);
  const std::vector<uint8_t> file = folder.Read("arrow.cur");
  // A 6-byte header and three 16-byte directory entries make 54 bytes; this has to stop the test
  // before the indexing below could run past the end.
  ASSERT_GE(file.size(), 6u + 3 * 16);
  // Little-endian 16-bit fields: reserved 0, type 2 for a cursor (an icon has 1), and 3 pages.
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 6), Bytes({0, 0, 2, 0, 3, 0}));
  for (int p = 0; p < 3; ++p) {
    // In a cursor's directory entry, bytes 4 and 6 are the low bytes of the hotspot's x and y. For
    // the third page x is at 6 + 32 + 4 = 42.
    EXPECT_EQ(file[6 + 16 * p + 4], 5) << "page " << p + 1;
    EXPECT_EQ(file[6 + 16 * p + 6], 7) << "page " << p + 1;
  }
  if (testing_support::OnPath("icotool")) {
    const auto listed = RunIn(folder, {"icotool", "-l", "arrow.cur"});
    EXPECT_NE(listed.output.find("--cursor --index=3 --width=32 --height=24 --bit-depth=8 --palette-size=256 "
                                 "--hotspot-x=5 --hotspot-y=7"),
              std::string::npos)
        << listed.output;
  }
  if (testing_support::OnPath("convert")) {
    const auto read = RunIn(folder, {"convert", "arrow.cur[0]", "-depth", "8", "rgba:-"});
    ASSERT_EQ(read.status, 0);
    // This export had no `--transparent`, so index 0 is expected opaque and in its palette colour.
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()),
                SameBytes(Rgba(PageOf(small, 2, DistinctPalette()), false)));
  }
  // In turn: x = 20 fits the 32-wide pages but not the 16-wide ones, icon 4 of a set of three,
  // icon 0 where numbers start at 1, a hotspot for an icon file, and a hotspot with one
  // coordinate.
  for (const char* refused : {" export small/s.dvx large/l.dvx --hotspot 20,3 -o off.cur",
                              " export small/s.dvx:4 -o off.cur", " export small/s.dvx:0 -o off.ico",
                              " export small/s.dvx --hotspot 1,1 -o off.ico", " export small/s.dvx --hotspot 1 -o off.cur"}) {
    const auto run = Tool(folder, refused);
    // Status 2 marks a request that cannot be carried out as given; the import tests below expect
    // 1 for trouble with the icon file.
    EXPECT_EQ(run.status, 2) << refused << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "off.cur")) << refused;
    EXPECT_FALSE(std::filesystem::exists(folder / "off.ico")) << refused;
  }
}

TEST_F(WindowsIconTests, APageComesBackByItsNumberOrItsSizeExactly) {
  ASSERT_EQ(Tool(folder, " export small/s.dvx:2 large/l.dvx:2 --transparent -o app.ico").status, 0);
  ASSERT_EQ(Tool(folder, " export small/s.dvx:3 --hotspot 2,2 -o app.cur").status, 0);
  struct Case {
    const char* arguments;
    const std::vector<uint8_t>* set;
    const char* palette;
    int icon;
  };
  const Case cases[] = {
      {" import app.ico --page 1 --palette small/dorvex.pal -o one.dvx", &small, "", 1},
      {" import app.ico --size 32x24 --palette large/dorvex.pal -o one.dvx", &large, "", 1},
      {" import app.ico --page 2 --size 32x24 --palette large/dorvex.pal -o one.dvx", &large, "", 1},
      {" import app.cur --page 1 --palette small/dorvex.pal -o one.dvx", &small, "", 2},
  };
  // Every case writes the same `one.dvx`, so import also has to replace a file that is already
  // there.
  for (const Case& c : cases) {
    const auto run = Tool(folder, c.arguments);
    ASSERT_EQ(run.status, 0) << c.arguments << ": " << run.output;
    const int width = (*c.set)[1], height = (*c.set)[2];
    // An import yields a set of one icon: count 1, the size, then the original palette indices,
    // not just matching colours.
    std::vector<uint8_t> expected = {1, static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
    const auto start = c.set->begin() + 3 + static_cast<std::ptrdiff_t>(c.icon) * width * height;
    expected.insert(expected.end(), start, start + width * height);
    EXPECT_THAT(folder.Read("one.dvx"), SameBytes(expected)) << c.arguments;
  }
  // Pages that other programs write: PNG pages (Pillow) and 32-bit ones
  // (ImageMagick), in the set's exact colours.
  ASSERT_EQ(Tool(folder, " export small/s.dvx --columns 1 --palette small/dorvex.pal -o strip.png").status, 0);
  std::vector<std::vector<std::string>> makers;
  if (HasPillow()) {
    // The strip is one icon wide, so rows 16 to 31 are its second icon. The ImageMagick command
    // below crops the same square, and `+repage` drops the offset that the crop leaves behind.
    makers.push_back({kPillowPython, "-c",
                      "from PIL import Image\nimage = Image.open('strip.png').convert('RGBA').crop((0, 16, 16, 32))\n"
                      "image.save('made.ico', sizes=[(16, 16)])\n"});
  }
  if (testing_support::OnPath("convert")) {
    makers.push_back({"convert", "strip.png", "-crop", "16x16+0+16", "+repage", "made.ico"});
  }
  for (const auto& maker : makers) {
    ASSERT_EQ(RunIn(folder, maker).status, 0) << maker[0];
    const auto run = Tool(folder, " import made.ico --size 16x16 --palette small/dorvex.pal -o made.dvx");
    ASSERT_EQ(run.status, 0) << maker[0] << ": " << run.output;
    std::vector<uint8_t> expected = {1, 16, 16};
    // The second icon's 256 indices. The made pages are true colour, so import has to find each
    // index again from its colour in the given palette.
    expected.insert(expected.end(), small.begin() + 3 + 256, small.begin() + 3 + 512);
    EXPECT_THAT(folder.Read("made.dvx"), SameBytes(expected)) << maker[0];
  }
}

TEST_F(WindowsIconTests, DamagedIconFilesAreRefusedInOneLineAndNothingIsWritten) {
  ASSERT_EQ(Tool(folder, " export small/s.dvx:1 large/l.dvx:1 -o good.ico").status, 0);
  const std::vector<uint8_t> good = folder.Read("good.ico");
  // Returns a copy of the good file with bytes overwritten in place. The length stays the same, so
  // `at` plus the number of values must stay within the file.
  auto patched = [&](size_t at, std::vector<uint8_t> values) {
    std::vector<uint8_t> out = good;
    std::copy(values.begin(), values.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  // Page data starts right after the header and two directory entries, at 6 + 32 = 38, with the
  // 40-byte bitmap header of the first page.
  const size_t firstPage = 6 + 2 * 16;
  // Offsets from 6 patch the first directory entry: size bytes at 0 and 1, data length at 8, data
  // offset at 12. Offsets from `firstPage` patch the bitmap header: width at 4, height at 8,
  // colour count at 32. That height covers image and mask together, so 65535 rows are stored as
  // 131070 (0x1FFFE) and an odd 31 cannot be halved. 0x2C, 1 is 300, more than 8 bits can index.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"not an icon file", std::vector<uint8_t>(100, 'x')},
      {"a count of 0", patched(4, {0, 0})},
      {"a count of 65535", patched(4, {0xFF, 0xFF})},
      {"a page offset past the end", patched(6 + 12, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"a page size past the end", patched(6 + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"a page cut short", std::vector<uint8_t>(good.begin(), good.end() - 40)},
      {"a page that is not the size its directory lists", patched(6, {24, 24})},
      {"a page of 0 x 0", patched(firstPage + 4, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"a page of 65535 x 65535", patched(firstPage + 4, {0xFF, 0xFF, 0, 0, 0xFE, 0xFF, 1, 0})},
      {"a page of 300 colours", patched(firstPage + 32, {0x2C, 1, 0, 0})},
      {"a page with an odd height", patched(firstPage + 8, {31, 0, 0, 0})},
      {"a damaged PNG page", patched(firstPage, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I'})},
  };
  for (const auto& [what, file] : cases) {
    folder.Write("bad.ico", file);
    const auto run = Tool(folder, " import bad.ico --page 1 -o out.dvx");
    EXPECT_EQ(run.status, 1) << what << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << what << ": " << run.output;
    // `rfind` with position 0 matches only at the start, so the line must begin with the command
    // and the file's name.
    EXPECT_EQ(run.output.rfind("dvxtool import: bad.ico", 0), 0u) << what << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.dvx")) << what;
  }
  // A page beyond the directory's, none of the size asked, one too large for
  // a set.
  std::vector<uint8_t> huge = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 8, 0};
  // A well-formed 256 x 256 page, so that only its size can be the reason to refuse it: a set
  // keeps width and height in one byte each. Height 512 counts image and mask; after the 40-byte
  // header come 1024 bytes of palette, 65536 of pixels and 32 * 256 of mask, 74792 in all.
  const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> image;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(40);
    put32(256);
    put32(512);
    image.insert(image.end(), {1, 0, 8, 0});
    for (int i = 0; i < 6; ++i) put32(0);
    image.resize(image.size() + 1024 + 256 * 256 + 32 * 256, 0);
    return image;
  }();
  // Completes the directory entry, whose size bytes of 0 stand for 256, with the data length in
  // little-endian order and then the offset 22, which is 6 + 16.
  for (int shift = 0; shift < 32; shift += 8) huge.push_back(static_cast<uint8_t>(page.size() >> shift));
  huge.insert(huge.end(), {22, 0, 0, 0});
  huge.insert(huge.end(), page.begin(), page.end());
  folder.Write("huge.ico", huge);
  // In the last case page 2 exists and so does a 16 x 16 page, but they are not the same one:
  // `--page` and `--size` given together must both fit.
  for (const char* refused : {" import good.ico --page 3 -o out.dvx", " import good.ico --size 48x48 -o out.dvx",
                              " import huge.ico --page 1 -o out.dvx", " import good.ico --page 2 --size 16x16 -o out.dvx"}) {
    const auto run = Tool(folder, refused);
    EXPECT_EQ(run.status, 1) << refused << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << refused << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.dvx")) << refused;
  }
}

}  // namespace
