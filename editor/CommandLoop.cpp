// The command loop and the key map.
//
// Keys arrive as bytes. A key with a character code is looked up in
// kCharacterKeys; a key without one arrives as 0 and its scan code, which is
// looked up in kExtendedKeys. A byte in neither table does nothing. Keys
// typed while a command runs are dropped.
#include "IconEditor.h"
#include "Layout.h"
#include "Platform.h"

namespace {

using Command = void (*)(IconEditor&, TextScreen&);

struct KeyBinding {
  uint8_t code;
  const char* key;
  Command command;
};

// ---- Character keys ----------------------------------------------------------
constexpr KeyBinding kCharacterKeys[] = {
    {8, "Backspace", [](IconEditor& e, TextScreen&) { e.Erase(); }},
    {9, "Tab", [](IconEditor& e, TextScreen& t) { e.PickColor(t); }},
    {13, "Enter", [](IconEditor& e, TextScreen&) { e.Copy(); }},
    {27, "Esc", [](IconEditor& e, TextScreen&) { e.SaveAndQuit(); }},
    {32, "Space", [](IconEditor& e, TextScreen&) { e.Draw(); }},
    {45, "-", [](IconEditor& e, TextScreen&) { e.FillRow(); }},
    {50, "2", [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, 2); }},
    {52, "4", [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, 3); }},
    {54, "6", [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, 4); }},
    {56, "8", [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, 1); }},
    {66, "B", [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 2, +1); }},
    {67, "C", [](IconEditor& e, TextScreen&) { e.ClearIcon(); }},
    {71, "G", [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 1, +1); }},
    {81, "Q", [](IconEditor& e, TextScreen&) { e.QuitWithoutSaving(); }},
    {82, "R", [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 0, +1); }},
    {91, "[", [](IconEditor& e, TextScreen&) { e.FillColumn(); }},
    {96, "`", [](IconEditor& e, TextScreen& t) { e.Undo(t); }},
    {98, "b", [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 2, -1); }},
    {99, "c", [](IconEditor& e, TextScreen&) { e.ClearIcon(); }},
    {103, "g", [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 1, -1); }},
    {113, "q", [](IconEditor& e, TextScreen&) { e.QuitWithoutSaving(); }},
    {114, "r", [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 0, -1); }},
};

// ---- Extended keys (0, then the scan code) -----------------------------------
constexpr KeyBinding kExtendedKeys[] = {
    {59, "F1", [](IconEditor& e, TextScreen&) { e.Save(); }},
    {60, "F2", [](IconEditor& e, TextScreen& t) { e.SwitchSet(t); }},
    {63, "F5", [](IconEditor& e, TextScreen&) { e.Paste(); }},
    {66, "F8", [](IconEditor& e, TextScreen& t) { e.MoveGridMode(t); }},
    {67, "F9", [](IconEditor& e, TextScreen& t) { e.SquareSizeMode(t); }},
    {68, "F10", [](IconEditor& e, TextScreen& t) { e.IconSizeMode(t); }},
    {72, "Up", [](IconEditor& e, TextScreen&) { e.MoveCursor(1); }},
    {73, "PgUp", [](IconEditor& e, TextScreen& t) { e.AddIcon(t); }},
    {75, "Left", [](IconEditor& e, TextScreen&) { e.MoveCursor(3); }},
    {77, "Right", [](IconEditor& e, TextScreen&) { e.MoveCursor(4); }},
    {79, "End", [](IconEditor& e, TextScreen& t) { e.SelectColor(t, static_cast<uint8_t>(e.settings.color + 1)); }},
    {80, "Down", [](IconEditor& e, TextScreen&) { e.MoveCursor(2); }},
    {83, "Del", [](IconEditor& e, TextScreen& t) { e.SelectColor(t, static_cast<uint8_t>(e.settings.color - 1)); }},
};

template <size_t N>
Command Find(const KeyBinding (&table)[N], uint8_t code) {
  for (const KeyBinding& binding : table) {
    if (binding.code == code) return binding.command;
  }
  return nullptr;
}

}  // namespace

void IconEditor::EditSet(TextScreen& textScreen) {
  LoadSettings(settings.setName);
  LoadIcons();
  // The layout is used as the settings file holds it, unless it would put
  // the thumbnails or the panel off the screen.
  if (!LayoutOnScreen(settings)) ComputeLayout();
  ShowStatus(textScreen, settings.setName);
  Redraw(textScreen);

  while (true) {
    // Idle: a held right Shift flips the icon five times a second; left
    // Shift, Ctrl or Scroll Lock put the pen down.
    while (!platform::KeyWaiting()) {
      const uint8_t shift = platform::ShiftState();
      if (shift & platform::kRightShift) {
        Snapshot();
        Mirror();
        DrawIcon();
        screen.Show();
        platform::Wait(200000);
      }
      penDown = (shift & (platform::kLeftShift | platform::kCtrl | platform::kScrollLock)) != 0 ? 1 : 0;
    }

    key = platform::ReadKeyByte();
    Command command = nullptr;
    if (key == 0) {
      key = platform::ReadKeyByte();
      command = Find(kExtendedKeys, key);
    } else {
      command = Find(kCharacterKeys, key);
    }
    if (command != nullptr) command(*this, textScreen);

    while (platform::KeyWaiting()) key = platform::ReadKeyByte();
    if (quit == 1) return;
  }
}

void IconEditor::Save() {
  screen.SavePalette("dorvex.pal");
  SaveSettings(settings.setName);
  SaveIcons();
}

void IconEditor::SaveAndQuit() {
  SaveSettings(settings.setName);
  screen.SavePalette("dorvex.pal");
  SaveIcons();
  FreeIcons();
  quit = 1;
  // The program settings file becomes a copy of this set's record, so the
  // next start reopens this set where it was left.
  SaveSettings("dorvex");
}

void IconEditor::QuitWithoutSaving() { quit = 1; }

void IconEditor::SwitchSet(TextScreen& textScreen) {
  SaveIcons();
  SaveSettings(settings.setName);
  screen.SavePalette("dorvex.pal");
  AskSetName(textScreen);
  FreeIcons();
  LoadSettings(settings.setName);
  LoadIcons();
  ComputeLayout();
  Redraw(textScreen);
}
