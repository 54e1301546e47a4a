#include "Headless.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "Backend.h"
#include "Colors.h"
#include "Files.h"
#include "IndexedPng.h"
#include "Journal.h"
#include "Platform.h"

namespace platform::headless {

using script::ScriptItem;

namespace {

// ---- Backend state -----------------------------------------------------------

struct State {
  std::vector<ScriptItem> items;
  size_t next = 0;
  std::deque<uint8_t> available;
  // How many more times the program must find no key waiting before the
  // next scripted key is offered: once after a key is read, so a flush never
  // eats the next key, and twice after a shift change, so the idle loop sees
  // the new shift state before the key comes.
  int emptyChecksOwed = 0;
  uint8_t shift = 0;
  uint64_t clock = 0;
  bool waiting = false;
  uint64_t waitUntil = 0;
  uint64_t presents = 0;
  bool graphics = false;
  std::string frameFolder = ".";
  std::string logPath;
  bool saveAtEnd = false;
  // The item of the last key offered while the editor idled, which began
  // the command it then ran, and whether the script ran out while a
  // command was still reading keys.
  size_t lastIdleKey = SIZE_MAX;
  bool usedUpInCommand = false;
};

State& S() {
  static State state;
  return state;
}

void Log(const std::string& line) {
  if (S().logPath.empty()) return;
  if (FILE* log = std::fopen(S().logPath.c_str(), "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// Ends the run at once, through the exit hook when a harness set one.
[[noreturn]] void EndWithoutCleanup(int status) {
  if (ExitHook hook = CurrentExitHook()) hook(status);
  std::_Exit(status);
}

[[noreturn]] void ScriptUsedUp() {
  // Leaving as a close request does saves the work and ends the run.
  if (S().saveAtEnd) RequestClose();
  std::fflush(stdout);
  std::fprintf(stderr, "dorvex-replay: the script ended while the editor waits for a key\n");
  Log("script used up");
  EndWithoutCleanup(3);
}

void WriteFrame(const std::string& name) {
  uint8_t palette[kPaletteBytes];
  ExpandPalette(ColorRegisters(), palette);
  std::string path = S().frameFolder + "/" + name + ".png";
  std::string error;
  if (!png::WriteIndexedPng(path, kScreenWidth, kScreenHeight, DisplayMemory(), palette, &error)) {
    std::fprintf(stderr, "dorvex-replay: %s\n", error.c_str());
  }
}

bool AtKey() {
  State& s = S();
  return s.next < s.items.size() && (s.items[s.next].kind == ScriptItem::Kind::Key ||
                                     s.items[s.next].kind == ScriptItem::Kind::Group);
}

// Carries out the directives before the next key. With `blocking`, a wait is
// over at once (the clock jumps), since the program sleeps in its read.
// Returns false while a wait is still running.
bool RunDirectives(bool blocking) {
  State& s = S();
  while (s.next < s.items.size() && !AtKey()) {
    const ScriptItem& item = s.items[s.next];
    // A change of the shift keys is seen by the program before the next key
    // arrives: it must first find no key waiting once more.
    switch (item.kind) {
      case ScriptItem::Kind::ShiftDown: s.shift |= item.shiftMask, s.emptyChecksOwed = 2; break;
      case ScriptItem::Kind::ShiftUp: s.shift &= static_cast<uint8_t>(~item.shiftMask), s.emptyChecksOwed = 2; break;
      case ScriptItem::Kind::ScrollLock: s.shift ^= kScrollLock, s.emptyChecksOwed = 2; break;
      case ScriptItem::Kind::Frame: WriteFrame(item.name); break;
      case ScriptItem::Kind::Wait:
        if (!s.waiting) {
          s.waiting = true;
          s.waitUntil = s.clock + item.microseconds;
        }
        if (blocking && s.clock < s.waitUntil) s.clock = s.waitUntil;
        if (s.clock < s.waitUntil) return false;
        s.waiting = false;
        break;
      default: break;
    }
    ++s.next;
  }
  return true;
}

// Offers the next scripted key, and with it the keys of a group that follows
// it: those are typed ahead while its command runs.
void OfferNextKey() {
  State& s = S();
  const ScriptItem& key = s.items[s.next++];
  s.available.insert(s.available.end(), key.bytes.begin(), key.bytes.end());
  if (key.kind == ScriptItem::Kind::Key && AtKey() && s.items[s.next].kind == ScriptItem::Kind::Group) {
    const ScriptItem& group = s.items[s.next++];
    s.available.insert(s.available.end(), group.bytes.begin(), group.bytes.end());
  }
}

}  // namespace

void UseScript(std::vector<ScriptItem> items) {
  State& s = S();
  std::string folder = s.frameFolder;
  std::string log = s.logPath;
  const bool saveAtEnd = s.saveAtEnd;
  s = State{};
  s.items = std::move(items);
  s.frameFolder = folder;
  s.logPath = log;
  s.saveAtEnd = saveAtEnd;
}

void SaveAtEnd(bool save) { S().saveAtEnd = save; }

size_t UnfinishedCommand() { return S().usedUpInCommand ? S().lastIdleKey : SIZE_MAX; }

void SetFrameFolder(const std::string& folder) { S().frameFolder = folder; }
void SetLogFile(const std::string& path) { S().logPath = path; }
uint64_t PresentCount() { return S().presents; }
uint64_t VirtualMicroseconds() { return S().clock; }
bool InGraphicsMode() { return S().graphics; }

}  // namespace platform::headless

namespace platform {

using namespace headless;

void StartBackend(int, char**) {
  // The replay program reads its command line itself (ReplayMain.cpp) and
  // hands the script over with UseScript.
  IgnoreFileSizeSignal();
  AddProgramDataFolders();
}

// The replay program's frames and log are the editor's alone; a journaled
// run marks its saves.
void ReportState(const EditorState& state) { journal::FullSavesReported(state.fullSaves); }

namespace {

bool CheckForKey() {
  State& s = S();
  if (!s.available.empty()) return true;
  const bool ready = RunDirectives(false);
  if (ready && s.emptyChecksOwed == 0) {
    if (!AtKey()) ScriptUsedUp();
    s.lastIdleKey = s.next;
    OfferNextKey();
    return true;
  }
  if (s.emptyChecksOwed > 0) --s.emptyChecksOwed;
  s.clock += 1000;
  return false;
}

}  // namespace

bool KeyWaiting() {
  const bool waiting = CheckForKey();
  journal::KeyWaitingAnswered(waiting);
  journal::SyncIfDue();
  return waiting;
}

uint8_t ReadKeyByte() {
  State& s = S();
  if (s.available.empty()) {
    RunDirectives(true);
    if (!AtKey()) {
      s.usedUpInCommand = true;
      ScriptUsedUp();
    }
    OfferNextKey();
  }
  uint8_t byte = s.available.front();
  s.available.pop_front();
  s.emptyChecksOwed = 1;
  journal::KeyByteRead(byte);
  return byte;
}

void EnterGraphicsMode() {
  S().graphics = true;
  ClearDisplayMemory();
}

void EnterTextMode() { S().graphics = false; }

void ShowFatalMessage(const char* message) {
  WriteOutput(message);
  WriteOutput("\n");
}

void PresentDisplay() {
  State& s = S();
  ++s.presents;
  Log("present " + std::to_string(s.presents));
}

uint8_t ShiftState() {
  journal::ShiftStateRead(S().shift);
  return S().shift;
}

void Wait(uint32_t microseconds) { S().clock += microseconds; }

}  // namespace platform
