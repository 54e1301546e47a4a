#include "PaletteFromImage.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "Ciede2000.h"
#include "ColourReduction.h"
#include "Colors.h"
#include "ToolSupport.h"

namespace dvxtool {

namespace {

struct AttrFree {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct ImageFree {
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct ResultFree {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// libimagequant works with OpenMP threads, by default one a processor, which
// on a busy machine wait on each other far longer than the work takes.
// Four are as fast as any more; the runtime is asked through its own entry
// point, found where libimagequant loaded it.
void LimitQuantizerThreads() {
  using Get = int (*)();
  using Set = void (*)(int);
  const auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
  const auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (get && set && get() > 4) set(4);
}

// Last, each chosen colour (6-bit red, green, blue in `six`, after the
// fixed ones in `index`) settles on the 6-bit colour beside it, at most a
// step away in each component, whose pixels differ least from it by
// CIEDE2000. OKLab finds where a colour's pixels gather; CIEDE2000, the
// difference colour science measures the eye by, tells which of the few
// colours there serves them best (a palette's mean difference falls by
// about a twentieth). Up to 64 of a colour's pixels, taken evenly, stand
// for all of them. No colour moves onto another's, fixed or chosen. The
// differences are summed on up to 4 threads, a share of the colours each;
// the colours then settle in turn.
void SettleByCiede2000(const std::vector<uint8_t>& rgba, const Indices& index, const std::vector<uint32_t>& fixed,
                       std::vector<uint8_t>& six) {
  const size_t chosen = six.size() / 3, held = fixed.size();
  std::vector<std::vector<uint32_t>> pixelsOf(chosen);
  for (size_t p = 0; p < index.size(); ++p) {
    if (rgba[4 * p + 3] == 0 || index[p] < held || index[p] >= held + chosen) continue;
    pixelsOf[index[p] - held].push_back(static_cast<uint32_t>(p));
  }
  // The 27 colours around each chosen one, red slowest, blue fastest.
  constexpr int kAround = 27;
  auto around = [&](size_t c, int k, int* v) {
    for (int i = 0; i < 3; ++i) v[i] = six[3 * c + i] + (i == 0 ? k / 9 : i == 1 ? k / 3 % 3 : k % 3) - 1;
    return std::min({v[0], v[1], v[2]}) >= 0 && std::max({v[0], v[1], v[2]}) <= kComponentMax;
  };
  std::vector<float> cost(chosen * kAround, -1);  // -1: beyond the 6-bit range
  auto sums = [&](size_t first, size_t last) {
    constexpr size_t kStandIns = 64;
    std::vector<CieColour> standIns;
    for (size_t c = first; c < last; ++c) {
      const std::vector<uint32_t>& members = pixelsOf[c];
      if (members.empty()) continue;
      standIns.clear();
      const size_t every = std::max<size_t>(1, members.size() / kStandIns);
      for (size_t k = 0; k < members.size(); k += every) {
        const uint8_t* pixel = &rgba[4 * size_t{members[k]}];
        standIns.push_back(CieColourOf(static_cast<uint32_t>(pixel[0]) << 16 | pixel[1] << 8 | pixel[2]));
      }
      for (int k = 0; k < kAround; ++k) {
        int v[3];
        if (!around(c, k, v)) continue;
        const CieColour at =
            CieColourOf(static_cast<uint32_t>(ExpandColor(v[0])) << 16 | ExpandColor(v[1]) << 8 | ExpandColor(v[2]));
        float sum = 0;
        for (const CieColour& x : standIns) sum += Ciede2000(x, at);
        cost[c * kAround + static_cast<size_t>(k)] = sum;
      }
    }
  };
  InShares(chosen, std::clamp<size_t>(UsableProcessors(), 1, 4), sums);

  auto key = [](int r, int g, int b) { return static_cast<size_t>(r) << 12 | static_cast<size_t>(g) << 6 | b; };
  std::vector<bool> taken(size_t{1} << 18);
  for (uint32_t rgb : fixed) {
    const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
    taken[key(ReduceColor(r), ReduceColor(g), ReduceColor(b))] = true;
  }
  for (size_t c = 0; c < chosen; ++c) taken[key(six[3 * c], six[3 * c + 1], six[3 * c + 2])] = true;
  for (size_t c = 0; c < chosen; ++c) {
    if (pixelsOf[c].empty()) continue;
    constexpr int kItself = kAround / 2;
    int best = kItself, v[3];
    for (int k = 0; k < kAround; ++k) {
      const float sum = cost[c * kAround + static_cast<size_t>(k)];
      if (sum < 0 || !around(c, k, v) || (k != kItself && taken[key(v[0], v[1], v[2])])) continue;
      if (sum < cost[c * kAround + static_cast<size_t>(best)]) best = k;
    }
    around(c, best, v);
    taken[key(six[3 * c], six[3 * c + 1], six[3 * c + 2])] = false;
    taken[key(v[0], v[1], v[2])] = true;
    for (int i = 0; i < 3; ++i) six[3 * c + i] = static_cast<uint8_t>(v[i]);
  }
}

// libimagequant chooses its colours in 8 bits, but the palette keeps 6, and
// each colour rounded on its own lands off the middle of the pixels it
// stands for. A few Lloyd steps mend that where the picture is judged, in
// OKLab: the pixels are reduced to the palette as it stands (the fixed
// colours among it, held where they are), and each chosen colour moves to
// the 6-bit colour nearest the mean of the pixels that took it, weighted
// toward the nearer ones so that it settles where the mean difference is
// least; a colour no pixel took goes to the pixel served worst. The
// triples come back as the editor will show them, so that rounding them
// again gives those 6-bit colours.
std::vector<uint8_t> FitToSixBits(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& triples,
                                  const std::vector<uint32_t>& fixed) {
  if (triples.empty() || triples.size() / 3 + fixed.size() > kColorCount) return triples;
  // A large picture is represented by an even sample of its pixels, which
  // moves the means as little as the eye can tell at a fraction of the work.
  constexpr size_t kSample = size_t{1} << 18;
  const size_t every = std::max<size_t>(1, picture.size() / 4 / kSample);
  std::vector<uint8_t> rgba;
  rgba.reserve(picture.size() / every + 4);
  for (size_t p = 0; 4 * p < picture.size(); p += every) rgba.insert(rgba.end(), &picture[4 * p], &picture[4 * p + 4]);
  const size_t chosen = triples.size() / 3, held = fixed.size(), pixels = rgba.size() / 4;
  std::vector<uint8_t> six(triples.size());
  for (size_t i = 0; i < six.size(); ++i) six[i] = ReduceColor(triples[i]);
  std::vector<float> lab(3 * pixels);
  PixelsToOkLab(rgba.data(), pixels, lab.data());
  auto rgbOf = [&](size_t c) {
    return static_cast<uint32_t>(ExpandColor(six[3 * c])) << 16 | ExpandColor(six[3 * c + 1]) << 8 |
           ExpandColor(six[3 * c + 2]);
  };
  // The pixels reduced to the palette as it stands: the fixed colours, the
  // chosen ones, and filler that repeats the first.
  auto reduced = [&] {
    std::vector<uint8_t> given(kPaletteBytes), sixBits(kPaletteBytes);
    for (int e = 0; e < kColorCount; ++e) {
      const size_t from = static_cast<size_t>(e) < held + chosen ? static_cast<size_t>(e) : 0;
      const uint32_t rgb = from < held ? fixed[from] : rgbOf(from - held);
      for (int c = 0; c < 3; ++c) {
        given[3 * e + c] = static_cast<uint8_t>(rgb >> (16 - 8 * c));
        sixBits[3 * e + c] = ReduceColor(given[3 * e + c]);
      }
    }
    return ReduceColours(rgba.data(), static_cast<int>(pixels), 1, PaletteColours(given, sixBits), Dither::None);
  };
  constexpr int kSteps = 4;
  for (int step = 0; step < kSteps; ++step) {
    const Indices index = reduced();
    std::vector<std::array<float, 3>> at(chosen);
    for (size_t c = 0; c < chosen; ++c) at[c] = OkLabOf(rgbOf(c));
    std::vector<double> sum(3 * chosen, 0.0), weight(chosen, 0.0);  // no weight: no pixel took it
    std::vector<float> off(pixels, 0.0f);  // how far each pixel is from its colour
    for (size_t p = 0; p < pixels; ++p) {
      if (rgba[4 * p + 3] == 0 || index[p] < held || index[p] >= held + chosen) continue;
      const size_t c = index[p] - held;
      const float* x = &lab[3 * p];
      const float d = std::sqrt((x[0] - at[c][0]) * (x[0] - at[c][0]) + (x[1] - at[c][1]) * (x[1] - at[c][1]) +
                                (x[2] - at[c][2]) * (x[2] - at[c][2]));
      off[p] = d;
      const double w = 1.0 / std::max(d, 0.002f);
      for (int k = 0; k < 3; ++k) sum[3 * c + k] += w * x[k];
      weight[c] += w;
    }
    bool moved = false;
    for (size_t c = 0; c < chosen; ++c) {
      if (weight[c] == 0) continue;
      const float mean[3] = {static_cast<float>(sum[3 * c] / weight[c]), static_cast<float>(sum[3 * c + 1] / weight[c]),
                             static_cast<float>(sum[3 * c + 2] / weight[c])};
      // The nearest 6-bit colour to the mean, looked for around the present one.
      constexpr int kReach = 2;
      uint8_t best[3] = {six[3 * c], six[3 * c + 1], six[3 * c + 2]};
      float bestDistance = -1;
      for (int dr = -kReach; dr <= kReach; ++dr) {
        for (int dg = -kReach; dg <= kReach; ++dg) {
          for (int db = -kReach; db <= kReach; ++db) {
            const int v[3] = {six[3 * c] + dr, six[3 * c + 1] + dg, six[3 * c + 2] + db};
            if (std::min({v[0], v[1], v[2]}) < 0 || std::max({v[0], v[1], v[2]}) > kComponentMax) continue;
            const auto at = OkLabOf(static_cast<uint32_t>(ExpandColor(v[0])) << 16 | ExpandColor(v[1]) << 8 |
                                    ExpandColor(v[2]));
            const float d = (at[0] - mean[0]) * (at[0] - mean[0]) + (at[1] - mean[1]) * (at[1] - mean[1]) +
                            (at[2] - mean[2]) * (at[2] - mean[2]);
            if (bestDistance < 0 || d < bestDistance) {
              bestDistance = d;
              for (int k = 0; k < 3; ++k) best[k] = static_cast<uint8_t>(v[k]);
            }
          }
        }
      }
      for (int k = 0; k < 3; ++k) {
        moved = moved || best[k] != six[3 * c + k];
        six[3 * c + k] = best[k];
      }
    }
    // A chosen colour that no pixel took (two that became one in 6 bits,
    // most often) goes where the picture is worst served: to the pixel
    // farthest from its colour that no entry has yet.
    std::vector<size_t> unused;
    for (size_t c = 0; c < chosen; ++c) {
      if (weight[c] == 0) unused.push_back(c);
    }
    if (!unused.empty()) {
      std::vector<size_t> worst(pixels);
      for (size_t p = 0; p < pixels; ++p) worst[p] = p;
      const size_t look = std::min(pixels, 64 * unused.size());
      std::partial_sort(worst.begin(), worst.begin() + static_cast<long>(look), worst.end(),
                        [&](size_t x, size_t y) { return off[x] > off[y] || (off[x] == off[y] && x < y); });
      size_t next = 0;
      for (size_t c : unused) {
        for (; next < look && off[worst[next]] > 0; ++next) {
          const uint8_t* pixel = &rgba[4 * worst[next]];
          const uint8_t want[3] = {ReduceColor(pixel[0]), ReduceColor(pixel[1]), ReduceColor(pixel[2])};
          bool taken = false;
          for (size_t other = 0; other < chosen && !taken; ++other) taken = std::equal(want, want + 3, &six[3 * other]);
          if (taken) continue;
          std::copy(want, want + 3, &six[3 * c]);
          moved = true;
          ++next;
          break;
        }
      }
    }
    if (!moved) break;
  }
  SettleByCiede2000(rgba, reduced(), fixed, six);
  std::vector<uint8_t> shown(six.size());
  for (size_t i = 0; i < six.size(); ++i) shown[i] = ExpandColor(six[i]);
  return shown;
}

}  // namespace

std::vector<uint8_t> ColoursForImage(const png::PngImage& image, int colours, const std::vector<uint32_t>& fixed,
                                     const std::string& path) {
  std::vector<uint8_t> rgba;
  if (image.indexed) {
    const size_t entries = image.palette.size() / 3;
    rgba.resize(image.pixels.size() * 4);
    for (size_t p = 0; p < image.pixels.size(); ++p) {
      const uint8_t index = image.pixels[p];
      if (index >= entries) Fail(kBadInput, path + ": a pixel's colour index lies beyond its palette");
      std::copy_n(&image.palette[3 * index], 3, &rgba[4 * p]);
      rgba[4 * p + 3] = image.paletteAlpha[index];
    }
  } else {
    rgba = image.pixels;
  }
  // Partly transparent pixels count as opaque: the palette holds no opacity.
  bool anyOpaque = false;
  for (size_t p = 3; p < rgba.size(); p += 4) {
    if (rgba[p] != 0) rgba[p] = 255, anyOpaque = true;
  }
  if (!anyOpaque) Fail(kBadInput, path + ": every pixel is transparent; there are no colours to choose from");

  LimitQuantizerThreads();
  std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
  const int total = std::min(kColorCount, colours + static_cast<int>(fixed.size()));
  if (!attr || liq_set_max_colors(attr.get(), total) != LIQ_OK) Fail(kBadInput, path + ": cannot set up the quantizer");
  liq_set_speed(attr.get(), 3);
  liq_set_min_posterization(attr.get(), 2);  // the palette keeps 6 bits a component
  std::unique_ptr<liq_image, ImageFree> liqImage(
      liq_image_create_rgba(attr.get(), rgba.data(), image.width, image.height, 0));
  if (!liqImage) Fail(kBadInput, path + ": the quantizer cannot take this image");
  for (uint32_t colour : fixed) {
    const liq_color c = {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                         static_cast<unsigned char>(colour), 255};
    liq_image_add_fixed_color(liqImage.get(), c);
  }
  liq_result* raw = nullptr;
  if (liq_image_quantize(liqImage.get(), attr.get(), &raw) != LIQ_OK || raw == nullptr) {
    Fail(kBadInput, path + ": no palette could be made for this image");
  }
  std::unique_ptr<liq_result, ResultFree> result(raw);
  liq_set_dithering_level(result.get(), 0);
  const liq_palette* palette = liq_get_palette(result.get());
  std::vector<uint8_t> triples;
  std::vector<uint32_t> unclaimed = fixed;  // each fixed colour comes back once
  for (unsigned i = 0; i < palette->count; ++i) {
    if (palette->entries[i].a == 0) continue;
    const uint32_t rgb = static_cast<uint32_t>(palette->entries[i].r) << 16 | palette->entries[i].g << 8 |
                         palette->entries[i].b;
    const auto claimed = std::find(unclaimed.begin(), unclaimed.end(), rgb);
    if (claimed != unclaimed.end()) {
      unclaimed.erase(claimed);
      continue;
    }
    if (static_cast<int>(triples.size() / 3) == colours) break;
    triples.push_back(palette->entries[i].r);
    triples.push_back(palette->entries[i].g);
    triples.push_back(palette->entries[i].b);
  }
  return FitToSixBits(rgba, triples, fixed);
}

}  // namespace dvxtool
