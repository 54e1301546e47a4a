// The bytes a DOS console delivers for a key, from SDL's key events.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace platform::sdl {

// Bytes for a key press that SDL reports as a key event: Backspace, Tab,
// Enter, Esc, Ctrl with a letter, the function keys, the cursor and editing
// keys, and the keypad with Num Lock off. Keys whose character comes as text
// input (letters, digits, punctuation, Space) give nothing here.
std::vector<uint8_t> KeyBytes(SDL_Keycode key, uint16_t modifiers);

// Bytes for a text input event: the ASCII characters of the text. Nothing
// while Ctrl or Alt is held, since those combinations come as key events.
std::vector<uint8_t> TextBytes(const char* text, uint16_t modifiers);

}  // namespace platform::sdl
