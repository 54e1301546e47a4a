// The icon editor: the whole state of a run and every command of it.
//
//   IconEditor.cpp     start-up, shutdown, the undo snapshot, the layout
//   Rescue.cpp         fatal stops, and the rescue copy of unsaved work
//   SettingsFile.cpp   LoadSettings, SaveSettings
//   IconSetFile.cpp    LoadIcons, SaveIcons, FreeIcons
//   Drawing.cpp        the workspace: grid, icon, thumbnails, panel, status
//   CommandLoop.cpp    EditSet, the key map and the file commands
//   PixelCommands.cpp  cursor, drawing, fills, clipboard, undo, mirror
//   Browsing.cpp       moving between icons, adding icons, naming a set
//   PaletteCommands.cpp  choosing and mixing colours
//   AdjustModes.cpp    moving the grid, sizing squares and icons
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Direction.h"
#include "FileNames.h"
#include "IconSet.h"
#include "Files.h"
#include "Keys.h"
#include "Layout.h"
#include "Screen.h"
#include "Settings.h"
#include "TextScreen.h"

class IconEditor {
 public:
  // Runs the editor: start-up, the command loop, and once the user leaves,
  // text mode, the sign-off banner and the end of the process with status 0.
  // Every way out ends the process (platform::EndProcess), so the
  // constructor never returns; a harness that runs the editor in its own
  // process unwinds out of it through its exit hook, and the unwind frees
  // every buffer.
  IconEditor();
  ~IconEditor();
  IconEditor(const IconEditor&) = delete;
  IconEditor& operator=(const IconEditor&) = delete;

  void Snapshot();

  // Ends the program through the screen's Fatal with `message`. While a set
  // is open, its icons, record and the palette are first written to a rescue
  // folder outside the working folder, and the message says where.
  [[noreturn]] void Fatal(const char* message);

  // What the editor says when memory runs out: for an icon of the set, and
  // for one of its own working buffers.
  static constexpr const char* kNoMemoryForIcon = "Insufficient memory to run program!";
  static constexpr const char* kNoMemoryForBuffer = "An unexpected error occurred! (mf01)";

  // Settings and icon set files.
  void LoadSettings(const char* name);
  void SaveSettings(const char* name);
  void LoadIcons();
  void SaveIcons();
  void FreeIcons();
  void FreeIcon(int index);

  // Layout.
  void ComputeLayout();
  void LocateCurrent();

  // Drawing.
  void Redraw(TextScreen& textScreen);
  void DrawGrid();
  void DrawIcon();
  void PaintPixel(uint8_t col, uint8_t row, uint8_t color);
  void DrawThumbnail(int16_t x, int16_t y, uint8_t index);
  void DrawClipboard();
  void HideCursor();
  void ShowCursor();
  void ShowStatus(TextScreen& textScreen, const char* text);
  void DrawColorPanel(TextScreen& textScreen);

  // The command loop.
  void EditSet(TextScreen& textScreen);
  void Save();
  void SaveAndQuit();
  void QuitWithoutSaving();
  void SwitchSet(TextScreen& textScreen);
  // Tells the platform where the editor is: the set, the icon, `mode` (the
  // running mode's or prompt's name, or null) and the saves so far.
  void ReportState(const char* mode, keys::Key modeEnd = {0, 0});
  // Whether the command loop has a command for `key` (the key card is held
  // to this).
  static bool HasCommand(keys::Key key);

  // Pixel editing.
  void MoveCursor(Direction direction);
  void Undo(TextScreen& textScreen);
  void ClearIcon();
  void Mirror();
  void Draw();
  void Erase();
  void FillRow();
  void FillColumn();
  void Copy();
  void Paste();

  // Browsing and sets.
  void SelectIcon(TextScreen& textScreen, Direction direction);
  void AddIcon(TextScreen& textScreen);
  void AskSetName(TextScreen& textScreen);

  // Palette.
  void SelectColor(TextScreen& textScreen, uint8_t entry);
  void AdjustColor(TextScreen& textScreen, uint8_t entry, uint8_t component, int16_t delta);
  void PickColor(TextScreen& textScreen);

  // Adjustment modes.
  void MoveGridMode(TextScreen& textScreen);
  void SquareSizeMode(TextScreen& textScreen);
  void IconSizeMode(TextScreen& textScreen);
  // What key byte `code` does in the mode that `endCode` (F8, F9 or F10)
  // ends. A mode reads the byte after a 0 like any other.
  enum class ModeKey : uint8_t { kNothing, kStep, kEnd };
  static ModeKey InMode(uint8_t endCode, uint8_t code);

  // Taken before anything is shown, read or written, and held for the whole
  // run: a second editor on the same folder stops at once.
  platform::FolderLock folderLock;
  bool folderLocked = LockFolder();

  uint8_t starting = 0;
  uint8_t penDown = 0;
  std::unique_ptr<uint8_t[]> clipboard;
  std::unique_ptr<char[]> statusText;
  uint8_t key = 0;
  char numberText[5] = {};
  uint8_t quit = 0;
  std::unique_ptr<uint8_t[]> undo;
  std::unique_ptr<uint8_t[]> icons[kIconSlots];
  int16_t ioCount = 0;
  Settings settings = {};
  Screen screen;
  // Saves that wrote every file, and whether this run created dorvex.cfg.
  uint32_t fullSaves = 0;
  bool newFolder = false;

 private:
  // Zero-filled pixel arrays; a failed allocation ends the program with
  // `message`.
  std::unique_ptr<uint8_t[]> NewPixels(const char* message);
  // The undo snapshot and the clipboard, new at the icon size.
  void RecreateUndoAndClipboard();
  // The set file as the save and the rescue copy write it, straight from the
  // icons: `header` encoded, then the pieces to gather (header, each icon).
  // Returns how many pieces there are. Allocates nothing.
  int SetFilePieces(uint8_t header[kIconSetHeaderBytes], iovec pieces[1 + kIconSlots]) const;
  uint8_t* CurrentIcon() { return icons[settings.currentIcon].get(); }
  void CursorBox(uint8_t color);
  // Sets every pixel of `box` to colour 0, a row at a time.
  void ClearBox(const Box& box);
  uint8_t& PixelUnderCursor();
  // A message naming a file: `format` with %s for the name.
  static std::string FileMessage(const char* format, const std::string& fileName);
  // The message of a save of `fileName` that failed, with the file and why:
  // "MESSAGE: NAME: cause", or "MESSAGE cause" when `message` names the
  // file itself (with %s).
  static std::string FailedSave(const char* message, const std::string& fileName,
                                const platform::FileReplacement& out);
  // Writes the record to a settings file, ending the program with
  // `cannotCreate` or `notWhole` (which names the file) when that fails.
  void WriteSettingsFile(const std::string& fileName, const char* cannotCreate, const char* notWhole);
  // One step of IconSizeMode in the given direction; false when refused.
  bool ResizeIcons(Direction direction);
  // Takes folderLock, or ends the program with a message when another
  // editor holds it.
  bool LockFolder();
  // Ends the program with a message naming `fileName` when something stands
  // under that name that cannot be read as a file; with `forUpdate` also
  // when the file cannot be replaced.
  void StopIfUnusable(const std::string& fileName, bool forUpdate);
  // The set, its record and the palette into a new rescue folder, whose path
  // goes to `folder`. Allocates no memory. kNowhere, with errno, on failure.
  platform::RescuePlace WriteRescueCopy(char* folder, size_t size);
  // Holds the disk space the rescue copy of the open set needs; called
  // whenever the set is loaded or grows.
  void ReserveRescueSpace();
  // Before the first save of a set file that held bytes after its last
  // icon: copies the file as it is into a rescue folder and says so in one
  // line. A file that cannot be kept stops the program before it is
  // replaced.
  void KeepSetFileAsItWas(const std::string& fileName);
  // Ends the program with the message of a palette file that could not be
  // written; called once the files that can be saved are saved.
  [[noreturn]] void PaletteNotSaved();

  // Keeps the user's work when the window is closed or the process is asked
  // to end: saves as Esc does and ends the run.
  static void CloseRequested();
  // Returns to text mode, prints the banner and ends with status 0.
  [[noreturn]] void Finish();

  // What the editor holds that its files do not, as the journal keeps it
  // after a save (ReportState), and as a recovery gives it back at the start.
  std::vector<uint8_t> memory;
  uint32_t memorySaves = 0;
  std::string resumed;
  void KeepMemory();
  void TakeResumedMemory();
  void ApplyResumedMemory();

  bool iconsLoaded = false;
  bool rescuing = false;
  // Bytes after the last icon in the set file as it was loaded.
  size_t bytesAfterIcons = 0;
};
