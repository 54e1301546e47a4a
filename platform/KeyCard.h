// The key card: every key and what it does, drawn over the frame by the
// window and the page on F12, in a font of its own, at whole-pixel scales.
// The editor never sees it; its lines come from the key help table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::card {

// The card's font: printable ASCII from 32, 10 rows a glyph, one byte a row
// with the leftmost of its 6 pixels in the top bit.
constexpr int kGlyphWidth = 6;
constexpr int kGlyphHeight = 10;
extern const uint8_t kFont[95][10];

// One line of the card: a section heading (keys empty) or keys and what
// they do.
struct Line {
  std::string keys;
  std::string what;
  bool heading = false;
};

// The lines of the card, from the key help table; on a first start in a new
// folder, `paletteOffer` puts first the offer of V, which starts the folder
// with the shipped VGA palette (FirstStart.h).
std::vector<Line> Lines(bool paletteOffer = false);

// Where the card goes in an area of width x height pixels: `scale` pixels
// a font pixel, `columns` columns of `rows` lines; `scrollable` when even
// one column at scale 1 does not show every line (the cursor keys then
// scroll it, and the card's last row, under the `rows` lines, says so).
struct Placement {
  int scale = 1, columns = 1, rows = 0;
  int left = 0, top = 0, width = 0, height = 0;
  int lineHeight = 0;  // in font pixels
  bool scrollable = false;
};
Placement Place(int width, int height, size_t lineCount);

struct Colors {
  uint32_t panel, border, heading, key, text;
};

// The card's last row while it scrolls `scroll` lines of at most `most`:
// what more there is and the keys that show it.
std::string MoreMark(int scroll, int most);

// Draws the card into a 32-bit image of width x height pixels, `pitch`
// bytes a row, starting `scroll` lines down when it scrolls. Nothing outside
// the card's rectangle is touched. Returns the largest useful scroll.
int Draw(uint32_t* pixels, int width, int height, int pitch, const Colors& colors, int scroll = 0,
         bool paletteOffer = false);

}  // namespace platform::card
