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

struct Page {
  int width, height;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 6-bit
};

// A page's pixels as RGBA, as a reader that applies the mask shows them.
std::vector<uint8_t> Rgba(const Page& page, bool transparentZero) {
  std::vector<uint8_t> rgba;
  for (uint8_t index : page.pixels) {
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

class WindowsIconTests : public ::testing::Test {
 protected:
  // Two sets in folders of their own, each with its own palette: three 16 x 16
  // icons and two 32 x 24.
  void SetUp() override {
    std::filesystem::create_directory(folder / "small");
    std::filesystem::create_directory(folder / "large");
    small = BusySet(3, 16, 16);
    large = BusySet(2, 32, 24);
    for (size_t i = 3; i < large.size(); i += 5) large[i] = 0;
    folder.Write("small/s.dvx", small);
    folder.Write("large/l.dvx", large);
    folder.Write("small/dorvex.pal", DistinctPalette());
    folder.Write("large/dorvex.pal", TestPalette());
  }
  Page PageOf(const std::vector<uint8_t>& set, int icon, const std::vector<uint8_t>& palette) const {
    const int width = set[1], height = set[2];
    const size_t start = 3 + static_cast<size_t>(icon) * width * height;
    return {width, height, std::vector<uint8_t>(set.begin() + start, set.begin() + start + width * height), palette};
  }
  Folder folder;
  std::vector<uint8_t> small, large;
};

TEST_F(WindowsIconTests, AnIconOfSeveralSetsHasEachPageInItsOwnSizeAndPalette) {
  ASSERT_EQ(Tool(folder, " export small/s.dvx:2 large/l.dvx:1 --transparent -o app.ico").status, 0);
  const Page pages[] = {PageOf(small, 1, DistinctPalette()), PageOf(large, 0, TestPalette())};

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
    std::vector<uint8_t> expected = Rgba(pages[0], true), second = Rgba(pages[1], true);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(expected)) << "Pillow";
  }
  if (testing_support::OnPath("convert")) {
    for (int p = 0; p < 2; ++p) {
      const auto read = RunIn(folder, {"convert", "app.ico[" + std::to_string(p) + "]", "-depth", "8", "rgba:-"});
      ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
      EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(Rgba(pages[p], true)))
          << "ImageMagick, page " << p + 1;
    }
  }
}

TEST_F(WindowsIconTests, ACursorHasItsHotspotOnEveryPageAndAHotspotOffAPageIsRefused) {
  ASSERT_EQ(Tool(folder, " export small/s.dvx:3 large/l.dvx --hotspot 5,7 -o arrow.cur").status, 0);
  const std::vector<uint8_t> file = folder.Read("arrow.cur");
  ASSERT_GE(file.size(), 6u + 3 * 16);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 6), Bytes({0, 0, 2, 0, 3, 0}));
  for (int p = 0; p < 3; ++p) {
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
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()),
                SameBytes(Rgba(PageOf(small, 2, DistinctPalette()), false)));
  }
  for (const char* refused : {" export small/s.dvx large/l.dvx --hotspot 20,3 -o off.cur",
                              " export small/s.dvx:4 -o off.cur", " export small/s.dvx:0 -o off.ico",
                              " export small/s.dvx --hotspot 1,1 -o off.ico", " export small/s.dvx --hotspot 1 -o off.cur"}) {
    const auto run = Tool(folder, refused);
    EXPECT_EQ(run.status, 2) << refused << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "off.cur")) << refused;
    EXPECT_FALSE(std::filesystem::exists(folder / "off.ico")) << refused;
  }
}

}  // namespace
