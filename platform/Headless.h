// The headless backend: keys and shift changes come from a script, time is
// virtual, and every presented frame can be written out as a PNG. It backs
// dorvex-replay and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::headless {

struct ScriptItem {
  enum class Kind { Key, Group, ShiftDown, ShiftUp, ScrollLock, Wait, Frame };
  Kind kind = Kind::Key;
  std::vector<uint8_t> bytes;  // Key: its one or two bytes; Group: all its keys' bytes
  uint8_t shiftMask = 0;       // ShiftDown, ShiftUp
  uint64_t microseconds = 0;   // Wait
  std::string name;            // Frame
};

// Parses the script language (see ScriptHelp). On an error returns false and
// sets `error` to a one-line message with the line number.
bool ParseScript(const std::string& text, std::vector<ScriptItem>* items, std::string* error);

// The script language, as `dorvex-replay --help` prints it.
const char* ScriptHelp();

// Starts over with a new script, a clock at 0, no keys held and nothing
// presented.
void UseScript(std::vector<ScriptItem> items);

// Where frame:NAME writes NAME.png (default: the current folder).
void SetFrameFolder(const std::string& folder);

// Appends a line to this file for every presented frame ("present N"), for
// tests that count frames.
void SetLogFile(const std::string& path);

// How many frames have been presented, and the virtual time in microseconds.
uint64_t PresentCount();
uint64_t VirtualMicroseconds();

// True while the graphics mode is on.
bool InGraphicsMode();

}  // namespace platform::headless
