// dvxtool export for X11 and the desktop: XPM sheets that Pillow and
// ImageMagick read exactly, and icon theme trees that xdg-icon-resource
// installs, each icon centred on its square.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Colors.h"
#include "Frames.h"
#include "PngFiles.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// The RGBA of indices in a 6-bit palette, colour 0 clear when `clearZero`.
std::vector<uint8_t> Rgba(const std::vector<uint8_t>& indices, const std::vector<uint8_t>& six, bool clearZero) {
  // Clear pixels are written as four zeros, the same form that ClearColourOfClearPixels gives a
  // reader's output, so the two can be compared byte by byte.
  std::vector<uint8_t> rgba;
  for (uint8_t index : indices) {
    const bool clear = clearZero && index == 0;
    for (int c = 0; c < 3; ++c) rgba.push_back(clear ? 0 : ExpandColor(six[3 * index + c]));
    rgba.push_back(clear ? 0 : 255);
  }
  return rgba;
}

// ImageMagick gives a clear pixel's colour as it likes: compare only its
// alpha there.
void ClearColourOfClearPixels(std::vector<uint8_t>& rgba) {
  // A pixel is four bytes with alpha last. The bound p + 3 keeps a cut-off last pixel from being
  // read past the end; it is left as it is and then fails the comparison by its length.
  for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
    if (rgba[p + 3] == 0) rgba[p] = rgba[p + 1] = rgba[p + 2] = 0;
  }
}

// Exports each set with and without a clear colour 0, then has the readers found on this machine
// turn the XPM back into RGBA. A reader that is not installed is passed over without failing the
// test.
TEST(XpmAndThemeTests, AnXpmSheetIsReadExactlyByPillowAndImageMagick) {
  Folder folder;
  folder.Write("dorvex.pal", DistinctPalette());
  // Few colours (one character a pixel, which Pillow reads) and many (two).
  std::vector<uint8_t> few = IconSet(2, 6, 4), many = BusySet(2, 16, 10);
  // The pixels start after the set's 3-byte header. i % 5 * 40 gives just the indices 0, 40, 80,
  // 120 and 160, so the sheet needs five colours and includes index 0, which the clear run depends
  // on.
  for (size_t i = 3; i < few.size(); ++i) few[i] = static_cast<uint8_t>(i % 5 * 40);
  folder.Write("few.dvx", few);
  folder.Write("many.dvx", many);
  for (const auto& [set, name, pillowReads] : {std::tuple{&few, "few", true}, std::tuple{&many, "many", false}}) {
    for (const bool clear : {false, true}) {
      const std::string out = std::string(name) + (clear ? "-clear.xpm" : ".xpm");
      // One column stacks the icons, so the sheet's rows follow each other as the set's pixels do,
      // and the expected image is simply the set without its header.
      ASSERT_EQ(Tool(folder, std::string(" export ") + name + ".dvx --columns 1 " + (clear ? "--transparent " : "") +
                                 "-o " + out)
                    .status,
                0);
      const std::vector<uint8_t> expected = Rgba(std::vector<uint8_t>(set->begin() + 3, set->end()), DistinctPalette(), clear);
      if (pillowReads && HasPillow()) {
        const auto read = RunIn(folder, {kPillowPython, "-c",
                                         "import sys\nfrom PIL import Image\n"
                                         "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\n",
                                         out});
        ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
        std::vector<uint8_t> got(read.output.begin(), read.output.end());
        ClearColourOfClearPixels(got);
        EXPECT_THAT(got, SameBytes(expected)) << "Pillow, " << out;
      }
      if (testing_support::OnPath("convert")) {
        const auto read = RunIn(folder, {"convert", out, "-depth", "8", "rgba:-"});
        ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
        std::vector<uint8_t> got(read.output.begin(), read.output.end());
        ClearColourOfClearPixels(got);
        EXPECT_THAT(got, SameBytes(expected)) << "ImageMagick, " << out;
      }
    }
  }
  // The array is named after the set, as a C identifier.
  const std::vector<uint8_t> text = folder.Read("few.xpm");
  // rfind from position 0 can match only at the start, so this is a prefix test. The values line
  // reads 6 wide, 2 icons x 4 rows = 8 high, 5 colours, 1 character a pixel.
  EXPECT_EQ(std::string(text.begin(), text.end()).rfind("/* XPM */\nstatic char *few_xpm[] = {\n\"6 8 5 1\",", 0), 0u);
}

// Builds a theme from a 16 x 16 and a 40 x 21 icon, checks the PNGs, installs one with the
// desktop's own tool where there is one, and then tries command lines that must be refused.
TEST(XpmAndThemeTests, AThemeHasEachIconCentredOnItsSquareAndXdgIconResourceInstallsIt) {
  Folder folder;
  folder.Write("dorvex.pal", DistinctPalette());
  folder.Write("small.dvx", BusySet(2, 16, 16));
  folder.Write("wide.dvx", BusySet(1, 40, 21));
  // small.dvx holds two icons of one size, so one of them is picked by number; the single icon of
  // wide.dvx needs none.
  ASSERT_EQ(Tool(folder, " export small.dvx:2 wide.dvx --theme share/icons myapp").status, 0);
  for (const auto& [size, path] : {std::pair{16, "share/icons/hicolor/16x16/apps/myapp.png"},
                                   std::pair{40, "share/icons/hicolor/40x40/apps/myapp.png"}}) {
    png::PngImage image;
    std::string error;
    ASSERT_TRUE(png::ReadPng((folder / path).string(), &image, &error)) << path << ": " << error;
    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    // Entry 0 has to be clear, as it fills the square around an icon that does not cover it.
    EXPECT_EQ(image.paletteAlpha[0], 0) << path;
  }
  // The wide icon is centred: rows 9 to 29 of 40, its own rows.
  png::PngImage wide;
  std::string error;
  ASSERT_TRUE(png::ReadPng((folder / "share/icons/hicolor/40x40/apps/myapp.png").string(), &wide, &error));
  const std::vector<uint8_t> set = folder.Read("wide.dvx");
  // The 40 - 21 = 19 spare rows split into 9 above and 10 below.
  std::vector<uint8_t> expected(40 * 40, 0);
  // The icon is as wide as the square, so one copy from byte 360 places all its rows, with no
  // padding at the sides.
  std::copy(set.begin() + 3, set.end(), expected.begin() + 40 * 9);
  EXPECT_THAT(wide.pixels, SameBytes(expected));

  if (testing_support::OnPath("xdg-icon-resource")) {
    testing_support::Program install;
    // --novendor lets the plain name myapp through without a vendor prefix, and --noupdate leaves
    // the desktop's icon caches alone.
    install.arguments = {"xdg-icon-resource", "install", "--mode", "user", "--noupdate", "--novendor",
                         "--context", "apps", "--size", "40", "share/icons/hicolor/40x40/apps/myapp.png", "myapp"};
    install.folder = folder.Path().string();
    // Both variables point into the test's folder, so the user install lands where it can be read
    // back and not in the home of whoever runs the tests.
    install.environment = {"HOME=" + folder.Path().string(), "XDG_DATA_HOME=" + (folder / "home-share").string()};
    install.errorsWithOutput = true;
    const auto run = RunProgram(install);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(folder.Read("home-share/icons/hicolor/40x40/apps/myapp.png"),
                SameBytes(folder.Read("share/icons/hicolor/40x40/apps/myapp.png")));
  } else {
    std::printf("xdg-icon-resource (xdg-utils) is not installed: the theme is not installed by it\n");
  }

  // Two icons of one size, and a name that would leave its folder.
  for (const char* refused : {" export small.dvx --theme other myapp", " export small.dvx:1 --theme other ../up",
                              " export small.dvx:1 --theme other .hidden", " export small.dvx:1 --theme other"}) {
    // The last two command lines try a name that starts with a dot and no name at all. Each must
    // end with status 2 and leave no theme folder behind.
    const auto run = Tool(folder, refused);
    EXPECT_EQ(run.status, 2) << refused << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "other")) << refused;
    EXPECT_FALSE(std::filesystem::exists(folder / "up.png")) << refused;
  }
}

}  // namespace
