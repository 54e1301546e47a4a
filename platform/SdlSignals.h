// The window backend's signals: the ones that end the editor close it as
// the close button does, so the work is saved.
#pragma once

namespace platform::sdl {

// Before SDL_Init: SIGINT and SIGTERM back at their default, so that SDL
// takes them over even when the editor was started ignoring them.
void ResetQuitSignals();

// After SDL_Init: every signal that would end the editor unsaved ends it as
// a close request, and an alarm makes sure a wait for events sees it.
void SetUpSignals();

}  // namespace platform::sdl
