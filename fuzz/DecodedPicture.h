// What every fuzz target of dvxtool's picture readers checks of a decoded
// picture: its parts agree, and the sheet import (colours, scale and count)
// takes it or refuses it with a message naming the file, never crashing.
#pragma once

#include <string>
#include <vector>

#include "Colors.h"
#include "FuzzSupport.h"
#include "IndexedPng.h"
#include "SpriteSheets.h"
#include "ToolSupport.h"

namespace fuzzing {

// Small pictures only, so that each run stays fast.
constexpr size_t kMaxPicturePixels = size_t{1} << 16;

inline void CheckDecodedPicture(const png::PngImage& image, size_t size, const std::string& name) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  Require(image.width > 0 && image.height > 0 && pixels <= kMaxPicturePixels, "a decoded size is out of bounds");
  Require(image.pixels.size() == pixels * (image.indexed ? 1 : 4), "the pixels do not fill the image");
  Require(image.palette.size() % 3 == 0 && image.palette.size() <= 768, "a palette of odd size");
  Require(image.paletteAlpha.size() * 3 == image.palette.size(), "palette opacity of another size");
  Require(!image.indexed || !image.palette.empty(), "an indexed image without a palette");

  // The default palette, its colours as a file gives them and in 6 bits.
  static std::vector<uint8_t> six(768), eight(768);
  static const bool made = [] {
    DefaultPalette(six.data());
    ExpandPalette(six.data(), eight.data());
    eight[3 * 7] = 250;  // an entry whose file gave it another 8-bit value
    return true;
  }();
  (void)made;
  for (int mode = 0; mode < 3; ++mode) {
    try {
      dvxtool::ColourChoice choice;
      choice.keepIndices = mode == 1 && image.indexed;
      choice.reduce = mode == 2;
      choice.dither = static_cast<dvxtool::Dither>(size % 3);
      dvxtool::GeometryRequest request;
      request.iconWidth = 2 + static_cast<int>(size % 3);
      request.iconHeight = 2 + static_cast<int>(size % 2);
      const IconSetData set = dvxtool::ImportSheet(image, eight, six, choice, request, name);
      const int count = set.header.count;
      Require(count >= 1 && count <= 255, "a count beyond a set");
      Require(static_cast<size_t>(count) * request.iconWidth * request.iconHeight <= pixels,
              "more icon pixels than the sheet holds");
      Require(set.pixels.size() == static_cast<size_t>(count) * request.iconWidth * request.iconHeight,
              "icons of the wrong size");
    } catch (const dvxtool::Failure& failure) {
      Require(failure.message.rfind(name + ": ", 0) == 0, "a refusal does not name the file");
    }
  }
}

}  // namespace fuzzing
