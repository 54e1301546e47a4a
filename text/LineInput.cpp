// Line input: a name typed with echo, Backspace to correct, Enter to finish.
#include <cstring>
#include <memory>

#include "Keys.h"
#include "Platform.h"
#include "TextScreen.h"

void TextScreen::Input(char* destination, int16_t limit) {
  // The work area holds at most 128 characters.
  if (limit < 1) limit = 1;
  if (limit > 128) limit = 128;
  std::unique_ptr<char[]> work = Allocate<char>(129, "Unexpected error occurred! (fore01)");
  uint8_t count = 0;

  while (true) {
    uint8_t ch = ToUpper(platform::ReadKeyByte());
    if (GlyphOffset(ch) > 0) {
      work[count] = static_cast<char>(ch);
      PutChar(ch);
      Show();
      ++count;
      if (count == limit) break;
      continue;
    }
    // An extended key: its scan code is taken as it comes.
    if (ch == 0) ch = platform::ReadKeyByte();
    if (ch == keys::kBackspace && count > 0) {
      uint8_t last = static_cast<uint8_t>(work[count - 1]);
      BackUp(static_cast<int8_t>(advance[last - GlyphOffset(last)]));
      PutChar(' ');
      Show();
      BackUp(static_cast<int8_t>(advance[0]));
      --count;
      work[count] = 0;
    } else if (ch == keys::kEnter) {
      break;
    }
  }
  std::memcpy(destination, work.get(), count);
}

void TextScreen::BackUp(int8_t width) {
  int step = width + 1;
  int nx = textX - step;
  if (nx >= 0) {
    textX = static_cast<int16_t>(nx);
    return;
  }
  textX = static_cast<int16_t>(nx + 320);
  textY = static_cast<int16_t>(textY - 20);
  if (textY < 0) textY = 0;
}
