/*
 * Turns the key help table into lines of text, fits them into a given area and paints them as a
 * panel into a 32-bit image. Draw runs the whole path on each call: Lines builds the text, Place
 * picks scale, columns and spacing for that many lines, and the glyph loops write the pixels.
 * Nothing is kept between calls, so the caller holds the scroll position and learns its limit from
 * Draw's return value.
 */
#include "KeyCard.h"

#include <algorithm>

#include "KeyHelp.h"

namespace platform::card {

namespace {

using keys::kKeyHelp;
using keys::KeyHelp;
using keys::Where;

// In characters: the gap between the key column and the text, and between
// two columns; the panel's margin.
constexpr int kGap = 2;
constexpr int kColumnGap = 3;
constexpr int kMargin = 1;
constexpr int kColumnChars = keys::kLabelWidth + kGap + keys::kTextWidth;

// Sections: the single-mode places go with kAnyMode.
Where Section(Where where) {
  // The three places share one heading with kAnyMode this way, but Lines compares the unmerged
  // place before it joins labels, so their keys stay on separate lines.
  return where == Where::kGridMode || where == Where::kSquareMode || where == Where::kSizeMode ? Where::kAnyMode
                                                                                              : where;
}

}  // namespace

// With `most` at 43, scroll 40 gives "3 more lines", 42 gives "1 more line", and 43 gives the end
// text.
std::string MoreMark(int scroll, int most) {
  if (scroll >= most) return "-- end: Up, PgUp go back --";
  const int below = most - scroll;
  return "-- " + std::to_string(below) + (below == 1 ? " more line" : " more lines") + ": Down, PgDn --";
}

std::vector<Line> Lines(bool paletteOffer) {
  std::vector<Line> lines;
  if (paletteOffer) {
    lines.push_back({"", "Palettes: dvxtool palette --list", true});
    lines.push_back({"V", "start with VGA colours", false});
  }
  const KeyHelp* previous = nullptr;
  for (const KeyHelp& row : kKeyHelp) {
    if (previous == nullptr || Section(previous->where) != Section(row.where)) {
      lines.push_back({"", keys::SectionTitle(row.where), true});
      // No label may join the heading just pushed, so the first row of a section opens a line of
      // its own.
      previous = nullptr;
    }
    const std::string label = keys::KeyLabel(row);
    Line& last = lines.back();
    // Only neighbouring table rows with the same place and text join, so the order of the table
    // decides which keys share a line.
    const bool sameLine = previous != nullptr && previous->where == row.where &&
                          std::string(previous->what) == row.what && !last.heading;
    // The added spaces make this a whole-label match: F1 is not found in "F10 F11".
    if (sameLine && (" " + last.keys + " ").find(" " + label + " ") != std::string::npos) {
      // A group label already there.
    } else if (sameLine && last.keys.size() + 1 + label.size() <= static_cast<size_t>(keys::kLabelWidth)) {
      // The 1 in the test counts this space. A label that would overflow the key column opens
      // another line with the same text instead, and later labels join that one.
      last.keys += " " + label;
    } else {
      lines.push_back({label, row.what, false});
    }
    previous = &row;
  }
  return lines;
}

// The first layout that fits wins: largest scale first, then one column before two, then loose
// lines before tight ones. Two tight columns at scale 2 therefore beat one loose column at scale
// 1. An area of 640 x 480 starts at scale 480 / 100 = 4.
Placement Place(int width, int height, size_t lineCount) {
  const int count = static_cast<int>(lineCount);
  for (int scale = std::max(1, std::min(width, height) / 100); scale >= 1; --scale) {
    for (int columns = 1; columns <= 2; ++columns) {
      for (int spacing : {2, 0}) {
        // Rounds up, so 41 lines in two columns take 21 rows and the second column ends one short.
        const int rows = (count + columns - 1) / columns;
        const int chars = columns * kColumnChars + (columns - 1) * kColumnGap + 2 * kMargin;
        const int lineHeight = kGlyphHeight + spacing;
        const int w = chars * kGlyphWidth * scale;
        const int h = (rows * lineHeight + 2 * kMargin * kGlyphHeight) * scale;
        if (w <= width && h <= height) {
          return {scale, columns, rows, (width - w) / 2, (height - h) / 2, w, h, lineHeight, false};
        }
      }
    }
  }
  // One column at scale 1, as many lines as fit with the row that says
  // there is more, the panel as wide as the area allows.
  Placement p;
  p.lineHeight = kGlyphHeight;
  // A height of 200 gives (200 - 20) / 10 = 18 rows: 17 for lines and one for the mark. The
  // minimum of 2 keeps at least one line of text in a very low area, where Draw clips the rest.
  const int fit = std::max(2, (height - 2 * kMargin * kGlyphHeight) / kGlyphHeight);
  p.rows = fit - 1;
  p.width = std::min(width, (kColumnChars + 2 * kMargin) * kGlyphWidth);
  p.height = std::min(height, fit * kGlyphHeight + 2 * kMargin * kGlyphHeight);
  p.left = (width - p.width) / 2;
  p.top = (height - p.height) / 2;
  p.scrollable = true;
  return p;
}

int Draw(uint32_t* pixels, int width, int height, int pitch, const Colors& colors, int scroll, bool paletteOffer) {
  const std::vector<Line> lines = Lines(paletteOffer);
  const Placement p = Place(width, height, lines.size());
  // 60 lines with 17 rows give 43, which puts the last line in the bottom text row.
  const int maxScroll = p.scrollable ? std::max(0, static_cast<int>(lines.size()) - p.rows) : 0;
  scroll = std::clamp(scroll, 0, maxScroll);
  const int right = std::min(width, p.left + p.width), bottom = std::min(height, p.top + p.height);
  // The pitch counts bytes and may include padding, so the step is made on a byte pointer.
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch); };
  for (int y = std::max(0, p.top); y < bottom; ++y) {
    uint32_t* r = row(y);
    const bool edge = y == p.top || y == bottom - 1;
    for (int x = std::max(0, p.left); x < right; ++x) {
      r[x] = edge || x == p.left || x == right - 1 ? colors.border : colors.panel;
    }
  }
  // Inside the border only.
  const int clipLeft = p.left + 1, clipRight = right - 1, clipTop = p.top + 1, clipBottom = bottom - 1;
  auto text = [&](int x, int y, const std::string& s, uint32_t color, int limit) {
    for (size_t i = 0; i < s.size() && static_cast<int>(i) < limit; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      // The font has no glyph for these, but `i` still advances, so a skipped byte leaves a blank
      // cell.
      if (c < 32 || c > 126) continue;
      const uint8_t* glyph = kFont[c - 32];
      for (int gy = 0; gy < kGlyphHeight; ++gy) {
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if ((glyph[gy] & (0x80 >> gx)) == 0) continue;
          for (int sy = 0; sy < p.scale; ++sy) {
            const int py = y + gy * p.scale + sy;
            if (py < clipTop || py >= clipBottom) continue;
            uint32_t* r = row(py);
            for (int sx = 0; sx < p.scale; ++sx) {
              const int px = x + (static_cast<int>(i) * kGlyphWidth + gx) * p.scale + sx;
              if (px >= clipLeft && px < clipRight) r[px] = color;
            }
          }
        }
      }
    }
  };
  const int charWidth = kGlyphWidth * p.scale;
  for (int column = 0; column < p.columns; ++column) {
    const int x = p.left + (kMargin + column * (kColumnChars + kColumnGap)) * charWidth;
    for (int r = 0; r < p.rows; ++r) {
      const size_t index = static_cast<size_t>(scroll + column * p.rows + r);
      if (index >= lines.size()) break;
      const Line& line = lines[index];
      const int y = p.top + (kMargin * kGlyphHeight + r * p.lineHeight) * p.scale;
      if (line.heading) {
        text(x, y, line.what, colors.heading, kColumnChars);
      } else {
        text(x, y, line.keys, colors.key, keys::kLabelWidth);
        text(x + (keys::kLabelWidth + kGap) * charWidth, y, line.what, colors.text, keys::kTextWidth);
      }
    }
  }
  if (p.scrollable) {
    const int y = p.top + (kMargin * kGlyphHeight + p.rows * p.lineHeight) * p.scale;
    text(p.left + kMargin * charWidth, y, MoreMark(scroll, maxScroll), colors.heading, kColumnChars);
  }
  return maxScroll;
}

}  // namespace platform::card
