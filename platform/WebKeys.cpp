#include "WebKeys.h"

#include "Platform.h"

namespace platform::web {

namespace {

struct KeyCode {
  std::string_view key;  // the DOM `key` value
  uint8_t first;         // the character code, or 0 for a key without one
  uint8_t scanCode;      // follows a 0
};

// One row per named key the console translates itself. With Num Lock off the
// keypad reports these same names (Home, ArrowUp, ...); with it on it reports
// digits, which are typed as characters.
constexpr KeyCode kKeys[] = {
    {"Backspace", 8, 0},  {"Tab", 9, 0},         {"Enter", 13, 0},     {"Escape", 27, 0},
    {"F1", 0, 59},        {"F2", 0, 60},         {"F3", 0, 61},        {"F4", 0, 62},
    {"F5", 0, 63},        {"F6", 0, 64},         {"F7", 0, 65},        {"F8", 0, 66},
    {"F9", 0, 67},        {"F10", 0, 68},        {"Home", 0, 71},      {"ArrowUp", 0, 72},
    {"PageUp", 0, 73},    {"ArrowLeft", 0, 75},  {"ArrowRight", 0, 77}, {"End", 0, 79},
    {"ArrowDown", 0, 80}, {"PageDown", 0, 81},   {"Insert", 0, 82},    {"Delete", 0, 83},
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::vector<uint8_t> KeyBytes(std::string_view key, std::string_view code, DomModifiers modifiers) {
  if (modifiers.meta) return {};
  if (modifiers.alt && key == "Enter") return {};  // full screen
  for (const KeyCode& entry : kKeys) {
    if (entry.key != key) continue;
    if (entry.first != 0) return {entry.first};
    return {0, entry.scanCode};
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
  if (modifiers.ctrl || modifiers.alt) return {};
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
