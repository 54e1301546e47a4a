// A script played to the editor as the headless backend plays it: keys
// offered one command at a time, shift changes seen before the next key,
// waits on a virtual clock. The headless backend is this player alone; the
// window plays a key journal with it before it reads live keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Script.h"

namespace script {

class ScriptPlayer {
 public:
  // Starts over on `items`: a clock at 0, no keys held, nothing waiting.
  void Use(std::vector<ScriptItem> items);

  enum class Check { kKey, kNone, kUsedUp };
  // KeyWaiting's answer. kUsedUp when the script holds no more keys and
  // none waits (the directives after the last key are carried out).
  Check CheckForKey();
  // ReadKeyByte's answer; false when no byte waits and the script holds no
  // more keys.
  bool ReadKey(uint8_t* byte);

  uint8_t Shift() const { return shift; }
  void Wait(uint32_t microseconds) { clock += microseconds; }
  uint64_t Clock() const { return clock; }
  // The index of the next script item, and whether bytes offered wait.
  size_t Next() const { return next; }
  bool BytesWaiting() const { return taken < available.size(); }
  // The item of the last key offered while the editor idled, which began
  // the command it then ran.
  size_t LastIdleKey() const { return lastIdleKey; }

  // Called for each frame:NAME directive.
  void (*onFrame)(const std::string& name) = nullptr;

 private:
  bool AtKey() const;
  bool RunDirectives(bool blocking);
  void OfferNextKey();

  std::vector<ScriptItem> items;
  size_t next = 0;
  std::vector<uint8_t> available;
  size_t taken = 0;  // of available
  // How many more times the program must find no key waiting before the
  // next scripted key is offered: once after a key is read, so a flush never
  // eats the next key, and twice after a shift change, so the idle loop sees
  // the new shift state before the key comes.
  int emptyChecksOwed = 0;
  uint8_t shift = 0;
  uint64_t clock = 0;
  bool waiting = false;
  uint64_t waitUntil = 0;
  size_t lastIdleKey = SIZE_MAX;
};

}  // namespace script
