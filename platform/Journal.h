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
//                   its device and inode, when it began, each file of the
//                   base with its digest), then one line per key, "# saved"
//                   lines at each save, and a "#>" line for each key as the
//                   backend received it; every line ends in a running digest
//                   of the header and the lines before it
//   KEY/base/       the editor's files (dorvex.cfg, dorvex.pal, every set's
//                   .cfg and .dvx, a font of the folder) as they were when
//                   the journal began
//   KEY/memory      when it began at a save: what the editor held that its
//                   files do not (its clipboard, undo snapshot, status line)
//
// A journal begins when the editor first asks for a key, and again at the
// first key after each save made between commands: from then on a recovery
// replays only the keys since the last save.
//
// The editor is deterministic: run on the base with the same keys, the same
// shift states before each key and the same number of mirror steps, it
// leaves the same files. So the journal records those, and not the clock:
// what happened while the editor idled before a key is written in front of
// it as the shift changes and the wait that make the replay do the same.
//
// The backends call the recorder from their KeyWaiting, ReadKeyByte and
// ShiftState, which is all the editor asks of the machine between keys, and
// KeyReceived as each key arrives, before the editor asks for it.
//
// The root and every folder under it are the user's own: made 0700, and
// used only when they are folders (not links) of the user's that nobody
// else may write. Removals under it never follow a link.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {
struct EditorState;
}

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

// What the editor asked and was told. `played` marks a byte a recovery
// plays from the journal before it, rather than one the backend received.
void KeyWaitingAnswered(bool waiting);
void KeyByteRead(uint8_t byte, bool played = false);
void ShiftStateRead(uint8_t state);

// A key the backend received (one byte, or 0 and a scan code): journaled at
// once, so that a kill before the editor reads it loses nothing.
void KeyReceived(const uint8_t* bytes, size_t count);

// The editor's count of saves that wrote every file (EditorState), as it
// reports it: each new one is a "# saved" line, from which the keys still
// to be saved are counted.
void FullSavesReported(uint32_t fullSaves);

// What the editor reports after each command (the backends pass it on):
// the count of full saves as above, and after one made between commands
// the editor's memory, with which the journal starts again from the saved
// files at the next key, so that a recovery replays only the keys since.
void StateReported(const EditorState& state);

// The memory a recovery replays the journal with: set by the recovery
// before the editor starts, taken once by the editor at its start.
void SetResumedMemory(const std::string& memory);
bool TakeResumedMemory(std::string* memory);

// The process ends: at status 0 (the user left through Esc, Q or a close
// request) the journal is removed, or set aside when keys before the last
// were left unsaved (Q): `dorvex --recover --last` brings them back. At any
// other status it stays.
void End(int status);

// "every key since 14:03 is in the key journal: dorvex --recover" while a
// journal is kept, or what it says once it stopped; "" without one. For the
// messages of a failed save or rescue; needs no memory.
const char* WhereKeysAre();

// A window's fatal message: `message`, and on a line of its own where the
// keys are, unless the message says so itself. Writes no more than `size`
// bytes into `text` and returns it; allocates nothing.
const char* FatalMessageWithKeys(const char* message, char* text, size_t size);

// Durability. Lines are written at once; they are made durable at most
// every 100 ms while keys arrive, and at once on the first key after an
// idle second. A backend that sleeps calls SyncIfDue when it wakes and
// sleeps no longer than MillisecondsToSync, which is -1 (no limit) while
// nothing waits to be made durable, so an idle editor is never woken.
void SyncIfDue();
int MillisecondsToSync();

// ---- Reading -----------------------------------------------------------------

// Where the journals live: the path by which they are reached (through the
// checked root's descriptor), or "" when the root is refused, and why.
// ShownRoot is the path as the user knows it, and Shown turns a path under
// Root into one under ShownRoot, for messages.
std::string Root();
std::string RootProblem();
std::string ShownRoot();
std::string Shown(const std::string& path);

// The journal folder of a working folder (given by its real path), and its
// name in the root.
std::string FolderOf(const std::string& workingFolder);
std::string FolderName(const std::string& workingFolder);

// The marks of a journal's lines.
constexpr char kHeaderEnd[] = "# keys follow";         // the header's last line
constexpr char kDigestMark[] = " #~";                  // then the running digest
constexpr size_t kChainDigits = 16;
constexpr char kPendingMark[] = " #<";                 // bytes received and not yet read
constexpr char kReceivedMark[] = "#> ";                // a key as received
constexpr char kStoppedLine[] = "# journal stopped at ";
constexpr char kAsideEnding[] = ".discarded-";         // journals set aside
constexpr size_t kKeptAside = 8;

// Whether a journal line (with or without its digest) holds a key: not a
// comment, a typed-ahead group, or the right Shift hold of mirror steps
// written before any key follows them.
bool IsKeyLine(const std::string& line);

// The running digest after a line `body`, from the one before it (for the
// first line, from "" and the header).
std::string ChainedDigest(const std::string& before, const std::string& body);

struct BaseFile {
  std::string name;
  std::string digest;  // SHA-256, hexadecimal
};

// What a journal's header and markers tell.
struct Summary {
  std::string folder;            // the working folder it was made for
  std::string identity;          // its device and inode, "DEV:INO"
  std::string stopped;           // when and why it stopped being written, if it did
  std::string memory;            // the digest of the editor's memory it began with, if any
  std::vector<BaseFile> base;    // the files it began from
  long keys = 0;                 // keys in all
  long unsavedKeys = 0;          // keys after the last "# saved" line
  std::time_t lastSave = 0;      // when it began, or its last save
  size_t completeBytes = 0;      // up to the end of its last whole line
};

// A journal as read back: every whole line up to the first whose digest
// does not follow from the lines before it.
struct Reading {
  Summary summary;
  std::string text;     // the header and the lines that check out
  std::string unread;   // script lines of the keys received and never read
  std::string warning;  // one line when lines were left out
  std::string chain;    // the running digest after `text`
};

// Reads the journal `keysFile`. False, with a one-line reason, when it
// cannot be read or its header is not a journal's.
bool ReadJournal(const std::string& keysFile, Reading* reading, std::string* error);
bool Summarize(const std::string& keysFile, Summary* summary, std::string* error);

// The editor's memory the journal in `journalFolder` began with ("" when
// it began without one); false when it is missing or damaged.
bool ReadMemory(const std::string& journalFolder, const Summary& summary, std::string* memory);

// The current folder's device and inode, "DEV:INO".
std::string IdentityOfHere();

// Moves the journal folder `journalFolder` aside as one of those of the
// journal folder `ofFolder` (the newest kKeptAside are kept); returns where,
// or "" when it could not.
std::string SetAside(const std::string& journalFolder, const std::string& ofFolder);

// The line that offers a journal of the current folder with unsaved keys,
// "PROGRAM: 1,234 keys since the last save (14:03) can be restored: dorvex
// --recover", or "" when there is none.
std::string RecoveryOffer(const char* program);

// Recovers the work from this folder's journal headless, or with `discard`
// sets the journal aside: runs `dorvex-replay --recover` from the program's
// own folder and returns its exit status. When the journal ends inside a
// mode or the set-name prompt, the files are saved as they were before it
// began and `resumeKeys` gets the keys that take the editor back into it.
int RunRecovery(bool discard, std::string* resumeKeys, bool last = false);

// The journal of the current folder to recover from: the folder's own, or
// the one kept beside it when a later run began, or one made for the same
// folder under another path (found by device and inode); with `last`, the
// newest one set aside. Empty when none holds unsaved keys.
std::string RecoverableFolder(Summary* summary, bool last = false);

// Runs `dorvex-replay --recover OPTION` (with `last`, `--last` too) from
// the program's own folder and returns its exit status. With `written`, a
// file beside the journals is named after the option for the replay program
// to write, and its bytes go to `written`. A closing signal meanwhile is
// passed on to it, and its status is still the one returned.
int RunReplayRecovery(const char* option, std::string* written, bool last = false);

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

// Removes a journal folder (its keys and its base), or a recovery's scratch
// folder, without following links; nothing outside Root is touched.
void RemoveJournal(const std::string& folder);

// The SHA-256 digest of `bytes`, in hexadecimal.
std::string Digest(const std::string& bytes);

// "1,234".
std::string WithThousands(long count);

}  // namespace platform::journal
