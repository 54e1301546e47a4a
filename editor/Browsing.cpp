// Moving between icons and pages, adding icons, and naming the set to open.
#include <cstring>
#include <memory>

#include "IconEditor.h"

void IconEditor::SelectIcon(TextScreen& textScreen, Direction direction) {
  Settings& s = settings;
  const int n = s.thumbsPerRow;
  const int perPage = static_cast<uint8_t>(2 * n);
  const int index = (s.page - 1) * perPage + s.pageSlot;
  switch (direction) {
    case Direction::kUp: {  // the row above, or the lower row of the previous page
      const int t = s.pageSlot - n;
      if (t >= 0) {
        s.pageSlot = static_cast<uint8_t>(t);
      } else {
        if (s.page == 1) return;
        --s.page;
        s.pageSlot = static_cast<uint8_t>(t + perPage);
      }
      break;
    }
    case Direction::kDown: {  // the row below, or the upper row of the next page
      if (index + n >= s.iconCount) return;
      int slot = s.pageSlot + n;
      if (slot >= perPage) {
        slot -= perPage;
        ++s.page;
      }
      s.pageSlot = static_cast<uint8_t>(slot);
      break;
    }
    case Direction::kLeft: {  // back over the start of the page
      const int t = s.pageSlot - 1;
      if (t >= 0) {
        s.pageSlot = static_cast<uint8_t>(t);
      } else {
        if (s.page == 1) return;
        --s.page;
        s.pageSlot = static_cast<uint8_t>(perPage - 1);
      }
      break;
    }
    case Direction::kRight: {  // on over the end of the page
      if (index + 1 >= s.iconCount) return;
      int slot = s.pageSlot + 1;
      if (slot >= perPage) {
        slot = 0;
        ++s.page;
      }
      s.pageSlot = static_cast<uint8_t>(slot);
      break;
    }
  }
  Redraw(textScreen);
}

void IconEditor::AddIcon(TextScreen& textScreen) {
  if (settings.iconCount == kIconMaxCount) return;
  icons[settings.iconCount] = NewPixels(kNoMemoryForIcon);
  ++settings.iconCount;
  ReserveRescueSpace();
  ComputeLayout();
  Redraw(textScreen);
}

void IconEditor::AskSetName(TextScreen& textScreen) {
  const std::unique_ptr<char[]> typed = screen.Allocate<char>(10, kNoMemoryForBuffer);
  textScreen.SetTextColor(settings.gridColor);
  textScreen.GotoXY(5, 180);
  textScreen.PutString("Enter icon set name ");
  textScreen.Show();
  textScreen.SetTextColor(settings.cursorColor);
  textScreen.GotoXY(textScreen.GetX(), 180);
  textScreen.SetOpaque(1);
  ReportState("Set name", keys::Character(keys::kEnter));
  textScreen.Input(typed.get(), 8);
  textScreen.SetOpaque(0);
  // Trailing spaces are not part of a name (a DOS file name ends before
  // them); Enter alone, or spaces only, keeps the open set: an empty name
  // would make files with no base name. Spaces inside a name stay.
  size_t length = std::strlen(typed.get());
  while (length > 0 && typed[length - 1] == ' ') typed[--length] = '\0';
  if (length > 0) FillSetName(settings, typed.get());
  ShowStatus(textScreen, settings.setName);
}
