#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

constexpr char kTemporaryPrefix[] = ".dorvex-save-";
constexpr size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr size_t kTemporarySuffixLength = 6;

std::vector<std::string>& DataFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// A file whose permission bits give nobody write access counts as read-only
// even for a user (root) whom the system would let write it anyway: that is
// what the user meant by marking it so.
bool IsReadOnly(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  if ((info.st_mode & 0222) == 0) return true;
  return access(path, W_OK) != 0;
}

// The folder part of `path` into `folder` ("." when there is none).
bool SplitPath(const char* path, char* folder, size_t size, const char** leaf) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(folder, size, ".");
    *leaf = path;
    return true;
  }
  const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length >= size) return false;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  *leaf = slash + 1;
  return true;
}

// Whether the symbolic link at `path` leads to a file in the link's own
// folder or below it; the file's real path goes into `real`.
bool LinkStaysInFolder(const char* path, char* real) {
  if (realpath(path, real) == nullptr) return false;
  char folder[PATH_MAX], folderReal[PATH_MAX];
  const char* leaf = nullptr;
  if (!SplitPath(path, folder, sizeof folder, &leaf) || realpath(folder, folderReal) == nullptr) return false;
  const size_t length = std::strlen(folderReal);
  if (length == 1) return true;  // the folder is /
  return std::strncmp(real, folderReal, length) == 0 && real[length] == '/';
}

const char* ReadProblemAt(const char* path) {
  struct stat entry, info;
  if (lstat(path, &entry) != 0) return errno == ENOENT ? nullptr : "cannot be read";
  if (stat(path, &info) != 0) {
    if (!S_ISLNK(entry.st_mode)) return "cannot be read";
    return errno == ELOOP ? "is a link that cannot be followed" : "is a link that leads nowhere";
  }
  if (S_ISDIR(info.st_mode)) return "is a folder";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  if ((info.st_mode & 0444) == 0 || access(path, R_OK) != 0) return "cannot be read";
  return nullptr;
}

const char* WriteProblemAt(const char* path) {
  if (const char* problem = ReadProblemAt(path)) return problem;
  struct stat entry;
  if (lstat(path, &entry) != 0) return nullptr;
  char real[PATH_MAX];
  if (S_ISLNK(entry.st_mode) && !LinkStaysInFolder(path, real)) return "is a link to a file outside the folder";
  if (IsReadOnly(path)) return "is read-only";
  return nullptr;
}

// Only regular files are opened: a folder, a pipe or a device under one of
// the editor's names counts as missing rather than hanging a read.
bool IsRegularOrMissing(const char* path) {
  struct stat info;
  return stat(path, &info) != 0 || S_ISREG(info.st_mode);
}

// A fresh name for a temporary file: the prefix and six letters or digits.
void NewTemporaryName(char* name, size_t size) {
  static unsigned counter = 0;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ull ^
                           static_cast<unsigned long long>(getpid()) << 20 ^ ++counter * 40503ull;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  char suffix[kTemporarySuffixLength + 1];
  for (size_t i = 0; i < kTemporarySuffixLength; ++i) {
    suffix[i] = kLetters[mix % 36];
    mix /= 36;
  }
  suffix[kTemporarySuffixLength] = '\0';
  std::snprintf(name, size, "%s%s", kTemporaryPrefix, suffix);
}

bool IsTemporaryName(const char* name) {
  return std::strncmp(name, kTemporaryPrefix, kTemporaryPrefixLength) == 0 &&
         std::strlen(name) == kTemporaryPrefixLength + kTemporarySuffixLength;
}

// Makes `path` and every folder above it that is missing.
bool MakeFolders(char* path) {
  for (char* slash = path + 1;; ++slash) {
    if (*slash != '/' && *slash != '\0') continue;
    const char kept = *slash;
    *slash = '\0';
    const bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
    *slash = kept;
    if (!made) return false;
    if (kept == '\0') break;
  }
  struct stat info;
  if (stat(path, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

void SyncFolder(const char* path) {
  int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

}  // namespace

std::string ResolveName(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || EntryExists(name)) return name;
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

bool EntryExists(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

const char* ReadProblem(const std::string& name) { return ReadProblemAt(ResolveName(name).c_str()); }

const char* WriteProblem(const std::string& name) { return WriteProblemAt(ResolveName(name).c_str()); }

OwnedFile OpenForUpdate(const std::string& name) {
  std::string resolved = ResolveName(name);
  if (!IsRegularOrMissing(resolved.c_str()) || WriteProblemAt(resolved.c_str()) != nullptr) return nullptr;
  return OwnedFile(std::fopen(resolved.c_str(), "r+b"));
}

OwnedFile OpenForReading(const std::string& name) {
  std::string resolved = ResolveName(name);
  if (!IsRegularOrMissing(resolved.c_str())) return nullptr;
  return OwnedFile(std::fopen(resolved.c_str(), "rb"));
}

void AddDataFolder(const std::string& folder) { DataFolders().push_back(folder); }

OwnedFile OpenDataFile(const std::string& name) {
  if (OwnedFile file = OpenForReading(name)) return file;
  for (const std::string& folder : DataFolders()) {
    std::string path = folder + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "rb")) return OwnedFile(file);
  }
  return nullptr;
}

// ---- FileReplacement -----------------------------------------------------------

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
  if (named && folder >= 0) unlinkat(folder, temporary, 0);
  named = false;
  temporary[0] = '\0';
  if (folder >= 0) {
    close(folder);
    folder = -1;
  }
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool FileReplacement::Begin(const std::string& name) {
  Discard();
  failed = false;
  written = 0;
  IgnoreFileSizeSignal();

  const std::string resolved = ResolveName(name);
  const char* path = resolved.c_str();
  char real[PATH_MAX];
  unsigned mode = 0;
  struct stat info;
  if (lstat(path, &info) == 0) {
    if (WriteProblemAt(path) != nullptr) return false;
    if (S_ISLNK(info.st_mode)) {
      if (!LinkStaysInFolder(path, real)) return false;
      path = real;
    }
    if (stat(path, &info) != 0) return false;
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  char folderPath[PATH_MAX];
  const char* leafName = nullptr;
  if (!SplitPath(path, folderPath, sizeof folderPath, &leafName)) return false;
  return Open(folderPath, leafName, mode);
}

bool FileReplacement::BeginIn(const char* folderPath, const char* name) {
  Discard();
  failed = false;
  written = 0;
  IgnoreFileSizeSignal();
  if (std::strchr(name, '/') != nullptr) return false;
  char path[PATH_MAX];
  if (std::snprintf(path, sizeof path, "%s/%s", folderPath, name) >= static_cast<int>(sizeof path)) return false;
  struct stat info;
  if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) return false;
  const mode_t mask = umask(0);
  umask(mask);
  return Open(folderPath, name, 0666 & ~mask);
}

bool FileReplacement::Open(const char* folderPath, const char* leafName, unsigned mode) {
  if (std::strlen(leafName) >= sizeof leaf || leafName[0] == '\0') return false;
  std::strcpy(leaf, leafName);
  folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  // A nameless file vanishes by itself if the program dies before Commit.
  // Giving it a name later goes through /proc.
  if (access("/proc/self/fd", X_OK) == 0) fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      NewTemporaryName(temporary, sizeof temporary);
      fd = openat(folder, temporary, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      temporary[0] = '\0';
      Discard();
      return false;
    }
    named = true;
  }
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    Discard();
    return false;
  }
  return true;
}

bool FileReplacement::Write(const void* data, size_t size) {
  const iovec piece = {const_cast<void*>(data), size};
  return Write(&piece, 1);
}

bool FileReplacement::Write(const iovec* pieces, int count) {
  if (fd < 0 || failed) return false;
  int index = 0;
  size_t offset = 0;  // bytes of pieces[index] already written
  while (true) {
    while (index < count && pieces[index].iov_len == offset) ++index, offset = 0;
    if (index >= count) return true;
    iovec window[64];
    int used = 0;
    for (int i = index; i < count && used < 64; ++i, ++used) {
      window[used] = pieces[i];
      if (i == index) {
        window[used].iov_base = static_cast<char*>(window[used].iov_base) + offset;
        window[used].iov_len -= offset;
      }
    }
    const ssize_t got = writev(fd, window, used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The program may end right after a failed save: take the new file
      // away now rather than in the destructor.
      Discard();
      failed = true;
      return false;
    }
    written += static_cast<size_t>(got);
    for (size_t left = static_cast<size_t>(got); left > 0;) {
      const size_t rest = pieces[index].iov_len - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      ++index;
      offset = 0;
    }
  }
}

bool FileReplacement::Commit() {
  if (fd < 0 || failed) {
    Discard();
    return false;
  }
  bool durable = fsync(fd) == 0;
  if (durable && !named) {
    // The nameless file gets a temporary name first: a name cannot be given
    // over an existing one, and the rename below is what replaces the target.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100 && !named; ++attempt) {
      NewTemporaryName(temporary, sizeof temporary);
      if (linkat(AT_FDCWD, self, folder, temporary, AT_SYMLINK_FOLLOW) == 0) named = true;
      else if (errno != EEXIST) break;
    }
    if (!named) temporary[0] = '\0';
    durable = named;
  }
  durable = close(fd) == 0 && durable;
  fd = -1;
  if (!durable || renameat(folder, temporary, folder, leaf) != 0) {
    Discard();
    return false;
  }
  named = false;
  temporary[0] = '\0';
  fsync(folder);
  close(folder);
  folder = -1;
  return true;
}

// ---- FolderLock ----------------------------------------------------------------

FolderLock::~FolderLock() {
  if (fd >= 0) close(fd);
}

bool FolderLock::Acquire() {
  if (fd >= 0) return true;
  fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    fd = -1;
    // A file system without locks (some network shares) is worked on unlocked.
    return !held;
  }
  // With the lock held no save of another editor can be under way here, so
  // every temporary file is left over from one that was interrupted.
  if (DIR* folder = opendir(".")) {
    while (dirent* entry = readdir(folder)) {
      struct stat info;
      if (IsTemporaryName(entry->d_name) && lstat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode)) {
        unlink(entry->d_name);
      }
    }
    closedir(folder);
  }
  return true;
}

// ---- Rescue folder -------------------------------------------------------------

bool MakeRescueFolder(char* path, size_t size) {
  char base[PATH_MAX];
  const char* data = std::getenv("XDG_DATA_HOME");
  int length = 0;
  if (data != nullptr && data[0] == '/') {
    length = std::snprintf(base, sizeof base, "%s/dorvex/rescue", data);
  } else {
    const char* home = std::getenv("HOME");
    passwd entry, *found = nullptr;
    char buffer[4096];
    if ((home == nullptr || home[0] != '/') && getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
        found != nullptr) {
      home = found->pw_dir;
    }
    if (home == nullptr || home[0] != '/') {
      errno = ENOENT;
      return false;
    }
    length = std::snprintf(base, sizeof base, "%s/.local/share/dorvex/rescue", home);
  }
  if (length >= static_cast<int>(sizeof base)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!MakeFolders(base)) return false;

  const time_t now = std::time(nullptr);
  tm local;
  char stamp[32];
  if (localtime_r(&now, &local) == nullptr || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) {
    std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(now));
  }
  for (int n = 1; n < 1000; ++n) {
    const int written = n == 1 ? std::snprintf(path, size, "%s/%s", base, stamp)
                               : std::snprintf(path, size, "%s/%s-%d", base, stamp, n);
    if (written >= static_cast<int>(size)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (mkdir(path, 0700) == 0) {
      SyncFolder(base);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void AllowFileSize(size_t bytes) {
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes) return;
  rlimit raised = limit;
  raised.rlim_cur = bytes;
  if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < bytes) raised.rlim_max = bytes;
  // Above the hard limit only a privileged process may go; up to it anyone.
  if (setrlimit(RLIMIT_FSIZE, &raised) != 0 && limit.rlim_max != limit.rlim_cur) {
    raised = limit;
    raised.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &raised);
  }
}

}  // namespace platform
