// What the two interactive backends, the window (Sdl.cpp) and the web page
// (Web.cpp), both keep between the editor's calls: the keys typed and not
// yet read, whether a presented frame still waits to be shown, which state
// of the colour registers their colour table was built from, the close
// request, and the journal's keys while a restore plays them. Each backend
// keeps its colour table itself, in the pixel format its screen takes.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ScriptPlayer.h"

namespace platform::journal {
class Resumption;
}

namespace platform {

// A wait without end (for WindowLoop::pump).
constexpr int kForever = -1;

// What a window gives the wait for keys it shares with the other window:
// its pump of events for up to `milliseconds` (kForever: until one comes;
// 0: not at all), its drawing of a frame waiting to be shown, how long its
// title may wait before it must change (-1: as long as it likes), and
// whether right Shift is held.
struct WindowLoop {
  void (*pump)(int milliseconds);
  void (*renderIfDirty)();
  int (*titleDeadline)();
  bool (*rightShiftHeld)();
};

// A wait for events, shortened to end in time to make the key journal
// durable; left as asked with nothing to make durable.
int WithinJournalSync(int milliseconds);

struct InteractiveState {
  std::deque<uint8_t> keys;
  // The colour register version the colour table was built from.
  uint32_t colorVersion = ~0u;
  bool scrollLock = false;
  bool closePending = false;
  // The first check after a key was read answers at once, so the flush of
  // keys typed during a command never waits for keys still to come.
  bool justRead = false;
  // A presented frame reaches the screen at the next wait for the user, so
  // a command runs in microseconds and keys typed after it are not taken for
  // keys typed during it.
  bool dirty = false;
  // A restore: the journal's keys are played to the editor before any live
  // key, unseen and in virtual time (Resumption.h).
  journal::Resumption* resumption = nullptr;
  script::ScriptPlayer player;
  bool playing = false;

  // Key presses that reach the editor one at a time, each once it waits
  // for a key with none queued: the End or Del presses of a colour taken in
  // the palette view, and the keys typed while they are handed over. Each
  // is journaled as received when it joins the queue of keys.
  std::deque<std::vector<uint8_t>> handOver;

  // A key typed: queued and journaled as received, or behind the presses
  // still to be handed over.
  void Receive(const uint8_t* bytes, size_t count);
  // Moves the next press to be handed over into the queue of keys, when
  // that is empty; whether it did.
  bool HandOverNext();

  // A close request is carried out once the keys typed before it are read.
  void CloseIfAsked();

  // A window's KeyWaiting and ReadKeyByte: the played journal first, then
  // the keys received, with a wait that sleeps until something happens
  // (a held right Shift, whose mirror flips the icon each round of the
  // idle loop, wants the loop to come round soon).
  bool KeyWaiting(const WindowLoop& loop);
  uint8_t ReadKeyByte(const WindowLoop& loop);

  // While the journal is played: its answer to a key check, or its next
  // byte. False once it is used up (playing is then false); the live keys
  // follow.
  bool PlayedKeyWaiting(bool* waiting);
  bool PlayedKeyByte(uint8_t* byte);
};

}  // namespace platform
