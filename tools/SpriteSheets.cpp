#include "SpriteSheets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Colors.h"
#include "FileNames.h"
#include "Layout.h"
#include "PaletteFiles.h"
#include "Settings.h"
#include "ToolSupport.h"

namespace dvxtool {

namespace {

// Column and row counted from 0, for messages: offset 35 in a sheet 16 wide is (3, 2).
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
  // Six digits at most keep atoi well inside int. Signs, spaces and decimal points are refused
  // below, while leading zeros pass: "08" is 8.
  if (value.empty() || value.size() > 6) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int number = std::atoi(value.c_str());
  if (number < low || number > high) return std::nullopt;
  return number;
}

// A sheet's pixels as one value each, as import tells them apart: palette
// indices (exact colours, or the indices kept), or for --reduce the colour
// itself, every pixel less than half opaque one transparent value.
struct Keys {
  int width = 0, height = 0;
  std::vector<uint32_t> values;
  uint32_t At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// Whether the scale x scale block whose corner is (left, top) is one value.
bool BlockUniform(const Keys& keys, int left, int top, int scale) {
  const uint32_t corner = keys.At(left, top);
  for (int y = top; y < top + scale; ++y) {
    for (int x = left; x < left + scale; ++x) {
      if (keys.At(x, y) != corner) return false;
    }
  }
  return true;
}

// The corner of the first block (by its first differing pixel, row by row)
// of more than one value, as a pixel offset; none when every block is one.
std::optional<size_t> FirstMixedBlock(const Keys& keys, int scale) {
  // At scale 1 a block is a single pixel and cannot be mixed.
  if (scale == 1) return std::nullopt;
  for (int y = 0; y < keys.height; ++y) {
    const int top = y - y % scale;
    for (int x = 0; x < keys.width; ++x) {
      const int left = x - x % scale;
      // At scale 4, pixel (6, 5) is compared with its block's corner (4, 4). Going by pixels
      // rather than blocks also copes with blocks cut off at the right or bottom edge, so this may
      // be asked about a scale that does not divide the sheet.
      if (keys.At(x, y) != keys.At(left, top)) return static_cast<size_t>(top) * keys.width + left;
    }
  }
  return std::nullopt;
}

// How many blocks are of more than one value, counting up to `limit`.
long MixedBlocks(const Keys& keys, int scale, long limit) {
  // Stopping at the limit spares the rest of the sheet once the caller knows there are too many.
  long mixed = 0;
  for (int top = 0; top < keys.height && mixed < limit; top += scale) {
    for (int left = 0; left < keys.width && mixed < limit; left += scale) {
      if (!BlockUniform(keys, left, top, scale)) ++mixed;
    }
  }
  return mixed;
}

// The pixel whose value stands for the block at (left, top): the first of
// its most common value.
size_t MostCommonInBlock(const Keys& keys, int left, int top, int scale) {
  std::vector<std::pair<uint32_t, size_t>> pixels;
  pixels.reserve(static_cast<size_t>(scale) * scale);
  for (int y = top; y < top + scale; ++y) {
    for (int x = left; x < left + scale; ++x) {
      const size_t p = static_cast<size_t>(y) * keys.width + x;
      pixels.emplace_back(keys.values[p], p);
    }
  }
  // Sorting by value and then by offset puts equal values in one run whose first element is their
  // earliest pixel. In a 2 x 2 block reading 7, 3, 3, 7 both runs are two long, and 7 wins because
  // its first pixel comes earlier.
  std::sort(pixels.begin(), pixels.end());
  size_t best = pixels[0].second, bestRun = 0;
  for (size_t i = 0; i < pixels.size();) {
    size_t j = i;
    while (j < pixels.size() && pixels[j].first == pixels[i].first) ++j;
    if (j - i > bestRun || (j - i == bestRun && pixels[i].second < best)) {
      bestRun = j - i;
      best = pixels[i].second;
    }
    i = j;
  }
  return best;
}

// Every pixel as RGBA: an indexed sheet's through its own palette.
std::vector<uint8_t> Rgba(const png::PngImage& image, const std::string& path) {
  if (!image.indexed) return image.pixels;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  const size_t entries = image.palette.size() / 3;
  std::vector<uint8_t> rgba(count * 4);
  for (size_t p = 0; p < count; ++p) {
    const uint8_t index = image.pixels[p];
    // Checked before the palette is read. The opacity below is read with the same index, so
    // paletteAlpha needs an entry for each palette colour.
    if (index >= entries) {
      Fail(kBadInput, path + ": pixel " + Pixel(p, image.width) + " has colour index " + std::to_string(index) +
                          ", beyond the " + std::to_string(entries) + " colours of its palette");
    }
    std::copy_n(&image.palette[3 * index], 3, &rgba[4 * p]);
    rgba[4 * p + 3] = image.paletteAlpha[index];
  }
  return rgba;
}

// Whether any pixel is transparent: then the picture shows its background
// so, and its opaque pixels are drawing.
bool AnyTransparent(const std::vector<uint8_t>& rgba, int below) {
  for (size_t p = 3; p < rgba.size(); p += 4) {
    if (rgba[p] < below) return true;
  }
  return false;
}

// Exact colours: an opaque colour the palette holds (the entry of the same
// index when an indexed sheet's palette agrees there), a transparent pixel
// as index 0. `open` lets a colour take entry 0, `closed` does not: a
// picture with no transparent pixel draws its background in colour 0's
// colour, and one with them draws with its opaque pixels.
std::vector<uint32_t> ExactIndices(const png::PngImage& image, const std::vector<uint8_t>& rgba,
                                   const PaletteColours& open, const PaletteColours& closed, bool zeroOpen,
                                   const std::string& path, const std::string& paletteName) {
  const size_t count = static_cast<size_t>(image.width) * image.height;
  std::vector<uint32_t> indices(count, 0);
  for (size_t p = 0; p < count; ++p) {
    const uint8_t* pixel = &rgba[4 * p];
    if (pixel[3] == 0) continue;
    const uint32_t rgb = static_cast<uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
    const int own = image.indexed ? image.pixels[p] : -1;
    int index = -1;
    if (pixel[3] == 255) {
      index = (zeroOpen ? open : closed).Exact(rgb, own);
      if (index < 0 && open.Exact(rgb, own) == 0) {
        {
          Fail(kBadInput, path + ": pixel " + Pixel(p, image.width) + " is opaque in colour 0's colour " + Hex(pixel) +
                              ", and colour 0 is the background, which this picture shows as transparent; give "
                              "--background-opaque to take such pixels as colour 0");
        }
      }
    }
    if (index < 0) {
      Fail(kBadInput, path + ": pixel " + Pixel(p, image.width) + " has colour " + Hex(pixel) +
                          (pixel[3] != 255 ? " partly transparent" : "") +
                          ", which is not in the palette (" + paletteName + "; --reduce maps it to the nearest" +
                          (image.indexed ? ", --keep-indices takes the sheet's indices as they are)" : ")"));
    }
    indices[p] = static_cast<uint32_t>(index);
  }
  return indices;
}

// The pixels that had a choice: of a colour that several entries hold, not
// settled by an indexed sheet's own index; and the opaque pixels of colour
// 0's colour (held by no other entry) that took another entry. A note for
// each that any pixel met.
void NoteChoices(const png::PngImage& image, const std::vector<uint8_t>& rgba, const std::vector<size_t>& source,
                 const Indices& indices, const PaletteColours& palette, bool zeroByColour, const std::string& path) {
  std::array<bool, kColorCount> repeated{};
  for (int e = 0; e < kColorCount; ++e) {
    for (int j = 0; j < kColorCount && !repeated[e]; ++j) {
      repeated[e] = j != e && (palette.Given(j) == palette.Given(e) || palette.Shown(j) == palette.Shown(e));
    }
  }
  long chose = 0, moved = 0;
  for (size_t p = 0; p < indices.size(); ++p) {
    const uint8_t* pixel = &rgba[4 * source[p]];
    if (pixel[3] < 128) continue;
    const uint32_t rgb = static_cast<uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
    const int e = indices[p];
    const bool own = image.indexed && image.pixels[source[p]] == e;
    if (repeated[e] && !own && (palette.Given(e) == rgb || palette.Shown(e) == rgb)) ++chose;
    if (!zeroByColour && e != 0 && !repeated[0] &&
        (palette.Given(0) == rgb || palette.Shown(0) == rgb || palette.Rounded(rgb, 0) == 0)) {
      ++moved;
    }
  }
  if (chose > 0) {
    Note(path + ": " + std::to_string(chose) + (chose == 1 ? " pixel is" : " pixels are") +
         " of a colour that several entries hold; each took the lowest such entry" +
         (zeroByColour ? "" : " other than colour 0") + (image.indexed ? " where its own index is not one" : ""));
  }
  if (moved > 0) {
    Note(path + ": " + std::to_string(moved) + (moved == 1 ? " opaque pixel" : " opaque pixels") +
         " of colour 0's colour took the nearest other entry, as colour 0 is the background (--background-opaque "
         "gives them colour 0)");
  }
}

std::string Icons(long count) { return std::to_string(count) + (count == 1 ? " icon" : " icons"); }

}  // namespace

GridPlace GridPlaceOf(const std::string& setPath) {
  std::string name = BaseName(setPath);
  if (Extension(name) == "dvx") name.resize(name.size() - 4);
  Settings settings{};
  SetDefaultWorkspace(settings, kDefaultSetName);
  GridPlace place;
  const std::string record = FindInFolder(FolderOf(setPath), RecordFileOf(name));
  if (!record.empty()) {
    try {
      const std::vector<uint8_t> bytes = ReadAll(record);
      if (bytes.size() >= kSettingsBytes) {
        settings = DecodeSettings(bytes.data());
        RepairSettings(settings);
        place.record = record;
      }
    } catch (const Failure&) {
      // A record the editor cannot read stops it whatever the set holds.
    }
  }
  place.left = settings.gridLeft;
  place.top = settings.gridTop;
  return place;
}

std::string SizeProblem(int count, int width, int height, const std::string& setPath) {
  const GridPlace place = GridPlaceOf(setPath);
  const char* problem = IconSetProblem(count, width, height, place.left, place.top);
  if (problem == nullptr) return "";
  if (IconSetProblem(count, width, height, kGridOriginMin, kGridOriginMin) != nullptr) return problem;
  return std::string(problem) + ": with the grid at column " + std::to_string(place.left) + " (" +
         (place.record.empty() ? "a new set's" : "as " + place.record + " has it") +
         ") the editor opens icons up to " + std::to_string(MaxIconWidth(place.left)) + " wide, and " +
         std::to_string(MaxIconWidth(kGridOriginMin)) + " with a record that puts it at column " +
         std::to_string(kGridOriginMin);
}

IconSetData ReadIconSet(const std::string& path) {
  IconSetData set;
  std::string problem;
  if (!DecodeIconSet(ReadAll(path), &set, &problem)) Fail(kBadInput, path + ": " + problem);
  return set;
}

// `columns` must be at least 1. The row count rounds up, so 10 icons in 4 columns take (10 + 3) /
// 4 = 3 rows, with two cells left over.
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

// Draws icons `first` to `last`, both included, with `first` in the top left cell whatever its
// number. The range must lie within the set and fit the layout's cells, as neither is checked
// here. Cells that get no icon stay at index 0, which import takes for empty.
std::vector<uint8_t> DrawSheet(const IconSetData& set, const SheetLayout& layout, int first, int last) {
  std::vector<uint8_t> sheet(static_cast<size_t>(layout.width) * layout.height, 0);
  const int scale = layout.scale;
  const size_t iconBytes = static_cast<size_t>(set.header.width) * set.header.height;
  for (int i = first; i <= last; ++i) {
    const int cell = i - first;
    // In 4 columns, cell 6 is at column 2, row 1.
    const int left = (cell % layout.columns) * set.header.width * scale, top = (cell / layout.columns) * set.header.height * scale;
    for (int y = 0; y < set.header.height * scale; ++y) {
      for (int x = 0; x < set.header.width * scale; ++x) {
        // Dividing by the scale repeats each icon pixel across its block: at scale 2, sheet
        // columns 4 and 5 of an icon both read its column 2.
        sheet[static_cast<size_t>(top + y) * layout.width + left + x] =
            set.pixels[i * iconBytes + static_cast<size_t>(y / scale) * set.header.width + x / scale];
      }
    }
  }
  return sheet;
}

IconSetData ImportSheet(const png::PngImage& image, const std::vector<uint8_t>& given, const std::vector<uint8_t>& six,
                        const ColourChoice& choice, const GeometryRequest& request, const std::string& path) {
  const PaletteColours open(given, six, true), closed(given, six, choice.backgroundOpaque);
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  Keys keys;
  keys.width = image.width;
  keys.height = image.height;
  std::vector<uint8_t> rgba;
  bool zeroOpen = choice.backgroundOpaque;  // whether an opaque pixel may take colour 0 by its colour
  if (image.indexed && choice.keepIndices) {
    keys.values.assign(image.pixels.begin(), image.pixels.end());
  } else {
    rgba = Rgba(image, path);
    if (choice.reduce) {
      keys.values.resize(pixels);
      for (size_t p = 0; p < pixels; ++p) {
        const uint8_t* pixel = &rgba[4 * p];
        keys.values[p] = pixel[3] < 128 ? 0 : 0xFF000000u | pixel[0] << 16 | pixel[1] << 8 | pixel[2];
      }
    } else {
      zeroOpen = choice.backgroundOpaque || !AnyTransparent(rgba, 255);
      keys.values = ExactIndices(image, rgba, open, closed, zeroOpen, path, choice.paletteName);
    }
  }

  // ---- Scale: what the pixels allow, whatever the text suggests.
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
  auto uniform = [&](int scale) { return !FirstMixedBlock(keys, scale); };
  auto corner = [&](size_t p) { return Pixel(p, image.width); };

  int scale = 0;
  const bool fromText = !request.scale && textScale;
  const char* from = request.scale ? "given" : fromText ? "from its dorvex text" : "";
  if (request.scale) {
    scale = *request.scale;
  } else if (textScale) {
    scale = *textScale;
  } else {
    // The largest scale at which the sheet is whole icons and every block is
    // one colour.
    for (int s = kMaxScale; s >= 1 && scale == 0; --s) {
      if (fits(s) && uniform(s)) scale = s;
    }
    if (scale == 0) scale = 1;
    if (!hasText) {
      // Icons that, read at that scale, are still made of 2 x 2 blocks could
      // as well be coarse art at a smaller scale: ask.
      if (scale > 1 && uniform(2 * scale)) {
        Fail(kBadInput, path + ": has no dorvex text, and its scale cannot be told from the pixels (" +
                            std::to_string(scale) + " or less); give --scale");
      }
      // A sheet that would be whole at a larger scale but for a few blocks
      // (a stray pixel, a colour the reduction split) is that sheet, touched.
      for (int s = kMaxScale; s > scale; --s) {
        if (!fits(s)) continue;
        const long blocks = static_cast<long>(image.width / s) * (image.height / s);
        const long few = std::max(1L, blocks / 200);
        const long mixed = MixedBlocks(keys, s, few + 1);
        if (mixed > few) continue;
        Fail(kBadInput, path + ": reads only at scale " + std::to_string(scale) + ", because at scale " +
                            std::to_string(s) + " " + std::to_string(mixed) + " of its " + std::to_string(blocks) +
                            (mixed == 1 ? " blocks is" : " blocks are") + " not one colour (the first at " +
                            corner(*FirstMixedBlock(keys, s)) + "); give --scale " + std::to_string(s) +
                            " --reduce to take each block's most common colour, or --scale " +
                            std::to_string(scale));
      }
    }
  }
  if (!fits(scale)) {
    Fail(kBadInput, path + ": " + size + " is not a whole number of " + std::to_string(request.iconWidth * scale) +
                        " x " + std::to_string(request.iconHeight * scale) + " icons" +
                        (scale > 1 ? " (" + std::to_string(request.iconWidth) + " x " +
                                         std::to_string(request.iconHeight) + " at scale " + std::to_string(scale) +
                                         (fromText ? ", from its dorvex text; give --scale" : "") + ")"
                                   : std::string()));
  }
  const std::optional<size_t> mixed = FirstMixedBlock(keys, scale);
  if (mixed && !choice.reduce) {
    const std::string block = std::to_string(scale) + " x " + std::to_string(scale);
    Fail(kBadInput, path + ": at scale " + std::to_string(scale) + " (" + from + "), the " + block + " block at " +
                        corner(*mixed) + " is not one colour; give --scale 1 to read every pixel" +
                        (choice.keepIndices ? std::string() : ", or --reduce to take each block's most common colour"));
  }

  // ---- The sheet at one pixel an icon pixel.
  const int width = image.width / scale, height = image.height / scale;
  std::vector<size_t> source(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      source[static_cast<size_t>(y) * width + x] =
          mixed ? MostCommonInBlock(keys, x * scale, y * scale, scale)
                : static_cast<size_t>(y) * scale * image.width + static_cast<size_t>(x) * scale;
    }
  }
  Indices indices(source.size());  // every pixel written below
  if (choice.reduce) {
    std::vector<uint8_t> small(source.size() * 4), own;
    for (size_t p = 0; p < source.size(); ++p) {
      const uint32_t value = keys.values[source[p]];
      small[4 * p] = static_cast<uint8_t>(value >> 16);
      small[4 * p + 1] = static_cast<uint8_t>(value >> 8);
      small[4 * p + 2] = static_cast<uint8_t>(value);
      small[4 * p + 3] = static_cast<uint8_t>(value >> 24);
    }
    if (image.indexed) {
      own.resize(source.size());
      for (size_t p = 0; p < source.size(); ++p) own[p] = image.pixels[source[p]];
    }
    indices = ReduceColours(small.data(), width, height, closed, choice.dither, own.empty() ? nullptr : own.data());
  } else {
    for (size_t p = 0; p < source.size(); ++p) indices[p] = static_cast<uint8_t>(keys.values[source[p]]);
  }

  // ---- Count.
  const int columns = width / request.iconWidth, rows = height / request.iconHeight;
  const long total = static_cast<long>(columns) * rows;
  // A cell is empty by the picture's pixels, not by what they reduce to:
  // colour 0 from a transparent pixel or from colour 0's own colour. A dark
  // icon that reduces to colour 0 is an icon.
  auto emptyPixel = [&](size_t p) {
    if (indices[p] != 0) return false;
    if (!choice.reduce) return true;
    const uint32_t value = keys.values[source[p]];
    if (value == 0) return true;
    const int own = image.indexed ? image.pixels[source[p]] : -1;
    const int exact = open.Exact(value & 0xFFFFFF, own);
    return (exact >= 0 ? exact : open.Rounded(value & 0xFFFFFF, own)) == 0;
  };
  auto blank = [&](long cell) {
    const int left = static_cast<int>(cell % columns) * request.iconWidth;
    const int top = static_cast<int>(cell / columns) * request.iconHeight;
    for (int y = top; y < top + request.iconHeight; ++y) {
      for (int x = left; x < left + request.iconWidth; ++x) {
        if (!emptyPixel(static_cast<size_t>(y) * width + x)) return false;
      }
    }
    return true;
  };
  const std::string iconSize = std::to_string(request.iconWidth) + " x " + std::to_string(request.iconHeight);
  const std::string atScale = scale > 1 ? " at scale " + std::to_string(scale) : std::string();
  int count = 0;
  if (request.count) {
    count = *request.count;
  } else if (textCount) {
    // Export leaves the cells after the last icon empty; a cell drawn in
    // after export is not left behind.
    count = *textCount;
    for (long cell = total - 1; cell >= count; --cell) {
      if (blank(cell)) continue;
      // A sheet enlarged after export (its text kept) is whole blocks of a
      // larger scale: that scale reads it, no count does.
      for (int s = kMaxScale; fromText && s > scale; --s) {
        if (s % scale != 0 || !fits(s) || !uniform(s)) continue;
        const long cells = static_cast<long>(image.width / (request.iconWidth * s)) *
                           (image.height / (request.iconHeight * s));
        if (cells < count) continue;
        Fail(kBadInput, path + ": its dorvex text says " + Icons(count) + " at scale " + std::to_string(scale) +
                            ", but cell " + std::to_string(cell + 1) + " is not empty, and every " +
                            std::to_string(s) + " x " + std::to_string(s) +
                            " block is one colour: the sheet was enlarged after export; give --scale " +
                            std::to_string(s));
      }
      Fail(kBadInput, path + ": its dorvex text says " + Icons(count) + ", but cell " + std::to_string(cell + 1) +
                          " is not empty; give --count " + std::to_string(std::min<long>(cell + 1, 255)) +
                          " to take it, or --count " + std::to_string(count) + " to leave it");
    }
  } else {
    // Empty cells at the end could be the sheet's padding or empty icons, so
    // they are not guessed at.
    if (total > 255) {
      Fail(kBadInput, path + ": holds " + std::to_string(total) + " icons of " + iconSize + atScale +
                          "; a set holds 1 to 255 (give --count, 1 to 255)");
    }
    long empty = 0;
    for (long cell = total - 1; cell >= total - columns && cell >= 0 && blank(cell); --cell) ++empty;
    if (empty > 0 && !hasText) {
      Fail(kBadInput, path + ": has no dorvex text, and its last " + std::to_string(empty) +
                          (empty == 1 ? " icon is" : " icons are") + " empty: give --count (" +
                          std::to_string(std::max(1L, total - empty)) + " to " + std::to_string(total) + ")");
    }
    count = static_cast<int>(total);
  }
  if (count > total) {
    Fail(kBadInput, path + ": holds only " + Icons(total) + " of " + iconSize + atScale);
  }
  if (!hasText && (!request.count || !request.scale)) {
    Note(path + ": no dorvex text; read as " + Icons(count) + " at scale " + std::to_string(scale) +
         " (--scale and --count read it otherwise)");
  }
  if (mixed) {
    Note(path + ": blocks of more than one colour take their most common colour");
  }

  if (!rgba.empty()) {
    NoteChoices(image, rgba, source, indices, open, zeroOpen, path);
  }

  IconSetData set;
  set.header = {static_cast<uint8_t>(count), static_cast<uint8_t>(request.iconWidth),
                static_cast<uint8_t>(request.iconHeight)};
  set.pixels.reserve(static_cast<size_t>(count) * request.iconWidth * request.iconHeight);
  for (int i = 0; i < count; ++i) {
    const int left = (i % columns) * request.iconWidth, top = (i / columns) * request.iconHeight;
    for (int y = top; y < top + request.iconHeight; ++y) {
      set.pixels.insert(set.pixels.end(), &indices[static_cast<size_t>(y) * width + left],
                        &indices[static_cast<size_t>(y) * width + left] + request.iconWidth);
    }
  }
  return set;
}

}  // namespace dvxtool
