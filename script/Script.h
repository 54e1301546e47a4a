// The script language of the headless backend, as `dorvex-replay --help`
// describes it: the keys, shift changes, waits and frame dumps of one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script {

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

}  // namespace script
