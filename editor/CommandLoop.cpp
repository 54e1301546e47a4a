// The command loop and the key map.
//
// Keys arrive as bytes. A key with a character code is looked up in
// kCharacterKeys; a key without one arrives as 0 and its scan code, which is
// looked up in kExtendedKeys. A byte in neither table does nothing. Keys
// typed while a command runs are dropped. The codes and names of the keys
// are those of Keys.h; a printable character is its own code.
#include "IconEditor.h"
#include "Keys.h"
#include "Layout.h"
#include "Platform.h"

namespace {

using Command = void (*)(IconEditor&, TextScreen&);

struct KeyBinding {
  uint8_t code;
  Command command;
};

// ---- Character keys ----------------------------------------------------------
constexpr KeyBinding kCharacterKeys[] = {
    {keys::kBackspace, [](IconEditor& e, TextScreen&) { e.Erase(); }},
    {keys::kTab, [](IconEditor& e, TextScreen& t) { e.PickColor(t); }},
    {keys::kEnter, [](IconEditor& e, TextScreen&) { e.Copy(); }},
    {keys::kEsc, [](IconEditor& e, TextScreen&) { e.SaveAndQuit(); }},
    {keys::kSpace, [](IconEditor& e, TextScreen&) { e.Draw(); }},
    {'-', [](IconEditor& e, TextScreen&) { e.FillRow(); }},
    {'2', [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, Direction::kDown); }},
    {'4', [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, Direction::kLeft); }},
    {'6', [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, Direction::kRight); }},
    {'8', [](IconEditor& e, TextScreen& t) { e.SelectIcon(t, Direction::kUp); }},
    {'B', [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 2, +1); }},
    {'C', [](IconEditor& e, TextScreen&) { e.ClearIcon(); }},
    {'G', [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 1, +1); }},
    {'Q', [](IconEditor& e, TextScreen&) { e.QuitWithoutSaving(); }},
    {'R', [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 0, +1); }},
    {'[', [](IconEditor& e, TextScreen&) { e.FillColumn(); }},
    {'`', [](IconEditor& e, TextScreen& t) { e.Undo(t); }},
    {'b', [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 2, -1); }},
    {'c', [](IconEditor& e, TextScreen&) { e.ClearIcon(); }},
    {'g', [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 1, -1); }},
    {'q', [](IconEditor& e, TextScreen&) { e.QuitWithoutSaving(); }},
    {'r', [](IconEditor& e, TextScreen& t) { e.AdjustColor(t, e.settings.color, 0, -1); }},
};

// ---- Extended keys (0, then the scan code) -----------------------------------
constexpr KeyBinding kExtendedKeys[] = {
    {keys::kF1, [](IconEditor& e, TextScreen&) { e.Save(); }},
    {keys::kF2, [](IconEditor& e, TextScreen& t) { e.SwitchSet(t); }},
    {keys::kF5, [](IconEditor& e, TextScreen&) { e.Paste(); }},
    {keys::kF8, [](IconEditor& e, TextScreen& t) { e.MoveGridMode(t); }},
    {keys::kF9, [](IconEditor& e, TextScreen& t) { e.SquareSizeMode(t); }},
    {keys::kF10, [](IconEditor& e, TextScreen& t) { e.IconSizeMode(t); }},
    {keys::kUp, [](IconEditor& e, TextScreen&) { e.MoveCursor(Direction::kUp); }},
    {keys::kPgUp, [](IconEditor& e, TextScreen& t) { e.AddIcon(t); }},
    {keys::kLeft, [](IconEditor& e, TextScreen&) { e.MoveCursor(Direction::kLeft); }},
    {keys::kRight, [](IconEditor& e, TextScreen&) { e.MoveCursor(Direction::kRight); }},
    {keys::kEnd, [](IconEditor& e, TextScreen& t) { e.SelectColor(t, static_cast<uint8_t>(e.settings.color + 1)); }},
    {keys::kDown, [](IconEditor& e, TextScreen&) { e.MoveCursor(Direction::kDown); }},
    {keys::kDel, [](IconEditor& e, TextScreen& t) { e.SelectColor(t, static_cast<uint8_t>(e.settings.color - 1)); }},
};

template <size_t N>
Command Find(const KeyBinding (&table)[N], uint8_t code) {
  for (const KeyBinding& binding : table) {
    if (binding.code == code) return binding.command;
  }
  return nullptr;
}

}  // namespace

bool IconEditor::HasCommand(keys::Key key) {
  return key.Extended() ? Find(kExtendedKeys, key.scanCode) != nullptr : Find(kCharacterKeys, key.character) != nullptr;
}

void IconEditor::EditSet(TextScreen& textScreen) {
  // A set file that cannot be used stops the editor before a missing
  // settings file of the set is created.
  StopIfUnusable(IconsFileOf(settings.setName), true);
  LoadSettings(settings.setName);
  LoadIcons();
  // The layout is used as the settings file holds it, unless it would put
  // the thumbnails or the panel off the screen.
  if (!LayoutOnScreen(settings)) ComputeLayout();
  ShowStatus(textScreen, settings.setName);
  Redraw(textScreen);
  ApplyResumedMemory();
  ReportState(nullptr);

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
    if (command != nullptr) {
      command(*this, textScreen);
      if (quit == 0) ReportState(nullptr);
    }

    while (platform::KeyWaiting()) key = platform::ReadKeyByte();
    if (quit == 1) return;
  }
}

// A palette that cannot be written stops the program like any other file,
// but only once the files that can be saved are saved.

void IconEditor::ReportState(const char* mode, keys::Key modeEnd) {
  platform::EditorState state = {settings.setName, settings.currentIcon + 1, settings.iconCount, mode, fullSaves,
                                 newFolder};
  state.color = settings.color;
  state.iconWidth = settings.iconWidth;
  state.iconHeight = settings.iconHeight;
  state.modeEnd = modeEnd;
  state.cursorRow = settings.cursorRow;
  state.cursorCol = settings.cursorCol;
  state.status = statusText != nullptr ? statusText.get() : nullptr;
  if (mode == nullptr && fullSaves != memorySaves) {
    KeepMemory();
    memorySaves = fullSaves;
    state.memory = memory.data();
    state.memoryBytes = memory.size();
  }
  platform::ReportState(state);
}

void IconEditor::Save() {
  const bool paletteSaved = screen.SavePalette(kPaletteFileName);
  SaveSettings(settings.setName);
  SaveIcons();
  if (!paletteSaved) PaletteNotSaved();
  ++fullSaves;
}

void IconEditor::SaveAndQuit() {
  SaveSettings(settings.setName);
  const bool paletteSaved = screen.SavePalette(kPaletteFileName);
  SaveIcons();
  quit = 1;
  // The program settings file becomes a copy of this set's record, so the
  // next start reopens this set where it was left.
  SaveSettings(kDefaultSetName);
  if (!paletteSaved) PaletteNotSaved();
  // Every file is written: the platform hears of it as of any full save.
  ++fullSaves;
  ReportState(nullptr);
  FreeIcons();
}

void IconEditor::QuitWithoutSaving() { quit = 1; }

void IconEditor::SwitchSet(TextScreen& textScreen) {
  SaveIcons();
  SaveSettings(settings.setName);
  if (!screen.SavePalette(kPaletteFileName)) PaletteNotSaved();
  ++fullSaves;
  AskSetName(textScreen);
  FreeIcons();
  StopIfUnusable(IconsFileOf(settings.setName), true);
  LoadSettings(settings.setName);
  LoadIcons();
  ComputeLayout();
  Redraw(textScreen);
}
