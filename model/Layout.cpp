// Where the thumbnails go, which icon is current, and whether a grid fits.
// The layout arithmetic is 16-bit, as the stored fields are.
#include "Layout.h"

#include <cassert>

bool LayoutPossible(int gridLeft, int cellSize, int iconWidth, int iconHeight) {
  const int gridRight = gridLeft + cellSize * iconWidth;
  return iconHeight <= kThumbRowHeight && kStripRight - gridRight >= iconWidth + kThumbMinGap;
}

bool GridFitsLoaded(int gridLeft, int gridTop, int cellSize, int iconWidth, int iconHeight) {
  return cellSize * iconHeight + gridTop <= kGridBottomLimit && cellSize * iconWidth + gridLeft <= kGridRightLimit &&
         LayoutPossible(gridLeft, cellSize, iconWidth, iconHeight);
}

bool GridMayGrow(const Settings& now, int cellSize, int iconWidth, int iconHeight) {
  const int right = now.gridLeft + cellSize * iconWidth;
  const int bottom = now.gridTop + cellSize * iconHeight;
  return (bottom == GridBottom(now) || bottom < kGridBottomLimit) &&
         (right == GridRight(now) || right < kGridRightLimit) &&
         LayoutPossible(now.gridLeft, cellSize, iconWidth, iconHeight);
}

uint8_t SquaresThatFit(int gridLeft, int gridTop, int cellSize, int iconWidth, int iconHeight) {
  while (cellSize > 1 && !GridFitsLoaded(gridLeft, gridTop, cellSize, iconWidth, iconHeight)) --cellSize;
  return static_cast<uint8_t>(cellSize);
}

void ComputeLayout(Settings& s) {
  const int16_t gridRight = static_cast<int16_t>(s.gridLeft + static_cast<uint16_t>(s.cellSize * s.iconWidth));
  const int16_t avail = static_cast<int16_t>(kStripRight - gridRight);
  int16_t perRow = static_cast<int16_t>(avail / (s.iconWidth + kThumbMinGap));
  // The editor never lets the strip get narrower than one thumbnail; should a
  // workspace still do so, one thumbnail a row is drawn and clipped.
  if (perRow < 1) perRow = 1;
  s.thumbsPerRow = static_cast<uint8_t>(perRow);
  const int16_t slot = static_cast<int16_t>(avail / perRow);
  s.thumbGapX = static_cast<uint8_t>(slot - s.iconWidth);
  s.thumbLeft = static_cast<int16_t>(gridRight + kStripGap + (slot - s.iconWidth) / 2);
  s.thumbGapY = static_cast<uint8_t>(kThumbRowHeight - s.iconHeight);
  s.thumbTop = static_cast<int16_t>((kThumbRowHeight - s.iconHeight) / 2 + kStripTop);
}

void LocateCurrent(Settings& s) {
  const int perPage = static_cast<uint8_t>(2 * s.thumbsPerRow);
  // The current icon is always one of the set. A page and slot that no longer
  // name one (the number of thumbnails a row changed, or a damaged record)
  // are moved to where the icon that was current now lies.
  int index = (s.page - 1) * perPage + s.pageSlot;
  if (s.page == 0 || perPage == 0 || s.pageSlot >= perPage || index >= s.iconCount) {
    PlaceCurrentIcon(s, s.currentIcon);
  }
  int column = s.pageSlot;
  int row = 0;
  if (s.pageSlot >= s.thumbsPerRow) {
    column = s.pageSlot - s.thumbsPerRow;
    row = 1;
  }
  s.thumbY = static_cast<int16_t>(ThumbTop(s, row));
  s.thumbX = static_cast<int16_t>(ThumbLeft(s, column));
  s.currentIcon = static_cast<uint8_t>(2 * (s.page - 1) * s.thumbsPerRow + s.pageSlot);
  // The slot lies inside the page, and names an icon of the set.
  assert(s.page >= 1 && s.pageSlot < 2 * s.thumbsPerRow && s.currentIcon < s.iconCount);
}

void PlaceCurrentIcon(Settings& s, uint8_t previousIcon) {
  if (s.thumbsPerRow == 0) s.thumbsPerRow = 1;
  const int perPage = static_cast<uint8_t>(2 * s.thumbsPerRow);
  int icon = previousIcon < s.iconCount ? previousIcon : 0;
  s.page = static_cast<uint8_t>(icon / perPage + 1);
  s.pageSlot = static_cast<uint8_t>(icon % perPage);
}

bool LayoutOnScreen(const Settings& s) {
  const int w = s.iconWidth, h = s.iconHeight;
  if (s.thumbsPerRow < 1) return false;
  const int right = kScreenWidth - 1, bottom = kScreenHeight - 1;
  // The thumbnails and the panel lie right of the grid, and on the screen.
  return s.thumbLeft - 2 > GridRight(s) && s.thumbTop - 2 >= 0 &&
         ThumbLeft(s, s.thumbsPerRow - 1) + w + 1 <= right && ThumbTop(s, 1) + h + 1 <= bottom &&
         PanelLeft(s) >= 0 && PanelLeft(s) + kPanelWidth <= right && PanelTop(s) + kPanelHeight <= bottom &&
         StatusLeft(s) + kPanelWidth <= right && ClipboardLeft(s) + w + 1 <= right &&
         ClipboardTop(s) + h + 1 <= bottom;
}
