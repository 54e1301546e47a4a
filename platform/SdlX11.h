// The window's survival of its X display, and the question whether a window
// manager runs. Without X11 the window is never lost this way and a window
// manager is taken to run.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace platform::sdl {

// Once the window exists: a window destroyed from outside, or a lost
// connection to the X server, closes the editor as the close button does,
// so the work is saved.
void WatchX11Window();

// A window-system event: the destruction of our window is a close request.
void HandleX11Event(const SDL_SysWMmsg& message);

// Whether a window manager runs, by the EWMH check window it announces on
// the root window. Without one nobody would carry out a request for full
// screen, and SDL would draw for a size the window never gets.
bool WindowManagerRuns();

// Sets the window's WM_NAME to `title` (UTF-8) as ICCCM's STRING type
// wants it, in Latin-1, a character Latin-1 lacks as '?': SDL types the
// property STRING but fills it with the UTF-8 bytes. _NET_WM_NAME keeps
// SDL's UTF-8.
void SetX11WindowName(const std::string& title);

// The bytes of `utf8` in Latin-1, with '?' for a character Latin-1 lacks.
std::string Latin1Of(const std::string& utf8);

}  // namespace platform::sdl
