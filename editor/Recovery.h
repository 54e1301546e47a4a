// Recovery from the key journal (platform/Journal.h): `dorvex-replay
// --recover`, which `dorvex --recover` runs before it opens its window.
#pragma once

// Replays the current folder's journal onto its files and saves them, or
// with `discard` sets the journal aside. With `resumeFile`, a command that
// the journal ends inside of (an adjustment mode, the set-name prompt) is
// left out of the save, and its keys go to that file for the window to type
// again; the file is written empty otherwise. Says what it did, or why it
// did nothing, in one line, and ends the process: status 0 when done, 1
// when it refused or failed (the journal then stays as it was). With
// `handOverFile` it only checks: the journal, split where the command it
// ends inside began (journal::kHandOverMark), goes to that file for the
// editor to play itself (journal::Resumption), and the folder and the
// journal stay as they are.
// With `last`, the journal recovered is the newest one set aside (by Q or
// --discard).
[[noreturn]] void RecoverFolder(bool discard, const char* resumeFile, const char* handOverFile = nullptr,
                                bool last = false);
