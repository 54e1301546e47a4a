#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// What a new file's Open says when the file it replaces had an owner, group
// or permission bits the new file could not be given.
constexpr char kOwnerNotKept[] = "cannot be given its owner";

// Defined with the rescue folders below.
bool MakeRescueBase(char* base, size_t size);
bool KeepCopyOf(int from, const char* name, char* path, size_t size);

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

// A problem of WriteProblemAt as the cause of a failed save: "read-only",
// "a folder", ...
const char* AsCause(const char* problem) { return std::strncmp(problem, "is ", 3) == 0 ? problem + 3 : problem; }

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

// Removes the temporary files of interrupted saves from the open folder
// `folderFd`.
void RemoveTemporaryFiles(int folderFd) {
  const int copy = dup(folderFd);
  if (copy < 0) return;
  DIR* folder = fdopendir(copy);
  if (folder == nullptr) {
    close(copy);
    return;
  }
  rewinddir(folder);
  while (dirent* entry = readdir(folder)) {
    struct stat info;
    if (IsTemporaryName(entry->d_name) && fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(folderFd, entry->d_name, 0);
    }
  }
  closedir(folder);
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

FILE* OpenRegularFile(const std::string& path, const char** problem) {
  *problem = "cannot be read";
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) *problem = "is a folder";
    return nullptr;
  }
  struct stat info = {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) *problem = "is a folder";
    else if (S_ISFIFO(info.st_mode)) *problem = "is a pipe";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) *problem = "is a device";
    else *problem = "is not a regular file";
    close(fd);
    return nullptr;
  }
  // Reads block as usual from here on.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  else *problem = nullptr;
  return file;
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
  if (target >= 0) {
    close(target);
    target = -1;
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

void FileReplacement::Restart() {
  Discard();
  failed = false;
  written = 0;
  error = 0;
  problem = nullptr;
  inPlace = false;
  keptNothing = false;
  rescued[0] = '\0';
  IgnoreFileSizeSignal();
}

namespace {
void (*beforeReplacement)() = nullptr;
}  // namespace

void BeforeEveryReplacement(void (*hook)()) { beforeReplacement = hook; }

bool FileReplacement::Begin(const std::string& name) {
  Restart();
  if (beforeReplacement != nullptr) beforeReplacement();

  const std::string resolved = ResolveName(name);
  const char* path = resolved.c_str();
  char real[PATH_MAX];
  Owner owner;
  struct stat info;
  const bool exists = lstat(path, &info) == 0;
  if (exists) {
    if (const char* refused = WriteProblemAt(path)) {
      problem = AsCause(refused);
      return false;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!LinkStaysInFolder(path, real)) return Fail(ELOOP);
      path = real;
    }
    if (stat(path, &info) != 0) return Fail(errno);
    // The replacement is the same file to everyone: owner, group and
    // permission bits as before.
    owner = {info.st_mode & 07777, info.st_uid, info.st_gid, true};
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    owner.mode = 0666 & ~mask;
  }
  char folderPath[PATH_MAX];
  const char* leafName = nullptr;
  if (!SplitPath(path, folderPath, sizeof folderPath, &leafName)) return Fail(ENAMETOOLONG);
  struct stat folderInfo;
  if (!owner.given && geteuid() == 0 && stat(folderPath, &folderInfo) == 0 && folderInfo.st_uid != 0) {
    // A new file that root makes in someone else's folder is theirs, so
    // their own next run can replace it.
    owner = {owner.mode, folderInfo.st_uid, folderInfo.st_gid, true};
  }
  if (Open(folderPath, leafName, owner)) return true;
  // A file the user may write whose replacement could not be the same file
  // to everyone (another user's file in a shared folder, a group the user
  // is not in) is written in place instead. A folder the user may not write
  // still refuses the save.
  return exists && problem == kOwnerNotKept && BeginInPlace(folderPath, leafName, info);
}

bool FileReplacement::BeginInPlace(const char* folderPath, const char* leafName, const struct stat& examined) {
  Restart();
#if defined(O_PATH)
  const int at = open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int at = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (at < 0) return Fail(errno);
  // The file examined, and nothing put in its place since: not a link, not
  // another file, and never anything but a regular file opened.
  auto same = [&](const struct stat& now) {
    return S_ISREG(now.st_mode) && now.st_dev == examined.st_dev && now.st_ino == examined.st_ino;
  };
  struct stat now;
  if (fstatat(at, leafName, &now, AT_SYMLINK_NOFOLLOW) == 0 && same(now)) {
    target = openat(at, leafName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } else {
    errno = 0;
  }
  const int number = errno;
  close(at);
  if (target < 0 && number != 0) return Fail(number);
  if (target < 0 || fstat(target, &now) != 0 || !same(now)) {
    Discard();
    problem = "changed while it was being saved";
    return false;
  }
  if ((now.st_mode & 0222) == 0) {
    Discard();
    problem = "read-only";
    return false;
  }
  // The new bytes wait in a nameless file of the user's own until Commit,
  // so the file stays as it was until then.
  char base[PATH_MAX];
  if (!MakeRescueBase(base, sizeof base)) {
    const int failure = errno;
    Discard();
    return Fail(failure);
  }
  Owner staging;
  staging.mode = 0600;
  const int kept = target;
  target = -1;  // Open starts from nothing
  if (!Open(base, leafName, staging)) {
    close(kept);
    return false;
  }
  target = kept;
  inPlace = true;
  return true;
}

bool FileReplacement::Fail(int number) {
  error = number;
  return false;
}

const char* FileReplacement::Cause() const {
  if (problem != nullptr) return problem;
  const char* cause = std::strerror(error != 0 ? error : EIO);
  if (rescued[0] != '\0') {
    std::snprintf(said, sizeof said, "%s; the file as it was is in %s", cause, rescued);
    return said;
  }
  if (keptNothing) {
    std::snprintf(said, sizeof said, "%s (no copy of the file as it was could be kept, so it was left as it was)", cause);
    return said;
  }
  return cause;
}

bool FileReplacement::BeginIn(const char* folderPath, const char* name) {
  Restart();
  if (std::strchr(name, '/') != nullptr) return false;
  char path[PATH_MAX];
  if (std::snprintf(path, sizeof path, "%s/%s", folderPath, name) >= static_cast<int>(sizeof path)) return false;
  struct stat info;
  if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) return Fail(EEXIST);
  const mode_t mask = umask(0);
  umask(mask);
  Owner owner;
  owner.mode = 0666 & ~mask;
  return Open(folderPath, name, owner);
}

bool FileReplacement::Open(const char* folderPath, const char* leafName, const Owner& owner) {
  if (std::strlen(leafName) >= sizeof leaf || leafName[0] == '\0') return Fail(ENAMETOOLONG);
  std::strcpy(leaf, leafName);
  folder = open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Fail(errno);
  // A nameless file vanishes by itself if the program dies before Commit.
  // Giving it a name later goes through /proc.
  if (access("/proc/self/fd", X_OK) == 0) fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      NewTemporaryName(temporary, sizeof temporary);
      fd = openat(folder, temporary, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      const int number = errno;
      temporary[0] = '\0';
      Discard();
      return Fail(number);
    }
    named = true;
  }
  // The owner first: a change of owner clears the set-user and set-group
  // bits, which the mode then gives back. A new file takes the group of a
  // folder marked set-group, so the group may already be the right one
  // where the user could not have given it.
  struct stat now;
  if (owner.given && fstat(fd, &now) == 0 && (now.st_uid != owner.user || now.st_gid != owner.group) &&
      fchown(fd, owner.user, owner.group) != 0) {
    Discard();
    problem = kOwnerNotKept;
    return false;
  }
  if (fchmod(fd, static_cast<mode_t>(owner.mode)) != 0) {
    const int number = errno;
    Discard();
    return Fail(number);
  }
  // The system drops the set-group bit for a user outside the file's group.
  if (owner.given && (fstat(fd, &now) != 0 || (now.st_mode & 07777) != owner.mode)) {
    Discard();
    problem = kOwnerNotKept;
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
      // A write that takes nothing has met the end of the disk.
      error = got < 0 ? errno : ENOSPC;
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
  if (target >= 0) return CommitInPlace();
  bool durable = fsync(fd) == 0;
  if (!durable) error = errno;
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
    if (!named) {
      temporary[0] = '\0';
      if (durable) error = errno;
    }
    durable = named;
  }
  if (close(fd) != 0 && durable) {
    error = errno;
    durable = false;
  }
  fd = -1;
  if (durable && renameat(folder, temporary, folder, leaf) != 0) {
    error = errno;
    durable = false;
  }
  if (!durable) {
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

bool FileReplacement::CommitInPlace() {
  // The old bytes first, durable in a rescue folder of their own: from here
  // on neither a crash nor a failed write can lose them.
  if (!KeepCopyOf(target, leaf, rescued, sizeof rescued)) {
    rescued[0] = '\0';
    keptNothing = true;
    error = errno != 0 ? errno : EIO;
    Discard();
    return false;
  }
  // Then the file is emptied and written, as a file opened for update is:
  // owner, group and permission bits stay as they are.
  bool done = ftruncate(target, 0) == 0;
  char buffer[16384];
  for (off_t offset = 0; done && static_cast<size_t>(offset) < written;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      done = false;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const ssize_t put = pwrite(target, buffer + at, static_cast<size_t>(got - at), offset + at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        done = false;
        break;
      }
      at += put;
    }
    offset += got;
  }
  done = done && fsync(target) == 0;
  if (!done) error = errno != 0 ? errno : EIO;
  const int file = target;
  target = -1;
  if (close(file) != 0 && done) {
    error = errno;
    done = false;
  }
  Discard();
  return done;
}

// ---- FolderLock ----------------------------------------------------------------

FolderLock::~FolderLock() {
  if (fd >= 0) close(fd);
}

bool FolderHeldByAnother(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int status = 0;
  while ((status = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = status != 0 && errno == EWOULDBLOCK;
  close(fd);  // which releases the lock taken here
  return held;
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
  RemoveTemporaryFiles(fd);
  // A save through a link makes its temporary file beside the link's
  // target; those folders are cleaned too, each under its own lock, so a
  // folder another editor works in is left to it.
  std::vector<std::string> targets;
  if (DIR* folder = opendir(".")) {
    while (dirent* entry = readdir(folder)) {
      struct stat info;
      char real[PATH_MAX], linkFolder[PATH_MAX];
      const char* leaf = nullptr;
      if (lstat(entry->d_name, &info) != 0 || !S_ISLNK(info.st_mode) || !LinkStaysInFolder(entry->d_name, real) ||
          !SplitPath(real, linkFolder, sizeof linkFolder, &leaf)) {
        continue;
      }
      if (std::find(targets.begin(), targets.end(), linkFolder) == targets.end()) targets.push_back(linkFolder);
    }
    closedir(folder);
  }
  for (const std::string& target : targets) {
    const int other = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (other < 0) continue;
    struct stat here, there;
    const bool same = fstat(fd, &here) == 0 && fstat(other, &there) == 0 && here.st_dev == there.st_dev &&
                      here.st_ino == there.st_ino;
    if (!same && flock(other, LOCK_EX | LOCK_NB) == 0) {
      RemoveTemporaryFiles(other);
      flock(other, LOCK_UN);
    }
    close(other);
  }
  return true;
}

// ---- Rescue folder -------------------------------------------------------------

const char* HomeFolder(char* buffer, size_t size) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  passwd entry, *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer, size, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return nullptr;
}

namespace {

// $XDG_DATA_HOME/dorvex/rescue (XDG_DATA_HOME defaulting to ~/.local/share)
// into `base`, made with the folders above it.
bool MakeRescueBase(char* base, size_t size) {
  const char* data = std::getenv("XDG_DATA_HOME");
  int length = 0;
  if (data != nullptr && data[0] == '/') {
    length = std::snprintf(base, size, "%s/dorvex/rescue", data);
  } else {
    char buffer[4096];
    const char* home = HomeFolder(buffer, sizeof buffer);
    if (home == nullptr) {
      errno = ENOENT;
      return false;
    }
    length = std::snprintf(base, size, "%s/.local/share/dorvex/rescue", home);
  }
  if (length >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return MakeFolders(base);
}

// $XDG_RUNTIME_DIR/dorvex/rescue, when the session has a runtime folder: it
// is in memory, and lasts until the user logs out.
bool MakeRuntimeRescueBase(char* base, size_t size) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime == nullptr || runtime[0] != '/' || stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode)) {
    errno = ENOENT;
    return false;
  }
  if (std::snprintf(base, size, "%s/dorvex/rescue", runtime) >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return MakeFolders(base);
}

// The time stamp that names a rescue folder, YYYYMMDD-HHMMSS.
void RescueStamp(char* stamp, size_t size) {
  const time_t now = std::time(nullptr);
  tm local;
  if (localtime_r(&now, &local) == nullptr || std::strftime(stamp, size, "%Y%m%d-%H%M%S", &local) == 0) {
    std::snprintf(stamp, size, "%lld", static_cast<long long>(now));
  }
}

// Candidate n (from 1) for a new rescue folder's path: the stamp, then
// "-2", "-3" ...
bool RescueCandidate(const char* base, const char* stamp, int n, char* path, size_t size) {
  const int written = n == 1 ? std::snprintf(path, size, "%s/%s", base, stamp)
                             : std::snprintf(path, size, "%s/%s-%d", base, stamp, n);
  if (written >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Renames the folder `from` to `to` unless something is there already.
bool RenameFolderNoReplace(const char* from, const char* to) {
#if !defined(__EMSCRIPTEN__)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat info;
  if (lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

// Gives the finished folder `from` its rescue name under `base`, into `path`.
bool NameRescueFolder(const char* from, const char* base, char* path, size_t size) {
  char stamp[32];
  RescueStamp(stamp, sizeof stamp);
  for (int n = 1; n < 1000; ++n) {
    if (!RescueCandidate(base, stamp, n, path, size)) return false;
    if (RenameFolderNoReplace(from, path)) {
      SyncFolder(base);
      return true;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) return false;
  }
  errno = EEXIST;
  return false;
}

size_t TotalBytes(const RescueFile& file) {
  size_t total = 0;
  for (int i = 0; i < file.count; ++i) total += file.pieces[i].iov_len;
  return total;
}

// Writes all of `file` at the start of `fd`, cut to its length, and makes it
// durable.
bool WriteWholeAt(int fd, const RescueFile& file) {
  off_t offset = 0;
  for (int i = 0; i < file.count; ++i) {
    const char* data = static_cast<const char*>(file.pieces[i].iov_base);
    size_t left = file.pieces[i].iov_len;
    while (left > 0) {
      const ssize_t got = pwrite(fd, data, left, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) errno = ENOSPC;
        return false;
      }
      data += got;
      left -= static_cast<size_t>(got);
      offset += got;
    }
  }
  return ftruncate(fd, offset) == 0 && fsync(fd) == 0;
}

// The space held for a rescue copy: a hidden folder under the rescue folder,
// locked while this process lives, with one allocated file for each file
// of the copy.
struct Reserve {
  char path[PATH_MAX] = {};
  char base[PATH_MAX] = {};
  int folder = -1;
  int files[kRescueFiles] = {-1, -1, -1};
  size_t sizes[kRescueFiles] = {};
  bool whole = false;  // every size asked for is held
};

Reserve& Reserved() {
  static Reserve reserve;
  return reserve;
}

constexpr char kReservePrefix[] = ".reserve-";
const char* const kReserveNames[kRescueFiles] = {"0", "1", "2"};

// Removes the reservations that ended processes left behind.
void RemoveStaleReserves(const char* base) {
  DIR* folder = opendir(base);
  if (folder == nullptr) return;
  const int baseFd = dirfd(folder);
  while (dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, kReservePrefix, sizeof kReservePrefix - 1) != 0) continue;
    const int stale = openat(baseFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (stale < 0) continue;
    if (flock(stale, LOCK_EX | LOCK_NB) == 0) {
      for (const char* name : kReserveNames) unlinkat(stale, name, 0);
      unlinkat(baseFd, entry->d_name, AT_REMOVEDIR);
    }
    close(stale);
  }
  closedir(folder);
}

void DropReserve() {
  Reserve& r = Reserved();
  for (int i = 0; i < kRescueFiles; ++i) {
    if (r.files[i] >= 0) {
      close(r.files[i]);
      if (r.folder >= 0) unlinkat(r.folder, kReserveNames[i], 0);
    }
    r.files[i] = -1;
    r.sizes[i] = 0;
  }
  if (r.folder >= 0) {
    close(r.folder);
    rmdir(r.path);
  }
  r.folder = -1;
  r.whole = false;
}

// The copy into the reserved space: each file written over its allocated
// file, given its name, and the folder its rescue name last.
bool WriteIntoReserve(const RescueFile* files, int count, char* path, size_t size) {
  Reserve& r = Reserved();
  if (r.folder < 0 || count > kRescueFiles) return false;
  for (int i = 0; i < count; ++i) {
    if (r.files[i] < 0 || !WriteWholeAt(r.files[i], files[i])) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (std::strchr(files[i].name, '/') != nullptr || renameat(r.folder, kReserveNames[i], r.folder, files[i].name) != 0) {
      for (int j = 0; j < i; ++j) renameat(r.folder, files[j].name, r.folder, kReserveNames[j]);
      return false;
    }
  }
  fsync(r.folder);
  if (!NameRescueFolder(r.path, r.base, path, size)) {
    for (int i = 0; i < count; ++i) renameat(r.folder, files[i].name, r.folder, kReserveNames[i]);
    return false;
  }
  for (int i = 0; i < kRescueFiles; ++i) {
    if (r.files[i] >= 0) close(r.files[i]);
    r.files[i] = -1;
  }
  // The unused allocated files, if any, go; the folder is the copy now.
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    for (int i = count; i < kRescueFiles; ++i) unlinkat(folder, kReserveNames[i], 0);
    close(folder);
  }
  close(r.folder);
  r.folder = -1;
  return true;
}

// The copy into a new folder under `base`: written into a hidden folder
// first, which gets its rescue name only once every file is complete.
// `fill(out, i)` writes the bytes of the file named `nameOf(i)`.
template <typename NameOf, typename Fill>
bool WriteIntoNewFolder(const char* base, int count, NameOf nameOf, Fill fill, char* path, size_t size) {
  char partial[PATH_MAX];
  if (std::snprintf(partial, sizeof partial, "%s/.partial-%ld", base, static_cast<long>(getpid())) >=
      static_cast<int>(sizeof partial)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (mkdir(partial, 0700) != 0 && errno != EEXIST) return false;
  int failure = 0;
  for (int i = 0; i < count && failure == 0; ++i) {
    FileReplacement out;
    if (!out.BeginIn(partial, nameOf(i)) || !fill(out, i) || !out.Commit()) {
      failure = errno != 0 ? errno : EIO;
    }
  }
  if (failure == 0 && NameRescueFolder(partial, base, path, size)) return true;
  if (failure == 0) failure = errno;
  char file[PATH_MAX];
  for (int i = 0; i < count; ++i) {
    if (std::snprintf(file, sizeof file, "%s/%s", partial, nameOf(i)) < static_cast<int>(sizeof file)) unlink(file);
  }
  rmdir(partial);
  errno = failure;
  return false;
}

bool WriteIntoNewFolder(const char* base, const RescueFile* files, int count, char* path, size_t size) {
  return WriteIntoNewFolder(
      base, count, [files](int i) { return files[i].name; },
      [files](FileReplacement& out, int i) { return out.Write(files[i].pieces, files[i].count); }, path, size);
}

// A copy of all of the open file `from`, as a rescue folder of its own
// under $XDG_DATA_HOME holding one file `name`. Allocates no memory.
bool KeepCopyOf(int from, const char* name, char* path, size_t size) {
  char base[PATH_MAX];
  if (!MakeRescueBase(base, sizeof base)) return false;
  struct stat info;
  if (fstat(from, &info) == 0) AllowFileSize(static_cast<size_t>(info.st_size));
  auto copy = [from](FileReplacement& out, int) {
    char buffer[16384];
    for (off_t offset = 0;;) {
      const ssize_t got = pread(from, buffer, sizeof buffer, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      if (!out.Write(buffer, static_cast<size_t>(got))) return false;
      offset += got;
    }
  };
  return WriteIntoNewFolder(base, 1, [name](int) { return name; }, copy, path, size);
}

}  // namespace

bool MakeRescueFolder(char* path, size_t size) {
  char base[PATH_MAX];
  if (!MakeRescueBase(base, sizeof base)) return false;
  char stamp[32];
  RescueStamp(stamp, sizeof stamp);
  for (int n = 1; n < 1000; ++n) {
    if (!RescueCandidate(base, stamp, n, path, size)) return false;
    if (mkdir(path, 0700) == 0) {
      SyncFolder(base);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool ReserveRescueSpace(const size_t* sizes, int count) {
#if defined(__EMSCRIPTEN__)
  // The page's folder is in memory; there is no disk to fill.
  (void)sizes;
  (void)count;
  return false;
#else
  Reserve& r = Reserved();
  if (count > kRescueFiles) return false;
  if (r.folder < 0) {
    if (!MakeRescueBase(r.base, sizeof r.base)) return false;
    RemoveStaleReserves(r.base);
    if (std::snprintf(r.path, sizeof r.path, "%s/%s%ld", r.base, kReservePrefix, static_cast<long>(getpid())) >=
        static_cast<int>(sizeof r.path)) {
      return false;
    }
    if (mkdir(r.path, 0700) != 0 && errno != EEXIST) return false;
    r.folder = open(r.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (r.folder < 0 || flock(r.folder, LOCK_EX | LOCK_NB) != 0) {
      DropReserve();
      return false;
    }
  }
  r.whole = true;
  for (int i = 0; i < count; ++i) {
    if (r.files[i] < 0) r.files[i] = openat(r.folder, kReserveNames[i], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (r.files[i] < 0) {
      r.whole = false;
      continue;
    }
    if (sizes[i] <= r.sizes[i]) continue;
    // Blocks really allocated, not a hole: a full disk cannot take them back.
    if (posix_fallocate(r.files[i], 0, static_cast<off_t>(sizes[i])) == 0) r.sizes[i] = sizes[i];
    else r.whole = false;
  }
  return r.whole;
#endif
}

void ReleaseRescueSpace() { DropReserve(); }

bool WriteRescueFolder(const RescueFile* files, int count, char* path, size_t size) {
  char base[PATH_MAX];
  return MakeRescueBase(base, sizeof base) && WriteIntoNewFolder(base, files, count, path, size);
}

RescuePlace WriteRescueFiles(const RescueFile* files, int count, char* path, size_t size) {
  size_t largest = 0;
  for (int i = 0; i < count; ++i) largest = std::max(largest, TotalBytes(files[i]));
  AllowFileSize(largest);
  if (WriteIntoReserve(files, count, path, size)) return RescuePlace::kDataHome;
  int failure = errno;
  DropReserve();
  char base[PATH_MAX];
  if (MakeRescueBase(base, sizeof base) && WriteIntoNewFolder(base, files, count, path, size)) {
    return RescuePlace::kDataHome;
  }
  if (failure == 0) failure = errno;
  if (MakeRuntimeRescueBase(base, sizeof base) && WriteIntoNewFolder(base, files, count, path, size)) {
    return RescuePlace::kRuntime;
  }
  errno = failure != 0 ? failure : errno;
  return RescuePlace::kNowhere;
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

void RemoveFolderOfFiles(const std::string& path) {
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        unlink((path + "/" + entry->d_name).c_str());
      }
    }
    closedir(folder);
  }
  rmdir(path.c_str());
}

}  // namespace platform
