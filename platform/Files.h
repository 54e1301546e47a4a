// Files in the current folder: finding them as DOS left them, replacing
// them without ever leaving a damaged one behind, never writing outside the
// folder, one editor at a time, and a rescue copy when a save fails.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The name under which `name` exists in the current folder: the name itself
// when it exists, otherwise the entry that matches it ignoring case (files
// copied from a DOS disk carry upper-case names), otherwise `name` unchanged.
// Names with a directory part are returned as given.
std::string ResolveName(const std::string& name);

// Whether anything (a file, a folder, a link even to nowhere) stands under
// `name`, after ResolveName.
bool EntryExists(const std::string& name);

// Why what stands under `name` (after ResolveName) cannot be read as a file,
// as the end of a sentence "The file NAME ...": "is a folder", "is not a
// regular file", "is a link that leads nowhere", "is a link that cannot be
// followed", "cannot be read". Null when it is a readable file or when
// nothing is there. A file whose permission bits let nobody read it counts
// as unreadable even for root.
const char* ReadProblem(const std::string& name);

// Why the file under `name` cannot be replaced: ReadProblem's answers, and
// "is read-only" or "is a link to a file outside the folder". Null when it
// can be, or when nothing is there; a file the user may write is never
// refused for its owner or group (FileReplacement writes it in place).
const char* WriteProblem(const std::string& name);

// An open file that closes when its owner lets go of it, also when the
// program ends through an error that unwinds past the owner.
struct CloseFile {
  void operator()(FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<FILE, CloseFile>;

// Opens a file for reading and writing ("r+b") after ResolveName. A file that
// cannot be replaced (WriteProblem) or opened for update gives null, so that
// it counts as missing.
OwnedFile OpenForUpdate(const std::string& name);

// Opens a file for reading ("rb") after ResolveName; null when it cannot be
// opened or is not a regular file.
OwnedFile OpenForReading(const std::string& name);

// Opens `path` (as given, no name resolution) for reading when it is a
// regular file, without ever waiting on a pipe or a device; otherwise null
// with `problem` saying what stands there, as the end of a sentence "NAME
// ...": "is a folder", "is a pipe", "is a device", "is not a regular file",
// "cannot be read".
FILE* OpenRegularFile(const std::string& path, const char** problem);

// Opens a read-only data file that ships with the program: first the current
// folder, then each folder added with AddDataFolder, in order.
OwnedFile OpenDataFile(const std::string& name);
void AddDataFolder(const std::string& folder);

// Empties and removes a folder that holds nothing but plain files, as far
// as it can; what cannot be removed stays.
void RemoveFolderOfFiles(const std::string& path);

// Makes a write beyond the process's file size limit fail like a full disk
// instead of ending the process (SIGXFSZ ignored). FileReplacement::Begin
// calls it, and each backend at its start, so no write of the program can
// end it with the user's work unsaved.
void IgnoreFileSizeSignal();

// A function FileReplacement::Begin calls before anything of a save is
// written (the key journal makes the keys that led to the save durable
// there). It must allocate nothing.
void BeforeEveryReplacement(void (*hook)());

// Replaces a file whole or not at all. Begin resolves the name as
// ResolveName does and follows a symbolic link to the file it names, as long
// as that file lies in the link's own folder or below it; it then opens a new,
// nameless file beside the target. Write appends to it; Commit flushes it to
// disk, puts it in place of the target (with the target's owner, group and
// permission bits) and syncs the folder. Until Commit succeeds the old file is untouched; a
// crash or a FileReplacement destroyed uncommitted leaves no new file behind,
// except, for a crash in the instant of Commit (or on a file system without
// nameless files), a file named ".dorvex-save-*" that FolderLock::Acquire
// removes at the next start.
//
// A file the user may write whose replacement could not be given its
// owner, group or permission bits (another user's file in a shared folder,
// a group the user is not in) is written in place instead, the way a file
// opened for update is. Begin opens the file itself (for a link, the file
// it names) without following a link, and only while it is still the file
// examined; Write collects the new bytes in a nameless file under
// $XDG_DATA_HOME/dorvex/rescue (XDG_DATA_HOME as for MakeRescueFolder).
// Commit first makes a copy of the file's old bytes durable in a new rescue
// folder of its own (named as MakeRescueFolder names one, holding one file
// of the target's name), and only then empties the file, writes it and
// syncs it. Owner, group and
// permission bits stay as they were. A crash or a failure after that point
// leaves the old bytes in that folder, which RescuedTo names and Cause
// mentions; the folder stays after a successful Commit too.
//
// BeginIn, Write and Commit allocate no memory, so a rescue copy can be written
// when memory has run out.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // False when the target exists but cannot be replaced (WriteProblem), or no
  // new file can be made in its folder.
  bool Begin(const std::string& name);
  // A new file `name` (no directory part) in `folder`: the rescue copy. False
  // when anything but a regular file stands there already.
  bool BeginIn(const char* folder, const char* name);
  // False when not all bytes could be written.
  bool Write(const void* data, size_t size);
  // Writes the pieces in order, as one gathering write where the system
  // allows; false when not all bytes could be written.
  bool Write(const iovec* pieces, int count);
  // How many bytes reached the new file so far, also after a failed Write.
  size_t Written() const { return written; }
  // False when the data could not be made durable or put in place.
  bool Commit();
  // Why Begin, Write or Commit failed, as the end of a sentence: the
  // system's words ("No space left on device", "Permission denied") or, for
  // a file that is not to be replaced, what it is ("read-only"). After a
  // write in place began, it ends with where the old bytes are ("...; the
  // file as it was is in /home/ann/.local/share/dorvex/rescue/20270104-
  // 140301").
  const char* Cause() const;
  // Whether the last Begin chose to write the file in place.
  bool InPlace() const { return inPlace; }
  // The rescue folder that holds the file's old bytes after a Commit that
  // wrote in place got that far (whether or not the write then succeeded);
  // null otherwise.
  const char* RescuedTo() const { return rescued[0] != '\0' ? rescued : nullptr; }

 private:
  // What the new file gets: permission bits, and where `given`, an owner
  // and group.
  struct Owner {
    unsigned mode = 0;
    uid_t user = 0;
    gid_t group = 0;
    bool given = false;
  };
  bool Open(const char* folderPath, const char* leafName, const Owner& owner);
  // Opens the target `leafName` of `folderPath` to write in place, when it
  // is still the file `examined`, and the nameless file for the new bytes.
  bool BeginInPlace(const char* folderPath, const char* leafName, const struct stat& examined);
  bool CommitInPlace();
  void Discard();
  // A new start: any file begun before is dropped, nothing failed yet.
  void Restart();
  bool Fail(int number);

  int folder = -1;
  int fd = -1;
  int target = -1;     // the file written in place, or -1
  bool named = false;  // the new file has a name of its own (temporary)
  bool failed = false;
  bool inPlace = false;
  bool keptNothing = false;  // no copy of the old bytes could be made
  size_t written = 0;
  int error = 0;
  const char* problem = nullptr;
  char leaf[NAME_MAX + 1] = {};
  char temporary[32] = {};
  char rescued[PATH_MAX] = {};
  mutable char said[PATH_MAX + 128] = {};
};

// An advisory lock on the current folder, held from Acquire until the object
// is destroyed or the process ends (a crash leaves nothing stale). Two
// editors on one folder would overwrite each other's files.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // False when another process holds the lock. On success the files that an
  // interrupted save left in the folder (".dorvex-save-*") are removed. A
  // folder that cannot be opened to be locked is worked on unlocked.
  bool Acquire();

 private:
  int fd = -1;
};

// Whether another process (an editor) holds FolderLock on `folder` now.
// False where it cannot be told (a folder that cannot be opened, a file
// system without locks).
bool FolderHeldByAnother(const std::string& folder);

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry, whose strings go into `buffer`. Null when
// neither names one. Allocates no memory, so a rescue copy may ask.
const char* HomeFolder(char* buffer, size_t size);

// Makes a new, empty folder for a rescue copy, $XDG_DATA_HOME/dorvex/rescue/
// YYYYMMDD-HHMMSS (with "-2", "-3" ... when that exists), where
// XDG_DATA_HOME defaults to ~/.local/share; the folders above it are made as
// needed. Writes its path into `path` (at least PATH_MAX bytes). On failure
// returns false with errno set. Allocates no memory.
bool MakeRescueFolder(char* path, size_t size);

// ---- Rescue copies ------------------------------------------------------------
//
// A rescue copy is a folder that holds every file given, complete, or is not
// there at all. While work is open, the space it needs is held on the disk
// in advance (ReserveRescueSpace), so that a disk that fills up cannot stop
// it.

constexpr int kRescueFiles = 3;

// One file of a rescue copy: its name (no directory part) and its bytes,
// in pieces.
struct RescueFile {
  const char* name;
  const iovec* pieces;
  int count;
};

// Where WriteRescueFiles put the copy: nowhere, under $XDG_DATA_HOME as
// MakeRescueFolder names it, or under $XDG_RUNTIME_DIR/dorvex/rescue, which
// lasts only until the user logs out.
enum class RescuePlace { kNowhere, kDataHome, kRuntime };

// Holds disk space for a rescue copy of up to kRescueFiles files of these
// sizes: a hidden folder under the rescue folder of $XDG_DATA_HOME, with
// one allocated file each, locked while the process lives (one that ended
// without giving it back leaves it to the next run, which removes it).
// Called again when the sizes grow. False when the space could not all be
// had; a copy then goes where there is room.
bool ReserveRescueSpace(const size_t* sizes, int count);

// Gives the held space back, at a clean end of the work.
void ReleaseRescueSpace();

// Writes the files as a new rescue folder, whose path goes into `path`:
// into the held space if there is one, otherwise a new folder under
// $XDG_DATA_HOME, otherwise under $XDG_RUNTIME_DIR. kNowhere, with errno
// set, when none could be written; nothing is left behind then. Allocates
// no memory.
RescuePlace WriteRescueFiles(const RescueFile* files, int count, char* path, size_t size);

// Writes the files as a new rescue folder under $XDG_DATA_HOME, complete or
// not at all, without touching the held space: for a copy kept while the
// work goes on. False, with errno, when it could not be written.
bool WriteRescueFolder(const RescueFile* files, int count, char* path, size_t size);

// Lets the process write files of `bytes` bytes even where a file size
// limit (ulimit -f) is lower, as far as it may raise the limit: for a rescue
// copy, which must not fail for the reason the save did.
void AllowFileSize(size_t bytes);

}  // namespace platform
