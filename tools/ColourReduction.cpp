#include "ColourReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "Colors.h"

namespace dvxtool {

namespace {

struct Lab {
  float l, a, b;
};

float LinearFromSrgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Björn Ottosson's OKLab, from 8-bit sRGB.
Lab ToOkLab(int red, int green, int blue) {
  static const std::array<float, 256> linear = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = LinearFromSrgb(static_cast<float>(i) / 255.0f);
    return table;
  }();
  const float r = linear[red], g = linear[green], b = linear[blue];
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

float Distance2(const Lab& x, const Lab& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

class Nearest {
 public:
  explicit Nearest(const std::vector<uint8_t>& six) {
    for (int i = 0; i < 256; ++i) {
      colours[i] = ToOkLab(ExpandColor(six[3 * i]), ExpandColor(six[3 * i + 1]), ExpandColor(six[3 * i + 2]));
    }
  }
  int Find(const Lab& colour) const {
    int best = 0;
    float bestDistance = Distance2(colour, colours[0]);
    for (int i = 1; i < 256; ++i) {
      const float d = Distance2(colour, colours[i]);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return best;
  }
  // The typical step between neighbouring colours of the palette: how far an
  // ordered pattern has to push a colour to reach the next one.
  float Spread() const {
    std::vector<float> steps;
    for (int i = 0; i < 256; ++i) {
      float closest = -1;
      for (int j = 0; j < 256; ++j) {
        const float d = Distance2(colours[i], colours[j]);
        if (d > 1e-8f && (closest < 0 || d < closest)) closest = d;
      }
      if (closest > 0) steps.push_back(std::sqrt(closest));
    }
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
  }
  const Lab& operator[](int i) const { return colours[i]; }

 private:
  std::array<Lab, 256> colours;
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

std::vector<uint8_t> ReduceColours(const uint8_t* rgba, int width, int height, const std::vector<uint8_t>& six,
                                   Dither dither) {
  const Nearest palette(six);
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint8_t> indices(count, 0);
  auto opaque = [&](size_t p) { return rgba[4 * p + 3] >= 128; };
  auto lab = [&](size_t p) { return ToOkLab(rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]); };

  if (dither == Dither::None) {
    std::unordered_map<uint32_t, uint8_t> seen;
    for (size_t p = 0; p < count; ++p) {
      if (!opaque(p)) continue;
      const uint32_t key = rgba[4 * p] << 16 | rgba[4 * p + 1] << 8 | rgba[4 * p + 2];
      auto it = seen.find(key);
      if (it == seen.end()) it = seen.emplace(key, static_cast<uint8_t>(palette.Find(lab(p)))).first;
      indices[p] = it->second;
    }
    return indices;
  }

  if (dither == Dither::Ordered) {
    const float spread = palette.Spread();
    for (size_t p = 0; p < count; ++p) {
      if (!opaque(p)) continue;
      const int x = static_cast<int>(p % width), y = static_cast<int>(p / width);
      Lab colour = lab(p);
      colour.l += (static_cast<float>(kBayer[y % 4][x % 4]) + 0.5f) / 16.0f * spread - spread / 2;
      indices[p] = static_cast<uint8_t>(palette.Find(colour));
    }
    return indices;
  }

  // Floyd-Steinberg: each pixel's error, in OKLab, goes to the pixels right
  // and below that are still to be mapped.
  std::vector<Lab> row(static_cast<size_t>(width) + 2), next(static_cast<size_t>(width) + 2);
  for (int y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), Lab{0, 0, 0});
    for (int x = 0; x < width; ++x) {
      const size_t p = static_cast<size_t>(y) * width + x;
      if (!opaque(p)) continue;
      const Lab original = lab(p);
      const Lab& carried = row[x + 1];
      const Lab wanted = {original.l + carried.l, original.a + carried.a, original.b + carried.b};
      const int index = palette.Find(wanted);
      indices[p] = static_cast<uint8_t>(index);
      const Lab error = {wanted.l - palette[index].l, wanted.a - palette[index].a, wanted.b - palette[index].b};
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
