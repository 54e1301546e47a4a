#include "ColourReduction.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "Colors.h"

namespace dvxtool {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;

uint32_t Rgb(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]; }

size_t Slot(uint32_t rgb) { return (rgb * 2654435761u) >> 21; }  // 11 bits

// A table of `count` zeroed values whose pages the system makes only when
// they are first touched: a picture meets a small part of each.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
std::unique_ptr<T, Free> ZeroedTable(size_t count) {
  std::unique_ptr<T, Free> table(static_cast<T*>(std::calloc(count, sizeof(T))));
  if (!table) throw std::bad_alloc();
  return table;
}

struct Lab {
  float l, a, b;
};

// The cube root of x in 0..1 to about 2e-5: a first guess from the
// exponent bits (a third of them, in floating point), then one Halley
// step. Much faster than std::cbrt, far finer than the eye, and the same
// for palette and pixels, so a pixel of a palette colour lands on it
// exactly. No branch: a row's roots are taken several at a time.
float CubeRoot(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = static_cast<int32_t>(static_cast<float>(bits) * (1.0f / 3)) + 709921077;
  float y;
  std::memcpy(&y, &bits, sizeof y);
  const float y3 = y * y * y;
  const float root = y * (y3 + 2 * x) / (2 * y3 + x);
  return x > 0 ? root : 0;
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
// the cone responses (each rises with each of red, green and blue, in
// linear light), then a last linear map.
struct Cones {
  float l, m, s;
};

Cones ConesOfLinear(float r, float g, float b) {
  return {CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b),
          CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b),
          CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b)};
}

Cones ToCones(uint32_t rgb) {
  const auto& linear = LinearTable();
  return ConesOfLinear(linear[rgb >> 16], linear[(rgb >> 8) & 255], linear[rgb & 255]);
}

Lab FromCones(const Cones& c) {
  return {0.2104542553f * c.l + 0.7936177850f * c.m - 0.0040720468f * c.s,
          1.9779984951f * c.l - 2.4285922050f * c.m + 0.4505937099f * c.s,
          0.0259040371f * c.l + 0.7827717662f * c.m - 0.8086757660f * c.s};
}

Lab ToOkLab(uint32_t rgb) { return FromCones(ToCones(rgb)); }

// A row of `count` pixels (red, green, blue, alpha) in OKLab, the same as
// ToOkLab gives each, a step at a time over the whole row so that the
// steps run on several values at once. `cones`: room for 3 x count.
void RowToOkLab(const uint8_t* rgba, size_t count, float* cones, Lab* out) {
  const auto& linear = LinearTable();
  float* const l = cones;
  float* const m = cones + count;
  float* const s = cones + 2 * count;
  for (size_t x = 0; x < count; ++x) {
    const float r = linear[rgba[4 * x]], g = linear[rgba[4 * x + 1]], b = linear[rgba[4 * x + 2]];
    l[x] = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
    m[x] = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
    s[x] = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
  }
  // CubeRoot four at a time, step for step.
  using Floats = float __attribute__((vector_size(16)));
  using Ints = int32_t __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 4 <= 3 * count; i += 4) {
    Floats x;
    std::memcpy(&x, cones + i, sizeof x);
    Ints bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = __builtin_convertvector(__builtin_convertvector(bits, Floats) * (1.0f / 3), Ints) + 709921077;
    Floats y;
    std::memcpy(&y, &bits, sizeof y);
    const Floats y3 = y * y * y;
    const Floats root = y * (y3 + 2 * x) / (2 * y3 + x);
    Ints kept;
    std::memcpy(&kept, &root, sizeof kept);
    kept &= x > 0;
    std::memcpy(cones + i, &kept, sizeof kept);
  }
  for (; i < 3 * count; ++i) cones[i] = CubeRoot(cones[i]);
  for (size_t x = 0; x < count; ++x) out[x] = FromCones({l[x], m[x], s[x]});
}

float Distance2(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

// A colour of the palette in OKLab, and its entry.
struct Colour {
  Lab lab;
  int index;
};

// Appends to `out` those of `count` colours that may be the nearest of
// them to some point within `radius` of `centre`: that point's nearest is
// no farther from it than the centre's nearest, so no farther from the
// centre than that colour is plus twice the radius. They stay in order.
void Narrow(const Colour* from, size_t count, const Lab& centre, float radius, std::vector<Colour>* out) {
  std::array<float, kColorCount> distance;  // a palette has at most that many distinct colours
  float closest = Distance2(centre, from[0].lab);
  for (size_t i = 0; i < count; ++i) {
    distance[i] = Distance2(centre, from[i].lab);
    closest = std::min(closest, distance[i]);
  }
  const float reach = std::sqrt(closest) + 2 * radius;
  for (size_t i = 0; i < count; ++i) {
    if (distance[i] <= reach * reach) out->push_back(from[i]);
  }
}

// The distinct colours of a palette in OKLab (filler entries that repeat a
// colour are one colour, at their lowest index), in the order of their
// entries. A search of all of them for every colour met would be slow; the
// tables below ask once for a region of OKLab which colours can be the
// nearest anywhere in it, and then, for the colours they answer, which of
// those few is (AmongEight, AmongLevels).
class Nearest {
 public:
  explicit Nearest(const PaletteColours& palette) {
    std::array<uint32_t, kColorCount> seen{};
    for (int i = palette.ZeroByColour() ? 0 : 1; i < kColorCount; ++i) {
      const uint32_t rgb = palette.Given(i);
      if (std::find(seen.begin(), seen.begin() + colours.size(), rgb) != seen.begin() + colours.size()) continue;
      seen[colours.size()] = rgb;
      colours.push_back({ToOkLab(rgb), i});
    }
  }

  const Colour* Colours() const { return colours.data(); }
  size_t Count() const { return colours.size(); }

  // The typical step between neighbouring distinct colours: how far an
  // ordered pattern has to push a colour to reach the next one.
  float Spread() const {
    std::vector<float> steps;
    for (const Colour& x : colours) {
      float closest = -1;
      for (const Colour& y : colours) {
        const float d = Distance2(x.lab, y.lab);
        if (&x != &y && (closest < 0 || d < closest)) closest = d;
      }
      if (closest > 0) steps.push_back(std::sqrt(closest));
    }
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
  }

 private:
  std::vector<Colour> colours;
};

// The candidates of each region of a table (as Narrow keeps them), found
// the first time the region is met.
class RegionCandidates {
 public:
  explicit RegionCandidates(size_t regions)
      : known(ZeroedTable<uint64_t>((regions + 63) / 64)), found(new Found[regions]) {}

  // The list of `region`, narrowed from `count` colours to the ball that
  // `bound(&centre, &radius)` gives when new.
  template <typename Bound>
  const Colour* Of(size_t region, const Colour* from, size_t count, const Bound& bound, size_t* length) {
    Found& f = found[region];
    uint64_t& word = known.get()[region >> 6];
    if (!(word >> (region & 63) & 1)) {
      word |= uint64_t{1} << (region & 63);
      Lab centre;
      float radius;
      bound(&centre, &radius);
      f.first = static_cast<uint32_t>(pool.size());
      Narrow(from, count, centre, radius, &pool);
      f.end = static_cast<uint32_t>(pool.size());
    }
    *length = f.end - f.first;
    return pool.data() + f.first;
  }

 private:
  // Where a region's list lies in the pool, from `first` to `end` - 1:
  // written when the region is found (its bit in `known`) and read only
  // then, so the table starts unset, its pages untouched.
  struct Found {
    uint32_t first, end;
  };
  std::unique_ptr<uint64_t, Free> known;
  std::unique_ptr<Found[]> found;
  std::vector<Colour> pool;
};

// The 8-bit colour cube cut into the cells of colours that round to one
// 6-bit colour (3 to 5 values a side): a cell's number is its 6-bit
// colour, red, green and blue 6 bits each.
struct CellShape {
  std::array<uint8_t, 64> low{}, high{};  // each side's lowest and highest 8-bit value
  CellShape() {
    for (int v = 255; v >= 0; --v) low[ReduceColor(v)] = static_cast<uint8_t>(v);
    for (int v = 0; v < 256; ++v) high[ReduceColor(v)] = static_cast<uint8_t>(v);
  }
  uint32_t Corner(uint32_t cell, const std::array<uint8_t, 64>& side) const {
    return static_cast<uint32_t>(side[cell >> 12]) << 16 | side[(cell >> 6) & 63] << 8 | side[cell & 63];
  }
};

const CellShape& Shape() {
  static const CellShape shape;
  return shape;
}

// The colours that entry `i` gives exactly: its file's colour, its shown
// colour, and 4 x its 6-bit values.
std::array<uint32_t, 3> ExactForms(const PaletteColours& palette, int i) {
  const uint32_t shown = palette.Shown(i);
  uint32_t dos = 0;
  for (int shift = 16; shift >= 0; shift -= 8) dos |= 4u * ReduceColor(static_cast<int>((shown >> shift) & 255)) << shift;
  return {palette.Given(i), shown, dos};
}

// The 6-bit colour cube: its cells, and its blocks of 4 x 4 x 4 cells.
constexpr size_t kSixBitCells = size_t{1} << 18, kSixBitBlocks = 4096;

// A ball around the OKLab colours of the 8-bit colours from `low` to
// `high` in each of red, green and blue. Its centre is the colour at the
// middle of that box in linear light. A colour of the box is that middle
// moved by at most half the box in each component; its cone responses u
// move by a fixed linear map of that, and their cube roots by that times
// the slope of the cube root somewhere between, 1 / (3 u^(2/3)), which
// lies between its slopes at the box's darkest and lightest cone
// responses. Those are within the middle's slope times the middle's cone
// response over theirs (a ratio's 2/3 power lies between it and 1). So
// OKLab moves by the linear map at the mean slope, at most as far as at
// one of the box's corners, plus at most the rest of the slope's range
// times the cone responses' move. Near black, where the slope has no
// bound, the ball holds the box that the cube roots at the darkest and the
// lightest corner span. The radius allows for the cube root's error.
void BoxBound(const int (&low)[3], const int (&high)[3], Lab* centre, float* radius) {
  const auto& linear = LinearTable();
  static constexpr float kCones[3][3] = {{0.4122214708f, 0.5363325363f, 0.0514459929f},
                                         {0.2119034982f, 0.6806995451f, 0.1073969566f},
                                         {0.0883024619f, 0.2817188376f, 0.6299787005f}};
  float mid[3], half[3];
  for (int c = 0; c < 3; ++c) {
    mid[c] = (linear[low[c]] + linear[high[c]]) / 2;
    half[c] = (linear[high[c]] - linear[low[c]]) / 2;
  }
  const Cones middle = ConesOfLinear(mid[0], mid[1], mid[2]);
  *centre = FromCones(middle);
  const float roots[3] = {middle.l, middle.m, middle.s};
  float slope[3], spread[3], move[3];
  bool bounded = true;
  for (int j = 0; j < 3; ++j) {
    float darkest = 0, at = 0;
    move[j] = 0;
    for (int c = 0; c < 3; ++c) {
      darkest += kCones[j][c] * linear[low[c]];
      at += kCones[j][c] * mid[c];
      move[j] += kCones[j][c] * half[c];
    }
    if (darkest < 1e-6f) {
      bounded = false;
      break;
    }
    const float lightest = at + move[j];
    const float own = 1 / (3 * roots[j] * roots[j]);
    const float steep = own * at / darkest * 1.001f, gentle = own * at / lightest * 0.999f;
    slope[j] = (steep + gentle) / 2;
    spread[j] = (steep - gentle) / 2;
  }
  float farthest = 0;
  if (bounded) {
    for (const float g : {half[1], -half[1]}) {
      for (const float b : {half[2], -half[2]}) {
        const float corner[3] = {half[0], g, b};
        float cones[3];
        for (int j = 0; j < 3; ++j) {
          cones[j] = slope[j] * (kCones[j][0] * corner[0] + kCones[j][1] * corner[1] + kCones[j][2] * corner[2]);
        }
        farthest = std::max(farthest, Distance2(FromCones({cones[0], cones[1], cones[2]}), {0, 0, 0}));
      }
    }
    // 3.46: the root of the sum of the squares of the last map's factors,
    // no less than how far it can stretch any move.
    const float rest = 3.46f * std::sqrt(spread[0] * move[0] * spread[0] * move[0] +
                                         spread[1] * move[1] * spread[1] * move[1] +
                                         spread[2] * move[2] * spread[2] * move[2]);
    *radius = std::sqrt(farthest) + rest + 5e-4f;
    return;
  }
  const Cones dark = ConesOfLinear(linear[low[0]], linear[low[1]], linear[low[2]]);
  const Cones light = ConesOfLinear(linear[high[0]], linear[high[1]], linear[high[2]]);
  const Lab boxCentre = FromCones({(dark.l + light.l) / 2, (dark.m + light.m) / 2, (dark.s + light.s) / 2});
  const Cones extent = {(light.l - dark.l) / 2, (light.m - dark.m) / 2, (light.s - dark.s) / 2};
  for (const float m : {extent.m, -extent.m}) {
    for (const float s : {extent.s, -extent.s}) {
      farthest = std::max(farthest, Distance2(FromCones({extent.l, m, s}), {0, 0, 0}));
    }
  }
  *radius = std::sqrt(Distance2(*centre, boxCentre)) + std::sqrt(farthest) + 5e-4f;
}

// The colours that may be nearest to some point within `extra` of the
// colours of a 6-bit cell, and the centre of the cell's ball; found through
// blocks of 4 x 4 x 4 cells, narrowed for blocks of 2 x 2 x 2 in them,
// then for the cell.
struct CellCandidates {
  Lab centre;
  std::vector<Colour> list;
};

class SixBitCandidates {
 public:
  SixBitCandidates(const Nearest& nearest, float extra)
      : nearest(nearest), extra(extra), large(kSixBitBlocks), small(kSixBitBlocks * 8) {}

  // The middle of the colours of `cell`, as Narrowed takes it.
  Lab Centre(uint32_t cell) const {
    Lab centre;
    float radius;
    Bound(cell, 1, &centre, &radius);
    return centre;
  }

  // `count` colours of `list` narrowed to those that may be nearest to a
  // point within `extra` of the colours of `cell`.
  void Narrowed(uint32_t cell, const Colour* list, size_t count, CellCandidates* out) const {
    float radius;
    Bound(cell, 1, &out->centre, &radius);
    out->list.clear();
    Narrow(list, count, out->centre, radius, &out->list);
  }

  // The colours that may be nearest to some point within `extra` of the
  // colours of the block of 2 x 2 x 2 cells that holds `cell`.
  const Colour* OfPair(uint32_t cell, size_t* count) {
    // A large block's number: its first cell's red, green and blue over
    // its side, 4 bits each; a small block's, its large block's and then
    // which half of it in each (so that the small blocks of a large one
    // lie together).
    const uint32_t r = cell >> 12, g = (cell >> 6) & 63, b = cell & 63;
    const size_t big = (r >> 2) << 8 | (g >> 2) << 4 | (b >> 2);
    const Colour* list = large.Of(
        big, nearest.Colours(), nearest.Count(),
        [&](Lab* centre, float* radius) { Bound((r & ~3u) << 12 | (g & ~3u) << 6 | (b & ~3u), 4, centre, radius); },
        count);
    return small.Of(
        big << 3 | ((r >> 1) & 1) << 2 | ((g >> 1) & 1) << 1 | ((b >> 1) & 1), list, *count,
        [&](Lab* centre, float* radius) { Bound((r & ~1u) << 12 | (g & ~1u) << 6 | (b & ~1u), 2, centre, radius); },
        count);
  }

 private:
  // The ball of the 8-bit colours of cells `first` to `first + side - 1`
  // in each component, and `extra` more.
  void Bound(uint32_t first, int side, Lab* centre, float* radius) const {
    const CellShape& shape = Shape();
    int low[3], high[3];
    for (int c = 0; c < 3; ++c) {
      const int six = static_cast<int>((first >> (12 - 6 * c)) & 63);
      low[c] = shape.low[six];
      high[c] = shape.high[six + side - 1];
    }
    BoxBound(low, high, centre, radius);
    *radius += extra;
  }

  const Nearest& nearest;
  const float extra;
  RegionCandidates large, small;
};

// The colours that entries give exactly (ExactForms), each
// with the entry it takes, in the order of a key: its cell, or its
// half-cell. A table's answer for the key's colours needs no look-up of
// those whose entry it is anyway (a palette of 6-bit colours gives its own
// colours only so).
class ExactColours {
 public:
  template <typename Key>
  ExactColours(const PaletteColours& palette, const Key& key) {
    for (int i = 0; i < kColorCount; ++i) {
      for (uint32_t rgb : ExactForms(palette, i)) {
        // Entry 0's colour, when it is no pixel's by colour, is one more
        // colour to find the nearest of (unless another entry gives it).
        const int entry = palette.Exact(rgb, -1);
        if (entry >= 0) list.push_back({key(rgb), rgb, entry});
      }
    }
    std::sort(list.begin(), list.end(), [](const Form& x, const Form& y) { return x.key < y.key; });
  }

  // Calls `apart(key, colour, entry)` for each exact colour whose key is
  // from `first` to `last`.
  template <typename Apart>
  void Each(uint32_t first, uint32_t last, const Apart& apart) const {
    auto it = std::lower_bound(list.begin(), list.end(), first, [](const Form& x, uint32_t k) { return x.key < k; });
    for (; it != list.end() && it->key <= last; ++it) apart(it->key, it->rgb, it->entry);
  }

 private:
  struct Form {
    uint32_t key, rgb;
    int entry;
  };
  std::vector<Form> list;
};

// A candidate list short enough to search for a cell's eight points as it
// is, without narrowing it to the cell first.
constexpr size_t kShortList = 32;

// Where the tables below keep a 6-bit cell: in blocks of 8 x 8 x 8 cells,
// so that the colours of one picture, which lie close together, touch few
// pages of them. A cell's place: the block's red, green and blue (3 bits
// each), then the cell's within it. A half-cell's (HalfCellAnswers) is its
// cell's place and then its halves of red, green and blue.
struct CellOrder {
  // A component's 6 bits in their places.
  static uint32_t Spread(uint32_t six, int component) {
    return (six >> 3) << (15 - 3 * component) | (six & 7) << (6 - 3 * component);
  }
  // The cell (red, green and blue 6 bits each) at `place`.
  static uint32_t Cell(uint32_t place) {
    const uint32_t r = ((place >> 15) & 7) << 3 | ((place >> 6) & 7);
    const uint32_t g = ((place >> 12) & 7) << 3 | ((place >> 3) & 7);
    const uint32_t b = ((place >> 9) & 7) << 3 | (place & 7);
    return r << 12 | g << 6 | b;
  }
};

// A bit for each of the 6-bit cells, by place.
class CellBits {
 public:
  CellBits() : words(ZeroedTable<uint64_t>(kSixBitCells / 64)) {}
  bool operator[](uint32_t place) const { return Holds(words.get(), place); }
  void Set(uint32_t place) { words.get()[place >> 6] |= uint64_t{1} << (place & 63); }
  const uint64_t* Words() const { return words.get(); }
  // Whether `words` holds the bit of `place`.
  static bool Holds(const uint64_t* words, uint32_t place) { return words[place >> 6] >> (place & 63) & 1; }

 private:
  std::unique_ptr<uint64_t, Free> words;
};

// What the tables below know of each cell: found or not, and where the
// colours that entries give exactly (ExactColours) take an entry other
// than the one the cell's answers give every other colour. A cell is
// settled when its answers hold for every colour in it whose red, green
// and blue are not all multiples of 4. Colours of multiples of 4 (as DOS
// programs stored their palettes, 4 x v) are many entries' exact colours,
// and are looked up alone in the cells of Quads.
class CellMarks {
 public:
  CellMarks() : apart(new uint8_t[kSixBitCells]) {}

  // Marks the cell at `place` found, where `answer(half)` is the entry
  // its half-cell `half` gives a colour.
  template <typename Answer>
  void Mark(uint32_t place, const ExactColours& exact, const Answer& answer) {
    uint8_t holds = 0;
    bool others = false, multiples = false;
    exact.Each(place << 3, place << 3 | 7, [&](uint32_t half, uint32_t rgb, int entry) {
      if (entry == answer(half)) return;
      holds = static_cast<uint8_t>(holds | 1u << (half & 7));
      (rgb & 0x030303) == 0 ? multiples = true : others = true;
    });
    found.Set(place);
    apart[place] = holds;
    if (!others) settled.Set(place);
    if (multiples) quads.Set(place);
  }

  bool Found(uint32_t place) const { return found[place]; }
  // Whether half-cell `half` holds a colour that an entry other than its
  // answer gives exactly.
  bool Apart(uint32_t half) const { return apart[half >> 3] >> (half & 7) & 1; }
  const uint64_t* Settled() const { return settled.Words(); }
  const uint64_t* Quads() const { return quads.Words(); }

 private:
  CellBits found, settled, quads;
  // A bit a half-cell, written for each cell when found and read only
  // then: it starts unset, its pages untouched.
  std::unique_ptr<uint8_t[]> apart;
};

// The nearest of `count` candidates (in the order of their entries) to
// each of eight points, the lowest entry among colours as near, four
// points at a time.
using Four = float __attribute__((vector_size(16)));
using FourInts = int32_t __attribute__((vector_size(16)));
void AmongEight(const Colour* candidates, size_t count, const float (&l)[8], const float (&a)[8],
                const float (&b)[8], uint8_t* out) {
  for (int half = 0; half < 8; half += 4) {
    Four pl, pa, pb;
    std::memcpy(&pl, l + half, sizeof pl);
    std::memcpy(&pa, a + half, sizeof pa);
    std::memcpy(&pb, b + half, sizeof pb);
    Four best = pl - pl + 1e30f;
    FourInts entry = {};
    for (size_t i = 0; i < count; ++i) {
      const Colour& c = candidates[i];
      const Four dl = pl - c.lab.l, da = pa - c.lab.a, db = pb - c.lab.b;
      const Four d = dl * dl + da * da + db * db;
      const FourInts nearer = d < best;
      best = nearer ? d : best;
      entry = nearer ? c.index : entry;
    }
    for (int k = 0; k < 4; ++k) out[half + k] = static_cast<uint8_t>(entry[k]);
  }
}

// Undithered: each pixel takes the palette's nearest colour to the middle
// of its half-cell, a 6-bit cell's colours cut in two at the middle of
// each component (a box of 1 to 3 values a side, far finer than the eye
// tells apart), found for a whole cell the first time a picture meets
// it. A cell whose 6-bit colour is an entry's is that entry (the lowest),
// and a pixel whose colour an entry gives exactly takes that entry.
class HalfCellAnswers {
 public:
  static constexpr size_t kHalfCells = kSixBitCells * 8;

  HalfCellAnswers(const PaletteColours& palette, const Nearest& nearest)
      : palette(palette),
        candidates(nearest, 0),
        answers(new uint8_t[kHalfCells]),
        exact(palette, [](uint32_t rgb) { return HalfCell(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }) {}

  // A colour's half-cell: its cell's place, then the halves of red, green
  // and blue.
  static uint32_t HalfCell(uint8_t r, uint8_t g, uint8_t b) {
    const Halves& halves = TheHalves();
    return halves.red[r] | halves.green[g] | halves.blue[b];
  }
  // Each component's part of a half-cell's number.
  struct Halves {
    std::array<uint32_t, 256> red{}, green{}, blue{};
    Halves() {
      const CellShape& shape = Shape();
      for (int v = 0; v < 256; ++v) {
        const int six = ReduceColor(v), low = shape.low[six], high = shape.high[six];
        const uint32_t upper = v >= (low + high + 1) / 2;
        red[v] = CellOrder::Spread(six, 0) << 3 | upper << 2;
        green[v] = CellOrder::Spread(six, 1) << 3 | upper << 1;
        blue[v] = CellOrder::Spread(six, 2) << 3 | upper;
      }
    }
  };
  static const Halves& TheHalves() {
    static const Halves halves;
    return halves;
  }

  // The cells settled, and those whose colours of multiples of 4 are
  // looked up alone, a bit each (CellMarks).
  const uint64_t* Settled() const { return marks.Settled(); }
  const uint64_t* Quads() const { return marks.Quads(); }
  // The answer of each half-cell of the cells found.
  const uint8_t* Answers() const { return answers.get(); }

  // The entry of a pixel of colour `rgb` in half-cell `half` of a cell
  // not settled, or of colour of multiples of 4 in one of Quads. Out of
  // line: the loop over the pixels keeps its registers.
  [[gnu::noinline]] int Unsettled(uint32_t half, uint32_t rgb) {
    const uint32_t place = half >> 3;
    if (!marks.Found(place)) FillCell(place);
    if (marks.Apart(half)) {
      const int own = palette.Exact(rgb, -1);
      if (own >= 0) return own;
    }
    return answers[half];
  }

 private:
  void FillCell(uint32_t place) {
    const CellShape& shape = Shape();
    const uint32_t cell = CellOrder::Cell(place);
    uint8_t* const ends = answers.get() + (static_cast<size_t>(place) << 3);
    int one = palette.Rounded(shape.Corner(cell, shape.low), -1);
    size_t count = 0;
    const Colour* list = nullptr;
    if (one < 0) {
      // A short list of the cell's block of 2 x 2 x 2 cells is searched
      // as it is; a longer one is first narrowed to the cell.
      list = candidates.OfPair(cell, &count);
      if (count > kShortList) {
        candidates.Narrowed(cell, list, count, &scratch);
        list = scratch.list.data();
        count = scratch.list.size();
      }
      if (count == 1) one = list[0].index;
    }
    if (one >= 0) {
      std::fill(ends, ends + 8, static_cast<uint8_t>(one));
    } else {
      // The middle of each half-cell in linear light, as each component's
      // half; their cone responses lie close to the cell's middle's, so
      // their cube roots are taken along the slope there (exactly in the
      // darkest cells, where the slope changes fast).
      const auto& linear = LinearTable();
      float halfMiddle[3][2], middle[3];
      for (int c = 0; c < 3; ++c) {
        const int six = static_cast<int>((cell >> (12 - 6 * c)) & 63), low = shape.low[six], high = shape.high[six];
        const int mid = (low + high + 1) / 2;
        halfMiddle[c][0] = (linear[low] + linear[mid - 1]) / 2;
        halfMiddle[c][1] = (linear[mid] + linear[high]) / 2;
        middle[c] = (linear[low] + linear[high]) / 2;
      }
      const Cones at = ConesOfLinear(middle[0], middle[1], middle[2]);
      const bool steady = at.l > 0.2f && at.m > 0.2f && at.s > 0.2f;  // cone responses above 0.008
      float l[8], a[8], b[8];
      for (int half = 0; half < 8; ++half) {
        const float r = halfMiddle[0][half >> 2], g = halfMiddle[1][(half >> 1) & 1], bl = halfMiddle[2][half & 1];
        Cones cones;
        if (steady) {
          const float dr = r - middle[0], dg = g - middle[1], db = bl - middle[2];
          cones = {at.l + (0.4122214708f * dr + 0.5363325363f * dg + 0.0514459929f * db) / (3 * at.l * at.l),
                   at.m + (0.2119034982f * dr + 0.6806995451f * dg + 0.1073969566f * db) / (3 * at.m * at.m),
                   at.s + (0.0883024619f * dr + 0.2817188376f * dg + 0.6299787005f * db) / (3 * at.s * at.s)};
        } else {
          cones = ConesOfLinear(r, g, bl);
        }
        const Lab q = FromCones(cones);
        l[half] = q.l, a[half] = q.a, b[half] = q.b;
      }
      AmongEight(list, count, l, a, b, ends);
    }
    marks.Mark(place, exact, [&](uint32_t half) { return ends[half & 7]; });
  }

  const PaletteColours& palette;
  SixBitCandidates candidates;
  CellMarks marks;
  std::unique_ptr<uint8_t[]> answers;  // read only where found
  const ExactColours exact;
  CellCandidates scratch;
};

// Ordered dithering a cell at a time: the colours that round to one 6-bit
// colour share the pattern's answers, found once at the cell's centre the
// first time a picture meets the cell (the cell is a fraction of the
// palette's step, which the pattern spreads over its 16 levels). A cell
// whose 6-bit colour is an entry's keeps that entry.
// The nearest of `count` candidates (in the order of their entries) to
// each of the 16 levels of an ordered pattern about `centre`, the levels
// `steps` apart in lightness, four at a time. The levels differ only in
// lightness: the rest of each distance is found once a candidate.
void AmongLevels(const Colour* candidates, size_t count, const Lab& centre, const float (&steps)[16],
                 uint8_t* out) {
  Four levels[4], best[4];
  FourInts entry[4] = {};
  for (int k = 0; k < 4; ++k) {
    std::memcpy(&levels[k], steps + 4 * k, sizeof levels[k]);
    levels[k] += centre.l;
    best[k] = levels[k] - levels[k] + 1e30f;
  }
  for (size_t i = 0; i < count; ++i) {
    const Colour& c = candidates[i];
    const float da = centre.a - c.lab.a, db = centre.b - c.lab.b;
    const float aa = da * da, bb = db * db;
    for (int k = 0; k < 4; ++k) {
      const Four dl = levels[k] - c.lab.l;
      const Four d = dl * dl + aa + bb;
      const FourInts nearer = d < best[k];
      best[k] = nearer ? d : best[k];
      entry[k] = nearer ? c.index : entry[k];
    }
  }
  for (int k = 0; k < 16; ++k) out[k] = static_cast<uint8_t>(entry[k / 4][k % 4]);
}

class OrderedCells {
 public:
  // `steps`: how far each level of the pattern moves a colour's lightness.
  OrderedCells(const PaletteColours& palette, const Nearest& nearest, const float (&steps)[16])
      : palette(palette),
        steps(steps),
        candidates(nearest, std::max(std::fabs(steps[0]), std::fabs(steps[15]))),
        patterns(new uint8_t[kSixBitCells * 16]),
        exact(palette, [](uint32_t rgb) {
          return HalfCellAnswers::HalfCell(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
        }) {}

  // As HalfCellAnswers::Settled and Quads, for the answers of patterns.
  const uint64_t* Settled() const { return marks.Settled(); }
  const uint64_t* Quads() const { return marks.Quads(); }
  // The pattern of each cell found, its 16 levels' answers, by place.
  const uint8_t* Patterns() const { return patterns.get(); }

  // The entry of a pixel of colour `rgb` in half-cell `half` of a cell
  // not settled, or of colour of multiples of 4 in one of Quads, at
  // pattern level `level`. Out of line: the loop over the pixels keeps
  // its registers.
  [[gnu::noinline]] int Unsettled(uint32_t half, uint32_t rgb, int level) {
    const uint32_t place = half >> 3;
    if (!marks.Found(place)) Fill(place);
    if (marks.Apart(half)) {
      const int own = palette.Exact(rgb, -1);
      if (own >= 0) return own;
    }
    return patterns[place * 16 + level];
  }

 private:
  void Fill(uint32_t place) {
    uint8_t* const pattern = patterns.get() + static_cast<size_t>(place) * 16;
    Find(CellOrder::Cell(place), pattern);
    // A cell's exact colours are looked up alone unless its pattern keeps
    // their entry at every level.
    const bool keepsOne = std::all_of(pattern, pattern + 16, [&](uint8_t e) { return e == pattern[0]; });
    const int keeps = keepsOne ? pattern[0] : -1;
    marks.Mark(place, exact, [&](uint32_t) { return keeps; });
  }

  void Find(uint32_t cell, uint8_t* pattern) {
    const int own = palette.Rounded(Shape().Corner(cell, Shape().low), -1);
    if (own >= 0) {
      std::fill(pattern, pattern + 16, static_cast<uint8_t>(own));
      return;
    }
    // The pattern's levels are found about the cell's centre (the colour
    // at the middle of its box in linear light), each within the reach
    // the candidates allow for.
    // A short list of the cell's block of 2 x 2 x 2 cells is searched as
    // it is; a longer one is first narrowed to the cell.
    size_t count = 0;
    const Colour* list = candidates.OfPair(cell, &count);
    Lab centre;
    if (count > kShortList) {
      candidates.Narrowed(cell, list, count, &scratch);
      centre = scratch.centre;
      list = scratch.list.data();
      count = scratch.list.size();
    } else {
      centre = candidates.Centre(cell);
    }
    AmongLevels(list, count, centre, steps, pattern);
  }

  const PaletteColours& palette;
  const float (&steps)[16];
  SixBitCandidates candidates;
  CellMarks marks;
  std::unique_ptr<uint8_t[]> patterns;  // read only where found
  const ExactColours exact;
  CellCandidates scratch;
};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Runs `work(first, last)` over bands of the rows 0 to `height` - 1
// (InShares): up to 8 bands, no more than the processors this process may
// use, and at least 2^17 pixels a band. Each band finds its answers in
// tables of its own: a pixel's entry depends only on its colour and place,
// so the bands find the same answers as one would, and no band waits on
// another (on a busy machine the bands take about as long as one thread
// doing them in turn).
template <typename Work>
void InBands(int width, int height, const Work& work) {
  constexpr size_t kLeastBand = size_t{1} << 17;
  const size_t pixels = static_cast<size_t>(width) * height;
  const size_t bands = std::clamp<size_t>(std::min<size_t>(pixels / kLeastBand, UsableProcessors()), 1, 8);
  InShares(static_cast<size_t>(height), bands,
           [&](size_t first, size_t last) { work(static_cast<int>(first), static_cast<int>(last)); });
}

// The entry of a pixel of colour `rgb` whose colour the palette holds,
// exactly or rounded to 6 bits, preferring `own` (a sheet's own index, or
// -1); -1 for any other colour.
int ExactEntry(const PaletteColours& palette, uint32_t rgb, int own) {
  const int index = palette.Exact(rgb, own);
  return index >= 0 ? index : palette.Rounded(rgb, own);
}

// One of 65536 bits for a colour: a pixel whose colour's bit no exact
// colour has set is of no entry's colour.
inline uint32_t MaybeExactBit(uint32_t rgb) { return (rgb * 2654435761u) >> 16; }

// Of each pixel's error, the sixteenths that Floyd-Steinberg carries on,
// and how many rows it takes side by side.
constexpr int16_t kCarried = 12;
constexpr int kRows = 4;

// The loops over the pixels below keep everything they use in locals: a
// store of an index may alias any memory, which would make them read
// again anything reached through a reference after each pixel.

// The undithered answer for a colour, from the tables of `answers` held in
// hand (a loop's local).
class HalfCellLookup {
 public:
  explicit HalfCellLookup(HalfCellAnswers& answers)
      : answers(&answers),
        settled(answers.Settled()),
        quads(answers.Quads()),
        answer(answers.Answers()),
        red(HalfCellAnswers::TheHalves().red.data()),
        green(HalfCellAnswers::TheHalves().green.data()),
        blue(HalfCellAnswers::TheHalves().blue.data()) {}

  // The entry for red `r`, green `g` and blue `b`, and the place of its
  // cell in `place`.
  int operator()(int r, int g, int b, uint32_t* place) const {
    const uint32_t half = red[r] | green[g] | blue[b];
    *place = half >> 3;
    if (__builtin_expect(CellBits::Holds(settled, *place), 1) &&
        (__builtin_expect(((r | g | b) & 3) != 0, 1) || !CellBits::Holds(quads, *place))) {
      return answer[half];
    }
    return answers->Unsettled(half, static_cast<uint32_t>(r) << 16 | g << 8 | b);
  }

 private:
  HalfCellAnswers* answers;
  const uint64_t *settled, *quads;
  const uint8_t* answer;
  const uint32_t *red, *green, *blue;
};

// Undithered, pixels `first` to `last` - 1 of `rgba` into `out`, with a
// sheet's own indices when `preferred`.
template <bool kPreferred>
void UnditheredPixels(const uint8_t* rgba, size_t first, size_t last, const PaletteColours& palette,
                      HalfCellAnswers& answers, const uint8_t* preferred, uint8_t* out) {
  const HalfCellLookup lookup(answers);
  for (size_t p = first; p < last; ++p) {
    const uint8_t* in = rgba + 4 * p;
    if (in[3] < 128) {
      out[p] = 0;
      continue;
    }
    uint32_t place;
    int index = lookup(in[0], in[1], in[2], &place);
    if (kPreferred) {
      const int own = ExactEntry(palette, Rgb(in), preferred[p]);
      if (own >= 0) index = own;
    }
    out[p] = static_cast<uint8_t>(index);
  }
}

// Ordered, rows `top` to `bottom` - 1 of `rgba` into `out`, with a
// sheet's own indices when `preferred`.
template <bool kPreferred>
void OrderedRows(const uint8_t* rgba, int width, int top, int bottom, const PaletteColours& palette,
                 OrderedCells& cells, const uint8_t* preferred, uint8_t* out) {
  const uint64_t* const settled = cells.Settled();
  const uint64_t* const quads = cells.Quads();
  const uint8_t* const patterns = cells.Patterns();
  const HalfCellAnswers::Halves& halves = HalfCellAnswers::TheHalves();
  const uint32_t* const red = halves.red.data();
  const uint32_t* const green = halves.green.data();
  const uint32_t* const blue = halves.blue.data();
  for (int y = top; y < bottom; ++y) {
    const int* const levels = kBayer[y % 4];
    const size_t row = static_cast<size_t>(y) * width;
    const uint8_t* in = rgba + 4 * row;
    for (int x = 0; x < width; ++x, in += 4) {
      if (in[3] < 128) {
        out[row + x] = 0;
        continue;
      }
      const uint32_t half = red[in[0]] | green[in[1]] | blue[in[2]];
      const uint32_t place = half >> 3;
      const int level = levels[x & 3];
      int index;
      if (__builtin_expect(CellBits::Holds(settled, place), 1)) {
        index = patterns[place * 16 + level];
        if (__builtin_expect(((in[0] | in[1] | in[2]) & 3) == 0, 0) && CellBits::Holds(quads, place)) {
          index = cells.Unsettled(half, Rgb(in), level);
        }
      } else {
        index = cells.Unsettled(half, Rgb(in), level);
      }
      if (kPreferred) {
        const int own = ExactEntry(palette, Rgb(in), preferred[row + x]);
        if (own >= 0) index = own;
      }
      out[row + x] = static_cast<uint8_t>(index);
    }
  }
}

// Red, green and blue (and a lane unused) of an error or a colour.
using Channels = int16_t __attribute__((vector_size(8)));

// Floyd-Steinberg: each pixel's error, in 8-bit red, green and blue (in
// sixteenths), goes to the pixels right and below that are still to be
// mapped, and the colour aimed at takes the undithered answer. The colour
// aimed at is kept within the box of the palette's colours, so error that
// no palette colour can pay back (white where the palette's lightest is
// grey) is dropped instead of piling up and flooding the flat areas
// beyond; and three quarters of the error is carried, which keeps the
// grain of a photo as fine as the usual tools' at the same palette.
template <bool kPreferred>
void FloydSteinbergRows(const uint8_t* rgba, int width, int height, const PaletteColours& palette,
                        HalfCellAnswers& answers, const uint8_t* preferred, uint8_t* out) {
  const HalfCellLookup lookup(answers);
  // Each entry's shown colour, and the place of its cell: a pixel in it
  // is of the entry's own colour as the palette reader rounds.
  std::vector<Channels> shownColours(kColorCount);
  std::vector<uint32_t> ownPlace(kColorCount);
  Channels low = {255, 255, 255, 0}, high = {0, 0, 0, 0};
  for (int i = 0; i < kColorCount; ++i) {
    const uint32_t rgb = palette.Shown(i);
    const Channels c = {static_cast<int16_t>(rgb >> 16), static_cast<int16_t>((rgb >> 8) & 255),
                        static_cast<int16_t>(rgb & 255), 0};
    shownColours[i] = c;
    if (i > 0 || palette.ZeroByColour()) {
      low = c < low ? c : low;
      high = c > high ? c : high;
    }
    ownPlace[i] = HalfCellAnswers::HalfCell(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)) >> 3;
  }
  const Channels* const shown = shownColours.data();
  const uint32_t* const places = ownPlace.data();
  // A bit for every colour an entry gives exactly (and for some others).
  std::vector<uint64_t> maybeBits(1024, 0);
  for (int i = 0; i < kColorCount; ++i) {
    for (uint32_t rgb : ExactForms(palette, i)) {
      const uint32_t bit = MaybeExactBit(rgb);
      maybeBits[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
  }
  const uint64_t* const maybe = maybeBits.data();
  // Each pixel takes the error that the row above left it (at its place
  // plus one in the row above's `below`) and that the pixel before it
  // passes on, and leaves error for the row below (its place, plus one,
  // plus two). A pixel needs its row above only up to the pixel after it,
  // so kRows rows go side by side, each two pixels behind the one above:
  // each waits only on its own last pixel, and they run at once. A row's
  // indices gather in `taken` first (16-bit, so that their stores alias
  // none of the error).
  const size_t across = static_cast<size_t>(width);
  const size_t span = across + 2;
  std::vector<Channels> errors((kRows + 1) * span, Channels{0, 0, 0, 0});
  Channels* above = errors.data();  // the error left by the row above the rows
  Channels* below[kRows];           // the error left by each row
  for (int k = 0; k < kRows; ++k) below[k] = errors.data() + (k + 1) * span;
  std::vector<uint16_t> taken(kRows * across);

  auto step = [&](const uint8_t* in, size_t p, const Channels* above, Channels* below, Channels& right,
                  uint16_t* index) {
    if (in[3] < 128) {
      right = Channels{0, 0, 0, 0};
      *index = 0;
      return;
    }
    const Channels colour = {in[0], in[1], in[2], 0};
    const Channels change = (*above + right + 8) >> 4;  // the error carried here, rounded
    Channels wanted = colour + change;
    wanted = wanted < low ? low : wanted;
    wanted = wanted > high ? high : wanted;
    uint32_t place;
    const int entry = lookup(wanted[0], wanted[1], wanted[2], &place);
    // A pixel of a colour the palette holds exactly is that colour whatever
    // error reaches it, and the error ends there: an outline of one colour
    // stays whole. One that rounds to an entry's 6 bits keeps that entry
    // when no error reaches it.
    uint64_t moved;
    std::memcpy(&moved, &change, sizeof moved);
    const bool carried = __builtin_expect((moved & 0xFFFFFFFFFFFFull) != 0, 1);
    int own = -1;
    if (kPreferred) {
      own = carried ? palette.Exact(Rgb(in), preferred[p]) : ExactEntry(palette, Rgb(in), preferred[p]);
    } else if (!carried) {
      own = places[entry] == place ? entry : ExactEntry(palette, Rgb(in), -1);
    } else {
      // A colour an entry gives exactly (ExactForms); most colours are told
      // apart by a bit of `maybe` first.
      const uint32_t rgb = Rgb(in);
      const uint32_t bit = MaybeExactBit(rgb);
      if (maybe[bit >> 6] >> (bit & 63) & 1) own = palette.Exact(rgb, -1);
    }
    if (own >= 0) {
      *index = static_cast<uint16_t>(own);
      right = Channels{0, 0, 0, 0};
      return;
    }
    *index = static_cast<uint16_t>(entry);
    const Channels d = (wanted - shown[entry]) * kCarried;
    right = d * 7 >> 4;
    below[0] += d * 3 >> 4;
    below[1] += d * 5 >> 4;
    below[2] += d >> 4;
  };
  for (int y = 0; y < height; y += kRows) {
    const int rows = std::min(kRows, height - y);
    Channels right[kRows] = {};
    for (int k = 0; k < rows; ++k) std::fill(below[k], below[k] + span, Channels{0, 0, 0, 0});
    const size_t first = static_cast<size_t>(y) * across;
    // Row k's pixel t - 2k at time t: the row above has left whole the
    // error at its place t - 2k + 1.
    const size_t end = across + 2 * (rows - 1);
    for (size_t t = 0; t < end; ++t) {
      for (int k = 0; k < rows; ++k) {
        if (t < 2 * static_cast<size_t>(k)) break;
        const size_t x = t - 2 * k;
        if (x >= across) continue;
        const size_t p = first + k * across + x;
        step(rgba + 4 * p, p, (k == 0 ? above : below[k - 1]) + x + 1, below[k] + x, right[k], &taken[k * across + x]);
      }
    }
    for (size_t i = 0; i < rows * across; ++i) out[first + i] = static_cast<uint8_t>(taken[i]);
    std::swap(above, below[rows - 1]);
  }
}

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

PaletteColours::PaletteColours(const std::vector<uint8_t>& givenColours, const std::vector<uint8_t>& sixBits,
                               bool zeroByColour)
    : zeroByColour(zeroByColour) {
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
  if (index == 0 && !zeroByColour) return;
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

void PixelsToOkLab(const uint8_t* rgba, size_t count, float* lab) {
  static_assert(sizeof(Lab) == 3 * sizeof(float));
  constexpr size_t kRow = 4096;
  std::vector<float> cones(3 * kRow);
  std::vector<Lab> row(kRow);
  for (size_t at = 0; at < count; at += kRow) {
    const size_t n = std::min(kRow, count - at);
    RowToOkLab(rgba + 4 * at, n, cones.data(), row.data());
    std::memcpy(lab + 3 * at, row.data(), n * sizeof(Lab));
  }
}

std::array<float, 3> OkLabOf(uint32_t rgb) {
  const Lab lab = ToOkLab(rgb);
  return {lab.l, lab.a, lab.b};
}

size_t UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void InShares(size_t count, size_t shares, const std::function<void(size_t, size_t)>& work) {
  shares = std::max<size_t>(shares, 1);
  std::vector<std::exception_ptr> failures(shares);
  auto share = [&](size_t i) {
    try {
      work(count * i / shares, count * (i + 1) / shares);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  // The threads get stacks of 1 MB, far more than a share needs. Seven of
  // the usual 8 MB outgrow the stacks the C library keeps for new threads,
  // and a fresh stack costs page faults at every call.
  struct Start {
    decltype(share)* run;
    size_t i;
  };
  std::vector<Start> starts(shares);
  std::vector<pthread_t> threads;
  threads.reserve(shares);
  pthread_attr_t attributes;
  const bool small = pthread_attr_init(&attributes) == 0;
  if (small) pthread_attr_setstacksize(&attributes, size_t{1} << 20);
  for (size_t i = 1; i < shares; ++i) {
    starts[i] = {&share, i};
    pthread_t thread;
    auto run = [](void* start) -> void* {
      const Start& s = *static_cast<Start*>(start);
      (*s.run)(s.i);
      return nullptr;
    };
    if (pthread_create(&thread, small ? &attributes : nullptr, run, &starts[i]) == 0) {
      threads.push_back(thread);
    } else {
      share(i);  // no thread to be had: the work is done here
    }
  }
  if (small) pthread_attr_destroy(&attributes);
  share(0);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

Indices ReduceColours(const uint8_t* rgba, int width, int height, const PaletteColours& palette, Dither dither,
                      const uint8_t* preferred) {
  const Nearest nearest(palette);
  const size_t count = static_cast<size_t>(width) * height;
  Indices indices(count);  // every pixel written below

  if (dither == Dither::None) {
    InBands(width, height, [&](int top, int bottom) {
      HalfCellAnswers answers(palette, nearest);
      const size_t first = static_cast<size_t>(top) * width, last = static_cast<size_t>(bottom) * width;
      if (preferred) UnditheredPixels<true>(rgba, first, last, palette, answers, preferred, indices.data());
      else UnditheredPixels<false>(rgba, first, last, palette, answers, nullptr, indices.data());
    });
    return indices;
  }

  if (dither == Dither::Ordered) {
    // Each pixel pushed lighter or darker by the pattern, by up to half the
    // typical step between the palette's colours; a pixel of a palette
    // colour, or of a colour that rounds to one's 6 bits, stays as it is.
    const float spread = nearest.Spread();
    float steps[16];
    for (int k = 0; k < 16; ++k) steps[k] = (static_cast<float>(k) + 0.5f) / 16.0f * spread - spread / 2;
    InBands(width, height, [&](int top, int bottom) {
      OrderedCells cells(palette, nearest, steps);
      if (preferred) OrderedRows<true>(rgba, width, top, bottom, palette, cells, preferred, indices.data());
      else OrderedRows<false>(rgba, width, top, bottom, palette, cells, nullptr, indices.data());
    });
    return indices;
  }

  HalfCellAnswers answers(palette, nearest);
  if (preferred) FloydSteinbergRows<true>(rgba, width, height, palette, answers, preferred, indices.data());
  else FloydSteinbergRows<false>(rgba, width, height, palette, answers, nullptr, indices.data());
  return indices;
}

}  // namespace dvxtool
