// The workspace: the zoomed grid, the cursor box, the page of thumbnails, the
// clipboard preview, the status line and the colour panel. Everything goes
// into the back buffer; only Redraw, ShowStatus and DrawColorPanel show it.
#include <cstring>

#include "IconEditor.h"

namespace {

// Paints the editor's picture from the settings, the icons' pixels, the clipboard and the status
// text. Redraw rebuilds the whole frame from a cleared buffer, while PaintPixel, the cursor
// functions and ShowStatus touch up one part of a frame that already stands. Positions are worked
// out as int from the layout in the settings, and I16 narrows them for the screen calls without a
// range check.
int16_t I16(int value) { return static_cast<int16_t>(value); }

}  // namespace

void IconEditor::Redraw(TextScreen& textScreen) {
  const Settings& s = settings;
  // Comes first because DrawIcon and the cursor work from the current icon and its place held in
  // the settings.
  LocateCurrent();
  screen.Clear(0);
  DrawGrid();
  DrawIcon();
  // Pages count from 1: with 10 thumbnails a row, page 2 starts at icon 2 * 10 * 1 = 20.
  const int firstOnPage = static_cast<uint8_t>(2 * s.thumbsPerRow * (s.page - 1));
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < s.thumbsPerRow; ++i) {
      const uint8_t index = static_cast<uint8_t>(firstOnPage + row * s.thumbsPerRow + i);
      // Slots past the last icon stay blank.
      if (index < s.iconCount) DrawThumbnail(I16(ThumbLeft(s, i)), I16(ThumbTop(s, row)), index);
    }
  }
  ShowCursor();
  DrawClipboard();
  textScreen.GotoXY(I16(StatusLeft(s)), I16(StatusTop(s)));
  textScreen.SetTextColor(s.gridColor);
  textScreen.PutString(statusText.get());
  // Stays after all other drawing, as its closing Show is what displays the frame.
  DrawColorPanel(textScreen);
  // Undo therefore never reaches back past a redraw.
  Snapshot();
}

// Both edges of the box are included.
void IconEditor::ClearBox(const Box& box) {
  for (int y = box.top; y <= box.bottom; ++y) screen.Line(I16(box.left), I16(y), I16(box.right), I16(y), 0);
}

void IconEditor::DrawGrid() {
  const Settings& s = settings;
  const int right = GridRight(s);
  const int bottom = GridBottom(s);
  // One line more than there are rows, to close the last square: 16 rows take 17 lines.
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
  // Lies one pixel outside the frame DrawThumbnail draws for the same position, so both stay
  // visible.
  screen.Box(I16(s.thumbX - 2), I16(s.thumbY - 2), I16(s.thumbX + s.iconWidth + 1),
             I16(s.thumbY + s.iconHeight + 1), s.cursorColor);
}

void IconEditor::PaintPixel(uint8_t col, uint8_t row, uint8_t color) {
  const Settings& s = settings;
  // Columns and rows count from 1: in an icon 16 wide, column 3 of row 2 is byte 1 * 16 + 2 = 18.
  CurrentIcon()[(row - 1) * s.iconWidth + (col - 1)] = color;
  const Box inside = SquareInside(s, col, row);
  screen.FillRect(I16(inside.left), I16(inside.top), I16(inside.right), I16(inside.bottom), color);
  screen.MoveTo(I16(s.thumbX + col - 1), I16(s.thumbY + row - 1));
  screen.Plot(color);
}

void IconEditor::DrawThumbnail(int16_t x, int16_t y, uint8_t index) {
  const Settings& s = settings;
  screen.Box(I16(x - 1), I16(y - 1), I16(x + s.iconWidth), I16(y + s.iconHeight), s.gridColor);
  // Every pixel as it is, colour 0 included.
  screen.CopyImage(x, y, s.iconWidth, s.iconHeight, icons[index].get());
}

void IconEditor::DrawClipboard() {
  const Settings& s = settings;
  const int x = ClipboardLeft(s);
  const int y = ClipboardTop(s);
  screen.Box(I16(x), I16(y), I16(x + s.iconWidth + 1), I16(y + s.iconHeight + 1), s.gridColor);
  screen.CopyImage(I16(x + 1), I16(y + 1), s.iconWidth, s.iconHeight, clipboard.get());
}

// Restores the grid lines by recolouring the outline, so call it before the cursor position
// changes.
void IconEditor::HideCursor() { CursorBox(settings.gridColor); }

void IconEditor::ShowCursor() { CursorBox(settings.cursorColor); }

// The outline of the square under the edit cursor.
void IconEditor::CursorBox(uint8_t color) {
  const Box outline = SquareOutline(settings, settings.cursorCol, settings.cursorRow);
  screen.Box(I16(outline.left), I16(outline.top), I16(outline.right), I16(outline.bottom), color);
}

void IconEditor::ShowStatus(TextScreen& textScreen, const char* text) {
  const Settings& s = settings;
  // The buffer holds 15 bytes: longer text is cut to 14 characters and the terminator. Redraw
  // prints this copy again.
  const size_t length = strnlen(text, 14);
  std::memcpy(statusText.get(), text, length);
  statusText[length] = '\0';
  ClearBox(StatusBox(s));
  textScreen.SetTextColor(s.gridColor);
  textScreen.GotoXY(I16(StatusLeft(s)), I16(StatusTop(s)));
  textScreen.PutString(statusText.get());
  screen.Show();
}

void IconEditor::DrawColorPanel(TextScreen& textScreen) {
  const Settings& s = settings;
  const Box outline = SwatchOutline(s), swatch = SwatchInside(s), values = PanelValuesArea(s);
  screen.Box(I16(outline.left), I16(outline.top), I16(outline.right), I16(outline.bottom), s.gridColor);
  // The swatch and the area right of it, a row of each at a time.
  for (int i = 0; i <= swatch.bottom - swatch.top; ++i) {
    screen.Line(I16(swatch.left), I16(swatch.top + i), I16(swatch.right), I16(swatch.top + i), s.color);
    screen.Line(I16(values.left), I16(values.top + i), I16(values.right), I16(values.top + i), 0);
  }
  for (int k = 0; k < 3; ++k) {
    const Box box = ComponentBox(s, k);
    ClearBox(box);
    textScreen.SetTextColor(s.gridColor);
    textScreen.GotoXY(I16(box.left), I16(box.top));
    // Three bytes per colour: component 2 of colour 5 is byte 17.
    textScreen.PutNumber(screen.palette[3 * s.color + k]);
  }
  const Box number = ColorNumberBox(s);
  ClearBox(number);
  textScreen.GotoXY(I16(number.left), I16(number.top));
  textScreen.PutNumber(s.color);
  screen.Show();
}
