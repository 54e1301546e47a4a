// The three adjustment modes: F8 moves the grid, F9 sizes its squares, F10
// sizes every icon of the set. Inside a mode the cursor keys (or the capital
// letters H, K, M, P) make one step each, and only the mode's own key (F8,
// F9, F10, or B, C, D) ends it: a mode reads the byte after a 0 like any
// other, and those letters share their codes with the keys (Keys.h).
#include <cstring>
#include <memory>

#include "IconEditor.h"
#include "Keys.h"
#include "Platform.h"

namespace {

uint8_t ReadModeKey() {
  uint8_t key = platform::ReadKeyByte();
  if (key == 0) key = platform::ReadKeyByte();
  return key;
}

}  // namespace

IconEditor::ModeKey IconEditor::InMode(uint8_t endCode, uint8_t code) {
  if (DirectionOfCursorKey(code)) return ModeKey::kStep;
  return code == endCode ? ModeKey::kEnd : ModeKey::kNothing;
}

// The frame the three modes share. `step` makes one step in the direction
// of a cursor key and says whether it was allowed.
template <typename Step>
static void RunMode(IconEditor& editor, TextScreen& textScreen, const char* title, uint8_t endCode,
                    bool saveIcons, Step step) {
  editor.ShowStatus(textScreen, title);
  editor.ReportState(title, keys::Extended(endCode));
  while (true) {
    editor.key = ReadModeKey();
    const uint8_t k = editor.key;
    const IconEditor::ModeKey action = IconEditor::InMode(endCode, k);
    if (action == IconEditor::ModeKey::kStep && step(*DirectionOfCursorKey(k))) {
      editor.ComputeLayout();
      if (saveIcons) editor.SaveIcons();
      editor.Redraw(textScreen);
      editor.ReportState(title, keys::Extended(endCode));
    }
    if (action == IconEditor::ModeKey::kEnd) break;
  }
  editor.ShowStatus(textScreen, editor.penDown == 1 ? "Scroll lock" : editor.settings.setName);
}

void IconEditor::MoveGridMode(TextScreen& textScreen) {
  RunMode(*this, textScreen, "Move grid", keys::kF8, false, [this](Direction d) {
    Settings& s = settings;
    // Down and right only as far as the grid, the squares as they are, still
    // fits when the set is next opened: a grid moved further would come back
    // with smaller squares.
    auto fits = [&s](int left, int top) { return GridFitsLoaded(left, top, s.cellSize, s.iconWidth, s.iconHeight); };
    if (d == Direction::kUp && s.gridTop > kGridOriginMin) return --s.gridTop, true;
    if (d == Direction::kDown && s.gridTop < kGridOriginMax && fits(s.gridLeft, s.gridTop + 1)) return ++s.gridTop, true;
    if (d == Direction::kLeft && s.gridLeft > kGridOriginMin) return --s.gridLeft, true;
    if (d == Direction::kRight && s.gridLeft < kGridOriginMax && fits(s.gridLeft + 1, s.gridTop)) {
      return ++s.gridLeft, true;
    }
    return false;
  });
}

void IconEditor::SquareSizeMode(TextScreen& textScreen) {
  RunMode(*this, textScreen, "Square Size", keys::kF9, false, [this](Direction d) {
    Settings& s = settings;
    // Squares of 3 pixels are the smallest the mode makes.
    if ((d == Direction::kUp || d == Direction::kLeft) && s.cellSize >= 4) return --s.cellSize, true;
    if ((d == Direction::kDown || d == Direction::kRight) && GridMayGrow(s, s.cellSize + 1, s.iconWidth, s.iconHeight)) {
      return ++s.cellSize, true;
    }
    return false;
  });
}

void IconEditor::IconSizeMode(TextScreen& textScreen) {
  RunMode(*this, textScreen, "Icon size", keys::kF10, true, [this](Direction d) { return ResizeIcons(d); });
}

bool IconEditor::ResizeIcons(Direction d) {
  Settings& s = settings;
  int w = s.iconWidth, h = s.iconHeight;
  // Icons stay at least 2 by 2, no taller than a thumbnail row, and inside
  // the grid's room on the screen.
  if (d == Direction::kUp && h > kIconMinSide) --h;
  else if (d == Direction::kDown && GridMayGrow(s, s.cellSize, w, h + 1)) ++h;
  else if (d == Direction::kLeft && w > kIconMinSide) --w;
  else if (d == Direction::kRight && GridMayGrow(s, s.cellSize, w + 1, h)) ++w;
  else return false;

  const int oldWidth = s.iconWidth;
  const uint16_t oldBytes = s.iconBytes;
  // Every icon of the new size is obtained before any old one is let go, so
  // running out of memory stops the program with the set whole, at its old
  // size, for the rescue copy.
  std::unique_ptr<uint8_t[]> resized[kIconSlots];
  for (int i = 0; i < s.iconCount; ++i) {
    resized[i] = screen.Allocate<uint8_t>(static_cast<size_t>(w) * h, kNoMemoryForIcon);
  }
  s.iconWidth = static_cast<uint8_t>(w);
  s.iconHeight = static_cast<uint8_t>(h);
  s.iconBytes = static_cast<uint16_t>(w * h);
  // Pixels never move: the top-left corner stays, a row or column is cut at
  // the bottom or right, or a blank one added there.
  for (int i = 0; i < s.iconCount; ++i) {
    const int rows = h, columns = w < oldWidth ? w : oldWidth;
    for (int r = 0; r < rows && r * oldWidth < oldBytes; ++r) {
      std::memcpy(resized[i].get() + r * w, icons[i].get() + r * oldWidth, columns);
    }
    icons[i] = std::move(resized[i]);
  }
  RecreateUndoAndClipboard();
  if (s.cursorRow > s.iconHeight) s.cursorRow = s.iconHeight;
  if (s.cursorCol > s.iconWidth) s.cursorCol = s.iconWidth;
  ReserveRescueSpace();
  return true;
}
