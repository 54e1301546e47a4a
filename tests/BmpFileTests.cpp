// dvxtool and Windows bitmaps: sheets exported as BMP that Pillow and
// ImageMagick read exactly, bitmaps of other programs and of every layout
// import reads taken back exactly, and damaged ones refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Colors.h"
#include "Frames.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// Little-endian, the byte order of BMP fields: 2835 is 0x0B13 and goes out as 13 0B. Bits above
// the sixteenth are dropped, which lets Put32 hand over the upper half after a plain shift.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A bitmap as other programs write one: `bits` a pixel, its colours (8-bit
// red, green, blue) or none, rows of indices or of red, green, blue from the
// top, stored bottom-up unless `topDown`.
struct BmpFile {
  // `bits` decides how `rows` is read: at 24 each value is a colour and `colours` may stay empty,
  // below that each value must fit in `bits` bits, since packing does not mask it.
  int width = 0, height = 0, bits = 8;
  bool topDown = false;
  std::vector<uint8_t> colours;           // 3 a colour
  std::vector<std::vector<uint32_t>> rows;  // an index, or 0xRRGGBB
  // Header fields as they are written, for damaged files.
  std::optional<int64_t> widthField, heightField;
  // Replaces only the count written in the header; the palette itself still holds what `colours`
  // has, so the two can disagree on purpose.
  std::optional<uint32_t> usedField;

  // Builds the pixel rows first, because the header needs their size, then writes header, palette
  // and pixels. `rows` must hold `height` rows of at least `width` values; the override fields
  // never change how much is packed.
  std::vector<uint8_t> Bytes() const {
    // Rows are padded to a multiple of four bytes: 8 pixels at 1 bit give (8 + 31) / 32 * 4 = 4
    // bytes, and 8 pixels at 24 bits give 223 / 32 * 4 = 24.
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t entries = colours.size() / 3;
    std::vector<uint8_t> pixels;
    for (int r = 0; r < height; ++r) {
      // `rows` runs from the top, so a bottom-up file starts with the last one: with height 3, r =
      // 0 takes row 2.
      const auto& row = rows[topDown ? r : height - 1 - r];
      std::vector<uint8_t> packed(rowBytes, 0);
      for (int x = 0; x < width; ++x) {
        if (bits == 24) {
          // The low byte of 0xRRGGBB is blue, and BMP stores blue first, then green, then red.
          packed[3 * x] = static_cast<uint8_t>(row[x]);
          packed[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
          packed[3 * x + 2] = static_cast<uint8_t>(row[x] >> 16);
        } else {
          const size_t bit = static_cast<size_t>(x) * bits;
          // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 shifts by 4
          // and x = 1 by 0; at 8 bits the shift is always 0. The OR keeps neighbours already
          // packed, which is why the row starts zeroed.
          packed[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - bit % 8));
        }
      }
      pixels.insert(pixels.end(), packed.begin(), packed.end());
    }
    std::vector<uint8_t> out = {'B', 'M'};
    // File header, info header and four bytes per palette entry: 256 entries put the pixels at
    // 1078, no entries at 54.
    const size_t offset = 14 + 40 + 4 * entries;
    Put32(out, static_cast<uint32_t>(offset + pixels.size()));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(offset));
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(widthField.value_or(width)));
    // A negative height marks a top-down file. The cast wraps it to two's complement, so -3 is
    // written as 0xFFFFFFFD.
    Put32(out, static_cast<uint32_t>(heightField.value_or(topDown ? -height : height)));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(pixels.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, usedField.value_or(static_cast<uint32_t>(entries)));
    Put32(out, 0);
    // Palette entries are stored blue, green, red and a zero byte, the reverse of the order in
    // `colours`.
    for (size_t i = 0; i < entries; ++i) out.insert(out.end(), {colours[3 * i + 2], colours[3 * i + 1], colours[3 * i], 0});
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

// The colour an entry of a 6-bit palette has on screen, as 0xRRGGBB, the form BmpFile takes for
// 24-bit rows.
uint32_t Shown(const std::vector<uint8_t>& six, int index) {
  return static_cast<uint32_t>(ExpandColor(six[3 * index])) << 16 | ExpandColor(six[3 * index + 1]) << 8 |
         ExpandColor(six[3 * index + 2]);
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

// The sheet of three 8 x 6 icons, side by side, as indices.
std::vector<uint8_t> SheetOf(const std::vector<uint8_t>& set) {
  std::vector<uint8_t> sheet(24 * 6);
  for (int i = 0; i < 3; ++i) {
    for (int y = 0; y < 6; ++y) {
      // The set has a 3-byte header, then 48 bytes an icon. Pixel (2, 1) of icon 1 moves from
      // set[3 + 48 + 8 + 2] = set[61] to sheet[24 + 8 + 2] = sheet[34].
      for (int x = 0; x < 8; ++x) sheet[y * 24 + i * 8 + x] = set[3 + i * 48 + y * 8 + x];
    }
  }
  return sheet;
}

std::vector<uint8_t> RgbOf(const std::vector<uint8_t>& indices, const std::vector<uint8_t>& six) {
  std::vector<uint8_t> rgb;
  for (uint8_t index : indices) {
    for (int c = 0; c < 3; ++c) rgb.push_back(ExpandColor(six[3 * index + c]));
  }
  return rgb;
}

TEST(BmpFileTests, AnExportedBitmapIsReadExactlyByPillowAndImageMagickAndComesBackEntryForEntry) {
  Folder folder;
  std::vector<uint8_t> set = BusySet(3, 8, 6);
  // The four pixels land at offsets 13, 17, 10 and 36 of the first icon, all different, so none
  // overwrites another.
  for (int i : {3, 7, 0, 200}) set[3 + 10 + i % 29] = static_cast<uint8_t>(i);  // the repeated entries in use
  folder.Write("walk.dvx", set);
  folder.Write("dorvex.pal", RepeatingPalette());
  ASSERT_EQ(Tool(folder, " export walk.dvx -o walk.bmp").status, 0);
  const std::vector<uint8_t> sheet = SheetOf(set);
  if (HasPillow()) {
    const auto read = RunIn(folder, {kPillowPython, "-c", kPillowPicture, "walk.bmp"});
    ASSERT_EQ(read.status, 0) << read.output.substr(0, 300);
    std::vector<uint8_t> expected = {'P', '\n'};
    expected.insert(expected.end(), sheet.begin(), sheet.end());
    // Running every index from 0 to 255 through RgbOf gives the whole palette in 8 bits, the 768
    // bytes the Pillow script prints after the indices.
    const std::vector<uint8_t> palette = RgbOf([] {
      std::vector<uint8_t> all(256);
      for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
      return all;
    }(), RepeatingPalette());
    expected.insert(expected.end(), palette.begin(), palette.end());
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(expected));
  }
  // This output is plain RGB, so it checks colours only; two entries of one colour look alike
  // here, and the indices are checked by the import below.
  if (testing_support::OnPath("convert")) {
    const auto read = RunIn(folder, {"convert", "walk.bmp", "-depth", "8", "rgb:-"});
    ASSERT_EQ(read.status, 0);
    EXPECT_THAT(std::vector<uint8_t>(read.output.begin(), read.output.end()), SameBytes(RgbOf(sheet, RepeatingPalette())));
  }
  // And back, every index as it was, the repeated colours too.
  ASSERT_EQ(Tool(folder, " import walk.bmp --size 8x6 --count 3 -o back.dvx").status, 0);
  EXPECT_THAT(folder.Read("back.dvx"), SameBytes(set));
}

TEST(BmpFileTests, BitmapsOfOtherProgramsAndOfEveryLayoutComeBackExactly) {
  Folder folder;
  const std::vector<uint8_t> six = DistinctPalette();
  folder.Write("dorvex.pal", six);
  // Two 4 x 3 icons side by side, in indices 0 to 15 (as a 4-bit file holds
  // them) or, for the 1-bit file, in two.
  struct Case {
    const char* what;
    int bits;
    bool topDown;
    int colours;  // of the set's palette the file holds, from `first`
  };
  const Case cases[] = {
      {"8-bit, bottom-up", 8, false, 256}, {"8-bit, top-down", 8, true, 256}, {"4-bit", 4, false, 16},
      {"1-bit", 1, false, 2},               {"24-bit", 24, false, 0},        {"24-bit, top-down", 24, true, 0},
  };
  const int first = 40;  // the file's entry 0 is the set's colour 40, and so on
  for (const Case& c : cases) {
    BmpFile file;
    file.width = 8;
    file.height = 3;
    file.bits = c.bits;
    file.topDown = c.topDown;
    std::vector<uint8_t> expected = {2, 4, 3};
    std::vector<uint8_t> icons(24);
    // How many different entries the pixels use: 16 for 256 colours, 2 for the 1-bit file, and 16
    // for 24-bit files, which have no palette to limit them.
    const int span = c.colours ? std::min(c.colours, 16) : 16;
    for (int y = 0; y < 3; ++y) {
      std::vector<uint32_t> row;
      for (int x = 0; x < 8; ++x) {
        const int entry = (x * 3 + y * 5) % span;
        row.push_back(c.bits == 24 ? Shown(six, first + entry) : static_cast<uint32_t>(entry));
        // Where the same pixel lies in the set, icon after icon at 12 bytes each: x = 5, y = 1 is
        // in the second icon at 12 + 4 + 1 = 17.
        icons[(x / 4) * 12 + y * 4 + x % 4] = static_cast<uint8_t>(first + entry);
      }
      file.rows.push_back(row);
    }
    for (int i = 0; i < c.colours; ++i) {
      // The 256-colour file holds the whole palette rotated by 40, so its entry 216 wraps to
      // colour 0. An import that copied file indices unchanged would give the wrong icons.
      const uint32_t rgb = Shown(six, (first + i) % 256);
      file.colours.insert(file.colours.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                               static_cast<uint8_t>(rgb)});
    }
    expected.insert(expected.end(), icons.begin(), icons.end());
    folder.Write("in.bmp", file.Bytes());
    const auto run = Tool(folder, " import in.bmp --size 4x3 --count 2 -o out.dvx");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    EXPECT_THAT(folder.Read("out.dvx"), SameBytes(expected)) << c.what;
  }

  // As Pillow and ImageMagick save a sheet: 8-bit (ImageMagick's run-length
  // coded) and 24-bit.
  const std::vector<uint8_t> set = BusySet(3, 8, 6);
  folder.Write("walk.dvx", set);
  ASSERT_EQ(Tool(folder, " export walk.dvx -o walk.png").status, 0);
  std::vector<std::vector<std::string>> makers;
  if (HasPillow()) {
    makers.push_back({kPillowPython, "-c",
                      "from PIL import Image\nimage = Image.open('walk.png')\nimage.save('made.bmp')\n"
                      "image.convert('RGB').save('made24.bmp')\n"});
  }
  if (testing_support::OnPath("convert")) {
    makers.push_back({"convert", "walk.png", "made.bmp"});
    makers.push_back({"convert", "walk.png", "-type", "TrueColor", "made24.bmp"});
  }
  for (const auto& maker : makers) {
    ASSERT_EQ(RunIn(folder, maker).status, 0) << maker[0];
    for (const char* made : {"made.bmp", "made24.bmp"}) {
      // A convert command writes just one of the two files, while the Pillow script writes both.
      if (!std::filesystem::exists(folder / made)) continue;
      const auto run = Tool(folder, std::string(" import ") + made + " --size 8x6 --count 3 -o back.dvx");
      ASSERT_EQ(run.status, 0) << maker[0] << " " << made << ": " << run.output;
      EXPECT_THAT(folder.Read("back.dvx"), SameBytes(set)) << maker[0] << " " << made;
      // Removed so that the next maker is judged by its own output and not by a file left from
      // this one.
      std::filesystem::remove(folder / made);
    }
  }
}

TEST(BmpFileTests, DamagedAndOddBitmapsAreRefusedInOneLineAndNothingIsWritten) {
  BmpFile good;
  good.width = 4;
  good.height = 2;
  good.colours.assign(3 * 256, 0);
  good.rows.assign(2, std::vector<uint32_t>(4, 1));
  const std::vector<uint8_t> bytes = good.Bytes();
  // Changes a copy of the good bitmap before it is written out, so the offsets and sizes in the
  // header follow from the change.
  auto with = [&](auto change) {
    BmpFile file = good;
    change(file);
    return file.Bytes();
  };
  // Overwrites bytes of the finished file in place, leaving its length and every other field
  // alone. The cases patch the pixel offset at 10, the info header size at 14, planes at 26, bits
  // at 28 and compression at 30.
  auto patched = [&](size_t at, std::vector<uint8_t> values) {
    std::vector<uint8_t> out = bytes;
    std::copy(values.begin(), values.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"not a bitmap", std::vector<uint8_t>(64, 'x')},
      {"cut in its header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)},
      {"pixels cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
      {"palette cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 54 + 400)},
      {"0 x 0", with([](BmpFile& f) { f.widthField = 0; f.heightField = 0; })},
      {"65535 x 65535", with([](BmpFile& f) { f.widthField = 65535; f.heightField = 65535; })},
      {"width that overflows", with([](BmpFile& f) { f.widthField = 0x7FFFFFFF; f.heightField = 0x7FFFFFFF; })},
      {"300 colours", with([](BmpFile& f) { f.usedField = 300; })},
      {"0 colours given but 256 missing", with([](BmpFile& f) { f.colours.clear(); f.usedField = 0; })},
      {"pixels offset past the end", patched(10, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"pixels offset inside the header", patched(10, {20, 0, 0, 0})},
      {"header size past the end", patched(14, {0xFF, 0xFF, 0, 0})},
      {"16 bits a pixel", patched(28, {16, 0})},
      {"two planes", patched(26, {2, 0})},
      {"compressed with bit fields", patched(30, {3, 0, 0, 0})},
      {"run-length past a row", [&] {
         std::vector<uint8_t> out = patched(30, {1, 0, 0, 0});
         // Compression 1 is 8-bit run-length coding. Cutting at 54 + 1024 keeps the headers and
         // palette and drops the plain pixels, so the coded bytes follow directly.
         out.resize(54 + 1024);
         // A run of 200 pixels of index 1 in a row of 4, then the end-of-bitmap code 0 1.
         out.insert(out.end(), {200, 1, 0, 1});
         return out;
       }()},
      {"run-length cut short", [&] {
         std::vector<uint8_t> out = patched(30, {1, 0, 0, 0});
         out.resize(54 + 1024);
         // One full row and its end-of-line code 0 0, then a run count with no index after it.
         out.insert(out.end(), {4, 1, 0, 0, 4});
         return out;
       }()},
      {"run-length move past the image", [&] {
         std::vector<uint8_t> out = patched(30, {1, 0, 0, 0});
         out.resize(54 + 1024);
         // The code 0 2 moves the position, here 1 to the right and 9 rows on in an image of 2
         // rows.
         out.insert(out.end(), {0, 2, 1, 9, 0, 1});
         return out;
       }()},
  };
  Folder folder;
  // All cases share one folder and out.dvx is not removed between them, so a case that wrote it
  // would make the later ones fail too; the first failure is the one to look at.
  for (const auto& [what, file] : cases) {
    folder.Write("bad.bmp", file);
    const auto run = Tool(folder, " import bad.bmp --size 2x2 -o out.dvx");
    EXPECT_EQ(run.status, 1) << what << ": " << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << what << ": " << run.output;
    // Searching backwards from position 0 can only match at the very start, so the message must
    // begin with the command and the file's name.
    EXPECT_EQ(run.output.rfind("dvxtool import: bad.bmp: ", 0), 0u) << what << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.dvx")) << what;
  }
}

}  // namespace
