// Encoding and decoding PNG images in memory, for frame dumps, golden
// frames and the exchange tool; PngFiles.h reads and writes them as files.
// Pixels stay colour indices wherever the image is indexed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace png {

struct PngImage {
  int width = 0;
  int height = 0;
  bool indexed = false;
  // Indexed: one colour index per pixel. Otherwise: red, green, blue, alpha
  // per pixel.
  std::vector<uint8_t> pixels;
  // Indexed: the PLTE entries as red, green, blue (8-bit), up to 256, and
  // the opacity of each entry (255 unless a tRNS chunk says otherwise).
  std::vector<uint8_t> palette;
  std::vector<uint8_t> paletteAlpha;
  // tEXt chunks as key and value.
  std::vector<std::pair<std::string, std::string>> text;
};

using PngText = std::vector<std::pair<std::string, std::string>>;

// Encodes an 8-bit indexed PNG with a 256-entry palette of 8-bit components
// and the given tEXt chunks. With `transparentZero`, a tRNS chunk makes
// colour 0 fully transparent and leaves every other colour opaque.
std::vector<uint8_t> EncodeIndexedPng(int width, int height, const uint8_t* pixels,
                                      const uint8_t* palette768, const PngText& text = {},
                                      bool transparentZero = false);

// The largest image the readers decode by default, in pixels: anything
// larger is refused from its header, before any pixel is decoded.
constexpr size_t kMaxPngPixels = size_t{1} << 24;

// Reads any PNG image from bytes in memory. Palette images stay indexed
// (bit depths below 8 are unpacked to one index a pixel); every other kind
// becomes 8-bit RGBA, 16-bit channels rounded to the nearest 8-bit value. A
// damaged or oversized image gives false with `error` naming `name` and
// what is wrong.
bool DecodePng(const uint8_t* data, size_t size, const std::string& name, PngImage* image,
               std::string* error, size_t maxPixels = kMaxPngPixels);

}  // namespace png
