#include "PaletteFromImage.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <memory>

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
  return triples;
}

}  // namespace dvxtool
