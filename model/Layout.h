// The geometry of the workspace on the 320 x 200 screen: the limits the grid
// and the icons keep to, where each part of the workspace lies, and the
// thumbnail layout computed from a settings record in 16-bit arithmetic.
//
//   Limits      the grid's position, its right and bottom limits, icon sizes
//   Positions   grid squares, thumbnails, colour panel, status, clipboard
//   Fitting     LayoutPossible, the loading and the growing rule, shrinking
//   Layout      ComputeLayout, LocateCurrent, PlaceCurrentIcon, LayoutOnScreen
#pragma once

#include <cstdint>

#include "ScreenSize.h"
#include "Settings.h"

// ---- Limits ------------------------------------------------------------------

// The grid's top-left corner stays within 1..15 on both axes.
constexpr int kGridOriginMin = 1;
constexpr int kGridOriginMax = 15;
// A loaded grid ends at these at the latest; a grown one ends before them.
constexpr int kGridRightLimit = 210;
constexpr int kGridBottomLimit = 160;

// The thumbnail strip lies right of the grid, kStripGap pixels from it, and
// ends at kStripRight. Each thumbnail takes its width and at least
// kThumbMinGap pixels more; a row of thumbnails is kThumbRowHeight high, so
// icons are never taller than that. The first row starts kStripTop down,
// centred in its row.
constexpr int kStripGap = 8;
constexpr int kStripRight = 312;
constexpr int kStripTop = 3;
constexpr int kThumbMinGap = 8;
constexpr int kThumbRowHeight = 48;

// Icons are at least 2 x 2; a set holds 1 to 255 of them.
constexpr int kIconMinSide = 2;
constexpr int kIconMaxCount = 255;
// Room for an icon for every value of the set's count byte.
constexpr int kIconSlots = 256;

// The widest icon the strip leaves room for with 1-pixel squares.
constexpr int MaxIconWidth(int gridLeft) { return (kStripRight - kThumbMinGap - gridLeft) / 2; }

// ---- Positions -----------------------------------------------------------------
// Every part of the workspace that is drawn in more than one step has its
// place here. Boxes are inclusive on all four sides.

struct Box {
  int left, top, right, bottom;
};

constexpr int GridRight(const Settings& s) { return s.gridLeft + s.cellSize * s.iconWidth; }
constexpr int GridBottom(const Settings& s) { return s.gridTop + s.cellSize * s.iconHeight; }

// The outline of grid square (column, row), both counted from 1.
constexpr Box SquareOutline(const Settings& s, int column, int row) {
  return {s.gridLeft + (column - 1) * s.cellSize, s.gridTop + (row - 1) * s.cellSize,
          s.gridLeft + column * s.cellSize, s.gridTop + row * s.cellSize};
}

// The inside of grid square (column, row), within its outline.
constexpr Box SquareInside(const Settings& s, int column, int row) {
  const Box outline = SquareOutline(s, column, row);
  return {outline.left + 1, outline.top + 1, outline.right - 1, outline.bottom - 1};
}

// The top-left pixel of the thumbnail in `column` (from 0) of thumbnail row
// `row` (0 or 1) of the page.
constexpr int ThumbLeft(const Settings& s, int column) { return s.thumbLeft + column * (s.iconWidth + s.thumbGapX); }
constexpr int ThumbTop(const Settings& s, int row) { return s.thumbTop + row * (s.iconHeight + s.thumbGapY); }

// The colour panel below the two thumbnail rows: the swatch of the current
// colour, its number, and the red, green and blue values.
constexpr int kPanelWidth = 100;
constexpr int kPanelHeight = 14;
constexpr int PanelLeft(const Settings& s) { return s.thumbLeft - s.thumbGapX / 2; }
constexpr int PanelTop(const Settings& s) { return ThumbTop(s, 2); }
constexpr Box SwatchOutline(const Settings& s) {
  return {PanelLeft(s), PanelTop(s), PanelLeft(s) + 15, PanelTop(s) + 13};
}
constexpr Box SwatchInside(const Settings& s) {
  return {PanelLeft(s) + 1, PanelTop(s) + 1, PanelLeft(s) + 14, PanelTop(s) + 12};
}
// What DrawColorPanel clears right of the swatch before the values.
constexpr Box PanelValuesArea(const Settings& s) {
  return {PanelLeft(s) + 25, PanelTop(s), PanelLeft(s) + kPanelWidth, PanelTop(s) + 11};
}
// The box of the colour's number, and of component 0 (red), 1 or 2.
constexpr Box ColorNumberBox(const Settings& s) {
  return {PanelLeft(s) + 22, PanelTop(s), PanelLeft(s) + 42, PanelTop(s) + 14};
}
constexpr Box ComponentBox(const Settings& s, int component) {
  const int left = PanelLeft(s) + 48 + 22 * component;
  return {left, PanelTop(s), left + 14, PanelTop(s) + 14};
}

// The status line and the clipboard preview, right of the grid below the
// panel.
constexpr int StatusLeft(const Settings& s) { return GridRight(s) + kStripGap; }
constexpr int StatusTop(const Settings& s) { return s.thumbTop + 2 * (s.iconHeight + s.thumbGapY + 10); }
constexpr Box StatusBox(const Settings& s) {
  return {StatusLeft(s), StatusTop(s), StatusLeft(s) + kPanelWidth, StatusTop(s) + 13};
}
constexpr int ClipboardLeft(const Settings& s) { return GridRight(s) + kStripGap; }
constexpr int ClipboardTop(const Settings& s) { return s.thumbTop + 2 * (s.iconHeight + s.thumbGapY + 20); }

// ---- Fitting -------------------------------------------------------------------

// Where the workspace must lie for the thumbnail layout to exist: a strip
// right of the grid wide enough for one thumbnail, and icons no taller than
// a thumbnail row.
bool LayoutPossible(int gridLeft, int cellSize, int iconWidth, int iconHeight);

// The rule for a grid that is loaded or repaired: it may end exactly at the
// right and bottom limits, and leaves room for the thumbnails.
bool GridFitsLoaded(int gridLeft, int gridTop, int cellSize, int iconWidth, int iconHeight);

// The rule for a grid that grows (larger squares, a taller or wider icon):
// an edge that moves must stay short of its limit, and the thumbnails keep
// their room.
bool GridMayGrow(const Settings& now, int cellSize, int iconWidth, int iconHeight);

// The largest squares, from `cellSize` down to 1, with which the grid fits
// as loaded.
uint8_t SquaresThatFit(int gridLeft, int gridTop, int cellSize, int iconWidth, int iconHeight);

// ---- Layout --------------------------------------------------------------------

// Sets thumbsPerRow, thumbLeft, thumbGapX, thumbTop and thumbGapY; leaves
// the page and slot alone.
void ComputeLayout(Settings& settings);

// Sets thumbX, thumbY and currentIcon from page and pageSlot. A page and slot
// that name no icon of the set are first moved to where the icon that was
// current (currentIcon) lies now.
void LocateCurrent(Settings& settings);

// Moves page and pageSlot to the place of `icon` (icon 0 when it is not in
// the set) under the current number of thumbnails a row.
void PlaceCurrentIcon(Settings& settings, uint8_t icon);

// Whether the stored layout puts every thumbnail, the panel, the status line
// and the clipboard preview on the screen, right of the grid, for the
// current icon size and squares.
bool LayoutOnScreen(const Settings& settings);
