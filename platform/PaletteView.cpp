/*
 * Keeps a selection on a 16 by 16 grid of colours, moves it by keys, and paints the grid with its
 * text as a panel into a 32-bit image. Open makes the View, Press changes it and tells the caller
 * whether to stay, take the colour or close, and Draw reads it without changing it. PressesFor
 * stands apart from the View and turns a step from one colour to another into key presses. Layout
 * and text are worked out afresh at each Draw.
 */
#include "PaletteView.h"

#include <algorithm>
#include <string>

#include "Colors.h"
#include "Keys.h"

namespace platform::palette {

namespace {

constexpr int kSide = 16;  // swatches a row and a column
constexpr int kLines = 3;  // lines of text under the grid
constexpr int kLineChars = 34;
// Between the grid and the text, and the panel's margin, in font pixels.
constexpr int kMargin = 4;
constexpr int kLineGap = 1;

}  // namespace

// Text reads the registers at three times the selection, so the selection must be a valid index
// from the start. Press keeps it so by wrapping.
View Open(int current) { return View{std::clamp(current, 0, kColorCount - 1), false}; }

// The selection is split into row and column, each wrapping by itself. Left from 32 (row 2, column
// 0) gives 47, the end of the same row, not 31. Adding kSide - 1 instead of subtracting 1 keeps
// the remainder from going negative.
Outcome Press(View& view, Key key) {
  int row = view.selected / kSide, column = view.selected % kSide;
  switch (key) {
    case Key::kLeft: column = (column + kSide - 1) % kSide; break;
    case Key::kRight: column = (column + 1) % kSide; break;
    case Key::kUp: row = (row + kSide - 1) % kSide; break;
    case Key::kDown: row = (row + 1) % kSide; break;
    case Key::kIndices: view.indices = !view.indices; return Outcome::kStays;
    case Key::kTake: return Outcome::kTaken;
    case Key::kOther: return Outcome::kCloses;
  }
  view.selected = row * kSide + column;
  return Outcome::kStays;
}

// Takes the shorter way round, counting on End to step up by one and Del down by one, both
// wrapping. Among 256 colours, going from 250 to 3 is 9 presses of End rather than 247 of Del.
// Equal colours give an empty list, and a tie goes to End.
std::vector<std::vector<uint8_t>> PressesFor(int current, int wanted) {
  // A remainder in C++ can be negative, here -247 for 3 - 250, so the count is added before the
  // second remainder.
  const int up = ((wanted - current) % kColorCount + kColorCount) % kColorCount;
  const bool byEnd = up <= kColorCount / 2;
  const std::vector<uint8_t> press = {0, byEnd ? keys::kEnd : keys::kDel};
  return std::vector<std::vector<uint8_t>>(byEnd ? up : kColorCount - up, press);
}

Placement Place(int width, int height) {
  Placement p;
  p.scale = std::max(1, std::min(width / 320, height / 200));
  const int margin = kMargin * p.scale;
  const int lineHeight = (card::kGlyphHeight + kLineGap) * p.scale;
  const int textWidth = kLineChars * card::kGlyphWidth * p.scale;
  // The three margins lie above the grid, between grid and text, and below the text.
  const int forGrid = height - 3 * margin - kLines * lineHeight;
  p.cell = std::max(1, std::min((width - 2 * margin) / kSide, forGrid / kSide));
  const int grid = p.cell * kSide;
  p.width = std::min(width, std::max(grid, textWidth) + 2 * margin);
  p.height = std::min(height, grid + 3 * margin + kLines * lineHeight);
  p.left = (width - p.width) / 2;
  p.top = (height - p.height) / 2;
  p.gridLeft = p.left + (p.width - grid) / 2;
  p.gridTop = p.top + margin;
  p.textTop = p.gridTop + grid + margin;
  // Three digits need 18 pixels, and one more on each side makes 20, so the numbers stay off at
  // cells of 19.
  p.indicesFit = p.cell >= 3 * card::kGlyphWidth + 2;
  return p;
}

std::vector<std::string> Text(const View& view, int current, const uint8_t registers[768]) {
  auto named = [&](int index) {
    const uint8_t* rgb = registers + 3 * index;
    return std::to_string(index) + " (" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " +
           std::to_string(rgb[2]) + ")";
  };
  // Place reserves height for kLines lines, so a line added here needs that constant raised too,
  // or fill cuts it off at the panel's edge.
  return {"colour " + named(view.selected) + ", now " + std::to_string(current),
          "arrows: move   Enter: take it", "I: numbers   other keys: close"};
}

void Draw(uint32_t* pixels, int width, int height, int pitch, const card::Colors& colors,
          const uint32_t colorTable[256], const uint8_t registers[768], int current, const View& view) {
  const Placement p = Place(width, height);
  const int right = std::min(width, p.left + p.width), bottom = std::min(height, p.top + p.height);
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch); };
  auto fill = [&](int x0, int y0, int x1, int y1, uint32_t color) {
    // Swatches, rings and glyphs are all painted through here, so this clipping alone keeps them
    // inside the panel and the image.
    for (int y = std::max(y0, std::max(0, p.top)); y < std::min(y1, bottom); ++y) {
      uint32_t* r = row(y);
      for (int x = std::max(x0, std::max(0, p.left)); x < std::min(x1, right); ++x) r[x] = color;
    }
  };
  auto frame = [&](int x0, int y0, int x1, int y1, int thickness, uint32_t color) {
    fill(x0, y0, x1, y0 + thickness, color);
    fill(x0, y1 - thickness, x1, y1, color);
    fill(x0, y0, x0 + thickness, y1, color);
    fill(x1 - thickness, y0, x1, y1, color);
  };
  auto text = [&](int x, int y, const std::string& s, uint32_t color, int scale) {
    for (size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 32 || c > 126) continue;
      const uint8_t* glyph = card::kFont[c - 32];
      for (int gy = 0; gy < card::kGlyphHeight; ++gy) {
        for (int gx = 0; gx < card::kGlyphWidth; ++gx) {
          if ((glyph[gy] & (0x80 >> gx)) == 0) continue;
          const int px = x + (static_cast<int>(i) * card::kGlyphWidth + gx) * scale;
          fill(px, y + gy * scale, px + scale, y + (gy + 1) * scale, color);
        }
      }
    }
  };
  fill(p.left, p.top, right, bottom, colors.panel);
  frame(p.left, p.top, right, bottom, 1, colors.border);
  for (int index = 0; index < kColorCount; ++index) {
    const int x = p.gridLeft + index % kSide * p.cell, y = p.gridTop + index / kSide * p.cell;
    fill(x, y, x + p.cell, y + p.cell, colorTable[index]);
    if (view.indices && p.indicesFit) {
      const uint8_t* rgb = registers + 3 * index;
      // Green weighs most and blue least: (0, 0, 63) sums to 63 and gets the heading colour, (63,
      // 63, 63) sums to 630 and gets the panel colour.
      const bool light = rgb[0] * 3 + rgb[1] * 6 + rgb[2] > 320;
      const std::string digits = std::to_string(index);
      const int textWidth = static_cast<int>(digits.size()) * card::kGlyphWidth;
      // Digits stay at scale 1 whatever the panel's scale, as the check in Place assumes.
      text(x + (p.cell - textWidth) / 2, y + (p.cell - card::kGlyphHeight) / 2, digits,
           light ? colors.panel : colors.heading, 1);
    }
  }
  // The current colour in a white and dark ring, the selection in the key
  // colour round it.
  const int mark = std::max(1, p.cell / 8);
  const int cx = p.gridLeft + current % kSide * p.cell, cy = p.gridTop + current / kSide * p.cell;
  frame(cx, cy, cx + p.cell, cy + p.cell, mark, colors.heading);
  frame(cx + mark, cy + mark, cx + p.cell - mark, cy + p.cell - mark, mark, colors.panel);
  const int sx = p.gridLeft + view.selected % kSide * p.cell, sy = p.gridTop + view.selected / kSide * p.cell;
  // Twice as thick and begun `mark` pixels outside the cell, this ring straddles its edge. On the
  // current colour it covers the outer ring and leaves the inner one showing, so it must be drawn
  // last.
  frame(sx - mark, sy - mark, sx + p.cell + mark, sy + p.cell + mark, 2 * mark, colors.key);
  const int lineHeight = (card::kGlyphHeight + kLineGap) * p.scale;
  const std::vector<std::string> lines = Text(view, current, registers);
  for (size_t i = 0; i < lines.size(); ++i) {
    text(p.left + kMargin * p.scale, p.textTop + static_cast<int>(i) * lineHeight, lines[i],
         i == 0 ? colors.heading : colors.text, p.scale);
  }
}

}  // namespace platform::palette
