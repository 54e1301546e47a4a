// Changing the pixels of the current icon: the cursor and its pen, drawing,
// fills, the clipboard, undo and the mirror.
#include <algorithm>
#include <cstring>

#include "IconEditor.h"

void IconEditor::Undo(TextScreen& textScreen) {
  std::memcpy(CurrentIcon(), undo.get(), settings.iconBytes);
  Redraw(textScreen);
}

void IconEditor::Draw() {
  Snapshot();
  PaintPixel(settings.cursorCol, settings.cursorRow, settings.color);
  screen.Show();
}

void IconEditor::Erase() {
  Snapshot();
  PaintPixel(settings.cursorCol, settings.cursorRow, 0);
  screen.Show();
}

void IconEditor::FillRow() {
  Snapshot();
  for (int c = 1; c <= settings.iconWidth; ++c) PaintPixel(static_cast<uint8_t>(c), settings.cursorRow, settings.color);
  screen.Show();
}

void IconEditor::FillColumn() {
  Snapshot();
  for (int r = 1; r <= settings.iconHeight; ++r) PaintPixel(settings.cursorCol, static_cast<uint8_t>(r), settings.color);
  screen.Show();
}

void IconEditor::Copy() {
  std::memcpy(clipboard.get(), CurrentIcon(), settings.iconBytes);
  DrawClipboard();
  screen.Show();
}

void IconEditor::Paste() {
  Snapshot();
  std::memcpy(CurrentIcon(), clipboard.get(), settings.iconBytes);
  DrawIcon();
  screen.Show();
}

void IconEditor::MoveCursor(Direction direction) {
  Settings& s = settings;
  const bool blocked = (direction == Direction::kUp && s.cursorRow <= 1) ||
                       (direction == Direction::kDown && s.cursorRow >= s.iconHeight) ||
                       (direction == Direction::kLeft && s.cursorCol <= 1) ||
                       (direction == Direction::kRight && s.cursorCol >= s.iconWidth);
  if (blocked) return;
  HideCursor();
  if (direction == Direction::kUp) --s.cursorRow;
  if (direction == Direction::kDown) ++s.cursorRow;
  if (direction == Direction::kLeft) --s.cursorCol;
  if (direction == Direction::kRight) ++s.cursorCol;
  ShowCursor();
  // The pen paints the square the cursor arrives at.
  if (penDown == 1) {
    Snapshot();
    PaintPixel(s.cursorCol, s.cursorRow, s.color);
  }
  screen.Show();
}

void IconEditor::ClearIcon() {
  // No snapshot: an undo afterwards goes back to the last one taken.
  for (int c = 1; c <= settings.iconWidth; ++c) {
    for (int r = 1; r <= settings.iconHeight; ++r) PaintPixel(static_cast<uint8_t>(c), static_cast<uint8_t>(r), 0);
  }
  HideCursor();
  settings.cursorRow = 1;
  settings.cursorCol = 1;
  ShowCursor();
  screen.Show();
}

void IconEditor::Mirror() {
  const int w = settings.iconWidth, h = settings.iconHeight;
  uint8_t* pixels = CurrentIcon();
  // In place, each row reversed: nothing to allocate, nothing to run out of.
  for (int r = 0; r < h; ++r) std::reverse(pixels + r * w, pixels + (r + 1) * w);
}
