#include "WebKeys.h"

#include "Keys.h"
#include "Platform.h"

namespace platform::web {

namespace {

using keys::Character;
using keys::Extended;

struct KeyCode {
  std::string_view domKey;  // the DOM `key` value
  keys::Key key;
};

// One row per named key the console translates itself. With Num Lock off the
// keypad reports these same names (Home, ArrowUp, ...); with it on it reports
// digits, which are typed as characters.
constexpr KeyCode kKeys[] = {
    {"Backspace", Character(keys::kBackspace)}, {"Tab", Character(keys::kTab)},
    {"Enter", Character(keys::kEnter)},         {"Escape", Character(keys::kEsc)},
    {"F1", Extended(keys::kF1)},                {"F2", Extended(keys::kF2)},
    {"F3", Extended(keys::kF3)},                {"F4", Extended(keys::kF4)},
    {"F5", Extended(keys::kF5)},                {"F6", Extended(keys::kF6)},
    {"F7", Extended(keys::kF7)},                {"F8", Extended(keys::kF8)},
    {"F9", Extended(keys::kF9)},                {"F10", Extended(keys::kF10)},
    {"Home", Extended(keys::kHome)},            {"ArrowUp", Extended(keys::kUp)},
    {"PageUp", Extended(keys::kPgUp)},          {"ArrowLeft", Extended(keys::kLeft)},
    {"ArrowRight", Extended(keys::kRight)},     {"End", Extended(keys::kEnd)},
    {"ArrowDown", Extended(keys::kDown)},       {"PageDown", Extended(keys::kPgDn)},
    {"Insert", Extended(keys::kIns)},           {"Delete", Extended(keys::kDel)},
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::vector<uint8_t> KeyBytes(std::string_view key, std::string_view code, DomModifiers modifiers) {
  if (modifiers.meta) return {};
  if (modifiers.alt && key == "Enter") return {};  // full screen
  for (const KeyCode& entry : kKeys) {
    if (entry.domKey != key) continue;
    if (entry.key.Extended()) return {0, entry.key.scanCode};
    return {entry.key.character};
  }
  if (modifiers.ctrl && !modifiers.alt) {
    // Ctrl with a letter of the layout; a layout without Latin letters still
    // has the key's position.
    if (key.size() == 1 && IsLetter(key[0])) return {static_cast<uint8_t>((key[0] | 0x20) - 'a' + 1)};
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
      return {static_cast<uint8_t>(code[3] - 'A' + 1)};
    }
    return {};
  }
  // Alt alone types nothing. Ctrl and Alt together are how Chromium on
  // Windows reports AltGr, so a character with both is the one AltGr typed.
  if (modifiers.alt && !modifiers.ctrl) return {};
  // A printable ASCII character; `key` holds it as UTF-8, so anything longer
  // than one byte is beyond ASCII or a named key the console does not know.
  if (key.size() == 1 && key[0] >= 32 && key[0] < 127) return {static_cast<uint8_t>(key[0])};
  return {};
}

uint8_t HeldShiftBit(std::string_view code) {
  if (code == "ShiftRight") return kRightShift;
  if (code == "ShiftLeft") return kLeftShift;
  if (code == "ControlLeft" || code == "ControlRight") return kCtrl;
  return 0;
}

}  // namespace platform::web
