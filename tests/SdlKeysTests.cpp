/*
 * Pins down how SDL input becomes the byte stream of a DOS console, which arrives along two paths.
 * KeyBytes turns key events into one byte, or into 0 and a second byte for function and cursor
 * keys. TextBytes handles typed characters. A key press that belongs to the other path must give
 * an empty result, or one press would be read twice.
 */
#include <gtest/gtest.h>

#include "SdlKeys.h"

namespace {

using platform::sdl::KeyBytes;
using platform::sdl::TextBytes;
using Bytes = std::vector<uint8_t>;

TEST(SdlKeysTests, KeysGiveTheBytesOfADosConsole) {
  struct Case {
    const char* what;
    SDL_Keycode key;
    uint16_t modifiers;
    Bytes bytes;
  };
  // F1 to F10 count up from 59, so F5 is 59 + 4 = 63. Ctrl with a letter gives its place in the
  // alphabet, A as 1 and Z as 26. The keypad digits depend on KMOD_NUM: without it 8 is Up, with
  // it the digit is left to text input.
  const Case cases[] = {
      {"Backspace", SDLK_BACKSPACE, 0, {8}},
      {"Tab", SDLK_TAB, 0, {9}},
      {"Enter", SDLK_RETURN, 0, {13}},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, {13}},
      {"Esc", SDLK_ESCAPE, 0, {27}},
      {"F1", SDLK_F1, 0, {0, 59}},
      {"F2", SDLK_F2, 0, {0, 60}},
      {"F5", SDLK_F5, 0, {0, 63}},
      {"F8", SDLK_F8, 0, {0, 66}},
      {"F9", SDLK_F9, 0, {0, 67}},
      {"F10", SDLK_F10, 0, {0, 68}},
      {"Up", SDLK_UP, 0, {0, 72}},
      {"Down", SDLK_DOWN, 0, {0, 80}},
      {"Left", SDLK_LEFT, 0, {0, 75}},
      {"Right", SDLK_RIGHT, 0, {0, 77}},
      {"Home", SDLK_HOME, 0, {0, 71}},
      {"End", SDLK_END, 0, {0, 79}},
      {"PgUp", SDLK_PAGEUP, 0, {0, 73}},
      {"PgDn", SDLK_PAGEDOWN, 0, {0, 81}},
      {"Ins", SDLK_INSERT, 0, {0, 82}},
      {"Del", SDLK_DELETE, 0, {0, 83}},
      {"Right with left Shift stays plain", SDLK_RIGHT, KMOD_LSHIFT, {0, 77}},
      {"Up with Ctrl stays plain", SDLK_UP, KMOD_LCTRL, {0, 72}},
      {"keypad 8, Num Lock off", SDLK_KP_8, 0, {0, 72}},
      {"keypad 2, Num Lock off", SDLK_KP_2, 0, {0, 80}},
      {"keypad 4, Num Lock off", SDLK_KP_4, 0, {0, 75}},
      {"keypad 6, Num Lock off", SDLK_KP_6, 0, {0, 77}},
      {"keypad period, Num Lock off", SDLK_KP_PERIOD, 0, {0, 83}},
      {"keypad 8, Num Lock on: a digit from text input", SDLK_KP_8, KMOD_NUM, {}},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, {1}},
      {"Ctrl+Z", SDLK_z, KMOD_RCTRL, {26}},
      {"a letter comes as text", SDLK_a, 0, {}},
      {"Alt+Enter toggles full screen", SDLK_RETURN, KMOD_LALT, {}},
      {"F11 has no code", SDLK_F11, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyBytes(c.key, c.modifiers), c.bytes) << c.what;
}

TEST(SdlKeysTests, TextGivesItsAsciiCharacters) {
  EXPECT_EQ(TextBytes("[", 0), Bytes({'['}));
  EXPECT_EQ(TextBytes("`", KMOD_LSHIFT), Bytes({'`'}));
  EXPECT_EQ(TextBytes("R", KMOD_RSHIFT), Bytes({'R'}));
  EXPECT_EQ(TextBytes(" ", 0), Bytes({' '}));
  // These two bytes are one character in UTF-8; neither may leak through as a code of its own.
  EXPECT_EQ(TextBytes("\xc3\xa9", 0), Bytes({})) << "no code beyond ASCII";
  EXPECT_EQ(TextBytes("a", KMOD_LCTRL), Bytes({})) << "Ctrl combinations come as key events";
}

}  // namespace
