// The bytes a DOS console delivers for a key, from a DOM keyboard event.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::web {

// The modifier keys a DOM event reports beside its key.
struct DomModifiers {
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

// Bytes for a keydown event with the given `key` and `code` values: the
// character of a printable key (from `key`, so the user's layout decides,
// also with Ctrl and Alt both held, as AltGr comes on Windows), Backspace,
// Tab, Enter, Esc, Ctrl with a letter, and 0 with the scan code
// for the function, cursor and editing keys and the keypad with Num Lock off.
// Keys that type nothing on a DOS console give nothing.
std::vector<uint8_t> KeyBytes(std::string_view key, std::string_view code, DomModifiers modifiers);

// The shift-state bit (kRightShift, kLeftShift, kCtrl) that holding the key
// with this `code` sets, or 0.
uint8_t HeldShiftBit(std::string_view code);

}  // namespace platform::web
