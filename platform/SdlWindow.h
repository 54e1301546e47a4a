// The window backend's state, kept by Sdl.cpp (events, keys, the title and
// the key card) and shared with its presentation and its X11 survival.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "Colors.h"
#include "InteractiveState.h"
#include "Platform.h"

namespace platform::sdl {

// The keys, the close request and a restore's journal keys are kept as the
// web page keeps them (InteractiveState.h); dorvex --recover shows the frame
// the journal's keys leave as the first one.
struct Window : InteractiveState {
  SDL_Window* window = nullptr;
  uint32_t colors[kColorCount] = {};
  uint32_t colorFormat = 0;
  bool shown = false;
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
  // The first start's card offers V, the VGA palette (FirstStart.h).
  bool cardOffer = false;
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
};

// The one window of the process.
Window& W();

}  // namespace platform::sdl
