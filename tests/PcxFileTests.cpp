// dvxtool and ZSoft PCX pictures: sheets exported as PCX that Pillow and
// ImageMagick read exactly, pictures of other programs (256-colour and
// 24-bit) taken back exactly, and damaged ones refused.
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

// A PCX picture: a header, then each line's planes run-length coded one
// byte a run (or as `coded` gives them), then for one plane the 256 colours
// after the 0x0C mark.
struct PcxFile {
  int width = 0, height = 0, planes = 1;
  std::vector<std::vector<uint8_t>> lines;  // each all its planes' bytes
  std::vector<uint8_t> colours;             // 768, or none
  std::vector<uint8_t> coded;               // instead of coding `lines`
  int lineBytes = 0;                        // a plane's bytes a line; width unless given

  // Bytes left at zero put the picture's window at 0, 0, and the header stores its last column and
  // row: a width of 24 is written as 23, low byte first. Fields set to odd values are written
  // unchecked, which the damaged pictures rely on.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(128, 0);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    out[8] = static_cast<uint8_t>(width - 1);
    out[9] = static_cast<uint8_t>((width - 1) >> 8);
    out[10] = static_cast<uint8_t>(height - 1);
    out[11] = static_cast<uint8_t>((height - 1) >> 8);
    out[65] = static_cast<uint8_t>(planes);
    const int bytes = lineBytes ? lineBytes : width;
    out[66] = static_cast<uint8_t>(bytes);
    out[67] = static_cast<uint8_t>(bytes >> 8);
    if (!coded.empty()) {
      out.insert(out.end(), coded.begin(), coded.end());
    } else {
      for (const auto& line : lines) {
        // The top two bits mark a run and the low six hold its length, so 0xC1 is a run of one.
        // Coding each byte so lets values from 0xC0 up through without a case of their own.
        for (uint8_t value : line) out.insert(out.end(), {0xC1, value});
      }
    }
    if (!colours.empty()) {
      out.push_back(0x0C);
      out.insert(out.end(), colours.begin(), colours.end());
    }
    return out;
  }
};

// The palette passed in must hold at least 768 values, since they are read by index.
std::vector<uint8_t> Expanded(const std::vector<uint8_t>& six) {
  std::vector<uint8_t> eight(768);
  for (int i = 0; i < 768; ++i) eight[i] = ExpandColor(six[i]);
  return eight;
}

// What Pillow makes of a picture: its mode, then for "P" its indices and
// 768 palette bytes, else its RGB.
const char* kPillowPicture =
    "import sys\n"
    "from PIL import Image\n"
    "image = Image.open(sys.argv[1])\n"
    "sys.stdout.buffer.write(image.mode.encode() + b'\\n')\n"
    "if image.mode == 'P':\n"
    "    sys.stdout.buffer.write(image.tobytes() + bytes(image.getpalette()[:768]))\n"
    "else:\n"
    "    sys.stdout.buffer.write(image.convert('RGB').tobytes())\n";

TEST(PcxFileTests, AnExportedPictureIsReadExactlyByPillowAndImageMagickAndComesBack) {
  Folder folder;
  // Runs of every length, and values with both top bits set, which a run
  // must carry even alone; an odd width, whose lines are padded.
  std::vector<uint8_t> set = {2, 75, 5};
  // The first 200 pixels are 7, so whole rows of 75 are alike, longer than the 63 a single run can
  // hold. After them come pairs of 0xC5 with a changing value between, such as 163 at pixel 201
  // (2211 modulo 256).
  for (int i = 0; i < 2 * 75 * 5; ++i) set.push_back(static_cast<uint8_t>(i < 200 ? 7 : i % 3 ? 0xC5 : i * 11));
  for (int i : {3, 7, 0, 200}) set[3 + 300 + i % 29] = static_cast<uint8_t>(i);  // the repeated entries in use
  folder.Write("walk.dvx", set);
  folder.Write("dorvex.pal", RepeatingPalette());
  // With one column the sheet's rows follow each other in the order of the set's bytes, so the set
  // without its three header bytes is the expected picture.
  ASSERT_EQ(Tool(folder, " export walk.dvx --columns 1 -o walk.pcx").status, 0);
  const std::vector<uint8_t> sheet(set.begin() + 3, set.end());  // one icon under the other
  if (HasPillow()) {
    const auto read = RunIn(folder, {kPillowPython, "-c", kPillowPicture, "walk.pcx"});
    ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
    std::vector<uint8_t> expected = {'P', '\n'};
    expected.insert(expected.end(), sheet.begin(), sheet.end());
    const std::vector<uint8_t> palette = Expanded(RepeatingPalette());
    expected.insert(expected.end(), palette.begin(), palette.end());
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(expected));
  }
  if (testing_support::OnPath("convert")) {
    const auto read = RunIn(folder, {"convert", "walk.pcx", "-depth", "8", "rgb:-"});
    ASSERT_EQ(read.status, 0);
    std::vector<uint8_t> rgb;
    const std::vector<uint8_t> palette = Expanded(RepeatingPalette());
    // This compares colours, so it cannot tell two entries of the same colour apart; the indices
    // are checked by Pillow above and by the import below.
    for (uint8_t index : sheet) rgb.insert(rgb.end(), &palette[3 * index], &palette[3 * index] + 3);
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(rgb));
  }
  ASSERT_EQ(Tool(folder, " import walk.pcx --size 75x5 --count 2 --scale 1 -o back.dvx").status, 0);
  EXPECT_THAT(folder.Read("back.dvx"), SameBytes(set));
}

TEST(PcxFileTests, PicturesOfOtherProgramsComeBackExactly) {
  Folder folder;
  folder.Write("dorvex.pal", DistinctPalette());
  const std::vector<uint8_t> set = BusySet(3, 8, 6);
  folder.Write("walk.dvx", set);
  ASSERT_EQ(Tool(folder, " export walk.dvx -o walk.png").status, 0);
  // 24-bit, three planes a line, made here.
  {
    PcxFile file;
    file.width = 24;
    file.height = 6;
    file.planes = 3;
    const std::vector<uint8_t> palette = Expanded(DistinctPalette());
    for (int y = 0; y < 6; ++y) {
      std::vector<uint8_t> line(72);
      for (int x = 0; x < 24; ++x) {
        // Three header bytes, then 48 pixels an icon: x = 10, y = 2 is icon 1, column 2, at 3 + 48
        // + 16 + 2 = 69.
        const uint8_t index = set[3 + (x / 8) * 48 + y * 8 + x % 8];
        // A line holds 24 reds, then 24 greens, then 24 blues, so pixel 10 lies at bytes 10, 34
        // and 58.
        for (int c = 0; c < 3; ++c) line[c * 24 + x] = palette[3 * index + c];
      }
      file.lines.push_back(line);
    }
    folder.Write("made24.pcx", file.Bytes());
    const auto run = Tool(folder, " import made24.pcx --size 8x6 --count 3 -o back.dvx");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(folder.Read("back.dvx"), SameBytes(set)) << "24-bit";
  }
  std::vector<std::vector<std::string>> makers;
  if (HasPillow()) {
    makers.push_back({kPillowPython, "-c",
                      "from PIL import Image\nimage = Image.open('walk.png')\nimage.save('made.pcx')\n"
                      "image.convert('RGB').save('made24.pcx')\n"});
  }
  if (testing_support::OnPath("convert")) makers.push_back({"convert", "walk.png", "made.pcx"});
  for (const auto& maker : makers) {
    ASSERT_EQ(RunIn(folder, maker).status, 0) << maker[0];
    for (const char* made : {"made.pcx", "made24.pcx"}) {
      if (!std::filesystem::exists(folder / made)) continue;
      const auto run = Tool(folder, std::string(" import ") + made + " --size 8x6 --count 3 -o back.dvx");
      ASSERT_EQ(run.status, 0) << maker[0] << " " << made << ": " << run.output;
      EXPECT_THAT(folder.Read("back.dvx"), SameBytes(set)) << maker[0] << " " << made;
      // Removed so that the next maker is not credited with this one's file: convert writes no
      // made24.pcx, and a leftover would be imported again.
      std::filesystem::remove(folder / made);
    }
  }
}

TEST(PcxFileTests, DamagedAndOddPicturesAreRefusedInOneLineAndNothingIsWritten) {
  PcxFile good;
  good.width = 4;
  good.height = 2;
  good.lines.assign(2, std::vector<uint8_t>(4, 1));
  good.colours.assign(768, 0);
  const std::vector<uint8_t> bytes = good.Bytes();
  // Changes a field before coding, so the rest of the file still fits together; patched overwrites
  // bytes of the finished file instead, for header values the fields cannot give.
  auto with = [&](auto change) {
    PcxFile file = good;
    change(file);
    return file.Bytes();
  };
  auto patched = [&](size_t at, std::vector<uint8_t> values) {
    std::vector<uint8_t> out = bytes;
    std::copy(values.begin(), values.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  // The good picture has 8 pixels in rows of 4. Runs of 4 and 3 leave one missing; runs of 2, 4
  // and 2 add up to 8, but the second crosses the end of the row; 0xFF asks for 63 where 4 are
  // left. In the run without a value the next byte is the palette's 0x0C mark, which must not be
  // taken as a pixel.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"not a picture", std::vector<uint8_t>(200, 'x')},
      {"cut in its header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)},
      {"no palette", with([](PcxFile& f) { f.colours.clear(); })},
      {"palette cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 300)},
      {"pixels cut short", with([](PcxFile& f) { f.coded = {0xC4, 1, 0xC3, 1}; })},
      {"a run past a row", with([](PcxFile& f) { f.coded = {0xC2, 1, 0xC4, 1, 0xC2, 1}; })},
      {"a run past the image", with([](PcxFile& f) { f.coded = {0xC4, 1, 0xFF, 1}; })},
      {"a run whose value is cut off", with([](PcxFile& f) { f.coded = {0xC4, 1, 0xC4}; })},
      {"window ends before it starts", patched(4, {5, 0, 5, 0})},
      {"65535 x 65535", patched(8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"lines shorter than the width", with([](PcxFile& f) { f.lineBytes = 2; })},
      {"4 bits a pixel", patched(3, {4})},
      {"4 planes", patched(65, {4})},
      {"not run-length coded", patched(2, {0})},
  };
  Folder folder;
  for (const auto& [what, file] : cases) {
    folder.Write("bad.pcx", file);
    // The size divides the good 4 x 2 picture evenly, so a refusal comes from the damage and not
    // from the size asked for.
    const auto run = Tool(folder, " import bad.pcx --size 2x2 -o out.dvx");
    EXPECT_EQ(run.status, 1) << what << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << what << ": " << run.output;
    // A match at position 0 means that the one line starts with the command and the file's name.
    EXPECT_EQ(run.output.rfind("dvxtool import: bad.pcx: ", 0), 0u) << what << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.dvx")) << what;
  }
}

}  // namespace
