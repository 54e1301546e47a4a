#include "Headless.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Backend.h"
#include "Colors.h"
#include "Files.h"
#include "PngFiles.h"
#include "Journal.h"
#include "Platform.h"
#include "Resumption.h"
#include "ScriptPlayer.h"

namespace platform::headless {

using script::ScriptItem;
using script::ScriptPlayer;

namespace {

// ---- Backend state -----------------------------------------------------------

struct State {
  ScriptPlayer player;
  uint64_t presents = 0;
  bool graphics = false;
  std::string frameFolder = ".";
  std::string logPath;
  bool saveAtEnd = false;
  // Whether the script ran out while a command was still reading keys, and
  // whether it ran out at all.
  bool usedUpInCommand = false;
  bool usedUp = false;
  // A recovery that goes on in this editor (journal::Resumption).
  journal::Resumption* resumption = nullptr;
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
  S().usedUp = true;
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

// A recovery goes back to the working folder once the journal's keys are
// played.
void SwitchIfDue() {
  State& s = S();
  if (s.resumption != nullptr && !s.player.BytesWaiting()) {
    s.resumption->SwitchIfDue(s.player.Next(), s.player.Shift());
  }
}

}  // namespace

void UseScript(std::vector<ScriptItem> items) {
  State& s = S();
  s.player.onFrame = WriteFrame;
  s.player.Use(std::move(items));
  s.presents = 0;
  s.graphics = false;
  s.usedUpInCommand = false;
  s.usedUp = false;
}

void ResumeWith(journal::Resumption* resumption) { S().resumption = resumption; }

void SaveAtEnd(bool save) { S().saveAtEnd = save; }

size_t UnfinishedCommand() { return S().usedUpInCommand ? S().player.LastIdleKey() : SIZE_MAX; }
size_t EndedAtKey() { return S().usedUp ? SIZE_MAX : S().player.LastIdleKey(); }

void SetFrameFolder(const std::string& folder) { S().frameFolder = folder; }
void SetLogFile(const std::string& path) { S().logPath = path; }
uint64_t PresentCount() { return S().presents; }
uint64_t VirtualMicroseconds() { return S().player.Clock(); }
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
void ReportState(const EditorState& state) { journal::StateReported(state); }

bool KeyWaiting() {
  SwitchIfDue();
  const ScriptPlayer::Check check = S().player.CheckForKey();
  if (check == ScriptPlayer::Check::kUsedUp) ScriptUsedUp();
  const bool waiting = check == ScriptPlayer::Check::kKey;
  journal::KeyWaitingAnswered(waiting);
  journal::SyncIfDue();
  return waiting;
}

uint8_t ReadKeyByte() {
  State& s = S();
  SwitchIfDue();
  uint8_t byte = 0;
  if (!s.player.ReadKey(&byte)) {
    s.usedUpInCommand = true;
    ScriptUsedUp();
  }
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
  const uint8_t shift = S().player.Shift();
  journal::ShiftStateRead(shift);
  return shift;
}

void Wait(uint32_t microseconds) { S().player.Wait(microseconds); }

}  // namespace platform
