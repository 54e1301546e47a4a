// The headless backend: keys and shift changes come from a script, time is
// virtual, and every presented frame can be written out as a PNG. It backs
// dorvex-replay and the tests. The script language is in script/Script.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Script.h"

namespace platform::journal {
class Resumption;
}

namespace platform::headless {

// Starts over with a new script, a clock at 0, no keys held and nothing
// presented.
void UseScript(std::vector<script::ScriptItem> items);

// A recovery that goes on in the editor: the script begins with the
// journal's keys (Journal.h).
void ResumeWith(journal::Resumption* resumption);

// Where frame:NAME writes NAME.png (default: the current folder).
void SetFrameFolder(const std::string& folder);

// Appends a line to this file for every presented frame ("present N"), for
// tests that count frames.
void SetLogFile(const std::string& path);

// When the script is used up while the editor waits for a key: with `save`,
// leave as a close request does (the work saved, status 0) instead of
// ending with status 3.
void SaveAtEnd(bool save);

// Once the script is used up: when the editor was inside a command that
// reads keys of its own (an adjustment mode, the set-name prompt), the index
// of the script item whose key began that command; else SIZE_MAX.
size_t UnfinishedCommand();

// At the end of a run: SIZE_MAX when it ended because the script was used
// up, otherwise the item of the key that began the command the editor ended
// in by itself (Esc, Q).
size_t EndedAtKey();

// How many frames have been presented, and the virtual time in microseconds.
uint64_t PresentCount();
uint64_t VirtualMicroseconds();

// True while the graphics mode is on.
bool InGraphicsMode();

}  // namespace platform::headless
