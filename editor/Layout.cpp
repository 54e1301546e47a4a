// Where the thumbnails go, and which icon is current. All arithmetic is
// 16-bit, as the stored fields are.
#include "Layout.h"

#include "IconEditor.h"

void ComputeLayout(Settings& s) {
  const int16_t gridRight = static_cast<int16_t>(s.gridLeft + static_cast<uint16_t>(s.cellSize * s.iconWidth));
  const int16_t avail = static_cast<int16_t>(312 - gridRight);
  int16_t perRow = static_cast<int16_t>(avail / (s.iconWidth + 8));
  // The editor never lets the strip get narrower than one thumbnail; should a
  // workspace still do so, one thumbnail a row is drawn and clipped.
  if (perRow < 1) perRow = 1;
  s.thumbsPerRow = static_cast<uint8_t>(perRow);
  const int16_t slot = static_cast<int16_t>(avail / perRow);
  s.thumbGapX = static_cast<uint8_t>(slot - s.iconWidth);
  s.thumbLeft = static_cast<int16_t>(gridRight + 8 + (slot - s.iconWidth) / 2);
  s.thumbGapY = static_cast<uint8_t>(48 - s.iconHeight);
  s.thumbTop = static_cast<int16_t>((48 - s.iconHeight) / 2 + 3);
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
  s.thumbY = s.thumbTop;
  if (s.pageSlot >= s.thumbsPerRow) {
    column = s.pageSlot - s.thumbsPerRow;
    s.thumbY = static_cast<int16_t>(s.thumbTop + s.iconHeight + s.thumbGapY);
  }
  s.thumbX = static_cast<int16_t>(s.thumbLeft + (s.iconWidth + s.thumbGapX) * column);
  s.currentIcon = static_cast<uint8_t>(2 * (s.page - 1) * s.thumbsPerRow + s.pageSlot);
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
  const int pitchX = w + s.thumbGapX;
  const int secondRow = s.thumbTop + h + s.thumbGapY;
  const int panelX = s.thumbLeft - s.thumbGapX / 2;
  const int panelY = s.thumbTop + 2 * (h + s.thumbGapY);
  const int gridPanelX = s.gridLeft + s.cellSize * w + 8;
  const int clipboardY = s.thumbTop + 2 * (h + s.thumbGapY + 20);
  // The thumbnails and the panel lie right of the grid, and on the screen.
  return s.thumbLeft - 2 > s.gridLeft + s.cellSize * w && s.thumbTop - 2 >= 0 &&
         s.thumbLeft + (s.thumbsPerRow - 1) * pitchX + w + 1 <= 319 && secondRow + h + 1 <= 199 &&
         panelX >= 0 && panelX + 100 <= 319 && panelY + 14 <= 199 && gridPanelX + 100 <= 319 &&
         gridPanelX + w + 1 <= 319 && clipboardY + h + 1 <= 199;
}

void IconEditor::ComputeLayout() { ::ComputeLayout(settings); }

void IconEditor::LocateCurrent() { ::LocateCurrent(settings); }
