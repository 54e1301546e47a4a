// Sprite sheets: icons laid out left to right, top to bottom, each enlarged
// by a whole-number scale; and reading one back without ever taking a
// picture in wrong colours or at a wrong size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ColourReduction.h"
#include "IconSet.h"
#include "IndexedPng.h"

namespace dvxtool {

// The largest sheet export writes and import reads, in pixels; import refuses
// a larger one from its header.
constexpr size_t kMaxSheetPixels = png::kMaxPngPixels;
constexpr int kMaxScale = 16;

// Where the editor puts the grid when it opens the set file `setPath`: as
// the set's record (its name's .cfg beside it, repaired as the editor
// repairs it) says, else where a new set's grid starts. `record` names the
// record read, or is "".
struct GridPlace {
  int left = 0, top = 0;
  std::string record;
};
GridPlace GridPlaceOf(const std::string& setPath);

// The problem the editor finds with icons of this size in the set file
// `setPath`, with its grid where GridPlaceOf puts it, or "". Icons that
// only the grid's place keeps out are told the widest it opens there.
std::string SizeProblem(int count, int width, int height, const std::string& setPath);
// An icon set file the editor opens, or a failure naming the file.
IconSetData ReadIconSet(const std::string& path);

struct SheetLayout {
  int columns = 1, rows = 1, scale = 1;
  int width = 0, height = 0;  // pixels
};

// The layout of the set's icons in `columns`, or a failure naming the sheet
// `path` and the option to change when it would be larger than import reads.
SheetLayout LayOut(const IconSetData& set, int columns, int scale, const std::string& path);
// Icons `first` to `last` (from 0) drawn into a sheet; unused cells are 0.
std::vector<uint8_t> DrawSheet(const IconSetData& set, const SheetLayout& layout, int first, int last);

struct ColourChoice {
  bool keepIndices = false;  // an indexed sheet's indices as they are
  bool reduce = false;       // colours not in the palette to the nearest
  Dither dither = Dither::None;
  std::string paletteName = "the default palette";  // for a colour it lacks
  // Colour 0 is the background: an opaque pixel takes it by its colour only
  // when this says so (an indexed sheet's own index 0 is kept either way).
  bool backgroundOpaque = false;
};

struct GeometryRequest {
  int iconWidth = 0, iconHeight = 0;
  std::optional<int> scale, count;  // from the command line
};

// The icons of a sheet, read without ever taking a picture in wrong colours
// or at a wrong size:
// - colours: one palette entry a pixel, exact colours only unless asked
//   otherwise; a failure names the first pixel whose colour the palette
//   lacks. Colour 0 is the background: an opaque pixel takes it only as an
//   indexed sheet's own index, with backgroundOpaque, or, without reducing,
//   in a picture with no transparent pixel when no other entry has its
//   colour; a colour several entries hold takes the sheet's own index, else
//   the lowest entry but 0. A note says how many pixels each rule moved;
// - scale: from the command line, else the sheet's dorvex text, else the
//   largest at which every block is one colour; at any scale above 1 every
//   block must be one colour (or, with --reduce, takes its most common
//   colour);
// - count: from the command line, else the text (the cells after it must
//   be empty), else every cell where no doubt remains.
// Where a doubt remains the failure names the option to give.
// `given` and `six` are the palette's colours as PaletteColours takes them.
IconSetData ImportSheet(const png::PngImage& image, const std::vector<uint8_t>& given, const std::vector<uint8_t>& six,
                        const ColourChoice& choice, const GeometryRequest& request, const std::string& path);

}  // namespace dvxtool
