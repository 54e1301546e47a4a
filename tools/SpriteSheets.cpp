#include "SpriteSheets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Colors.h"
#include "Layout.h"
#include "PaletteFiles.h"
#include "ToolSupport.h"

namespace dvxtool {

namespace {

std::string Pixel(size_t p, int width) {
  char text[48];
  std::snprintf(text, sizeof text, "(%zu, %zu)", p % width, p / width);
  return text;
}

std::string Hex(const uint8_t* rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
  return text;
}

// A dorvex text value: a plain whole number from low to high.
std::optional<int> TextNumber(const std::string& value, int low, int high) {
  if (value.empty() || value.size() > 6) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int number = std::atoi(value.c_str());
  if (number < low || number > high) return std::nullopt;
  return number;
}

// Whether every scale x scale block of the sheet is one colour.
bool BlocksUniform(const platform::PngImage& image, int scale) {
  if (scale == 1) return true;
  const size_t channels = image.indexed ? 1 : 4;
  for (int y = 0; y < image.height; ++y) {
    const int top = y - y % scale;
    for (int x = 0; x < image.width; ++x) {
      const int left = x - x % scale;
      const uint8_t* here = &image.pixels[(static_cast<size_t>(y) * image.width + x) * channels];
      const uint8_t* corner = &image.pixels[(static_cast<size_t>(top) * image.width + left) * channels];
      for (size_t c = 0; c < channels; ++c) {
        if (here[c] != corner[c]) return false;
      }
    }
  }
  return true;
}

}  // namespace

std::string SizeProblem(int count, int width, int height) {
  const char* problem = IconSetProblem(count, width, height, kGridOriginMin, kGridOriginMin);
  return problem ? problem : "";
}

IconSetData ReadIconSet(const std::string& path) {
  IconSetData set;
  std::string problem;
  if (!DecodeIconSet(ReadAll(path), &set, &problem)) Fail(kBadInput, path + ": " + problem);
  return set;
}

SheetLayout LayOut(const IconSetData& set, int columns, int scale, const std::string& path) {
  SheetLayout layout;
  layout.columns = columns;
  layout.rows = (set.header.count + columns - 1) / columns;
  layout.scale = scale;
  layout.width = columns * set.header.width * scale;
  layout.height = layout.rows * set.header.height * scale;
  if (static_cast<size_t>(layout.width) * layout.height > kMaxSheetPixels) {
    Fail(kBadInput, path + ": a sheet of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                        " pixels is larger than import reads (" + std::to_string(kMaxSheetPixels) +
                        " pixels); give a smaller --scale or --columns");
  }
  return layout;
}

std::vector<uint8_t> DrawSheet(const IconSetData& set, const SheetLayout& layout, int first, int last) {
  std::vector<uint8_t> sheet(static_cast<size_t>(layout.width) * layout.height, 0);
  const int scale = layout.scale;
  const size_t iconBytes = static_cast<size_t>(set.header.width) * set.header.height;
  for (int i = first; i <= last; ++i) {
    const int cell = i - first;
    const int left = (cell % layout.columns) * set.header.width * scale, top = (cell / layout.columns) * set.header.height * scale;
    for (int y = 0; y < set.header.height * scale; ++y) {
      for (int x = 0; x < set.header.width * scale; ++x) {
        sheet[static_cast<size_t>(top + y) * layout.width + left + x] =
            set.pixels[i * iconBytes + static_cast<size_t>(y / scale) * set.header.width + x / scale];
      }
    }
  }
  return sheet;
}

std::vector<uint8_t> SheetIndices(const platform::PngImage& image, const std::vector<uint8_t>& six,
                                  const ColourChoice& choice, const std::string& path) {
  const size_t count = static_cast<size_t>(image.width) * image.height;
  if (image.indexed && choice.keepIndices) return image.pixels;

  // Everything as RGBA: an indexed sheet through its own palette.
  const uint8_t* rgba = image.pixels.data();
  std::vector<uint8_t> expanded;
  if (image.indexed) {
    const size_t entries = image.palette.size() / 3;
    expanded.resize(count * 4);
    for (size_t p = 0; p < count; ++p) {
      const uint8_t index = image.pixels[p];
      if (index >= entries) {
        Fail(kBadInput, path + ": pixel " + Pixel(p, image.width) + " has colour index " + std::to_string(index) +
                            ", beyond the " + std::to_string(entries) + " colours of its palette");
      }
      std::copy_n(&image.palette[3 * index], 3, &expanded[4 * p]);
      expanded[4 * p + 3] = image.paletteAlpha[index];
    }
    rgba = expanded.data();
  }
  if (choice.reduce) return ReduceColours(rgba, image.width, image.height, six, choice.dither);

  // Exact colours: an opaque colour the palette holds (the entry of the same
  // index when an indexed sheet's palette agrees there, else the first), a
  // transparent pixel as index 0.
  std::map<uint32_t, int> firstEntry;
  for (int i = 255; i >= 0; --i) {
    firstEntry[static_cast<uint32_t>(ExpandColor(six[3 * i]) << 16 | ExpandColor(six[3 * i + 1]) << 8 |
                                     ExpandColor(six[3 * i + 2]))] = i;
  }
  std::vector<uint8_t> indices(count, 0);
  for (size_t p = 0; p < count; ++p) {
    const uint8_t* pixel = rgba + 4 * p;
    if (pixel[3] == 0) continue;
    const uint32_t key = static_cast<uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
    const auto found = firstEntry.find(key);
    if (pixel[3] != 255 || found == firstEntry.end()) {
      Fail(kBadInput, path + ": pixel " + Pixel(p, image.width) + " has colour " + Hex(pixel) +
                          (pixel[3] != 255 ? " partly transparent" : "") +
                          ", which is not in the palette (--reduce maps it to the nearest" +
                          (image.indexed ? ", --keep-indices takes the sheet's indices as they are)" : ")"));
    }
    int index = found->second;
    if (image.indexed) {
      const int own = image.pixels[p];
      if (ExpandColor(six[3 * own]) == pixel[0] && ExpandColor(six[3 * own + 1]) == pixel[1] &&
          ExpandColor(six[3 * own + 2]) == pixel[2]) {
        index = own;
      }
    }
    indices[p] = static_cast<uint8_t>(index);
  }
  return indices;
}

SheetLayout FindLayout(const platform::PngImage& image, const std::vector<uint8_t>& indices,
                       const GeometryRequest& request, const std::string& path, int* count) {
  const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
  std::optional<int> textScale, textCount;
  bool hasText = false;
  for (const auto& [key, value] : image.text) {
    if (key == "dorvex-scale") {
      hasText = true;
      textScale = TextNumber(value, 1, kMaxScale);
      if (!textScale && !request.scale) {
        Fail(kBadInput, path + ": its dorvex-scale text \"" + value.substr(0, 20) +
                            "\" is not a scale from 1 to 16; give --scale");
      }
    }
    if (key == "dorvex-icons") {
      hasText = true;
      textCount = TextNumber(value, 1, 255);
      if (!textCount && !request.count) {
        Fail(kBadInput, path + ": its dorvex-icons text \"" + value.substr(0, 20) +
                            "\" is not an icon count from 1 to 255; give --count");
      }
    }
  }

  auto fits = [&](int scale) {
    const long cellWidth = static_cast<long>(request.iconWidth) * scale;
    const long cellHeight = static_cast<long>(request.iconHeight) * scale;
    return image.width % cellWidth == 0 && image.height % cellHeight == 0;
  };
  auto cells = [&](int scale) {
    return static_cast<long>(image.width / (request.iconWidth * scale)) * (image.height / (request.iconHeight * scale));
  };

  int scale = 0;
  bool inferred = false;
  if (request.scale) {
    scale = *request.scale;
  } else if (textScale) {
    scale = *textScale;
  } else {
    // The largest scale at which the sheet is whole icons and every block is
    // one colour. A sheet whose icons, read at that scale, are still made of
    // 2 x 2 blocks could as well be coarse art at a smaller scale: ask.
    for (int s = kMaxScale; s >= 1 && scale == 0; --s) {
      if (fits(s) && BlocksUniform(image, s)) scale = s;
    }
    if (scale == 0) scale = 1;
    inferred = scale > 1;
    if (scale > 1 && !hasText) {
      const int block = 2 * scale;
      const bool coarse = BlocksUniform(image, block);
      if (coarse) {
        Fail(kBadInput, path + ": has no dorvex text, and its scale cannot be told from the pixels (" +
                            std::to_string(scale) + " or less); give --scale");
      }
    }
  }
  if (!fits(scale)) {
    Fail(kBadInput, path + ": " + size + " is not a whole number of " + std::to_string(request.iconWidth * scale) +
                        " x " + std::to_string(request.iconHeight * scale) + " icons" +
                        (scale > 1 ? " (" + std::to_string(request.iconWidth) + " x " +
                                         std::to_string(request.iconHeight) + " at scale " + std::to_string(scale) + ")"
                                   : std::string()));
  }
  SheetLayout layout;
  layout.scale = scale;
  layout.columns = image.width / (request.iconWidth * scale);
  layout.rows = image.height / (request.iconHeight * scale);
  layout.width = image.width;
  layout.height = image.height;
  const long total = cells(scale);

  if (request.count) {
    *count = *request.count;
  } else if (textCount) {
    *count = *textCount;
  } else {
    // Export leaves the cells after the last icon at colour 0; empty cells at
    // the end could be that or empty icons, so they are not guessed at.
    if (total > 255) {
      Fail(kBadInput, path + ": holds " + std::to_string(total) + " icons of " + std::to_string(request.iconWidth) +
                          " x " + std::to_string(request.iconHeight) + "; a set holds 1 to 255 (give --count)");
    }
    int empty = 0;
    const int cellWidth = request.iconWidth * scale, cellHeight = request.iconHeight * scale;
    for (long cell = total - 1; cell >= total - layout.columns && cell >= 0; --cell) {
      const int left = static_cast<int>(cell % layout.columns) * cellWidth;
      const int top = static_cast<int>(cell / layout.columns) * cellHeight;
      bool blank = true;
      for (int y = 0; y < cellHeight && blank; ++y) {
        for (int x = 0; x < cellWidth && blank; ++x) {
          blank = indices[static_cast<size_t>(top + y) * image.width + left + x] == 0;
        }
      }
      if (!blank) break;
      ++empty;
    }
    if (empty > 0 && !hasText) {
      Fail(kBadInput, path + ": has no dorvex text, and its last " + std::to_string(empty) +
                          (empty == 1 ? " icon is" : " icons are") + " empty: give --count (" +
                          std::to_string(total - empty) + " to " + std::to_string(total) + ")");
    }
    *count = static_cast<int>(total);
    inferred = inferred || !hasText;
  }
  if (*count > total) {
    Fail(kBadInput, path + ": holds only " + std::to_string(total) + (total == 1 ? " icon" : " icons") + " of " +
                        std::to_string(request.iconWidth) + " x " + std::to_string(request.iconHeight) +
                        (scale > 1 ? " at scale " + std::to_string(scale) : std::string()));
  }
  if (inferred && !hasText) {
    Note(path + ": no dorvex text; read as " + std::to_string(*count) + (*count == 1 ? " icon" : " icons") +
         " at scale " + std::to_string(scale) + " (--scale and --count read it otherwise)");
  }
  return layout;
}

IconSetData CutIcons(const std::vector<uint8_t>& indices, int sheetWidth, const SheetLayout& layout, int count,
                     int iconWidth, int iconHeight) {
  IconSetData set;
  set.header = {static_cast<uint8_t>(count), static_cast<uint8_t>(iconWidth), static_cast<uint8_t>(iconHeight)};
  set.pixels.reserve(static_cast<size_t>(count) * iconWidth * iconHeight);
  const int cellWidth = iconWidth * layout.scale, cellHeight = iconHeight * layout.scale;
  for (int i = 0; i < count; ++i) {
    const int left = (i % layout.columns) * cellWidth, top = (i / layout.columns) * cellHeight;
    for (int y = 0; y < iconHeight; ++y) {
      for (int x = 0; x < iconWidth; ++x) {
        set.pixels.push_back(indices[static_cast<size_t>(top + y * layout.scale) * sheetWidth + left + x * layout.scale]);
      }
    }
  }
  return set;
}

}  // namespace dvxtool
