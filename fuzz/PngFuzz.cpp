// A PNG file of arbitrary bytes: the reader either refuses it with a message
// or gives an image whose parts agree; a decoded image goes on through the
// sheet import (colours, scale and count), which may refuse it but
// never crashes.
#include "FuzzSupport.h"
#include "IndexedPng.h"
#include "Colors.h"
#include "SpriteSheets.h"
#include "ToolSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small images only, so that each run stays fast.
  constexpr size_t kMaxPixels = size_t{1} << 16;
  dvxtool::SetNotesShown(false);
  png::PngImage image;
  std::string error;
  if (!png::DecodePng(data, size, "in.png", &image, &error, kMaxPixels)) {
    fuzzing::Require(error.rfind("in.png: ", 0) == 0, "a refusal does not name the file");
    return 0;
  }
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  fuzzing::Require(image.width > 0 && image.height > 0 && pixels <= kMaxPixels, "a decoded size is out of bounds");
  fuzzing::Require(image.pixels.size() == pixels * (image.indexed ? 1 : 4), "the pixels do not fill the image");
  fuzzing::Require(image.palette.size() % 3 == 0 && image.palette.size() <= 768, "a palette of odd size");
  fuzzing::Require(image.paletteAlpha.size() * 3 == image.palette.size(), "palette opacity of another size");
  fuzzing::Require(!image.indexed || !image.palette.empty(), "an indexed image without a palette");

  static const dvxtool::PaletteColours palette = [] {
    std::vector<uint8_t> six(768), eight(768);
    DefaultPalette(six.data());
    ExpandPalette(six.data(), eight.data());
    eight[3 * 7] = 250;  // an entry whose file gave it another 8-bit value
    return dvxtool::PaletteColours(eight, six);
  }();
  for (int mode = 0; mode < 3; ++mode) {
    try {
      dvxtool::ColourChoice choice;
      choice.keepIndices = mode == 1 && image.indexed;
      choice.reduce = mode == 2;
      choice.dither = static_cast<dvxtool::Dither>(size % 3);
      dvxtool::GeometryRequest request;
      request.iconWidth = 2 + static_cast<int>(size % 3);
      request.iconHeight = 2 + static_cast<int>(size % 2);
      const IconSetData set = dvxtool::ImportSheet(image, palette, choice, request, "in.png");
      const int count = set.header.count;
      fuzzing::Require(count >= 1 && count <= 255, "a count beyond a set");
      fuzzing::Require(static_cast<size_t>(count) * request.iconWidth * request.iconHeight <= pixels,
                       "more icon pixels than the sheet holds");
      fuzzing::Require(set.pixels.size() == static_cast<size_t>(count) * request.iconWidth * request.iconHeight,
                       "icons of the wrong size");
    } catch (const dvxtool::Failure& failure) {
      fuzzing::Require(failure.message.rfind("in.png: ", 0) == 0, "a refusal does not name the file");
    }
  }
  return 0;
}
