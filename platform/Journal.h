// The key journal: every key byte the editor reads and every shift state it
// acts on, written as it happens to a script in the replay program's own
// language, so that the work since the folder's files were taken can be
// rebuilt after a crash, a kill or a power cut.
//
// A journal lives outside the folder, in $XDG_STATE_HOME/dorvex/journal/
// (default ~/.local/state), as a folder of its own named after a digest of
// the working folder's real path:
//
//   KEY/keys        the script, mode 0600: a header of comments (the folder,
//                   when it began, each file of the base with its digest),
//                   then one line per key, "# saved" lines at each save
//   KEY/base/       the editor's files (dorvex.cfg, dorvex.pal, every set's
//                   .cfg and .dvx, a font of the folder) as they were when
//                   the journal began
//
// The editor is deterministic: run on the base with the same keys, the same
// shift states before each key and the same number of mirror steps, it
// leaves the same files. So the journal records those, and not the clock:
// what happened while the editor idled before a key is written in front of
// it as the shift changes and the wait that make the replay do the same.
//
// The backends call the recorder from their KeyWaiting, ReadKeyByte and
// ShiftState, which is all the editor asks of the machine between keys.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform::journal {

// ---- Recording ---------------------------------------------------------------

// Asks for a journal of the current folder. It begins when the editor first
// asks for a key, by which time it holds the folder lock and has read its
// files: the base is taken and the header written. A journal of this folder that still holds unsaved keys is kept
// beside it as KEY.previous (recovery falls back on it). Without a place to
// write one, says why on standard error and records nothing; the editor
// runs as before. `program` names the program in that line.
void Arm(const char* program);

// True from the start of a journal to the end of the process.
bool Recording();

// What the editor asked and was told.
void KeyWaitingAnswered(bool waiting);
void KeyByteRead(uint8_t byte);
void ShiftStateRead(uint8_t state);

// The editor's count of saves that wrote every file (EditorState), as it
// reports it: each new one is a "# saved" line, from which the keys still
// to be saved are counted.
void FullSavesReported(uint32_t fullSaves);

// The process ends: at status 0 (the user left through Esc, Q or a close
// request) the journal is removed; at any other status it stays.
void End(int status);

// Durability. Lines are written at once; they are made durable at most
// every 100 ms while keys arrive, and at once on the first key after an
// idle second. A backend that sleeps calls SyncIfDue when it wakes and
// sleeps no longer than MillisecondsToSync, which is -1 (no limit) while
// nothing waits to be made durable, so an idle editor is never woken.
void SyncIfDue();
int MillisecondsToSync();

// ---- Reading -----------------------------------------------------------------

// Where the journals live, and the journal folder of a working folder
// (given by its real path).
std::string Root();
std::string FolderOf(const std::string& workingFolder);

struct BaseFile {
  std::string name;
  std::string digest;  // SHA-256, hexadecimal
};

// What a journal's header and markers tell.
struct Summary {
  std::string folder;            // the working folder it was made for
  std::vector<BaseFile> base;    // the files it began from
  long keys = 0;                 // keys in all
  long unsavedKeys = 0;          // keys after the last "# saved" line
  std::time_t lastSave = 0;      // when it began, or its last save
  size_t completeBytes = 0;      // up to the end of its last whole line
};

// Reads the journal `keysFile`. False, with a one-line reason, when it
// cannot be read or its header is not a journal's.
bool Summarize(const std::string& keysFile, Summary* summary, std::string* error);

// The line that offers a journal of the current folder with unsaved keys,
// "PROGRAM: 1,234 keys since the last save (14:03) can be restored: dorvex
// --recover", or "" when there is none.
std::string RecoveryOffer(const char* program);

// Recovers the work from this folder's journal headless, or with `discard`
// sets the journal aside: runs `dorvex-replay --recover` from the program's
// own folder and returns its exit status. When the journal ends inside a
// mode or the set-name prompt, the files are saved as they were before it
// began and `resumeKeys` gets the keys that take the editor back into it.
int RunRecovery(bool discard, std::string* resumeKeys);

// The journal of the current folder to recover from: the folder's own, or
// the one kept beside it when a later run began. Empty when neither holds
// unsaved keys.
std::string RecoverableFolder(Summary* summary);

// Runs `dorvex-replay --recover OPTION` from the program's own folder and
// returns its exit status. With `written`, a file beside the journals is
// named after the option for the replay program to write, and its bytes go
// to `written`.
int RunReplayRecovery(const char* option, std::string* written);

// Goes on with the journal folder `from` (this folder's own, or the one
// kept beside it) once a recovery has played its first `keptBytes` bytes
// to the editor: it becomes the folder's own journal, is cut back to those
// bytes, and what the editor reads from now on is journaled after them, the
// replay holding the pen keys of `shift` there. `announce` is said on
// standard output at the next full save. False with the reason when it
// cannot go on; the editor then runs without a journal.
bool GoOn(const std::string& from, size_t keptBytes, uint8_t shift, const char* program,
          const std::string& announce, std::string* error);

// Whether the editor reads or writes a file of this name in its folder:
// dorvex.cfg, dorvex.pal, artist.fon, a set's .cfg and .dvx.
bool IsEditorFile(const char* name);

// Removes a journal folder (its keys and its base).
void RemoveJournal(const std::string& folder);

// The SHA-256 digest of `bytes`, in hexadecimal.
std::string Digest(const std::string& bytes);

// "1,234".
std::string WithThousands(long count);

}  // namespace platform::journal
