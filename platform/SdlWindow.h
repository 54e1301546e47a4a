// The window backend's state, kept by Sdl.cpp (events, keys, the title and
// the key card) and shared with its presentation and its X11 survival.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <string>

#include "Colors.h"
#include "Platform.h"
#include "ScriptPlayer.h"

namespace platform::journal {
class Resumption;
}

namespace platform::sdl {

struct Window {
  SDL_Window* window = nullptr;
  std::deque<uint8_t> keys;
  uint32_t colors[kColorCount] = {};
  uint32_t colorVersion = ~0u;
  uint32_t colorFormat = 0;
  bool scrollLock = false;
  bool closePending = false;
  bool shown = false;
  // The first check after a key was read answers at once, so the flush of
  // keys typed during a command never waits for keys still to come.
  bool justRead = false;
  // A presented frame reaches the window at the next wait for the user, so
  // a command runs in microseconds and keys typed after it are not taken for
  // keys typed during it.
  bool dirty = false;
  // The frame now in the window, and whether the window must be painted
  // whole at the next presentation rather than only where the frame changed.
  uint8_t onShow[kScreenBytes] = {};
  bool repaintAll = true;
  int surfaceWidth = 0, surfaceHeight = 0;
  // The X window was destroyed from outside, or the connection to the X
  // server is gone: nothing more is drawn, and after a lost connection no
  // call reaches the display at all.
  bool windowGone = false;
  bool displayLost = false;
  // The key card: due on a first start once the first frame is shown, and
  // how far it is scrolled in a window too small for all of it.
  bool cardDue = false;
  bool cardShownOnce = false;
  int cardScroll = 0;
  // The title as set, and the last state reported with when its latest full
  // save was seen.
  std::string title;
  // A journal of unsaved keys that this start found, offered in the title
  // until the first save.
  std::string offer;
  std::string setName, mode;
  EditorState state = {};
  uint32_t fullSaves = 0;
  uint64_t savedUntil = 0;
  char savedAt[9] = {};
  // dorvex --recover: the journal's keys are played to the editor before
  // any live key, unseen and in virtual time, and the frame they leave is
  // the first one shown.
  journal::Resumption* resumption = nullptr;
  script::ScriptPlayer player;
  bool playing = false;
};

// The one window of the process.
Window& W();

}  // namespace platform::sdl
