// Start-up, shutdown and the undo snapshot.
#include "IconEditor.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "Journal.h"
#include "Platform.h"

namespace {

IconEditor* running = nullptr;

// Whatever runs out from here on, the screen's and the text's buffers
// included, ends through the editor's Fatal, which rescues an open set.
void RescuingStop(const char* message) { running->Fatal(message); }

const char kBanner[] =
    "dorvex 1.0 - a keyboard editor for small 256-colour icons\n"
    "Made for pixel artists and retro game makers, in the spirit of the DOS tools.\n"
    "Released December 2026.\n"
    "\n\n\n"
    "Read DORVEX.DOC to learn how to use the program.\n"
    "Thank you for using dorvex!\n"
    "\n\n\n";

}  // namespace

IconEditor::IconEditor() {
  running = this;
  Screen::SetRescuingStop(&RescuingStop);
  try {
    starting = 1;
    penDown = 0;
    // Nothing that stands under one of the editor's names and cannot be read
    // is ever replaced by defaults: the editor stops before it writes
    // anything, a missing settings file or palette included. A first start
    // opens the set "dorvex".
    StopIfUnusable(RecordFileOf(kDefaultSetName), false);
    StopIfUnusable(kPaletteFileName, false);
    newFolder = !platform::EntryExists(RecordFileOf(kDefaultSetName));
    if (newFolder) StopIfUnusable(IconsFileOf(kDefaultSetName), true);
    LoadSettings(kDefaultSetName);
    TakeResumedMemory();
    StopIfUnusable(RecordFileOf(settings.setName), false);
    StopIfUnusable(IconsFileOf(settings.setName), true);

    if (screen.LoadPalette(kPaletteFileName) == 0) {
      screen.SetDefaultPalette();
      screen.SavePalette(kPaletteFileName);
      // Reading the new file back is what programs the colour registers.
      screen.LoadPalette(kPaletteFileName);
    }

    undo = NewPixels(kNoMemoryForBuffer);
    clipboard = NewPixels(kNoMemoryForBuffer);
    statusText = screen.Allocate<char>(15, kNoMemoryForBuffer);
    quit = 0;

    {
      TextScreen textScreen(&screen);
      textScreen.LoadFont(kFontFileName);
      textScreen.SetOpaque(0);
      starting = 0;
      platform::SetCloseHandler(&IconEditor::CloseRequested);
      while (quit == 0) EditSet(textScreen);
      platform::SetCloseHandler(nullptr);
    }
  } catch (const std::bad_alloc&) {
    // Memory that a growing table or text could not get: the editor's own
    // stop, with the open set rescued.
    Fatal(kNoMemoryForIcon);
  }
  // The text screen is gone, and with it the graphics mode.
  Finish();
}

bool IconEditor::LockFolder() {
  if (!folderLock.Acquire()) {
    platform::ShowFatalMessage("Another dorvex is already editing the files of this folder!");
    platform::EndProcess(1);
  }
  return true;
}

void IconEditor::StopIfUnusable(const std::string& fileName, bool forUpdate) {
  const char* problem = forUpdate ? platform::WriteProblem(fileName) : platform::ReadProblem(fileName);
  if (problem == nullptr) return;
  char text[96];
  std::snprintf(text, sizeof text, "The file %s %s!", fileName.c_str(), problem);
  Fatal(text);
}

void IconEditor::Finish() {
  // Nothing is left to rescue.
  platform::ReleaseRescueSpace();
  platform::EnterTextMode();
  platform::WriteOutput(kBanner);
  platform::EndProcess(0);
}

void IconEditor::CloseRequested() {
  IconEditor& editor = *running;
  if (editor.iconsLoaded) editor.SaveAndQuit();
  // Leave as Esc leaves: text mode, the banner and status 0.
  platform::EnterTextMode();
  editor.Finish();
}

// ---- The editor's memory ---------------------------------------------------------
//
// "DVXM", the settings record, the icon's size in bytes (4, little-endian),
// the clipboard, the undo snapshot, the status line (15 bytes), the pen and
// the back buffer as it stands (a frame holds more than a redraw makes of
// the files: what earlier commands left on it).

namespace {
constexpr char kMemoryMagic[4] = {'D', 'V', 'X', 'M'};
constexpr size_t kStatusBytes = 15;
}  // namespace

void IconEditor::KeepMemory() {
  const size_t icon = settings.iconBytes;
  memory.assign(sizeof kMemoryMagic + kSettingsBytes + 4 + 2 * icon + kStatusBytes + 1 + Screen::kBytes, 0);
  uint8_t* at = memory.data();
  std::memcpy(at, kMemoryMagic, sizeof kMemoryMagic);
  at += sizeof kMemoryMagic;
  EncodeSettings(settings, at);
  at += kSettingsBytes;
  for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(icon >> (8 * i));
  std::memcpy(at, clipboard.get(), icon);
  std::memcpy(at + icon, undo.get(), icon);
  std::memcpy(at + 2 * icon, statusText.get(), kStatusBytes);
  at[2 * icon + kStatusBytes] = penDown;
  std::memcpy(at + 2 * icon + kStatusBytes + 1, screen.buffer, Screen::kBytes);
}

// At the start: the set the memory was kept in is the one to open.
void IconEditor::TakeResumedMemory() {
  if (!platform::journal::TakeResumedMemory(&resumed)) return;
  if (resumed.size() < sizeof kMemoryMagic + kSettingsBytes + 4 ||
      std::memcmp(resumed.data(), kMemoryMagic, sizeof kMemoryMagic) != 0) {
    resumed.clear();
    return;
  }
  Settings kept = DecodeSettings(reinterpret_cast<const uint8_t*>(resumed.data()) + sizeof kMemoryMagic);
  RepairSettings(kept);
  if (IsUsableSetName(kept.setName)) std::memcpy(settings.setName, kept.setName, sizeof settings.setName);
}

// Once the set is loaded and drawn: its clipboard, undo snapshot, status
// line, pen and frame.
void IconEditor::ApplyResumedMemory() {
  if (resumed.empty()) return;
  const auto* at = reinterpret_cast<const uint8_t*>(resumed.data()) + sizeof kMemoryMagic + kSettingsBytes;
  size_t icon = 0;
  for (int i = 0; i < 4; ++i) icon |= static_cast<size_t>(at[i]) << (8 * i);
  at += 4;
  const size_t size = sizeof kMemoryMagic + kSettingsBytes + 4 + 2 * icon + kStatusBytes + 1 + Screen::kBytes;
  if (icon == settings.iconBytes && resumed.size() == size) {
    std::memcpy(clipboard.get(), at, icon);
    std::memcpy(undo.get(), at + icon, icon);
    std::memcpy(statusText.get(), at + 2 * icon, kStatusBytes);
    statusText[kStatusBytes - 1] = '\0';
    penDown = at[2 * icon + kStatusBytes] != 0 ? 1 : 0;
    std::memcpy(screen.buffer, at + 2 * icon + kStatusBytes + 1, Screen::kBytes);
  }
  resumed.clear();
}

void IconEditor::Snapshot() { std::memcpy(undo.get(), CurrentIcon(), settings.iconBytes); }

IconEditor::~IconEditor() {
  Screen::SetRescuingStop(nullptr);
  running = nullptr;
}

std::unique_ptr<uint8_t[]> IconEditor::NewPixels(const char* message) {
  return screen.Allocate<uint8_t>(settings.iconBytes, message);
}

void IconEditor::RecreateUndoAndClipboard() {
  clipboard.reset();
  undo.reset();
  clipboard = NewPixels(kNoMemoryForBuffer);
  undo = NewPixels(kNoMemoryForBuffer);
}

void IconEditor::ComputeLayout() { ::ComputeLayout(settings); }

void IconEditor::LocateCurrent() { ::LocateCurrent(settings); }

uint8_t& IconEditor::PixelUnderCursor() {
  assert(settings.cursorRow >= 1 && settings.cursorRow <= settings.iconHeight);
  assert(settings.cursorCol >= 1 && settings.cursorCol <= settings.iconWidth);
  return CurrentIcon()[(settings.cursorRow - 1) * settings.iconWidth + (settings.cursorCol - 1)];
}
