#include "ColourReduction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Colors.h"

namespace dvxtool {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;

uint32_t Rgb(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]; }

size_t Slot(uint32_t rgb) { return (rgb * 2654435761u) >> 21; }  // 11 bits

struct Lab {
  float l, a, b;
};

// The cube root of x in 0..1 to about 1e-4: a first guess from the
// exponent bits, then one Halley step. Much faster than std::cbrt, far
// finer than the eye, and the same for palette and pixels, so a pixel of a
// palette colour lands on it exactly.
float CubeRoot(float x) {
  if (x <= 0) return 0;
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = bits / 3 + 709921077u;
  float y;
  std::memcpy(&y, &bits, sizeof y);
  const float y3 = y * y * y;
  return y * (y3 + 2 * x) / (2 * y3 + x);
}

float LinearFromSrgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// The sRGB-to-linear table: 8-bit value to linear light.
const std::array<float, 256>& LinearTable() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = LinearFromSrgb(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

// Björn Ottosson's OKLab, from 8-bit sRGB, in two steps: the cube roots of
// the cone responses (each rises with each of red, green and blue), then
// a last linear map.
struct Cones {
  float l, m, s;
};

Cones ToCones(uint32_t rgb) {
  const auto& linear = LinearTable();
  const float r = linear[rgb >> 16], g = linear[(rgb >> 8) & 255], b = linear[rgb & 255];
  return {CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b),
          CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b),
          CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b)};
}

Lab FromCones(const Cones& c) {
  return {0.2104542553f * c.l + 0.7936177850f * c.m - 0.0040720468f * c.s,
          1.9779984951f * c.l - 2.4285922050f * c.m + 0.4505937099f * c.s,
          0.0259040371f * c.l + 0.7827717662f * c.m - 0.8086757660f * c.s};
}

Lab ToOkLab(uint32_t rgb) { return FromCones(ToCones(rgb)); }

float Distance2(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

// The nearest palette colour of any point in OKLab. The distinct colours
// (filler entries that repeat a colour are one colour, at their lowest
// index) are kept sorted by lightness; a search walks out from the point's
// lightness and stops where lightness alone is farther than the best found.
// Dithered points, which are never quite a pixel's colour, go through a
// grid over OKLab whose cells remember the nearest colour of their centre:
// a cell is 1/128 wide, well below what the eye tells apart.
class Nearest {
 public:
  explicit Nearest(const PaletteColours& palette) {
    for (int i = 0; i < kColorCount; ++i) {
      const uint32_t rgb = palette.Given(i);
      byIndex[i] = ToOkLab(rgb);
      bool seen = false;
      for (const Entry& e : entries) seen = seen || e.rgb == rgb;
      if (!seen) entries.push_back({ToOkLab(rgb), rgb, i});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
      return x.lab.l < y.lab.l || (x.lab.l == y.lab.l && x.index < y.index);
    });
    low = high = entries[0].lab;
    for (const Entry& e : entries) {
      low = {std::min(low.l, e.lab.l), std::min(low.a, e.lab.a), std::min(low.b, e.lab.b)};
      high = {std::max(high.l, e.lab.l), std::max(high.a, e.lab.a), std::max(high.b, e.lab.b)};
    }
  }

  const Lab& ColourOf(int index) const { return byIndex[index]; }

  int Find(const Lab& q) const { return Find2(q, nullptr); }

  // The nearest entry, and in `second` (when given) the squared distance
  // of the nearest other distinct colour.
  int Find2(const Lab& q, float* second) const {
    // The first entry at or above the point's lightness.
    size_t up = static_cast<size_t>(
        std::lower_bound(entries.begin(), entries.end(), q.l, [](const Entry& e, float l) { return e.lab.l < l; }) -
        entries.begin());
    size_t down = up;
    int best = -1;
    float bestDistance = 0, secondDistance = -1;
    auto consider = [&](const Entry& e) {
      const float d = Distance2(q, e.lab);
      if (best < 0 || d < bestDistance || (d == bestDistance && e.index < best)) {
        if (best >= 0) secondDistance = bestDistance;
        best = e.index;
        bestDistance = d;
      } else if (secondDistance < 0 || d < secondDistance) {
        secondDistance = d;
      }
    };
    // Walk out while lightness alone leaves room for a nearer colour (or,
    // when asked, a nearer second).
    auto bound = [&] { return second ? secondDistance : bestDistance; };
    while (up < entries.size() || down > 0) {
      bool going = false;
      if (up < entries.size()) {
        const float dl = entries[up].lab.l - q.l;
        if (best < 0 || bound() < 0 || dl * dl <= bound()) {
          consider(entries[up++]);
          going = true;
        } else {
          up = entries.size();
        }
      }
      if (down > 0) {
        const float dl = q.l - entries[down - 1].lab.l;
        if (best < 0 || bound() < 0 || dl * dl <= bound()) {
          consider(entries[--down]);
          going = true;
        } else {
          down = 0;
        }
      }
      if (!going) break;
    }
    if (second) *second = secondDistance < 0 ? 1e9f : secondDistance;
    return best;
  }

  // Find through the grid: a cell whose every point has the same nearest
  // colour (its centre's nearest is nearer than the second by more than
  // the cell is wide) answers at once. In the others, near the border of
  // two colours, a point is searched for when `exact`, and otherwise takes
  // the centre's nearest, which is at most a cell's width farther: all a
  // dithered colour, itself never exact, needs. Points beyond the grid are
  // searched.
  int Quick(const Lab& q, bool exact) {
    if (!grid) grid.reset(static_cast<uint16_t*>(std::calloc(kCells, sizeof(uint16_t))));
    const float l = (q.l - kLowL) * kPerUnit, a = (q.a - kLowA) * kPerUnit, b = (q.b - kLowB) * kPerUnit;
    if (!grid || !(l >= 0 && a >= 0 && b >= 0 && l < kStepsL && a < kStepsA && b < kStepsB)) return Find(q);
    const int cl = static_cast<int>(l), ca = static_cast<int>(a), cb = static_cast<int>(b);
    uint16_t& cell = grid.get()[(static_cast<size_t>(cl) * kStepsA + ca) * kStepsB + cb];
    if (cell == 0) {
      const Lab centre = {kLowL + (cl + 0.5f) / kPerUnit, kLowA + (ca + 0.5f) / kPerUnit, kLowB + (cb + 0.5f) / kPerUnit};
      float second = 0;
      const int best = Find2(centre, &second);
      const float first = Distance2(centre, byIndex[best]);
      constexpr float kWidth = 1.7321f / kPerUnit;  // the cell's diagonal
      const bool sure = std::sqrt(second) - std::sqrt(first) > kWidth * 1.01f;
      cell = static_cast<uint16_t>((best + 1) | (sure ? 0 : kUnsure));
    }
    if ((cell & kUnsure) && exact) return Find(q);
    return (cell & 0x1FF) - 1;
  }

  // The distinct colours within `radius` of a point, each as its colour in
  // OKLab and its index.
  void Within(const Lab& q, float radius, std::vector<std::pair<Lab, int>>* out) const {
    out->clear();
    const float r2 = radius * radius;
    const size_t start = static_cast<size_t>(
        std::lower_bound(entries.begin(), entries.end(), q.l - radius,
                         [](const Entry& e, float l) { return e.lab.l < l; }) -
        entries.begin());
    for (size_t i = start; i < entries.size() && entries[i].lab.l <= q.l + radius; ++i) {
      if (Distance2(q, entries[i].lab) <= r2) out->push_back({entries[i].lab, entries[i].index});
    }
  }

  // The typical step between neighbouring distinct colours: how far an
  // ordered pattern has to push a colour to reach the next one.
  float Spread() const {
    std::vector<float> steps;
    for (const Entry& x : entries) {
      float closest = -1;
      for (const Entry& y : entries) {
        const float d = Distance2(x.lab, y.lab);
        if (&x != &y && (closest < 0 || d < closest)) closest = d;
      }
      if (closest > 0) steps.push_back(std::sqrt(closest));
    }
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
  }

  // A point moved into the box that the palette's colours span.
  Lab Clamp(const Lab& q) const {
    return {std::clamp(q.l, low.l, high.l), std::clamp(q.a, low.a, high.a), std::clamp(q.b, low.b, high.b)};
  }

 private:
  struct Entry {
    Lab lab;
    uint32_t rgb;
    int index;
  };
  // The grid covers every sRGB colour in OKLab, and a margin.
  static constexpr float kPerUnit = 128, kLowL = -0.02f, kLowA = -0.25f, kLowB = -0.33f;
  static constexpr int kStepsL = 134, kStepsA = 72, kStepsB = 76;
  static constexpr size_t kCells = static_cast<size_t>(kStepsL) * kStepsA * kStepsB;
  static constexpr uint16_t kUnsure = 0x8000;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };

  std::vector<Entry> entries;
  std::array<Lab, kColorCount> byIndex{};
  Lab low{}, high{};
  std::unique_ptr<uint16_t, Free> grid;
};

// Among a few colours, the nearest to a point (the lowest index among
// equals), as Nearest::Find would choose.
int NearestAmong(const std::vector<std::pair<Lab, int>>& candidates, const Lab& q) {
  int best = -1;
  float bestDistance = 0;
  for (const auto& [lab, index] : candidates) {
    const float d = Distance2(q, lab);
    if (best < 0 || d < bestDistance || (d == bestDistance && index < best)) {
      best = index;
      bestDistance = d;
    }
  }
  return best;
}

// The 8-bit colour cube cut into the cells of colours that round to one
// 6-bit colour (3 to 5 values a side): a cell's number is its 6-bit
// colour.
struct CellShape {
  std::array<uint32_t, 256> red{}, green{}, blue{};  // each shifted into place
  std::array<uint8_t, 64> low{}, high{};
  CellShape() {
    for (int v = 255; v >= 0; --v) low[ReduceColor(v)] = static_cast<uint8_t>(v);
    for (int v = 0; v < 256; ++v) high[ReduceColor(v)] = static_cast<uint8_t>(v);
    for (int v = 0; v < 256; ++v) {
      const uint32_t six = ReduceColor(v);
      red[v] = six << 12;
      green[v] = six << 6;
      blue[v] = six;
    }
  }
  uint32_t Cell(uint32_t rgb) const { return red[rgb >> 16] | green[(rgb >> 8) & 255] | blue[rgb & 255]; }
  uint32_t Corner(uint32_t cell, const std::array<uint8_t, 64>& side) const {
    return static_cast<uint32_t>(side[cell >> 12]) << 16 | side[(cell >> 6) & 63] << 8 | side[cell & 63];
  }
};

const CellShape& Shape() {
  static const CellShape shape;
  return shape;
}

// Ordered dithering a cell at a time: the colours that round to one 6-bit
// colour share the pattern's answers, found once at the cell's centre the
// first time a picture meets the cell (the cell is a fraction of the
// palette's step, which the pattern spreads over its 16 levels). A cell
// whose 6-bit colour is an entry's keeps that entry. The few colours that
// an entry gives exactly are looked up alone.
class OrderedCells {
 public:
  // A cell's value: 0 not yet found, else its pattern's number plus 1
  // (a cell whose colours keep one entry has that entry at every level),
  // or kAlone for colours to be dithered one by one (when the patterns
  // run out).
  static constexpr uint16_t kAlone = 0xFFFF;

  // `steps`: how far each level of the pattern moves a colour's lightness.
  OrderedCells(const PaletteColours& palette, const Nearest& nearest, const float (&steps)[16])
      : palette(palette), nearest(nearest), steps(steps) {
    cells.reset(static_cast<uint16_t*>(std::calloc(kCells, sizeof(uint16_t))));
    kept.fill(0);
    for (int i = 0; i < kColorCount; ++i) {
      const uint32_t shown = palette.Shown(i);
      uint32_t dos = 0;
      for (int shift = 16; shift >= 0; shift -= 8) dos |= 4u * ReduceColor(static_cast<int>((shown >> shift) & 255)) << shift;
      for (uint32_t rgb : {palette.Given(i), shown, dos}) {
        const uint32_t bit = Sieve(rgb);
        sieve[bit / 64] |= uint64_t{1} << (bit % 64);
      }
    }
  }

  uint16_t* Table() { return cells.get(); }
  // False only for a colour that no entry gives exactly.
  bool MayBeExact(uint32_t rgb) const {
    const uint32_t bit = Sieve(rgb);
    return sieve[bit / 64] & (uint64_t{1} << (bit % 64));
  }
  // The 16 answers of the pattern of a cell's value (not kAlone).
  const uint8_t* Pattern(uint16_t value) const { return &patterns[(value - 1u) * 16]; }

  // Out of line: the loop over the pixels keeps its registers.
  [[gnu::noinline]] uint16_t Fill(uint32_t cell) {
    const uint16_t value = Find(cell);
    cells.get()[cell] = value;
    return value;
  }

 private:
  static constexpr size_t kCells = size_t{1} << 18;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  static uint32_t Sieve(uint32_t rgb) { return (rgb * 2654435761u) >> 16; }

  // The centre of a cell in OKLab: the cube roots at the middle of the
  // cell's box in linear light.
  static Lab Centre(uint32_t cell) {
    const auto& linear = LinearTable();
    const CellShape& shape = Shape();
    const uint32_t low = shape.Corner(cell, shape.low), high = shape.Corner(cell, shape.high);
    float mid[3];
    for (int c = 0; c < 3; ++c) {
      const int shift = 16 - 8 * c;
      mid[c] = (linear[(low >> shift) & 255] + linear[(high >> shift) & 255]) / 2;
    }
    return FromCones({CubeRoot(0.4122214708f * mid[0] + 0.5363325363f * mid[1] + 0.0514459929f * mid[2]),
                      CubeRoot(0.2119034982f * mid[0] + 0.6806995451f * mid[1] + 0.1073969566f * mid[2]),
                      CubeRoot(0.0883024619f * mid[0] + 0.2817188376f * mid[1] + 0.6299787005f * mid[2])});
  }

  // The value of a pattern, made if new.
  uint16_t Add(const std::array<uint8_t, 16>& pattern) {
    patterns.insert(patterns.end(), pattern.begin(), pattern.end());
    return static_cast<uint16_t>(patterns.size() / 16);
  }

  // The pattern that is one entry at every level.
  uint16_t Keep(int entry) {
    if (kept[entry] == 0) {
      std::array<uint8_t, 16> pattern;
      pattern.fill(static_cast<uint8_t>(entry));
      kept[entry] = Add(pattern);
    }
    return kept[entry];
  }

  uint16_t Find(uint32_t cell) {
    if (patterns.size() / 16 + 1 >= kAlone) return kAlone;
    const int own = palette.Rounded(Shape().Corner(cell, Shape().low), -1);
    if (own >= 0) return Keep(own);
    const Lab centre = Centre(cell);
    // Every level's nearest colour is within this of the centre: no
    // farther than the centre's nearest is from the level's point.
    const float reach = std::max(std::fabs(steps[0]), std::fabs(steps[15]));
    const int best = nearest.Find(centre);
    nearest.Within(centre, std::sqrt(Distance2(centre, nearest.ColourOf(best))) + 2 * reach + 1e-5f, &scratch);
    // The levels lie in order on a line, and the points nearest one colour
    // make a convex region: where two levels have one answer, so has every
    // level between them.
    std::array<uint8_t, 16> pattern{};
    auto at = [&](int k) {
      return static_cast<uint8_t>(NearestAmong(scratch, {centre.l + steps[k], centre.a, centre.b}));
    };
    pattern[0] = at(0);
    pattern[15] = at(15);
    if (pattern[0] == pattern[15]) return Keep(pattern[0]);
    auto between = [&](auto& self, int low, int high) -> void {
      if (pattern[low] == pattern[high]) {
        for (int k = low + 1; k < high; ++k) pattern[k] = pattern[low];
        return;
      }
      if (high - low < 2) return;
      const int mid = (low + high) / 2;
      pattern[mid] = at(mid);
      self(self, low, mid);
      self(self, mid, high);
    };
    between(between, 0, 15);
    return Add(pattern);
  }

  const PaletteColours& palette;
  const Nearest& nearest;
  const float (&steps)[16];
  std::unique_ptr<uint16_t, Free> cells;
  std::array<uint64_t, 1024> sieve{};  // a bit set for each colour an entry gives exactly, 64K bits
  std::array<uint16_t, 256> kept{};  // the pattern that keeps each entry, 0 none yet
  std::vector<uint8_t> patterns;  // 16 answers a pattern
  std::vector<std::pair<Lab, int>> scratch;
};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

bool ParseDither(const std::string& name, Dither* dither) {
  if (name == "none") *dither = Dither::None;
  else if (name == "floyd-steinberg") *dither = Dither::FloydSteinberg;
  else if (name == "ordered") *dither = Dither::Ordered;
  else return false;
  return true;
}

constexpr uint32_t kSixBits = 0x80000000u;

uint32_t SixOf(uint32_t rgb) {
  return static_cast<uint32_t>(ReduceColor(static_cast<int>(rgb >> 16))) << 12 |
         ReduceColor(static_cast<int>((rgb >> 8) & 255)) << 6 | ReduceColor(static_cast<int>(rgb & 255));
}

PaletteColours::PaletteColours(const std::vector<uint8_t>& givenColours, const std::vector<uint8_t>& sixBits) {
  keys.fill(kFree);
  const std::vector<uint8_t>& six = sixBits;
  for (int i = 0; i < kColorCount; ++i) {
    given[i] = Rgb(&givenColours[3 * i]);
    shown[i] = static_cast<uint32_t>(ExpandColor(six[3 * i])) << 16 | ExpandColor(six[3 * i + 1]) << 8 |
               ExpandColor(six[3 * i + 2]);
    this->six[i] = static_cast<uint32_t>(six[3 * i] & 63) << 12 | (six[3 * i + 1] & 63) << 6 | (six[3 * i + 2] & 63);
  }
  for (int i = 0; i < kColorCount; ++i) Insert(kSixBits | this->six[i], i, true);
  for (int i = 0; i < kColorCount; ++i) Insert(given[i], i, true);
  for (int i = 0; i < kColorCount; ++i) Insert(shown[i], i, true);
  // DOS programs store a 6-bit v as 4 x v, and art converted from them is
  // painted so; no 4 x v of 11 or more is any other value shown.
  for (int i = 0; i < kColorCount; ++i) {
    Insert(static_cast<uint32_t>(4 * six[3 * i]) << 16 | 4 * six[3 * i + 1] << 8 | 4 * six[3 * i + 2], i, true);
  }
}

void PaletteColours::Insert(uint32_t rgb, int index, bool onlyIfAbsent) {
  for (size_t slot = Slot(rgb);; slot = (slot + 1) % keys.size()) {
    if (keys[slot] == rgb) {
      if (!onlyIfAbsent) values[slot] = static_cast<int16_t>(index);
      return;
    }
    if (keys[slot] == kFree) {
      keys[slot] = rgb;
      values[slot] = static_cast<int16_t>(index);
      return;
    }
  }
}

int PaletteColours::Find(uint32_t key) const {
  for (size_t slot = Slot(key);; slot = (slot + 1) % keys.size()) {
    if (keys[slot] == key) return values[slot];
    if (keys[slot] == kFree) return -1;
  }
}

int PaletteColours::Exact(uint32_t rgb, int preferred) const {
  if (preferred >= 0 && preferred < kColorCount && (given[preferred] == rgb || shown[preferred] == rgb)) return preferred;
  return Find(rgb);
}

int PaletteColours::Rounded(uint32_t rgb, int preferred) const {
  const uint32_t key = SixOf(rgb);
  if (preferred >= 0 && preferred < kColorCount && six[preferred] == key) return preferred;
  return Find(kSixBits | key);
}

std::vector<uint8_t> ReduceColours(const uint8_t* rgba, int width, int height, const PaletteColours& palette,
                                   Dither dither, const uint8_t* preferred) {
  Nearest nearest(palette);
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint8_t> indices(count, 0);
  auto opaque = [&](size_t p) { return rgba[4 * p + 3] >= 128; };
  auto exact = [&](size_t p) {
    const uint32_t rgb = Rgb(rgba + 4 * p);
    const int own = preferred ? preferred[p] : -1;
    const int index = palette.Exact(rgb, own);
    return index >= 0 ? index : palette.Rounded(rgb, own);
  };

  if (dither == Dither::None) {
    // Every colour of the cube once at most: a table of 16 million answers,
    // of which only the pages a picture's colours touch are ever made. The
    // palette's own colours are in it from the start (the lowest entry of a
    // colour, a given colour before a shown one).
    struct Free {
      void operator()(void* p) const { std::free(p); }
    };
    // A small picture, or one that prefers its own indices, goes pixel by
    // pixel.
    const bool tabled = count >= (size_t{1} << 16) && !preferred;
    std::unique_ptr<uint8_t, Free> answers(tabled ? static_cast<uint8_t*>(std::calloc(size_t{1} << 24, 1)) : nullptr);
    std::unique_ptr<uint8_t, Free> known(tabled ? static_cast<uint8_t*>(std::calloc(size_t{1} << 21, 1)) : nullptr);
    if (!answers || !known) {
      for (size_t p = 0; p < count; ++p) {
        if (!opaque(p)) continue;
        const int own = exact(p);
        indices[p] = static_cast<uint8_t>(own >= 0 ? own : nearest.Quick(ToOkLab(Rgb(rgba + 4 * p)), true));
      }
      return indices;
    }
    auto learn = [&](uint32_t rgb, int index) {
      answers.get()[rgb] = static_cast<uint8_t>(index);
      known.get()[rgb >> 3] |= static_cast<uint8_t>(1u << (rgb & 7));
    };
    // Weakest first: colours that round to an entry's 6 bits, then the
    // shown and DOS forms, then the given colours.
    for (int i = 255; i >= 0; --i) {
      const uint8_t shown[3] = {uint8_t(palette.Shown(i) >> 16), uint8_t(palette.Shown(i) >> 8), uint8_t(palette.Shown(i))};
      int low[3], high[3];
      for (int c = 0; c < 3; ++c) {
        const int target = ReduceColor(shown[c]);
        low[c] = high[c] = shown[c];
        while (low[c] > 0 && ReduceColor(low[c] - 1) == target) --low[c];
        while (high[c] < 255 && ReduceColor(high[c] + 1) == target) ++high[c];
      }
      for (int r = low[0]; r <= high[0]; ++r) {
        for (int g = low[1]; g <= high[1]; ++g) {
          for (int b = low[2]; b <= high[2]; ++b) learn(static_cast<uint32_t>(r) << 16 | g << 8 | b, i);
        }
      }
    }
    for (int i = 255; i >= 0; --i) {
      const uint32_t shown = palette.Shown(i);
      uint32_t dos = 0;
      for (int shift = 16; shift >= 0; shift -= 8) dos |= 4u * ReduceColor(static_cast<int>((shown >> shift) & 255)) << shift;
      learn(dos, i);
    }
    for (int i = 255; i >= 0; --i) learn(palette.Shown(i), i);
    for (int i = 255; i >= 0; --i) learn(palette.Given(i), i);
    for (size_t p = 0; p < count; ++p) {
      if (!opaque(p)) continue;
      const uint32_t rgb = Rgb(rgba + 4 * p);
      if (!(known.get()[rgb >> 3] & (1u << (rgb & 7)))) learn(rgb, nearest.Quick(ToOkLab(rgb), true));
      indices[p] = answers.get()[rgb];
    }
    return indices;
  }

  if (dither == Dither::Ordered) {
    // Each pixel pushed lighter or darker by the pattern, by up to half the
    // typical step between the palette's colours; a pixel of a palette
    // colour, or of a colour that rounds to one's 6 bits, stays as it is.
    // The answers come a cell at a time (OrderedCells), or pixel by pixel
    // for a picture that prefers its own indices.
    const float spread = nearest.Spread();
    float steps[16];
    for (int k = 0; k < 16; ++k) steps[k] = (static_cast<float>(k) + 0.5f) / 16.0f * spread - spread / 2;
    OrderedCells cells(palette, nearest, steps);
    uint16_t* const table = cells.Table();
    const CellShape& shape = Shape();
    for (int y = 0; y < height; ++y) {
      const int* levels = kBayer[y % 4];
      const uint8_t* in = rgba + 4 * static_cast<size_t>(y) * width;
      uint8_t* out = &indices[static_cast<size_t>(y) * width];
      for (int x = 0; x < width; ++x, in += 4) {
        if (in[3] < 128) continue;
        uint16_t value = OrderedCells::kAlone;
        if (table && !preferred) {
          const uint32_t rgb = Rgb(in);
          const uint32_t cell = shape.red[in[0]] | shape.green[in[1]] | shape.blue[in[2]];
          value = table[cell];
          if (value == 0) value = cells.Fill(cell);
          if (cells.MayBeExact(rgb)) {
            const int own = palette.Exact(rgb, -1);
            if (own >= 0) {
              out[x] = static_cast<uint8_t>(own);
              continue;
            }
          }
        }
        if (value != OrderedCells::kAlone) {
          out[x] = cells.Pattern(value)[levels[x % 4]];
        } else {
          const int own = exact(static_cast<size_t>(y) * width + x);
          if (own >= 0) {
            out[x] = static_cast<uint8_t>(own);
            continue;
          }
          Lab colour = ToOkLab(Rgb(in));
          colour.l += steps[levels[x % 4]];
          out[x] = static_cast<uint8_t>(nearest.Quick(colour, false));
        }
      }
    }
    return indices;
  }

  // Floyd-Steinberg: each pixel's error, in OKLab, goes to the pixels right
  // and below that are still to be mapped. The colour aimed at is kept
  // within the box of the palette's colours, so error that no palette
  // colour can pay back (white where the palette's lightest is grey) is
  // dropped instead of piling up and flooding the flat areas beyond; and
  // three quarters of the error is carried, which keeps the grain of a photo
  // as fine as the usual tools' at the same palette.
  std::vector<Lab> row(static_cast<size_t>(width) + 2), next(static_cast<size_t>(width) + 2);
  constexpr float kNoError = 1e-4f;
  constexpr float kCarry = 0.75f;
  for (int y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), Lab{0, 0, 0});
    for (int x = 0; x < width; ++x) {
      const size_t p = static_cast<size_t>(y) * width + x;
      if (!opaque(p)) continue;
      const Lab original = ToOkLab(Rgb(rgba + 4 * p));
      const Lab& carried = row[x + 1];
      const Lab wanted =
          nearest.Clamp({original.l + carried.l, original.a + carried.a, original.b + carried.b});
      // A pixel of a palette colour with no error to carry is that colour.
      int index = -1;
      if (std::fabs(carried.l) < kNoError && std::fabs(carried.a) < kNoError && std::fabs(carried.b) < kNoError) {
        index = exact(p);
      }
      const bool own = index >= 0;
      if (!own) index = nearest.Quick(wanted, false);
      indices[p] = static_cast<uint8_t>(index);
      // A palette colour carries no error of its own on.
      const Lab& chosen = own ? wanted : nearest.ColourOf(index);
      const Lab error = {(wanted.l - chosen.l) * kCarry, (wanted.a - chosen.a) * kCarry, (wanted.b - chosen.b) * kCarry};
      auto spread = [&](Lab& to, float share) {
        to.l += error.l * share;
        to.a += error.a * share;
        to.b += error.b * share;
      };
      spread(row[x + 2], 7.0f / 16);
      spread(next[x], 3.0f / 16);
      spread(next[x + 1], 5.0f / 16);
      spread(next[x + 2], 1.0f / 16);
    }
    std::swap(row, next);
  }
  return indices;
}

}  // namespace dvxtool
