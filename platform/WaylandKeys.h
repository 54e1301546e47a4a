// The bytes a DOS console delivers for a key, from xkbcommon's reading of a
// Wayland key press: the same bytes the SDL window gives for the same key.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <vector>

namespace platform::wayland {

// The modifiers in effect for a key press, as xkbcommon reports them. AltGr
// is a level of its own there, neither Ctrl nor Alt.
struct Modifiers {
  bool ctrl = false;
  bool alt = false;
};

// Bytes for a key press: `keysym` is the key's symbol with the modifiers
// applied (so the keypad's symbols already tell Num Lock), `text` what it
// types in UTF-8 without Ctrl's control characters, or null. Backspace,
// Tab, Enter, Esc, the function, cursor and editing keys and the keypad
// with Num Lock off give their codes; Ctrl with a letter its control code;
// otherwise the printable ASCII of the text, unless Ctrl or Alt is held.
// Alt+Enter (full screen) gives nothing.
std::vector<uint8_t> KeyBytes(xkb_keysym_t keysym, Modifiers modifiers, const char* text);

}  // namespace platform::wayland
