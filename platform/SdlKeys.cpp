/*
 * Translates SDL key and text events into console bytes, with no state between calls. KeyBytes
 * first turns away presses handled elsewhere, then searches kKeys, then tries Ctrl with a letter,
 * while TextBytes filters typed text. A press must give its bytes through one of the two only, or
 * it would count twice.
 */
#include "SdlKeys.h"

#include "Keys.h"

namespace platform::sdl {

namespace {

using keys::Character;
using keys::Extended;

struct KeyCode {
  SDL_Keycode sdlKey;
  keys::Key key;
};

// One row per key the console translates itself. Keypad keys are listed for
// Num Lock off; with Num Lock on they type digits through text input.
constexpr KeyCode kKeys[] = {
    {SDLK_BACKSPACE, Character(keys::kBackspace)}, {SDLK_TAB, Character(keys::kTab)},
    {SDLK_RETURN, Character(keys::kEnter)},        {SDLK_KP_ENTER, Character(keys::kEnter)},
    {SDLK_ESCAPE, Character(keys::kEsc)},          {SDLK_F1, Extended(keys::kF1)},
    {SDLK_F2, Extended(keys::kF2)},                {SDLK_F3, Extended(keys::kF3)},
    {SDLK_F4, Extended(keys::kF4)},                {SDLK_F5, Extended(keys::kF5)},
    {SDLK_F6, Extended(keys::kF6)},                {SDLK_F7, Extended(keys::kF7)},
    {SDLK_F8, Extended(keys::kF8)},                {SDLK_F9, Extended(keys::kF9)},
    {SDLK_F10, Extended(keys::kF10)},              {SDLK_HOME, Extended(keys::kHome)},
    {SDLK_UP, Extended(keys::kUp)},                {SDLK_PAGEUP, Extended(keys::kPgUp)},
    {SDLK_LEFT, Extended(keys::kLeft)},            {SDLK_RIGHT, Extended(keys::kRight)},
    {SDLK_END, Extended(keys::kEnd)},              {SDLK_DOWN, Extended(keys::kDown)},
    {SDLK_PAGEDOWN, Extended(keys::kPgDn)},        {SDLK_INSERT, Extended(keys::kIns)},
    {SDLK_DELETE, Extended(keys::kDel)},           {SDLK_KP_7, Extended(keys::kHome)},
    {SDLK_KP_8, Extended(keys::kUp)},              {SDLK_KP_9, Extended(keys::kPgUp)},
    {SDLK_KP_4, Extended(keys::kLeft)},            {SDLK_KP_6, Extended(keys::kRight)},
    {SDLK_KP_1, Extended(keys::kEnd)},             {SDLK_KP_2, Extended(keys::kDown)},
    {SDLK_KP_3, Extended(keys::kPgDn)},            {SDLK_KP_0, Extended(keys::kIns)},
    {SDLK_KP_PERIOD, Extended(keys::kDel)},
};

bool IsKeypadDigitKey(SDL_Keycode key) {
  // Keypad 5 is left out: kKeys has no row for it, so KeyBytes gives nothing for it either way.
  return key == SDLK_KP_0 || key == SDLK_KP_1 || key == SDLK_KP_2 || key == SDLK_KP_3 || key == SDLK_KP_4 ||
         key == SDLK_KP_6 || key == SDLK_KP_7 || key == SDLK_KP_8 || key == SDLK_KP_9 || key == SDLK_KP_PERIOD;
}

}  // namespace

std::vector<uint8_t> KeyBytes(SDL_Keycode key, uint16_t modifiers) {
  // Both early returns must precede the search: kKeys holds these keys too and ignores modifiers,
  // so Alt+Enter would come out as a plain Enter.
  if (IsKeypadDigitKey(key) && (modifiers & KMOD_NUM) != 0) return {};  // a digit, typed as text
  if ((modifiers & KMOD_ALT) != 0 && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) return {};  // full screen
  for (const KeyCode& code : kKeys) {
    if (code.sdlKey != key) continue;
    if (!code.key.Extended()) return {code.key.character};
    // The leading 0 marks an extended key; F1 gives 0, 0x3B.
    return {0, code.key.scanCode};
  }
  // The letter keycodes are consecutive, so the results run from 1 to 26: Ctrl+C gives 99 - 97 + 1
  // = 3.
  if ((modifiers & KMOD_CTRL) != 0 && (modifiers & KMOD_ALT) == 0 && key >= SDLK_a && key <= SDLK_z) {
    return {static_cast<uint8_t>(key - SDLK_a + 1)};
  }
  return {};
}

std::vector<uint8_t> TextBytes(const char* text, uint16_t modifiers) {
  if ((modifiers & (KMOD_CTRL | KMOD_ALT)) != 0) return {};
  std::vector<uint8_t> bytes;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    // SDL's text is UTF-8, where a character beyond ASCII has only bytes of 128 or more, so it
    // drops out whole.
    if (*c >= 32 && *c < 127) bytes.push_back(*c);
  }
  return bytes;
}

}  // namespace platform::sdl
