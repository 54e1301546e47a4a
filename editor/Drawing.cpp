// The workspace: the zoomed grid, the cursor box, the page of thumbnails, the
// clipboard preview, the status line and the colour panel. Everything goes
// into the back buffer; only Redraw, ShowStatus and DrawColorPanel show it.
#include <cstring>

#include "IconEditor.h"

namespace {

int16_t I16(int value) { return static_cast<int16_t>(value); }

}  // namespace

void IconEditor::Redraw(TextScreen& textScreen) {
  const Settings& s = settings;
  LocateCurrent();
  screen.Clear(0);
  DrawGrid();
  DrawIcon();
  const int firstOnPage = static_cast<uint8_t>(2 * s.thumbsPerRow * (s.page - 1));
  for (int row = 0; row < 2; ++row) {
    const int16_t y = I16(s.thumbTop + row * (s.iconHeight + s.thumbGapY));
    for (int i = 0; i < s.thumbsPerRow; ++i) {
      const uint8_t index = static_cast<uint8_t>(firstOnPage + row * s.thumbsPerRow + i);
      if (index < s.iconCount) DrawThumbnail(I16(s.thumbLeft + i * (s.iconWidth + s.thumbGapX)), y, index);
    }
  }
  ShowCursor();
  DrawClipboard();
  textScreen.GotoXY(I16(s.gridLeft + s.cellSize * s.iconWidth + 8),
                    I16(s.thumbTop + 2 * (s.iconHeight + s.thumbGapY + 10)));
  textScreen.SetTextColor(s.gridColor);
  textScreen.PutString(statusText);
  DrawColorPanel(textScreen);
  Snapshot();
}

void IconEditor::DrawGrid() {
  const Settings& s = settings;
  const int right = s.gridLeft + s.cellSize * s.iconWidth;
  const int bottom = s.gridTop + s.cellSize * s.iconHeight;
  for (int i = 0; i <= s.iconHeight; ++i) {
    const int y = s.gridTop + i * s.cellSize;
    screen.Line(s.gridLeft, I16(y), I16(right), I16(y), s.gridColor);
  }
  for (int j = 0; j <= s.iconWidth; ++j) {
    const int x = s.gridLeft + j * s.cellSize;
    screen.Line(I16(x), s.gridTop, I16(x), I16(bottom), s.gridColor);
  }
}

void IconEditor::DrawIcon() {
  const Settings& s = settings;
  const uint8_t* pixels = CurrentIcon();
  // Every square's inside, then the thumbnail: the same pixels as painting
  // each pixel in turn, since the thumbnails never overlap the grid.
  screen.FillSquares(s.gridLeft, s.gridTop, s.iconWidth, s.iconHeight, s.cellSize, pixels);
  screen.CopyImage(s.thumbX, s.thumbY, s.iconWidth, s.iconHeight, pixels);
  screen.Box(I16(s.thumbX - 2), I16(s.thumbY - 2), I16(s.thumbX + s.iconWidth + 1),
             I16(s.thumbY + s.iconHeight + 1), s.cursorColor);
}

void IconEditor::PaintPixel(uint8_t col, uint8_t row, uint8_t color) {
  const Settings& s = settings;
  CurrentIcon()[(row - 1) * s.iconWidth + (col - 1)] = color;
  // The inside of the square, within its outline.
  const int x = s.gridLeft + (col - 1) * s.cellSize + 1;
  const int y = s.gridTop + (row - 1) * s.cellSize + 1;
  screen.FillRect(I16(x), I16(y), I16(x + s.cellSize - 2), I16(y + s.cellSize - 2), color);
  screen.MoveTo(I16(s.thumbX + col - 1), I16(s.thumbY + row - 1));
  screen.Plot(color);
}

void IconEditor::DrawThumbnail(int16_t x, int16_t y, uint8_t index) {
  const Settings& s = settings;
  screen.Box(I16(x - 1), I16(y - 1), I16(x + s.iconWidth), I16(y + s.iconHeight), s.gridColor);
  // Every pixel as it is, colour 0 included.
  screen.CopyImage(x, y, s.iconWidth, s.iconHeight, icons[index]);
}

void IconEditor::DrawClipboard() {
  const Settings& s = settings;
  const int x = s.gridLeft + s.cellSize * s.iconWidth + 8;
  const int y = s.thumbTop + 2 * (s.iconHeight + s.thumbGapY + 20);
  screen.Box(I16(x), I16(y), I16(x + s.iconWidth + 1), I16(y + s.iconHeight + 1), s.gridColor);
  screen.CopyImage(I16(x + 1), I16(y + 1), s.iconWidth, s.iconHeight, clipboard);
}

void IconEditor::HideCursor() { CursorBox(settings.gridColor); }

void IconEditor::ShowCursor() { CursorBox(settings.cursorColor); }

// The outline of the square under the edit cursor.
void IconEditor::CursorBox(uint8_t color) {
  const Settings& s = settings;
  screen.Box(I16(s.gridLeft + (s.cursorCol - 1) * s.cellSize), I16(s.gridTop + (s.cursorRow - 1) * s.cellSize),
             I16(s.gridLeft + s.cursorCol * s.cellSize), I16(s.gridTop + s.cursorRow * s.cellSize), color);
}

void IconEditor::ShowStatus(TextScreen& textScreen, const char* text) {
  const Settings& s = settings;
  const size_t length = strnlen(text, 14);
  std::memcpy(statusText, text, length);
  statusText[length] = '\0';
  const int x = s.gridLeft + s.cellSize * s.iconWidth + 8;
  const int y = s.thumbTop + 2 * (s.iconHeight + s.thumbGapY + 10);
  for (int row = y; row <= y + 13; ++row) screen.Line(I16(x), I16(row), I16(x + 100), I16(row), 0);
  textScreen.SetTextColor(s.gridColor);
  textScreen.GotoXY(I16(x), I16(y));
  textScreen.PutString(statusText);
  screen.Show();
}

void IconEditor::DrawColorPanel(TextScreen& textScreen) {
  const Settings& s = settings;
  const int x = s.thumbLeft - s.thumbGapX / 2;
  const int y = s.thumbTop + 2 * (s.iconHeight + s.thumbGapY);
  screen.Box(I16(x), I16(y), I16(x + 15), I16(y + 13), s.gridColor);
  for (int i = 0; i <= 11; ++i) {
    screen.Line(I16(x + 1), I16(y + 1 + i), I16(x + 14), I16(y + 1 + i), s.color);
    screen.Line(I16(x + 25), I16(y + i), I16(x + 100), I16(y + i), 0);
  }
  for (int k = 0; k < 3; ++k) {
    const int xk = x + 48 + 22 * k;
    for (int i = 0; i <= 14; ++i) screen.Line(I16(xk), I16(y + i), I16(xk + 14), I16(y + i), 0);
    textScreen.SetTextColor(s.gridColor);
    textScreen.GotoXY(I16(xk), I16(y));
    textScreen.PutNumber(screen.palette[3 * s.color + k]);
  }
  for (int i = 0; i <= 14; ++i) screen.Line(I16(x + 22), I16(y + i), I16(x + 42), I16(y + i), 0);
  textScreen.GotoXY(I16(x + 22), I16(y));
  textScreen.PutNumber(s.color);
  screen.Show();
}
