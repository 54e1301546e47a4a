#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::vector<std::string>& DataFolders() {
  static std::vector<std::string> folders;
  return folders;
}

bool Exists(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

// A file whose permission bits give nobody write access counts as read-only
// even for a user (root) whom the system would let write it anyway: that is
// what the user meant by marking it so.
bool IsReadOnly(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return false;
  if ((info.st_mode & 0222) == 0) return true;
  return access(name.c_str(), W_OK) != 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string ResolveName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || Exists(name)) return name;
  DIR* folder = opendir(".");
  if (folder == nullptr) return name;
  std::string found;
  while (dirent* entry = readdir(folder)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      // Several candidates differing only in case: take the same one every time.
      if (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
    }
  }
  closedir(folder);
  return found.empty() ? name : found;
}

// Only regular files are opened: a folder, a pipe or a device under one of
// the editor's names counts as missing rather than hanging a read.
static bool IsRegularOrMissing(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

FILE* OpenForUpdate(const std::string& name) {
  std::string resolved = ResolveName(name);
  if (!IsRegularOrMissing(resolved) || IsReadOnly(resolved)) return nullptr;
  return std::fopen(resolved.c_str(), "r+b");
}

FILE* OpenForReading(const std::string& name) {
  std::string resolved = ResolveName(name);
  if (!IsRegularOrMissing(resolved)) return nullptr;
  return std::fopen(resolved.c_str(), "rb");
}

void AddDataFolder(const std::string& folder) { DataFolders().push_back(folder); }

FILE* OpenDataFile(const std::string& name) {
  if (FILE* file = OpenForReading(name)) return file;
  for (const std::string& folder : DataFolders()) {
    std::string path = folder + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "rb")) return file;
  }
  return nullptr;
}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    temporary.clear();
  }
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool FileReplacement::Begin(const std::string& name) {
  Discard();
  failed = false;
  written = 0;
  IgnoreFileSizeSignal();

  target = ResolveName(name);
  mode_t mode = 0;
  struct stat info;
  if (lstat(target.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      char real[PATH_MAX];
      if (realpath(target.c_str(), real) == nullptr) return false;
      target = real;
    }
    if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (IsReadOnly(target)) return false;
    mode = info.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string pattern = FolderOf(target) + "/.dorvex-save-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = mkstemp(buffer.data());
  if (fd < 0) return false;
  temporary = buffer.data();
  if (fchmod(fd, mode) != 0) {
    Discard();
    return false;
  }
  return true;
}

bool FileReplacement::Write(const void* data, size_t size) {
  if (fd < 0 || failed) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t count = write(fd, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // The program may end right after a failed save: take the new file
      // away now rather than in the destructor.
      Discard();
      failed = true;
      return false;
    }
    bytes += count;
    size -= static_cast<size_t>(count);
    written += static_cast<size_t>(count);
  }
  return true;
}

bool FileReplacement::Commit() {
  if (fd < 0 || failed) {
    Discard();
    return false;
  }
  bool durable = fsync(fd) == 0;
  durable = close(fd) == 0 && durable;
  fd = -1;
  if (!durable || rename(temporary.c_str(), target.c_str()) != 0) {
    Discard();
    return false;
  }
  temporary.clear();
  int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace platform
