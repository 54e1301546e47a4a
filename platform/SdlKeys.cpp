#include "SdlKeys.h"

namespace platform::sdl {

namespace {

struct KeyCode {
  SDL_Keycode key;
  uint8_t first;     // the character code, or 0 for a key without one
  uint8_t scanCode;  // follows a 0
};

// One row per key the console translates itself. Keypad keys are listed for
// Num Lock off; with Num Lock on they type digits through text input.
constexpr KeyCode kKeys[] = {
    {SDLK_BACKSPACE, 8, 0},   {SDLK_TAB, 9, 0},         {SDLK_RETURN, 13, 0},    {SDLK_KP_ENTER, 13, 0},
    {SDLK_ESCAPE, 27, 0},     {SDLK_F1, 0, 59},         {SDLK_F2, 0, 60},        {SDLK_F3, 0, 61},
    {SDLK_F4, 0, 62},         {SDLK_F5, 0, 63},         {SDLK_F6, 0, 64},        {SDLK_F7, 0, 65},
    {SDLK_F8, 0, 66},         {SDLK_F9, 0, 67},         {SDLK_F10, 0, 68},       {SDLK_HOME, 0, 71},
    {SDLK_UP, 0, 72},         {SDLK_PAGEUP, 0, 73},     {SDLK_LEFT, 0, 75},      {SDLK_RIGHT, 0, 77},
    {SDLK_END, 0, 79},        {SDLK_DOWN, 0, 80},       {SDLK_PAGEDOWN, 0, 81},  {SDLK_INSERT, 0, 82},
    {SDLK_DELETE, 0, 83},     {SDLK_KP_7, 0, 71},       {SDLK_KP_8, 0, 72},      {SDLK_KP_9, 0, 73},
    {SDLK_KP_4, 0, 75},       {SDLK_KP_6, 0, 77},       {SDLK_KP_1, 0, 79},      {SDLK_KP_2, 0, 80},
    {SDLK_KP_3, 0, 81},       {SDLK_KP_0, 0, 82},       {SDLK_KP_PERIOD, 0, 83},
};

bool IsKeypadDigitKey(SDL_Keycode key) {
  return key == SDLK_KP_0 || key == SDLK_KP_1 || key == SDLK_KP_2 || key == SDLK_KP_3 || key == SDLK_KP_4 ||
         key == SDLK_KP_6 || key == SDLK_KP_7 || key == SDLK_KP_8 || key == SDLK_KP_9 || key == SDLK_KP_PERIOD;
}

}  // namespace

std::vector<uint8_t> KeyBytes(SDL_Keycode key, uint16_t modifiers) {
  if (IsKeypadDigitKey(key) && (modifiers & KMOD_NUM) != 0) return {};  // a digit, typed as text
  if ((modifiers & KMOD_ALT) != 0 && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) return {};  // full screen
  for (const KeyCode& code : kKeys) {
    if (code.key != key) continue;
    if (code.first != 0) return {code.first};
    return {0, code.scanCode};
  }
  if ((modifiers & KMOD_CTRL) != 0 && (modifiers & KMOD_ALT) == 0 && key >= SDLK_a && key <= SDLK_z) {
    return {static_cast<uint8_t>(key - SDLK_a + 1)};
  }
  return {};
}

std::vector<uint8_t> TextBytes(const char* text, uint16_t modifiers) {
  if ((modifiers & (KMOD_CTRL | KMOD_ALT)) != 0) return {};
  std::vector<uint8_t> bytes;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (*c >= 32 && *c < 127) bytes.push_back(*c);
  }
  return bytes;
}

}  // namespace platform::sdl
