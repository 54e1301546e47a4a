// Files in the current folder: finding them as DOS left them, replacing
// them without ever leaving a damaged one behind, never writing outside the
// folder, one editor at a time, and a rescue copy when a save fails.
#pragma once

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
// can be, or when nothing is there.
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

// Opens a read-only data file that ships with the program: first the current
// folder, then each folder added with AddDataFolder, in order.
OwnedFile OpenDataFile(const std::string& name);
void AddDataFolder(const std::string& folder);

// Makes a write beyond the process's file size limit fail like a full disk
// instead of ending the process (SIGXFSZ ignored). FileReplacement::Begin
// calls it, and each backend at its start, so no write of the program can
// end it with the user's work unsaved.
void IgnoreFileSizeSignal();

// Replaces a file whole or not at all. Begin resolves the name as
// ResolveName does and follows a symbolic link to the file it names, as long
// as that file lies in the link's own folder or below it; it then opens a new,
// nameless file beside the target. Write appends to it; Commit flushes it to
// disk, puts it in place of the target (keeping the target's permission bits)
// and syncs the folder. Until Commit succeeds the old file is untouched; a
// crash or a FileReplacement destroyed uncommitted leaves no new file behind,
// except, for a crash in the instant of Commit (or on a file system without
// nameless files), a file named ".dorvex-save-*" that FolderLock::Acquire
// removes at the next start.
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

 private:
  bool Open(const char* folderPath, const char* leafName, unsigned mode);
  void Discard();

  int folder = -1;
  int fd = -1;
  bool named = false;  // the new file has a name of its own (temporary)
  bool failed = false;
  size_t written = 0;
  char leaf[NAME_MAX + 1] = {};
  char temporary[32] = {};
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

// Makes a new, empty folder for a rescue copy, $XDG_DATA_HOME/dorvex/rescue/
// YYYYMMDD-HHMMSS (with "-2", "-3" ... when that exists), where
// XDG_DATA_HOME defaults to ~/.local/share; the folders above it are made as
// needed. Writes its path into `path` (at least PATH_MAX bytes). On failure
// returns false with errno set. Allocates no memory.
bool MakeRescueFolder(char* path, size_t size);

// Lets the process write files of `bytes` bytes even where a file size
// limit (ulimit -f) is lower, as far as it may raise the limit: for a rescue
// copy, which must not fail for the reason the save did.
void AllowFileSize(size_t bytes);

}  // namespace platform
