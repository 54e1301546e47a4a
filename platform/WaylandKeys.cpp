/*
 * Turns one key press into console bytes by trying three sources in turn: a fixed table of
 * keysyms, then Ctrl with a letter, then the typed text. The first that applies decides the
 * result, so their order matters. Nothing is kept between calls, and an empty result means the
 * press types nothing.
 */
#include "WaylandKeys.h"

#include "Keys.h"

namespace platform::wayland {

namespace {

using keys::Character;
using keys::Extended;

struct KeyCode {
  xkb_keysym_t keysym;
  keys::Key key;
};

// One row per key the console translates itself. With Num Lock on the
// keypad's symbols are digits, which type as text.
constexpr KeyCode kKeys[] = {
    {XKB_KEY_BackSpace, Character(keys::kBackspace)}, {XKB_KEY_Tab, Character(keys::kTab)},
    {XKB_KEY_ISO_Left_Tab, Character(keys::kTab)},    {XKB_KEY_Return, Character(keys::kEnter)},
    {XKB_KEY_KP_Enter, Character(keys::kEnter)},      {XKB_KEY_Escape, Character(keys::kEsc)},
    {XKB_KEY_F1, Extended(keys::kF1)},                {XKB_KEY_F2, Extended(keys::kF2)},
    {XKB_KEY_F3, Extended(keys::kF3)},                {XKB_KEY_F4, Extended(keys::kF4)},
    {XKB_KEY_F5, Extended(keys::kF5)},                {XKB_KEY_F6, Extended(keys::kF6)},
    {XKB_KEY_F7, Extended(keys::kF7)},                {XKB_KEY_F8, Extended(keys::kF8)},
    {XKB_KEY_F9, Extended(keys::kF9)},                {XKB_KEY_F10, Extended(keys::kF10)},
    {XKB_KEY_Home, Extended(keys::kHome)},            {XKB_KEY_Up, Extended(keys::kUp)},
    {XKB_KEY_Page_Up, Extended(keys::kPgUp)},         {XKB_KEY_Left, Extended(keys::kLeft)},
    {XKB_KEY_Right, Extended(keys::kRight)},          {XKB_KEY_End, Extended(keys::kEnd)},
    {XKB_KEY_Down, Extended(keys::kDown)},            {XKB_KEY_Page_Down, Extended(keys::kPgDn)},
    {XKB_KEY_Insert, Extended(keys::kIns)},           {XKB_KEY_Delete, Extended(keys::kDel)},
    {XKB_KEY_KP_Home, Extended(keys::kHome)},         {XKB_KEY_KP_Up, Extended(keys::kUp)},
    {XKB_KEY_KP_Page_Up, Extended(keys::kPgUp)},      {XKB_KEY_KP_Left, Extended(keys::kLeft)},
    {XKB_KEY_KP_Right, Extended(keys::kRight)},       {XKB_KEY_KP_End, Extended(keys::kEnd)},
    {XKB_KEY_KP_Down, Extended(keys::kDown)},         {XKB_KEY_KP_Page_Down, Extended(keys::kPgDn)},
    {XKB_KEY_KP_Insert, Extended(keys::kIns)},        {XKB_KEY_KP_Delete, Extended(keys::kDel)},
};

}  // namespace

std::vector<uint8_t> KeyBytes(xkb_keysym_t keysym, Modifiers modifiers, const char* text) {
  // Must come before the table search, which would otherwise find both Enter keys and return their
  // character.
  if (modifiers.alt && (keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter)) return {};  // full screen
  // The search ignores modifiers, so a listed key gives the same bytes with Ctrl held, or with Alt
  // unless it is Enter.
  for (const KeyCode& code : kKeys) {
    if (code.keysym != keysym) continue;
    if (!code.key.Extended()) return {code.key.character};
    // The leading 0 marks an extended key, whose scan code follows as a second byte.
    return {0, code.key.scanCode};
  }
  // Lowering first makes Shift and Caps Lock irrelevant: Ctrl with C or c gives 3, from 'c' - 'a'
  // + 1.
  const xkb_keysym_t lower = xkb_keysym_to_lower(keysym);
  if (modifiers.ctrl && !modifiers.alt && lower >= XKB_KEY_a && lower <= XKB_KEY_z) {
    return {static_cast<uint8_t>(lower - XKB_KEY_a + 1)};
  }
  if (modifiers.ctrl || modifiers.alt || text == nullptr) return {};
  std::vector<uint8_t> bytes;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    // UTF-8 encodes é as C3 A9, both above 126, so it adds nothing.
    if (*c >= 32 && *c < 127) bytes.push_back(*c);
  }
  return bytes;
}

}  // namespace platform::wayland
