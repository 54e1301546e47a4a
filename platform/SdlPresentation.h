// The window backend's presentation: the 320 x 200 frame scaled by whole
// pixels through a 256-entry colour table into the window's own surface,
// only the rectangles that changed unless the window must be painted whole.
#pragma once

namespace platform::sdl {

// Brings the window up to the display memory: the changed rectangles only,
// or the whole window centred on black when it must be painted whole.
void Render();

// The next presentation paints the whole window: after an expose, a resize,
// a switch to or from full screen.
void RepaintAll();

// Alt+Enter. Without a window manager nothing would carry out the change,
// so the key does nothing there.
void ToggleFullScreen();

}  // namespace platform::sdl
