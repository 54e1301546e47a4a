#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Ciede2000.h"
#include "ColourReduction.h"
#include "Colors.h"

namespace {

using dvxtool::Dither;
using dvxtool::PaletteColours;
using testing::ElementsAreArray;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  void Fill(int w, int h, uint32_t rgb) {
    width = w;
    height = h;
    rgba.clear();
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
  }
  void Set(int x, int y, uint32_t rgb) {
    uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
    p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
  }
};

// A palette as the editor holds it, and the 8-bit colours it shows.
struct Palette {
  std::vector<uint8_t> six = std::vector<uint8_t>(768, 0), given = std::vector<uint8_t>(768, 0);
  void Entry(int i, int r, int g, int b) {
    six[3 * i] = uint8_t(r), six[3 * i + 1] = uint8_t(g), six[3 * i + 2] = uint8_t(b);
    for (int c = 0; c < 3; ++c) given[3 * i + c] = ExpandColor(six[3 * i + c]);
  }
  uint32_t Shown(int i) const {
    return uint32_t(given[3 * i]) << 16 | given[3 * i + 1] << 8 | given[3 * i + 2];
  }
  PaletteColours Colours() const { return PaletteColours(given, six); }
};

Palette DefaultPalette() {
  Palette p;
  ::DefaultPalette(p.six.data());
  ExpandPalette(p.six.data(), p.given.data());
  return p;
}

const Dither kEveryDither[] = {Dither::None, Dither::FloydSteinberg, Dither::Ordered};
const char* Name(Dither d) { return d == Dither::None ? "none" : d == Dither::Ordered ? "ordered" : "floyd-steinberg"; }

TEST(ColourReductionTests, FloydSteinbergKeepsALargeFlatAreaItsColour) {
  // White beyond the palette's lightest colour (grey), and a black square:
  // the error white leaves cannot be paid back and must not flood it.
  Picture picture;
  picture.Fill(96, 96, 0xFFFFFF);
  for (int y = 32; y < 64; ++y) {
    for (int x = 32; x < 64; ++x) picture.Set(x, y, 0x000000);
  }
  const Palette palette = DefaultPalette();
  const auto indices =
      dvxtool::ReduceColours(picture.rgba.data(), 96, 96, palette.Colours(), Dither::FloydSteinberg);
  int black = 0;
  for (int y = 32; y < 64; ++y) {
    for (int x = 32; x < 64; ++x) black += indices[static_cast<size_t>(y) * 96 + x] == 0;
  }
  EXPECT_EQ(black, 1024);
}

TEST(ColourReductionTests, APicturePaintedWithPaletteColoursKeepsItsIndicesUnderEveryDither) {
  // Sixteen colours, some a 6-bit step apart, and 240 entries of filler
  // black, as many palettes are padded; a noisy picture of those colours.
  Palette palette;
  for (int i = 0; i < 16; ++i) palette.Entry(i, (i * 5) % 64, (i * 11) % 64, i < 8 ? 20 + i : 63 - i);
  palette.Entry(16, 21, 22, 28);  // one step from entry 3 in green
  Picture picture;
  picture.Fill(40, 30, 0);
  std::vector<uint8_t> expected(40 * 30);
  for (int p = 0; p < 40 * 30; ++p) {
    const int entry = (p * 7 + p / 13) % 17;
    expected[p] = static_cast<uint8_t>(entry);
    picture.Set(p % 40, p / 40, palette.Shown(entry));
  }
  for (Dither dither : kEveryDither) {
    const auto indices = dvxtool::ReduceColours(picture.rgba.data(), 40, 30, palette.Colours(), dither);
    EXPECT_THAT(indices, ElementsAreArray(expected)) << Name(dither);
  }
  // The same art as another program's palette left it: 8-bit values a
  // little off the shown ones, that round to the same 6 bits.
  for (size_t p = 0; p < expected.size(); ++p) {
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = picture.rgba[4 * p + c];
      if (v < 255 && ReduceColor(v + 1) == ReduceColor(v)) ++v;
      else if (v > 0 && ReduceColor(v - 1) == ReduceColor(v)) --v;
    }
  }
  for (Dither dither : kEveryDither) {
    const auto indices = dvxtool::ReduceColours(picture.rgba.data(), 40, 30, palette.Colours(), dither);
    EXPECT_THAT(indices, ElementsAreArray(expected)) << Name(dither) << ", values rounded";
  }
}

TEST(ColourReductionTests, PixelsLessThanHalfOpaqueTakeIndexZeroUnderEveryDither) {
  // The indices are written pixel by pixel into storage that is not zeroed
  // first: a picture reduced just before, of the same size, leaves its
  // storage behind to be used again.
  Palette palette;
  palette.Entry(4, 40, 20, 10);
  Picture picture;
  for (Dither dither : kEveryDither) {
    picture.Fill(200, 150, palette.Shown(4));
    EXPECT_THAT(dvxtool::ReduceColours(picture.rgba.data(), 200, 150, palette.Colours(), dither),
                testing::Each(4))
        << Name(dither);
    for (int p = 0; p < 200 * 150; ++p) picture.rgba[4 * p + 3] = static_cast<uint8_t>(p % 3 == 0 ? 127 : 128 + p % 128);
    const auto indices = dvxtool::ReduceColours(picture.rgba.data(), 200, 150, palette.Colours(), dither);
    ASSERT_EQ(indices.size(), 200u * 150u);
    for (int p = 0; p < 200 * 150; ++p) {
      ASSERT_EQ(indices[p], p % 3 == 0 ? 0 : 4) << Name(dither) << ", pixel " << p;
    }
  }
}

TEST(ColourReductionTests, PixelsMeetThePaletteInTheFilesOwnColours) {
  // A palette stored as 4 x v (a DOS palette in 8 bits): 252 is 63, whose
  // colour on screen is 255. A picture painted with the file's values takes
  // their entries, exactly and through every dither; where two entries are
  // one colour on screen, the one whose own colour the pixel has wins, and
  // the lower one for the shown colour.
  Palette palette;
  const int values[][3] = {{0, 0, 0}, {252, 84, 4}, {4, 8, 12}, {128, 128, 128}, {252, 84, 4}, {248, 248, 248}};
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) {
      palette.given[3 * i + c] = uint8_t(values[i][c]);
      palette.six[3 * i + c] = uint8_t(values[i][c] / 4);
    }
  }
  palette.given[3 * 5] = 249;  // 249 248 248: one 6-bit colour with entry 5 of 248
  palette.six[3 * 5] = 62;
  const PaletteColours colours = palette.Colours();
  struct Case {
    uint32_t rgb;
    int preferred, entry;
  };
  const Case cases[] = {
      {0xFC5404, -1, 1},  // the file's own value
      {0xFF5504, -1, 1},  // its 6-bit value as shown
      {0xFC5404, 4, 4},   // an indexed sheet that says 4 keeps 4
      {0x04080C, -1, 2},  {0x808080, -1, 3}, {0xF9F8F8, -1, 5}, {0x123456, -1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(colours.Exact(c.rgb, c.preferred), c.entry) << std::hex << c.rgb;

  Picture picture;
  picture.Fill(6, 1, 0);
  for (int i = 0; i < 6; ++i) picture.Set(i, 0, uint32_t(palette.given[3 * i]) << 16 | palette.given[3 * i + 1] << 8 | palette.given[3 * i + 2]);
  for (Dither dither : kEveryDither) {
    EXPECT_THAT(dvxtool::ReduceColours(picture.rgba.data(), 6, 1, colours, dither),
                ElementsAreArray({0, 1, 2, 3, 1, 5}))
        << Name(dither);
  }
}

TEST(ColourReductionTests, PaletteColoursKeepTheirEntriesAfterEveryOtherColour) {
  // Every 6-bit colour of the cube that is no entry's, then the palette's
  // own colours as its file gave them (4 x v, a little off the shown
  // ones). Reduction answers colours that round alike together, and
  // ordered dithering keeps a pattern for each of that many cells; the
  // palette's colours, met last, still take their entries, Floyd-Steinberg's
  // error carried onto them from every other colour ending there.
  Palette palette;
  for (int i = 0; i < 256; ++i) {
    palette.Entry(i, (i * 37) % 64, (i * 11 + 5) % 64, (i * 53 + 9) % 64);
    for (int c = 0; c < 3; ++c) palette.given[3 * i + c] = uint8_t(4 * palette.six[3 * i + c]);
  }
  std::vector<bool> entry(1 << 18, false);
  for (int i = 0; i < 256; ++i) entry[palette.six[3 * i] << 12 | palette.six[3 * i + 1] << 6 | palette.six[3 * i + 2]] = true;
  Picture picture;
  picture.Fill(1024, 257, 0);
  int p = 0;
  for (int six = 0; six < (1 << 18); ++six) {
    if (entry[six]) continue;
    picture.Set(p % 1024, p / 1024, uint32_t(ExpandColor(six >> 12)) << 16 | ExpandColor((six >> 6) & 63) << 8 | ExpandColor(six & 63));
    ++p;
  }
  const int first = p;
  std::vector<uint8_t> expected;
  for (int i = 0; i < 256; ++i) {
    const int lowest = [&] {
      for (int j = 0; j < i; ++j) {
        if (palette.given[3 * j] == palette.given[3 * i] && palette.given[3 * j + 1] == palette.given[3 * i + 1] &&
            palette.given[3 * j + 2] == palette.given[3 * i + 2]) {
          return j;
        }
      }
      return i;
    }();
    expected.push_back(static_cast<uint8_t>(lowest));
    picture.Set(p % 1024, p / 1024,
                uint32_t(palette.given[3 * i]) << 16 | palette.given[3 * i + 1] << 8 | palette.given[3 * i + 2]);
    ++p;
  }
  for (Dither dither : kEveryDither) {
    const auto indices = dvxtool::ReduceColours(picture.rgba.data(), 1024, 257, palette.Colours(), dither);
    EXPECT_EQ(std::vector<uint8_t>(indices.begin() + first, indices.begin() + first + 256), expected) << Name(dither);
  }
}

TEST(ColourReductionTests, APictureReducedInBandsTakesTheEntriesItsPartsTakeAlone) {
  // A large picture is reduced in bands of rows, each with answers of its
  // own; each part of this one (cut elsewhere than the bands, and at rows
  // that keep the ordered pattern's place) is small enough to be reduced
  // in one. The colours: a random mix with the palette's own colours,
  // their 4 x v forms and pixels less than half opaque among them.
  constexpr int kWidth = 1024, kHeight = 768;
  Palette palette;
  std::mt19937 random(7);
  for (int i = 0; i < 256; ++i) palette.Entry(i, int(random() % 64), int(random() % 64), int(random() % 64));
  std::vector<uint8_t> rgba(4 * kWidth * kHeight);
  for (size_t p = 0; p < rgba.size() / 4; ++p) {
    const uint32_t r = random();
    const int i = int(r >> 24);
    for (int c = 0; c < 3; ++c) {
      const uint8_t random8 = uint8_t(r >> (8 * c));
      rgba[4 * p + c] = (r & 0x300000) == 0 ? palette.given[3 * i + c]
                        : (r & 0x300000) == 0x100000 ? uint8_t(4 * palette.six[3 * i + c])
                                                     : random8;
    }
    rgba[4 * p + 3] = (r & 0xF000000) == 0 ? 20 : 255;
  }
  for (Dither dither : {Dither::None, Dither::Ordered}) {
    const auto whole = dvxtool::ReduceColours(rgba.data(), kWidth, kHeight, palette.Colours(), dither);
    dvxtool::Indices parts;
    for (int top = 0; top < kHeight; top += 120) {
      const int bottom = std::min(kHeight, top + 120);
      const auto part = dvxtool::ReduceColours(rgba.data() + 4 * size_t{kWidth} * top, kWidth, bottom - top,
                                               palette.Colours(), dither);
      parts.insert(parts.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(whole == parts) << Name(dither);
  }
}

TEST(ColourReductionTests, OrderedDitherTakesItsStrengthFromTheDistinctColours) {
  // Black, grey and white, the rest filler copies of black. Counted over
  // all entries the copies would make the step black-to-grey the typical
  // one, and a colour just off grey would break into grey and white; the
  // distinct colours' typical step is grey-to-white, which keeps it grey.
  Palette palette;
  palette.Entry(1, 32, 32, 32);
  palette.Entry(2, 63, 63, 63);
  Picture picture;
  picture.Fill(8, 8, 0x838383);  // grey is #828282
  const auto indices = dvxtool::ReduceColours(picture.rgba.data(), 8, 8, palette.Colours(), Dither::Ordered);
  EXPECT_THAT(indices, ElementsAreArray(std::vector<uint8_t>(64, 1)));
  // A mid colour between two palette colours still mixes them.
  palette.Entry(1, 0, 0, 0);
  picture.Fill(8, 8, 0x636363);  // half way from black to white to the eye
  int white = 0;
  for (uint8_t i : dvxtool::ReduceColours(picture.rgba.data(), 8, 8, palette.Colours(), Dither::Ordered)) {
    EXPECT_TRUE(i == 0 || i == 2) << int(i);
    white += i == 2;
  }
  EXPECT_GT(white, 16);
  EXPECT_LT(white, 48);
}

// Ottosson's OKLab in double precision, for a plain search over every
// entry.
struct Ok {
  double l, a, b;
};
Ok OkLab(uint32_t rgb) {
  auto linear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = linear(rgb >> 16 & 255), g = linear(rgb >> 8 & 255), b = linear(rgb & 255);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
double Distance(const Ok& x, const Ok& y) { return std::hypot(x.l - y.l, x.a - y.a, x.b - y.b); }

TEST(ColourReductionTests, UnditheredReductionFindsTheNearestColourOfEveryPalette) {
  // The reduction narrows the palette to a few candidates for each part of
  // the colour cube before it searches; a candidate left out shows as a
  // pixel whose entry is well beyond the nearest. Each pixel may be
  // answered for a colour up to half a 6-bit step away, so it may miss
  // the nearest by as much as that moves a colour (well under 0.01 away
  // from black).
  std::mt19937 random(24);
  auto component = [&] { return static_cast<int>(random() % 64); };
  struct Case {
    const char* name;
    Palette palette;
  };
  std::vector<Case> cases;
  {
    Case c{"random", {}};
    for (int i = 0; i < 256; ++i) c.palette.Entry(i, component(), component(), component());
    cases.push_back(c);
  }
  {
    Case c{"16 colours and copies of black", {}};
    for (int i = 0; i < 16; ++i) c.palette.Entry(i, component(), component(), component());
    cases.push_back(c);
  }
  {
    Case c{"close greys, repeated", {}};
    for (int i = 0; i < 256; ++i) c.palette.Entry(i, 20 + i % 24, 20 + i % 24, 21 + i % 24);
    cases.push_back(c);
  }
  {
    Case c{"a 6 x 7 x 6 cube", {}};
    int i = 0;
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 7; ++g) {
        for (int b = 0; b < 6; ++b) c.palette.Entry(i++, r * 63 / 5, g * 63 / 6, b * 63 / 5);
      }
    }
    cases.push_back(c);
  }
  Picture picture;
  picture.Fill(256, 64, 0);
  for (int p = 0; p < 256 * 64; ++p) {
    const uint32_t rgb = (32 + random() % 224) << 16 | (32 + random() % 224) << 8 | (32 + random() % 224);
    picture.Set(p % 256, p / 256, rgb);
  }
  for (const Case& c : cases) {
    std::vector<Ok> entries;
    for (int i = 0; i < 256; ++i) entries.push_back(OkLab(c.palette.Shown(i)));
    const auto indices = dvxtool::ReduceColours(picture.rgba.data(), 256, 64, c.palette.Colours(), Dither::None);
    int missed = 0;
    for (int p = 0; p < 256 * 64; ++p) {
      const uint8_t* px = &picture.rgba[4 * p];
      const Ok colour = OkLab(uint32_t(px[0]) << 16 | px[1] << 8 | px[2]);
      double nearest = 1e9;
      for (const Ok& e : entries) nearest = std::min(nearest, Distance(colour, e));
      const double taken = Distance(colour, entries[indices[p]]);
      if (taken > nearest + 0.01 && missed++ < 3) {
        ADD_FAILURE() << c.name << ": pixel " << p << " takes entry " << int(indices[p]) << " at " << taken
                      << ", the nearest is at " << nearest;
      }
    }
  }
}

TEST(ColourReductionTests, Ciede2000AgreesWithThePublishedTestData) {
  // Pairs of Sharma, Wu and Dalal's test data (2005), to their four places:
  // hues either side of the blue axis, a grey against a colour, the mean
  // hue taken across zero, large and small differences, dark and light.
  struct Pair {
    float l1, a1, b1, l2, a2, b2, difference;
  };
  const Pair pairs[] = {
      {50.0000f, 2.6772f, -79.7751f, 50.0000f, 0.0000f, -82.7485f, 2.0425f},
      {50.0000f, -1.3802f, -84.2814f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
      {50.0000f, 0.0000f, 0.0000f, 50.0000f, -1.0000f, 2.0000f, 2.3669f},
      {50.0000f, 2.5000f, 0.0000f, 50.0000f, 0.0000f, -2.5000f, 4.3065f},
      {50.0000f, 2.5000f, 0.0000f, 73.0000f, 25.0000f, -18.0000f, 27.1492f},
      {50.0000f, 2.5000f, 0.0000f, 56.0000f, -27.0000f, -3.0000f, 31.9030f},
      {60.2574f, -34.0099f, 36.2677f, 60.4626f, -34.1751f, 39.4387f, 1.2644f},
      {22.7233f, 20.0904f, -46.6940f, 23.0331f, 14.9730f, -42.5619f, 2.0373f},
      {90.9257f, -0.5406f, -0.9208f, 88.6381f, -0.8985f, -0.7239f, 1.5381f},
      {2.0776f, 0.0795f, -1.1350f, 0.9033f, -0.0636f, -0.5514f, 0.9082f},
  };
  auto colour = [](float l, float a, float b) { return dvxtool::CieColour{l, a, b, std::sqrt(a * a + b * b)}; };
  for (const Pair& p : pairs) {
    const auto x = colour(p.l1, p.a1, p.b1), y = colour(p.l2, p.a2, p.b2);
    EXPECT_NEAR(dvxtool::Ciede2000(x, y), p.difference, 2e-3) << p.l1 << " " << p.a1 << " " << p.b1;
    EXPECT_NEAR(dvxtool::Ciede2000(y, x), p.difference, 2e-3) << p.l1 << " " << p.a1 << " " << p.b1;
  }
  // sRGB to CIELAB, D65: white, and the sRGB primaries' published values.
  const struct {
    uint32_t rgb;
    float l, a, b;
  } colours[] = {{0xFFFFFF, 100.0f, 0.0f, 0.0f},
                 {0xFF0000, 53.24f, 80.09f, 67.20f},
                 {0x00FF00, 87.73f, -86.18f, 83.18f},
                 {0x0000FF, 32.30f, 79.19f, -107.86f}};
  for (const auto& c : colours) {
    const dvxtool::CieColour lab = dvxtool::CieColourOf(c.rgb);
    EXPECT_NEAR(lab.l, c.l, 0.02f) << std::hex << c.rgb;
    EXPECT_NEAR(lab.a, c.a, 0.02f) << std::hex << c.rgb;
    EXPECT_NEAR(lab.b, c.b, 0.02f) << std::hex << c.rgb;
    EXPECT_NEAR(lab.chroma, std::sqrt(lab.a * lab.a + lab.b * lab.b), 1e-3f);
  }
}

}  // namespace
