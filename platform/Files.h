// Files in the current folder: finding them as DOS left them, and replacing
// them without ever leaving a damaged one behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The name under which `name` exists in the current folder: the name itself
// when it exists, otherwise the entry that matches it ignoring case (files
// copied from a DOS disk carry upper-case names), otherwise `name` unchanged.
// Names with a directory part are returned as given.
std::string ResolveName(const std::string& name);

// Opens a file for reading and writing ("r+b") after ResolveName. A file that
// is marked read-only, or cannot be opened for update, gives null, so that it
// counts as missing.
FILE* OpenForUpdate(const std::string& name);

// Opens a file for reading ("rb") after ResolveName; null when it cannot be
// opened.
FILE* OpenForReading(const std::string& name);

// Opens a read-only data file that ships with the program: first the current
// folder, then each folder added with AddDataFolder, in order.
FILE* OpenDataFile(const std::string& name);
void AddDataFolder(const std::string& folder);

// Makes a write beyond the process's file size limit fail like a full disk
// instead of ending the process (SIGXFSZ ignored). FileReplacement::Begin
// calls it, and each backend at its start, so no write of the program can
// end it with the user's work unsaved.
void IgnoreFileSizeSignal();

// Replaces a file whole or not at all. Begin resolves the name as
// ResolveName does, follows a symbolic link to the file it names, and opens
// a new file beside the target; Write appends to it; Commit flushes it to
// disk, renames it over the target (keeping the target's permission bits) and
// syncs the folder. Until Commit succeeds the old file is untouched, and a
// FileReplacement that is destroyed uncommitted removes its new file.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // False when the target exists but is read-only or not writable, or no new
  // file can be made in its folder.
  bool Begin(const std::string& name);
  // False when not all bytes could be written.
  bool Write(const void* data, size_t size);
  // How many bytes reached the new file so far, also after a failed Write.
  size_t Written() const { return written; }
  // False when the data could not be made durable or put in place.
  bool Commit();

 private:
  void Discard();

  int fd = -1;
  std::string target;
  std::string temporary;
  bool failed = false;
  size_t written = 0;
};

}  // namespace platform
