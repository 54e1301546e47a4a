// Shared by the backends only; the rest of the program uses Platform.h.
#pragma once

#include <string>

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

// Where both backends look for the files that ship with the program (the
// font), after the current folder: the program's own folder, as in a build
// folder, then the data folder of the prefix it is installed in, found from
// the program's folder and as configured.
void AddProgramDataFolders();

// The title a window or page shows for `state`: the set, the icons' size,
// the icon, the current colour with its red, green and blue, the running
// mode or prompt with the key that ends it, "saved HH:MM:SS" when `savedAt`
// is not null, the folder (with ~ for the home folder), the key card's key
// and the program, joined by middle dots. In UTF-8.
std::string TitleFor(const EditorState& state, const char* savedAt);

// What the frame shows, in words, for a screen reader: the title's set,
// size, icon and colour, the cursor's row and column, the mode, the status
// line, and `savedAt` when given.
std::string SpokenFor(const EditorState& state, const char* savedAt);

// The keys that end a mode whose end key is `end`, as the title names them
// ("F9 or C"), or empty for none.
std::string ModeEndsWith(keys::Key end);

// When the current folder cannot be written (a read-only folder or file
// system, no permission): "the folder F cannot be written (cause)", else
// empty.
std::string UnwritableFolderNote();

// A fatal message as a window shows it: with UnwritableFolderNote after it
// when the folder cannot be written, since the message names only a file.
std::string WithFolderNote(const char* message);

// The current folder for a title, the home folder written as ~.
std::string FolderForTitle();

}  // namespace platform
