// The three adjustment modes: F8 moves the grid, F9 sizes its squares, F10
// sizes every icon of the set. Inside a mode the cursor keys (or the capital
// letters H, K, M, P) make one step each, and only the mode's own key (F8,
// F9, F10, or B, C, D) ends it.
#include <cstring>

#include "IconEditor.h"
#include "Platform.h"

namespace {

constexpr uint8_t kUp = 72, kLeft = 75, kRight = 77, kDown = 80;

uint8_t ReadModeKey() {
  uint8_t key = platform::ReadKeyByte();
  if (key == 0) key = platform::ReadKeyByte();
  return key;
}

}  // namespace

// The frame the three modes share. `step` makes one step for a cursor code
// and says whether it was allowed.
template <typename Step>
static void RunMode(IconEditor& editor, TextScreen& textScreen, const char* title, uint8_t endCode,
                    bool saveIcons, Step step) {
  editor.ShowStatus(textScreen, title);
  while (true) {
    editor.key = ReadModeKey();
    const uint8_t k = editor.key;
    if ((k == kUp || k == kLeft || k == kRight || k == kDown) && step(k)) {
      editor.ComputeLayout();
      if (saveIcons) editor.SaveIcons();
      editor.Redraw(textScreen);
    }
    if (k == endCode) break;
  }
  editor.ShowStatus(textScreen, editor.penDown == 1 ? "Scroll lock" : editor.settings.setName);
}

void IconEditor::MoveGridMode(TextScreen& textScreen) {
  RunMode(*this, textScreen, "Move grid", 66, false, [this](uint8_t k) {
    Settings& s = settings;
    if (k == kUp && s.gridTop >= 2) return --s.gridTop, true;
    if (k == kDown && s.gridTop <= 14) return ++s.gridTop, true;
    if (k == kLeft && s.gridLeft >= 2) return --s.gridLeft, true;
    // Further right only while the thumbnails still have room.
    if (k == kRight && s.gridLeft <= 14 && LayoutPossible(s.gridLeft + 1, s.cellSize, s.iconWidth, s.iconHeight)) {
      return ++s.gridLeft, true;
    }
    return false;
  });
}

void IconEditor::SquareSizeMode(TextScreen& textScreen) {
  RunMode(*this, textScreen, "Square Size", 67, false, [this](uint8_t k) {
    Settings& s = settings;
    if ((k == kUp || k == kLeft) && s.cellSize >= 4) return --s.cellSize, true;
    const int larger = s.cellSize + 1;
    if ((k == kDown || k == kRight) && larger * s.iconWidth + s.gridLeft < 210 &&
        larger * s.iconHeight + s.gridTop < 160 && LayoutPossible(s.gridLeft, larger, s.iconWidth, s.iconHeight)) {
      return ++s.cellSize, true;
    }
    return false;
  });
}

void IconEditor::IconSizeMode(TextScreen& textScreen) {
  RunMode(*this, textScreen, "Icon size", 68, true, [this](uint8_t k) { return ResizeIcons(k); });
}

bool IconEditor::ResizeIcons(uint8_t k) {
  Settings& s = settings;
  int w = s.iconWidth, h = s.iconHeight;
  // Icons stay at least 2 by 2, no taller than a thumbnail row, and inside
  // the grid's room on the screen.
  if (k == kUp && h >= 3) --h;
  else if (k == kDown && (h + 1) * s.cellSize + s.gridTop < 160 && LayoutPossible(s.gridLeft, s.cellSize, w, h + 1)) ++h;
  else if (k == kLeft && w >= 3) --w;
  else if (k == kRight && (w + 1) * s.cellSize + s.gridLeft < 210 && LayoutPossible(s.gridLeft, s.cellSize, w + 1, h)) ++w;
  else return false;

  const int oldWidth = s.iconWidth;
  const uint16_t oldBytes = s.iconBytes;
  s.iconWidth = static_cast<uint8_t>(w);
  s.iconHeight = static_cast<uint8_t>(h);
  s.iconBytes = static_cast<uint16_t>(w * h);
  // Pixels never move: the top-left corner stays, a row or column is cut at
  // the bottom or right, or a blank one added there. `undo` still has the old
  // size and serves as scratch space.
  for (int i = 0; i < s.iconCount; ++i) {
    std::memcpy(undo, icons[i], oldBytes);
    FreeIcon(i);
    icons[i] = NewPixels("Insufficient memory to run program!");
    const int rows = h, columns = w < oldWidth ? w : oldWidth;
    for (int r = 0; r < rows && r * oldWidth < oldBytes; ++r) {
      std::memcpy(icons[i] + r * w, undo + r * oldWidth, columns);
    }
  }
  RecreateUndoAndClipboard("An unexpected error occurred! (mf01)");
  if (s.cursorRow > s.iconHeight) s.cursorRow = s.iconHeight;
  if (s.cursorCol > s.iconWidth) s.cursorCol = s.iconWidth;
  return true;
}
