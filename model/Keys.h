// The keys of the keyboard as the editor receives them, and their names.
//
// Keys arrive as bytes, the way a DOS console delivers them: a key with a
// character code gives that code; a key without one (function, cursor and
// editing keys) gives 0 and then its PC scan code. Everything that turns
// keys into bytes (the window backend's key map, the script language of the
// headless backend, a browser page) maps onto the codes and names below, and
// everything that reads keys (the command loop, the adjustment modes, line
// input) compares with them.
//
// Scan codes share their values with character codes, and the editor relies
// on some of them: F8, F9 and F10 (66, 67, 68) are also the letters B, C and
// D, so inside an adjustment mode, which reads the byte after a 0 like any
// other, B, C or D ends the mode as its function key does; likewise the
// capital letters H, K, M and P (72, 75, 77, 80) step as Up, Left, Right and
// Down there. In the command loop the two kinds stay apart: B is "more
// blue", F8 the grid mode.
#pragma once

#include <cstdint>
#include <string_view>

namespace keys {

// ---- Shift state -------------------------------------------------------------

// Bits of the keyboard flags: the shift keys and Ctrl while held, Scroll
// Lock while it is on.
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;
constexpr uint8_t kScrollLock = 0x10;

// ---- Character codes ---------------------------------------------------------

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kSpace = 32;

// ---- Scan codes, each delivered after a 0 --------------------------------------

constexpr uint8_t kF1 = 59;
constexpr uint8_t kF2 = 60;
constexpr uint8_t kF3 = 61;
constexpr uint8_t kF4 = 62;
constexpr uint8_t kF5 = 63;
constexpr uint8_t kF6 = 64;
constexpr uint8_t kF7 = 65;
constexpr uint8_t kF8 = 66;   // also 'B'
constexpr uint8_t kF9 = 67;   // also 'C'
constexpr uint8_t kF10 = 68;  // also 'D'
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;    // also 'H'
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;  // also 'K'
constexpr uint8_t kRight = 77;  // also 'M'
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;  // also 'P'
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;

// ---- Keys and names ------------------------------------------------------------

// One key as its bytes: `character` is its character code, or 0 for a key
// that sends 0 and then `scanCode`.
struct Key {
  uint8_t character;
  uint8_t scanCode;

  constexpr bool Extended() const { return character == 0; }
  // The byte that identifies the key: the character code, or the scan code
  // of an extended key.
  constexpr uint8_t Code() const { return Extended() ? scanCode : character; }
  friend constexpr bool operator==(Key, Key) = default;
};

constexpr Key Character(uint8_t code) { return Key{code, 0}; }
constexpr Key Extended(uint8_t scanCode) { return Key{0, scanCode}; }

struct NamedKey {
  const char* name;
  Key key;
};

// Every key that has a name. The names are those of the script language
// (dorvex-replay --help): the five character keys, then the extended keys in
// the order of their scan codes. Other characters are named by themselves.
inline constexpr NamedKey kNamedKeys[] = {
    {"Esc", Character(kEsc)},   {"Enter", Character(kEnter)}, {"Tab", Character(kTab)},
    {"Backspace", Character(kBackspace)}, {"Space", Character(kSpace)},
    {"F1", Extended(kF1)},      {"F2", Extended(kF2)},        {"F3", Extended(kF3)},
    {"F4", Extended(kF4)},      {"F5", Extended(kF5)},        {"F6", Extended(kF6)},
    {"F7", Extended(kF7)},      {"F8", Extended(kF8)},        {"F9", Extended(kF9)},
    {"F10", Extended(kF10)},    {"Home", Extended(kHome)},    {"Up", Extended(kUp)},
    {"PgUp", Extended(kPgUp)},  {"Left", Extended(kLeft)},    {"Right", Extended(kRight)},
    {"End", Extended(kEnd)},    {"Down", Extended(kDown)},    {"PgDn", Extended(kPgDn)},
    {"Ins", Extended(kIns)},    {"Del", Extended(kDel)},
};

// The key with this name (exactly as in kNamedKeys, case and all), or null.
const NamedKey* FindKey(std::string_view name);

// The name of a key in kNamedKeys, or null for a key without one.
const char* KeyName(Key key);

}  // namespace keys
