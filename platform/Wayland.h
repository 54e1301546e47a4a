// The native Wayland window: the frame in shared-memory buffers of the
// compositor, keys through xkbcommon, no GL and no toolkit. It lives in the
// same program as the SDL window, which hands each platform call over to it
// while it is the backend in use.
#pragma once

#include <cstdint>
#include <string>

#include "Platform.h"

namespace platform::journal {
class Resumption;
}

namespace platform::wayland {

// Whether this start should use the Wayland window: DORVEX_BACKEND=wayland,
// or a Wayland display and no X11 one (DISPLAY unset) when neither
// DORVEX_BACKEND nor SDL_VIDEODRIVER names another.
bool Chosen();

// What the compositor at WAYLAND_DISPLAY offers a keyboard program: a seat
// or not, or no connection at all. `why` gets the reason when not usable.
enum class Compositor { kUsable, kNoSeat, kNoConnection };
Compositor Probe(std::string* why);

// Whether SDL would start on Wayland: SDL_VIDEODRIVER names it, or it is
// unset and there is a Wayland display but no X11 one.
bool SdlWouldUseWayland();

// Before SDL_Init, which on a compositor without a seat dies in SDL 2.26:
// where SDL would use Wayland and the compositor cannot be used, says so in
// one line and leaves SDL the X11 display (SDL_VIDEODRIVER=x11), or ends
// the process with status 1 where there is none.
void CheckBeforeSdl();

// Opens the window, after the start's options are read: `resumption`, when
// not null, is the journal a recovery plays first (Resumption.h); `offer`
// is the line offering a journal, or empty. Where the compositor cannot be
// used (no connection, no seat) it says so in one line and returns false
// with SDL left the X11 display, or ends the process with status 1 where
// there is none.
bool Start(journal::Resumption* resumption, const std::string& offer);

// True once Start has succeeded: the platform calls of the window backend
// come here.
bool Active();

bool KeyWaiting();
uint8_t ReadKeyByte();
void EnterGraphicsMode();
void EnterTextMode();
void ShowFatalMessage(const char* message);
void PresentDisplay();
void ReportState(const EditorState& state);
uint8_t ShiftState();
void Wait(uint32_t microseconds);

}  // namespace platform::wayland
