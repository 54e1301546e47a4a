/*
 * Checks that the key translations for the web page and the Wayland window agree with the one for
 * the SDL window. The first two tests describe the same key press once per backend and take the
 * SDL result, assembled by WindowBytes, as the expected value. They prove agreement only, so a
 * change that alters all three translations alike still passes them. The Ctrl+Alt test compares
 * the page's translation with bytes written out by hand, and the last test covers the keys that
 * count as held state.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform.h"
#include "SdlKeys.h"
#include "WaylandKeys.h"
#include "WebKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the window backend makes of one key press: its key event and, for a
// key that types, its text event.
Bytes WindowBytes(SDL_Keycode key, uint16_t modifiers, const char* text) {
  // The key event's bytes come first and the text event's after them. The tests compare whole
  // sequences, so swapping the two would change the expected value of a press that yields bytes
  // from both.
  Bytes bytes = platform::sdl::KeyBytes(key, modifiers);
  // Null stands for a press that brings no text event, as with F1 or Ctrl+A; nothing is then
  // appended.
  if (text != nullptr) {
    // The modifiers go along with the text because some rows have both, such as Alt+R with "r" and
    // Ctrl+1 with "1".
    const Bytes typed = platform::sdl::TextBytes(text, modifiers);
    bytes.insert(bytes.end(), typed.begin(), typed.end());
  }
  return bytes;
}

// The page's keys and the Wayland window's give what the SDL window gives.
TEST(WebKeysTests, DomAndXkbKeysGiveTheBytesOfTheWindowBackend) {
  // One key press told in three ways. The expected bytes come from the SDL fields alone, so the
  // DOM and xkb fields of a row must describe that same press.
  struct Case {
    const char* what;
    SDL_Keycode sdlKey;
    // Num Lock is given only here. The other descriptions show it through the key itself: keypad 7
    // is "Home" and XKB_KEY_KP_Home with it off, "7" and XKB_KEY_KP_7 with it on.
    uint16_t sdlModifiers;
    const char* sdlText;  // the text event the key press brings, if any
    const char* domKey;
    // The physical key, whatever the layout. It tells the two Enter keys apart, whose domKey is
    // "Enter" for both.
    const char* domCode;
    // Shift is not set in the rows that use it; it shows in the case of domKey, as in
    // Ctrl+Shift+Z, which passes "Z" with only ctrl set.
    platform::web::DomModifiers domModifiers;
    xkb_keysym_t keysym;  // what xkbcommon reads the key press as on Wayland
  };
  const Case cases[] = {
      {"Backspace", SDLK_BACKSPACE, 0, nullptr, "Backspace", "Backspace", {}, XKB_KEY_BackSpace},
      {"Tab", SDLK_TAB, 0, nullptr, "Tab", "Tab", {}, XKB_KEY_Tab},
      {"Enter", SDLK_RETURN, 0, nullptr, "Enter", "Enter", {}, XKB_KEY_Return},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, nullptr, "Enter", "NumpadEnter", {}, XKB_KEY_KP_Enter},
      {"Esc", SDLK_ESCAPE, 0, nullptr, "Escape", "Escape", {}, XKB_KEY_Escape},
      {"F1", SDLK_F1, 0, nullptr, "F1", "F1", {}, XKB_KEY_F1},
      {"F2", SDLK_F2, 0, nullptr, "F2", "F2", {}, XKB_KEY_F2},
      {"F3", SDLK_F3, 0, nullptr, "F3", "F3", {}, XKB_KEY_F3},
      {"F4", SDLK_F4, 0, nullptr, "F4", "F4", {}, XKB_KEY_F4},
      {"F5", SDLK_F5, 0, nullptr, "F5", "F5", {}, XKB_KEY_F5},
      {"F6", SDLK_F6, 0, nullptr, "F6", "F6", {}, XKB_KEY_F6},
      {"F7", SDLK_F7, 0, nullptr, "F7", "F7", {}, XKB_KEY_F7},
      {"F8", SDLK_F8, 0, nullptr, "F8", "F8", {}, XKB_KEY_F8},
      {"F9", SDLK_F9, 0, nullptr, "F9", "F9", {}, XKB_KEY_F9},
      {"F10", SDLK_F10, 0, nullptr, "F10", "F10", {}, XKB_KEY_F10},
      {"Home", SDLK_HOME, 0, nullptr, "Home", "Home", {}, XKB_KEY_Home},
      {"Up", SDLK_UP, 0, nullptr, "ArrowUp", "ArrowUp", {}, XKB_KEY_Up},
      {"PgUp", SDLK_PAGEUP, 0, nullptr, "PageUp", "PageUp", {}, XKB_KEY_Page_Up},
      {"Left", SDLK_LEFT, 0, nullptr, "ArrowLeft", "ArrowLeft", {}, XKB_KEY_Left},
      {"Right", SDLK_RIGHT, 0, nullptr, "ArrowRight", "ArrowRight", {}, XKB_KEY_Right},
      {"End", SDLK_END, 0, nullptr, "End", "End", {}, XKB_KEY_End},
      {"Down", SDLK_DOWN, 0, nullptr, "ArrowDown", "ArrowDown", {}, XKB_KEY_Down},
      {"PgDn", SDLK_PAGEDOWN, 0, nullptr, "PageDown", "PageDown", {}, XKB_KEY_Page_Down},
      {"Ins", SDLK_INSERT, 0, nullptr, "Insert", "Insert", {}, XKB_KEY_Insert},
      {"Del", SDLK_DELETE, 0, nullptr, "Delete", "Delete", {}, XKB_KEY_Delete},
      {"Ctrl+F1", SDLK_F1, KMOD_LCTRL, nullptr, "F1", "F1", {.ctrl = true}, XKB_KEY_F1},
      {"keypad 7, Num Lock off", SDLK_KP_7, 0, nullptr, "Home", "Numpad7", {}, XKB_KEY_KP_Home},
      {"keypad 8, Num Lock off", SDLK_KP_8, 0, nullptr, "ArrowUp", "Numpad8", {}, XKB_KEY_KP_Up},
      {"keypad 9, Num Lock off", SDLK_KP_9, 0, nullptr, "PageUp", "Numpad9", {}, XKB_KEY_KP_Page_Up},
      {"keypad 4, Num Lock off", SDLK_KP_4, 0, nullptr, "ArrowLeft", "Numpad4", {}, XKB_KEY_KP_Left},
      {"keypad 6, Num Lock off", SDLK_KP_6, 0, nullptr, "ArrowRight", "Numpad6", {}, XKB_KEY_KP_Right},
      {"keypad 1, Num Lock off", SDLK_KP_1, 0, nullptr, "End", "Numpad1", {}, XKB_KEY_KP_End},
      {"keypad 2, Num Lock off", SDLK_KP_2, 0, nullptr, "ArrowDown", "Numpad2", {}, XKB_KEY_KP_Down},
      {"keypad 3, Num Lock off", SDLK_KP_3, 0, nullptr, "PageDown", "Numpad3", {}, XKB_KEY_KP_Page_Down},
      {"keypad 0, Num Lock off", SDLK_KP_0, 0, nullptr, "Insert", "Numpad0", {}, XKB_KEY_KP_Insert},
      {"keypad point, Num Lock off", SDLK_KP_PERIOD, 0, nullptr, "Delete", "NumpadDecimal", {}, XKB_KEY_KP_Delete},
      {"keypad 7, Num Lock on", SDLK_KP_7, KMOD_NUM, "7", "7", "Numpad7", {}, XKB_KEY_KP_7},
      {"keypad point, Num Lock on", SDLK_KP_PERIOD, KMOD_NUM, ".", ".", "NumpadDecimal", {}, XKB_KEY_KP_Decimal},
      {"keypad minus", SDLK_KP_MINUS, KMOD_NUM, "-", "-", "NumpadSubtract", {}, XKB_KEY_KP_Subtract},
      {"Space", SDLK_SPACE, 0, " ", " ", "Space", {}, XKB_KEY_space},
      {"a", SDLK_a, 0, "a", "a", "KeyA", {}, XKB_KEY_a},
      {"A with Shift", SDLK_a, KMOD_LSHIFT, "A", "A", "KeyA", {}, XKB_KEY_A},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, nullptr, "a", "KeyA", {.ctrl = true}, XKB_KEY_a},
      {"Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, nullptr, "Z", "KeyZ", {.ctrl = true}, XKB_KEY_Z},
      {"Ctrl+M", SDLK_m, KMOD_RCTRL, nullptr, "m", "KeyM", {.ctrl = true}, XKB_KEY_m},
      {"Alt+R", SDLK_r, KMOD_LALT, "r", "r", "KeyR", {.alt = true}, XKB_KEY_r},
      {"Alt+Enter", SDLK_RETURN, KMOD_LALT, nullptr, "Enter", "Enter", {.alt = true}, XKB_KEY_Return},
      {"Ctrl+1", SDLK_1, KMOD_LCTRL, "1", "1", "Digit1", {.ctrl = true}, XKB_KEY_1},
      {"a non-ASCII letter", SDLK_UNKNOWN, 0, "\xc3\xa9", "\xc3\xa9", "Digit2", {}, XKB_KEY_eacute},
      // AltGr: X reports it as a mode of its own, Chromium on Windows as Ctrl
      // and Alt together.
      {"[ with AltGr+8, German layout", SDLK_8, KMOD_MODE, "[", "[", "Digit8", {.ctrl = true, .alt = true}, XKB_KEY_bracketleft},
      {"@ with AltGr+Q, German layout", SDLK_q, KMOD_MODE, "@", "@", "KeyQ", {.ctrl = true, .alt = true}, XKB_KEY_at},
      {"{ with AltGr+7, German layout", SDLK_7, KMOD_MODE, "{", "{", "Digit7", {.ctrl = true, .alt = true}, XKB_KEY_braceleft},
      {"a non-ASCII character with AltGr", SDLK_e, KMOD_MODE, "\xe2\x82\xac", "\xe2\x82\xac", "KeyE",
       {.ctrl = true, .alt = true}, XKB_KEY_EuroSign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Computed once per row, so the page and the Wayland window are held to the same bytes.
    const Bytes window = WindowBytes(c.sdlKey, c.sdlModifiers, c.sdlText);
    EXPECT_EQ(platform::web::KeyBytes(c.domKey, c.domCode, c.domModifiers), window) << "the page";
    // AltGr is a level of its own in xkbcommon, as in X: neither Ctrl nor Alt.
    const platform::wayland::Modifiers modifiers = {(c.sdlModifiers & KMOD_CTRL) != 0,
                                                    (c.sdlModifiers & KMOD_ALT) != 0};
    // KMOD_CTRL and KMOD_ALT each cover the left and the right key, so Ctrl+M with KMOD_RCTRL
    // gives {true, false}. KMOD_MODE is in neither mask: AltGr+8 gives {false, false} here, while
    // the page gets ctrl and alt both true for the same "[".
    EXPECT_EQ(platform::wayland::KeyBytes(c.keysym, modifiers, c.sdlText), window) << "the Wayland window";
  }
}

// Runs from 32, the space, to 126, the tilde, which leaves out the control characters and 127,
// Delete.
TEST(WebKeysTests, EveryPrintableCharacterIsTypedAsTheWindowTypesIt) {
  for (int code = 32; code < 127; ++code) {
    // The parentheses matter: they mean one copy of the character, while braces would make a
    // string of two characters, the first with value 1.
    const std::string text(1, static_cast<char>(code));
    SCOPED_TRACE("character " + std::to_string(code));
    // SDL's keycode for a key that types an ASCII character is that character's code, which is why
    // the number can be cast.
    const Bytes window = WindowBytes(static_cast<SDL_Keycode>(code), 0, text.c_str());
    // For a key that types, the DOM key value is the typed character itself, so the text doubles
    // as the key name.
    EXPECT_EQ(platform::web::KeyBytes(text, "", {}), window);
    // Printable ASCII is its own keysym.
    EXPECT_EQ(platform::wayland::KeyBytes(static_cast<xkb_keysym_t>(code), {}, text.c_str()), window);
  }
}

// Ctrl+Alt comes from AltGr as often as from the two keys, so its printable
// characters are typed; Alt alone and Ctrl with a letter keep their meaning.
TEST(WebKeysTests, CtrlWithAltTypesTheCharacterAltGrGives) {
  // The expected bytes stand in the row itself, so this test does not depend on the SDL
  // translation.
  struct Case {
    const char* key;
    const char* code;
    platform::web::DomModifiers modifiers;
    Bytes bytes;
  };
  // An empty list means the press must yield no bytes. "[" is typed with Ctrl and Alt together,
  // but not with either alone, nor when Meta joins them. Ctrl+A gives 1, the letter's place in the
  // alphabet. "Dead" and "F5" are names of keys, not characters, so Ctrl+Alt must not type them
  // out; F5 still gives its two bytes.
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
    // "[" occurs in four rows, so the label adds the modifiers to tell them apart, as in "[ ctrl
    // alt meta".
    SCOPED_TRACE(std::string(c.key) + (c.modifiers.ctrl ? " ctrl" : "") + (c.modifiers.alt ? " alt" : "") +
                 (c.modifiers.meta ? " meta" : ""));
    EXPECT_EQ(platform::web::KeyBytes(c.key, c.code, c.modifiers), c.bytes);
  }
}

// The lookup goes by the physical key's code, since the DOM key value is "Shift" on both sides.
// The two Shift keys have a bit each, while both Ctrl keys share one.
TEST(WebKeysTests, OnlyShiftAndCtrlKeysAreHeldState) {
  EXPECT_EQ(platform::web::HeldShiftBit("ShiftRight"), platform::kRightShift);
  EXPECT_EQ(platform::web::HeldShiftBit("ShiftLeft"), platform::kLeftShift);
  EXPECT_EQ(platform::web::HeldShiftBit("ControlLeft"), platform::kCtrl);
  EXPECT_EQ(platform::web::HeldShiftBit("ControlRight"), platform::kCtrl);
  // Zero means no bit, so Alt, Meta and the lock keys add nothing to the held state.
  for (const char* code : {"AltLeft", "MetaLeft", "CapsLock", "ScrollLock", "KeyA", ""}) {
    EXPECT_EQ(platform::web::HeldShiftBit(code), 0) << code;
  }
}

}  // namespace
