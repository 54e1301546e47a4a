// Shared by the backends only; the rest of the program uses Platform.h.
#pragma once

#include "Platform.h"

namespace platform {

// Hands an outside request to close (window closed, SIGTERM) to the program's
// close handler, if one is registered. Called while the program waits for
// the user.
void RequestClose();

// The hook a harness registered with SetExitHook, or null.
ExitHook CurrentExitHook();

// Sets every byte of display memory to 0, as entering the graphics mode does.
void ClearDisplayMemory();

}  // namespace platform
