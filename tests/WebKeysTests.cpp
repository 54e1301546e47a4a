/*
 * Checks the translation of browser keyboard events into the byte sequences the editor reads. One
 * table and one loop over printable characters hold the web translation against the SDL one, so
 * neither spells out the bytes. A second table gives literal bytes for combinations of Ctrl, Alt
 * and Meta, and the last test maps key codes to held-state bits. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform.h"
#include "SdlKeys.h"
#include "WebKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the window backend makes of one key press: its key event and, for a
// key that types, its text event.
Bytes WindowBytes(SDL_Keycode key, uint16_t modifiers, const char* text) {
  // The key event's bytes come first and the text event's after them. The vectors are compared
  // element by element, so this order is part of what the tests expect.
  Bytes bytes = platform::sdl::KeyBytes(key, modifiers);
  // A null text means the press brings no text event, as for F1 or Ctrl+A, so the result is the
  // key event's bytes alone.
  if (text != nullptr) {
    const Bytes typed = platform::sdl::TextBytes(text, modifiers);
    bytes.insert(bytes.end(), typed.begin(), typed.end());
  }
  return bytes;
}

TEST(WebKeysTests, DomKeysGiveTheBytesOfTheWindowBackend) {
  struct Case {
    const char* what;
    SDL_Keycode sdlKey;
    // Num Lock is given here as KMOD_NUM, while the DOM side shows it in the key value: keypad 7
    // is "7" with it on and "Home" with it off.
    uint16_t sdlModifiers;
    const char* sdlText;  // the text event the key press brings, if any
    const char* domKey;
    // The physical key, which tells apart presses that share a key value: "Enter" comes with both
    // "Enter" and "NumpadEnter", "Home" with both "Home" and "Numpad7".
    const char* domCode;
    // Shift is not set in any row that uses it. It shows only in the key value, as in "A" for
    // Shift with a, or "Z" for Ctrl+Shift+Z.
    platform::web::DomModifiers domModifiers;
  };
  // A text given beside a modifier is deliberate: Ctrl+1 and Alt+R bring a text event on the SDL
  // side, Ctrl+A does not. A new row needs both descriptions of the same press, or the comparison
  // means nothing.
  const Case cases[] = {
      {"Backspace", SDLK_BACKSPACE, 0, nullptr, "Backspace", "Backspace", {}},
      {"Tab", SDLK_TAB, 0, nullptr, "Tab", "Tab", {}},
      {"Enter", SDLK_RETURN, 0, nullptr, "Enter", "Enter", {}},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, nullptr, "Enter", "NumpadEnter", {}},
      {"Esc", SDLK_ESCAPE, 0, nullptr, "Escape", "Escape", {}},
      {"F1", SDLK_F1, 0, nullptr, "F1", "F1", {}},
      {"F2", SDLK_F2, 0, nullptr, "F2", "F2", {}},
      {"F3", SDLK_F3, 0, nullptr, "F3", "F3", {}},
      {"F4", SDLK_F4, 0, nullptr, "F4", "F4", {}},
      {"F5", SDLK_F5, 0, nullptr, "F5", "F5", {}},
      {"F6", SDLK_F6, 0, nullptr, "F6", "F6", {}},
      {"F7", SDLK_F7, 0, nullptr, "F7", "F7", {}},
      {"F8", SDLK_F8, 0, nullptr, "F8", "F8", {}},
      {"F9", SDLK_F9, 0, nullptr, "F9", "F9", {}},
      {"F10", SDLK_F10, 0, nullptr, "F10", "F10", {}},
      {"Home", SDLK_HOME, 0, nullptr, "Home", "Home", {}},
      {"Up", SDLK_UP, 0, nullptr, "ArrowUp", "ArrowUp", {}},
      {"PgUp", SDLK_PAGEUP, 0, nullptr, "PageUp", "PageUp", {}},
      {"Left", SDLK_LEFT, 0, nullptr, "ArrowLeft", "ArrowLeft", {}},
      {"Right", SDLK_RIGHT, 0, nullptr, "ArrowRight", "ArrowRight", {}},
      {"End", SDLK_END, 0, nullptr, "End", "End", {}},
      {"Down", SDLK_DOWN, 0, nullptr, "ArrowDown", "ArrowDown", {}},
      {"PgDn", SDLK_PAGEDOWN, 0, nullptr, "PageDown", "PageDown", {}},
      {"Ins", SDLK_INSERT, 0, nullptr, "Insert", "Insert", {}},
      {"Del", SDLK_DELETE, 0, nullptr, "Delete", "Delete", {}},
      {"Ctrl+F1", SDLK_F1, KMOD_LCTRL, nullptr, "F1", "F1", {.ctrl = true}},
      {"keypad 7, Num Lock off", SDLK_KP_7, 0, nullptr, "Home", "Numpad7", {}},
      {"keypad 8, Num Lock off", SDLK_KP_8, 0, nullptr, "ArrowUp", "Numpad8", {}},
      {"keypad 9, Num Lock off", SDLK_KP_9, 0, nullptr, "PageUp", "Numpad9", {}},
      {"keypad 4, Num Lock off", SDLK_KP_4, 0, nullptr, "ArrowLeft", "Numpad4", {}},
      {"keypad 6, Num Lock off", SDLK_KP_6, 0, nullptr, "ArrowRight", "Numpad6", {}},
      {"keypad 1, Num Lock off", SDLK_KP_1, 0, nullptr, "End", "Numpad1", {}},
      {"keypad 2, Num Lock off", SDLK_KP_2, 0, nullptr, "ArrowDown", "Numpad2", {}},
      {"keypad 3, Num Lock off", SDLK_KP_3, 0, nullptr, "PageDown", "Numpad3", {}},
      {"keypad 0, Num Lock off", SDLK_KP_0, 0, nullptr, "Insert", "Numpad0", {}},
      {"keypad point, Num Lock off", SDLK_KP_PERIOD, 0, nullptr, "Delete", "NumpadDecimal", {}},
      {"keypad 7, Num Lock on", SDLK_KP_7, KMOD_NUM, "7", "7", "Numpad7", {}},
      {"keypad point, Num Lock on", SDLK_KP_PERIOD, KMOD_NUM, ".", ".", "NumpadDecimal", {}},
      {"keypad minus", SDLK_KP_MINUS, KMOD_NUM, "-", "-", "NumpadSubtract", {}},
      {"Space", SDLK_SPACE, 0, " ", " ", "Space", {}},
      {"a", SDLK_a, 0, "a", "a", "KeyA", {}},
      {"A with Shift", SDLK_a, KMOD_LSHIFT, "A", "A", "KeyA", {}},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, nullptr, "a", "KeyA", {.ctrl = true}},
      {"Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, nullptr, "Z", "KeyZ", {.ctrl = true}},
      {"Ctrl+M", SDLK_m, KMOD_RCTRL, nullptr, "m", "KeyM", {.ctrl = true}},
      {"Alt+R", SDLK_r, KMOD_LALT, "r", "r", "KeyR", {.alt = true}},
      {"Alt+Enter", SDLK_RETURN, KMOD_LALT, nullptr, "Enter", "Enter", {.alt = true}},
      {"Ctrl+1", SDLK_1, KMOD_LCTRL, "1", "1", "Digit1", {.ctrl = true}},
      {"a non-ASCII letter", SDLK_UNKNOWN, 0, "\xc3\xa9", "\xc3\xa9", "Digit2", {}},
      // AltGr: X reports it as a mode of its own, Chromium on Windows as Ctrl
      // and Alt together.
      {"[ with AltGr+8, German layout", SDLK_8, KMOD_MODE, "[", "[", "Digit8", {.ctrl = true, .alt = true}},
      {"@ with AltGr+Q, German layout", SDLK_q, KMOD_MODE, "@", "@", "KeyQ", {.ctrl = true, .alt = true}},
      {"{ with AltGr+7, German layout", SDLK_7, KMOD_MODE, "{", "{", "Digit7", {.ctrl = true, .alt = true}},
      {"a non-ASCII character with AltGr", SDLK_e, KMOD_MODE, "\xe2\x82\xac", "\xe2\x82\xac", "KeyE",
       {.ctrl = true, .alt = true}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message. EXPECT_EQ does not stop the loop, so one run reports
    // every row that differs.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::web::KeyBytes(c.domKey, c.domCode, c.domModifiers),
              WindowBytes(c.sdlKey, c.sdlModifiers, c.sdlText));
  }
}

TEST(WebKeysTests, EveryPrintableCharacterIsTypedAsTheWindowTypesIt) {
  // Covers space (32) to tilde (126), 95 characters; 127 is a control character and stays out.
  for (int code = 32; code < 127; ++code) {
    const std::string text(1, static_cast<char>(code));
    SCOPED_TRACE("character " + std::to_string(code));
    // The character's code doubles as the SDL key code and no modifier is passed. For "A" that is
    // 65 rather than SDLK_a, which is 97, so the capital is described by the code and the text,
    // not by a Shift flag.
    EXPECT_EQ(platform::web::KeyBytes(text, "", {}), WindowBytes(static_cast<SDL_Keycode>(code), 0, text.c_str()));
  }
}

// Ctrl+Alt comes from AltGr as often as from the two keys, so its printable
// characters are typed; Alt alone and Ctrl with a letter keep their meaning.
TEST(WebKeysTests, CtrlWithAltTypesTheCharacterAltGrGives) {
  struct Case {
    const char* key;
    const char* code;
    platform::web::DomModifiers modifiers;
    // The exact bytes expected; an empty list means the press must give nothing.
    Bytes bytes;
  };
  // The "[" rows differ only in modifiers: Ctrl with Alt gives the character, while Alt alone,
  // Ctrl alone, or Meta added to both gives nothing. "Dead" is a key value of several letters that
  // must not be typed as text, and F5 keeps its two bytes under Ctrl+Alt.
  const Case cases[] = {
      {"[", "BracketLeft", {.ctrl = true, .alt = true}, {'['}},
      {"]", "Digit9", {.ctrl = true, .alt = true}, {']'}},
      {"\\", "Minus", {.ctrl = true, .alt = true}, {'\\'}},
      {"~", "BracketRight", {.ctrl = true, .alt = true}, {'~'}},
      {"[", "BracketLeft", {.alt = true}, {}},
      {"[", "BracketLeft", {.ctrl = true}, {}},
      {"a", "KeyA", {.ctrl = true}, {1}},
      {"Dead", "BracketLeft", {.ctrl = true, .alt = true}, {}},
      {"[", "BracketLeft", {.ctrl = true, .alt = true, .meta = true}, {}},
      {"F5", "F5", {.ctrl = true, .alt = true}, {0, 63}},
  };
  for (const Case& c : cases) {
    // Several rows share the key "[", so the modifiers are added to tell them apart, as in "[ ctrl
    // alt". The std::string is needed because two C strings cannot be joined with +.
    SCOPED_TRACE(std::string(c.key) + (c.modifiers.ctrl ? " ctrl" : "") + (c.modifiers.alt ? " alt" : "") +
                 (c.modifiers.meta ? " meta" : ""));
    EXPECT_EQ(platform::web::KeyBytes(c.key, c.code, c.modifiers), c.bytes);
  }
}

TEST(WebKeysTests, OnlyShiftAndCtrlKeysAreHeldState) {
  // The two Shift keys have a bit each, whereas both Ctrl keys map to the one kCtrl.
  EXPECT_EQ(platform::web::HeldShiftBit("ShiftRight"), platform::kRightShift);
  EXPECT_EQ(platform::web::HeldShiftBit("ShiftLeft"), platform::kLeftShift);
  EXPECT_EQ(platform::web::HeldShiftBit("ControlLeft"), platform::kCtrl);
  EXPECT_EQ(platform::web::HeldShiftBit("ControlRight"), platform::kCtrl);
  // Zero means the key has no held-state bit. Alt and the lock keys belong here too, although they
  // are modifiers or toggles on a keyboard.
  for (const char* code : {"AltLeft", "MetaLeft", "CapsLock", "ScrollLock", "KeyA", ""}) {
    EXPECT_EQ(platform::web::HeldShiftBit(code), 0) << code;
  }
}

}  // namespace
