// What every backend shares: the display memory, the colour registers, the
// console output and the way the process ends.
#include "Backend.h"
#include "Colors.h"
#include "Platform.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files.h"
#include "Journal.h"

namespace platform {

namespace {

// Plain static storage and single slots for the close handler and exit hook, with no locking
// around them. Drawing code writes straight into the display memory through the pointer handed
// out, while colour changes go through a setter that counts them, so a backend can compare the
// count and rebuild its own colour table only when needed. The rest turns the editor's state and
// the working folder into text: the spoken line is cut out of the window title, so the title's
// separators and wording are shared by both.
uint8_t displayMemory[kScreenBytes];
uint8_t colorRegisters[kPaletteBytes];
uint32_t registerVersion = 0;
CloseHandler closeHandler = nullptr;
ExitHook exitHook = nullptr;

}  // namespace

uint8_t* DisplayMemory() { return displayMemory; }

// Each component is masked, not clamped, to the register's bits. The caller keeps `index` within
// the palette, as it is not checked here. The version rises even when the same colour is written
// again.
void SetColorRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* entry = colorRegisters + 3 * index;
  entry[0] = red & kComponentMax;
  entry[1] = green & kComponentMax;
  entry[2] = blue & kComponentMax;
  ++registerVersion;
}

const uint8_t* ColorRegisters() { return colorRegisters; }

uint32_t ColorRegisterVersion() { return registerVersion; }

// Takes a length, so `text` needs no terminating zero. The output stays in stdout's buffer until a
// flush, such as the one in EndProcess.
void WriteOutput(const char* text, size_t length) {
  std::fwrite(text, 1, length, stdout);
}

void WriteOutput(const char* text) { WriteOutput(text, std::strlen(text)); }

// Console output is flushed and the journal ended before the hook runs, so both are done even if
// the hook never returns.
void EndProcess(int status) {
  std::fflush(stdout);
  journal::End(status);
  if (exitHook != nullptr) exitHook(status);
  std::exit(status);
}

void SetExitHook(ExitHook hook) { exitHook = hook; }

ExitHook CurrentExitHook() { return exitHook; }

void SetCloseHandler(CloseHandler handler) { closeHandler = handler; }

// Used by the backends: hands a close request to the program, if it asked
// for one.
void RequestClose() {
  // A handler serves one request: after it, further requests do nothing until SetCloseHandler is
  // called again. A caller that must end regardless, such as ConnectionLost, carries on after this
  // returns.
  if (closeHandler != nullptr) {
    CloseHandler handler = closeHandler;
    closeHandler = nullptr;  // a second request while saving must not recurse
    handler();
  }
}

void ClearDisplayMemory() { std::memset(displayMemory, 0, sizeof displayMemory); }

void AddProgramDataFolders() {
  char program[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    const std::string path(program, static_cast<size_t>(length));
    // Keeps the final slash: /opt/bin/prog gives /opt/bin/, and the second folder becomes
    // /opt/bin/../share/dorvex.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    AddDataFolder(folder);
    AddDataFolder(folder + "../share/dorvex");
  }
  AddDataFolder(DORVEX_DATA_DIR);
}

std::string FolderForTitle() {
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return "";
  std::string path = folder;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && home[1] != '\0') {
    std::string prefix = home;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (path == prefix) return "~";
    // The slash in the comparison keeps a sibling out: with HOME=/home/user, /home/user/icons
    // becomes ~/icons, but /home/user2 stays whole.
    if (path.compare(0, prefix.size() + 1, prefix + "/") == 0) {
      std::string underHome = "~";
      underHome.append(path, prefix.size());
      return underHome;
    }
  }
  return path;
}

std::string UnwritableFolderNote() {
  if (access(".", W_OK) == 0) return "";
  // Kept at once, because the getcwd inside FolderForTitle may overwrite errno.
  const int cause = errno;
  return "the folder " + FolderForTitle() + " cannot be written (" + std::strerror(cause) + ")";
}

std::string WithFolderNote(const char* message) {
  const std::string note = UnwritableFolderNote();
  if (note.empty()) return message;
  return std::string(message) + "; " + note;
}

// Empty when the key has no name, and TitleFor then leaves out the "ends it" part. An extended key
// with scan code 0x44 gets " or D" added.
std::string ModeEndsWith(keys::Key end) {
  const char* name = keys::KeyName(end);
  if (name == nullptr) return "";
  std::string text = name;
  // A mode reads the byte after a 0 like any other: the letter of the
  // function key's scan code ends it too.
  if (end.Extended() && end.scanCode >= 'A' && end.scanCode <= 'Z') text += std::string(" or ") + char(end.scanCode);
  return text;
}

std::string TitleFor(const EditorState& state, const char* savedAt) {
  // Worked out once, at the first call: a later change of working directory does not show in the
  // title.
  static const std::string folder = FolderForTitle();
  const char* dot = " \u00b7 ";
  std::string title = "set " + std::string(state.setName != nullptr ? state.setName : "");
  if (state.iconWidth > 0 && state.iconHeight > 0) {
    title += dot + std::to_string(state.iconWidth) + "\u00d7" + std::to_string(state.iconHeight);
  }
  title += dot + std::string("icon ") + std::to_string(state.icon) + " of " + std::to_string(state.iconCount);
  // Keeps the register lookup below inside the palette; the title shows the clamped number and the
  // raw register values.
  const int color = std::clamp(state.color, 0, kColorCount - 1);
  const uint8_t* rgb = ColorRegisters() + 3 * color;
  title += dot + std::string("colour ") + std::to_string(color) + " (" + std::to_string(rgb[0]) + ", " +
           std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
  if (state.mode != nullptr) {
    std::string mode = state.mode;
    for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string ends = ModeEndsWith(state.modeEnd);
    title += dot + mode + (ends.empty() ? "" : ": " + ends + " ends it");
  }
  if (savedAt != nullptr) title += dot + std::string("saved ") + savedAt;
  if (!folder.empty()) title += dot + folder;
  return title + dot + "F12 keys" + dot + "dorvex";
}

std::string SpokenFor(const EditorState& state, const char* savedAt) {
  const char* dot = " \u00b7 ";
  // The title's words up to the colour, then the cursor, then the rest.
  std::string title = TitleFor(state, nullptr);
  const size_t colour = title.find(" \u00b7 colour ");
  // Starts one past the separator before "colour", so it finds the one that ends the colour part.
  const size_t afterColour = colour == std::string::npos ? std::string::npos : title.find(dot, colour + 1);
  std::string spoken = title.substr(0, afterColour);
  spoken += dot + std::string("row ") + std::to_string(state.cursorRow) + ", column " + std::to_string(state.cursorCol);
  if (state.mode != nullptr && afterColour != std::string::npos) {
    const size_t modeEnd = title.find(dot, afterColour + 1);
    // The piece starts with its own separator, so none is added. The folder and the key hint that
    // follow it in the title are left out.
    spoken += title.substr(afterColour, modeEnd - afterColour);
  }
  if (state.status != nullptr && state.status[0] != '\0') spoken += dot + std::string("status: ") + state.status;
  if (savedAt != nullptr) spoken += dot + std::string("saved ") + savedAt;
  return spoken;
}

}  // namespace platform
