#include "Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "FileNames.h"
#include "Files.h"
#include "Keys.h"
#include "Platform.h"
#include "Script.h"

namespace platform::journal {

namespace {

// ---- SHA-256 -------------------------------------------------------------------

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the callers here use 2 to 25.
uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Works one 64-byte block into the eight state words `h`, in place. The block's words are read
// with the high byte first on any machine: the bytes 0, 0, 1, 0 give 256.
void Compress(uint32_t* h, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                        kRoundConstants[i] + w[i];
    const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten, and `e` needs the old `d`.
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// ---- Small file helpers ----------------------------------------------------------

uint64_t NowMilliseconds() {
  // The monotonic clock does not jump when the system time is set, so the interval between syncs
  // holds.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// For "/a/b" this makes "/a", then "/a/b". A part that exists is accepted even when it is a file,
// so the stat at the end decides whether a folder really stands there.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// On a folder this makes its entries, such as a rename, durable. Errors are ignored: it is an
// extra assurance and not a condition.
void SyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A folder of the journals is the user's own: a folder, not a link, owned
// by the user and writable by nobody else.
bool Private(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 022) == 0;
}

bool PrivateFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && Private(info);
}

// Removes what stands in the open folder `folder`, through its descriptor:
// files and links go as entries (a link's target is never touched), folders
// are emptied the same way and removed.
void EmptyFolderAt(int folder, int depth) {
  std::vector<std::string> names;
  const int listingFd = dup(folder);
  if (listingFd < 0) return;
  DIR* listing = fdopendir(listingFd);
  if (listing == nullptr) {
    close(listingFd);
    return;
  }
  while (dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(listing);
  for (const std::string& name : names) {
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      unlinkat(folder, name.c_str(), 0);
      continue;
    }
    if (depth < 8) {
      const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) {
        EmptyFolderAt(inner, depth + 1);
        close(inner);
      }
    }
    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes a journal folder, or a scratch folder of a recovery, and all it
// holds, without following a link anywhere: whatever stands in it, only the
// entries themselves go. Anything not under the journals' root is left.
void RemoveJournalFolder(const std::string& path) {
  const std::string root = Root();
  if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size() + 1, root + "/") != 0 ||
      path.find("/..") != std::string::npos) {
    return;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlink(path.c_str());
    return;
  }
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  EmptyFolderAt(folder, 0);
  close(folder);
  rmdir(path.c_str());
}

// Appends to `bytes`, which on failure keep what was read up to then.
bool ReadWhole(int fd, std::string* bytes) {
  char chunk[65536];
  while (true) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

// A write may take only a part of the bytes, so the rest is offered again until none is left. A
// write that takes nothing counts as a failure, or the loop could go on for ever.
bool WriteWhole(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, bool sync = true) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteWhole(fd, bytes.data(), bytes.size()) && (!sync || fsync(fd) == 0);
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

}  // namespace

// Decides which files go into a journal's base. The comparison is exact in case, and three fixed
// names pass without the length rule below.
bool IsEditorFile(const char* name) {
  const size_t program = std::strlen(kDefaultSetName);
  const bool programRecord =
      std::strncmp(name, kDefaultSetName, program) == 0 && std::strcmp(name + program, kRecordEnding) == 0;
  if (programRecord || std::strcmp(name, kPaletteFileName) == 0 ||
      std::strcmp(name, kFontFileName) == 0) {
    return true;
  }
  const size_t length = std::strlen(name);
  // Twelve characters are the longest DOS name: eight, a dot and three.
  if (length < 5 || length > 12 || name[0] == '.') return false;
  const auto endsWith = [&](const char* ending) {
    const size_t size = std::strlen(ending);
    return length > size && std::strcmp(name + length - size, ending) == 0;
  };
  return endsWith(kRecordEnding) || endsWith(kIconsEnding);
}

namespace {

// The time twice: local time for people, then " @" and the seconds, which Summarize reads back. If
// the local time cannot be formed, the seconds still stand.
std::string Stamp(std::time_t when) {
  tm local;
  char text[64];
  if (localtime_r(&when, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    text[0] = '\0';
  }
  return std::string(text) + " @" + std::to_string(static_cast<long long>(when));
}

// A base larger than this is not copied: the folder is not journaled.
constexpr size_t kMostBaseBytes = 256u << 20;

// ---- The recorder ------------------------------------------------------------------

constexpr uint8_t kPenBits = kLeftShift | kCtrl | kScrollLock;

struct Recorder {
  bool armed = false;
  bool on = false;
  int fd = -1;
  std::string folder;  // the journal's own folder
  const char* program = "dorvex";

  // What the replay's backend will hold and do, so that the lines written
  // make it answer the editor as this run did.
  uint8_t pen = 0;            // the pen keys (left Shift, Ctrl, Scroll Lock) the replay holds
  bool afterRead = false;     // a byte was read and no check since found none waiting
  bool typedAhead = false;    // the next byte read was waiting as the last one was read
  bool zeroPending = false;   // a 0 was read: its scan code follows
  std::string group;          // bytes typed ahead of the key before, read and dropped
  bool groupZero = false;     // the group's last byte was a 0
  int polls = 0;              // shift polls since the last key
  int mirrors = 0;            // of which with right Shift held
  uint8_t lastPoll = 0;
  int minute = -1;            // the minute of the last time line
  uint32_t fullSaves = 0;     // the editor's count of saves, as last reported
  std::string announce;       // said at the next save: a recovery's line

  // Keys the backend received and the editor has not read yet, in bytes,
  // and those received before the journal began.
  long pending = 0;
  std::vector<std::vector<uint8_t>> early;
  // Key lines since the last save: a run left with more than its last key
  // unsaved (Q) is set aside, not removed.
  long keysSinceSave = 0;
  // Key lines since the run began, in this journal and those before it.
  long keysInRun = 0;
  // The running digest of the lines written so far.
  std::string chain;
  // The journal folder as made is not yet durable (SyncBase).
  bool baseUnsynced = false;
  // The journal's base, by name and digest.
  std::map<std::string, std::string> base;
  // After a save between commands: the journal starts again at the next key,
  // from the files and this memory of the editor's.
  bool restartDue = false;
  std::string memory;
  // The last keys received, of which the last `pending` bytes wait to be
  // read. (A vector: the recorder is made without allocating, since a
  // rescue from exhausted memory asks it where the keys are.)
  std::vector<std::vector<uint8_t>> recent;

  // Durability.
  bool unsynced = false;
  uint64_t lastSync = 0;
  bool failed = false;
  bool stopping = false;
  // Where the keys are, for the messages of a save or a rescue that failed:
  // no allocation is needed to read it.
  char whereKeys[160] = "";
};

Recorder& R() {
  static Recorder recorder;
  return recorder;
}

void Put(const std::string& line);

void Failed(int error) {
  Recorder& r = R();
  if (r.failed || r.stopping) return;
  r.stopping = true;
  // A last line says so, should there be room for it; a recovery tells.
  char when[16] = "";
  const std::time_t now = std::time(nullptr);
  tm local;
  if (localtime_r(&now, &local) != nullptr) std::strftime(when, sizeof when, "%H:%M", &local);
  Put(std::string(kStoppedLine) + when + " (" + std::strerror(error) + ")");
  // A full disk may take no more lines, but a name: its time is the stop's.
  const int mark = open((r.folder + "/stopped").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (mark >= 0) {
    const char* why = std::strerror(error);
    if (write(mark, why, std::strlen(why)) < 0) {
      // The name alone still tells.
    }
    close(mark);
  }
  r.failed = true;
  // Once: the editor goes on, and a fatal stop still leaves a rescue copy.
  std::fprintf(stderr, "%s: the key journal cannot be written (%s); keys from %s on are not journaled\n",
               r.program, std::strerror(error), when);
  std::snprintf(r.whereKeys, sizeof r.whereKeys,
                "the key journal stopped at %s; the keys before it can be restored: dorvex --recover", when);
}

// Writes one line with the running digest after it, so that a reader can
// tell where the lines stop following from the ones before them.
void Put(const std::string& body) {
  Recorder& r = R();
  if (!r.on || r.failed) return;
  r.chain = ChainedDigest(r.chain, body);
  const std::string line = body + kDigestMark + r.chain + "\n";
  if (!WriteWhole(r.fd, line.data(), line.size())) {
    Failed(errno != 0 ? errno : ENOSPC);
    return;
  }
  r.unsynced = true;
}

// " #<N" after a line written while N bytes the backend received wait to be
// read.
std::string PendingMark() {
  const long pending = R().pending;
  return pending > 0 ? std::string(kPendingMark) + std::to_string(pending) : std::string();
}

std::string ExtendedWord(uint8_t scanCode) {
  const char* name = keys::KeyName(keys::Extended(scanCode));
  return name != nullptr ? std::string(name) : "byte:0 byte:" + std::to_string(scanCode);
}

std::string KeyWord(uint8_t byte) {
  switch (byte) {
    case keys::kBackspace: return "Backspace";
    case keys::kTab: return "Tab";
    case keys::kEnter: return "Enter";
    case keys::kEsc: return "Esc";
    case keys::kSpace: return "Space";
    case '"': return "\"\\\"\"";
    case '\\': return "\"\\\\\"";
    default: break;
  }
  // The letter a becomes "a" in quotes, while byte 200 becomes byte:200.
  if (byte > 32 && byte < 127) return std::string("\"") + static_cast<char>(byte) + "\"";
  return "byte:" + std::to_string(byte);
}

// What the replay must do before the next key, so that the editor polls the
// shift state as it did here: the pen keys as the last poll found them, and
// for the polls that found right Shift held, a hold of it just long enough
// for that many mirror steps. The replay's idle loop takes 1 ms a round and
// 200 ms more after each step, and sees the hold begin in the round it is
// written for or the one before; a hold of 201 ms per step less 100 ms falls
// between the two counts either way.
std::string IdleWords() {
  Recorder& r = R();
  std::string words;
  // Without a poll since the last key the editor has not looked at the shift state, so the replay
  // need not change it.
  if (r.polls > 0) {
    const uint8_t want = r.lastPoll & kPenBits;
    // The bits that differ are the keys to move. With Ctrl held in the replay and only left Shift
    // found by the last poll, the words are "down:lshift up:ctrl". Scroll Lock has a single word,
    // which toggles it.
    const uint8_t change = want ^ r.pen;
    if (change & kLeftShift) words += (want & kLeftShift) ? "down:lshift " : "up:lshift ";
    if (change & kCtrl) words += (want & kCtrl) ? "down:ctrl " : "up:ctrl ";
    if (change & kScrollLock) words += "scrolllock ";
    r.pen = want;
    if (r.mirrors > 0) {
      // Three mirror polls give 603 - 100 = 503 ms, written wait:0.503; six give 1106 ms, written
      // wait:1.106.
      const long milliseconds = 201L * r.mirrors - 100;
      char wait[64];
      std::snprintf(wait, sizeof wait, "down:rshift wait:%ld.%03ld up:rshift ", milliseconds / 1000,
                    milliseconds % 1000);
      words += wait;
    }
  }
  r.polls = 0;
  r.mirrors = 0;
  return words;
}

void PutGroup() {
  Recorder& r = R();
  if (r.groupZero) r.group += " byte:0";
  r.groupZero = false;
  if (r.group.empty()) return;
  Put("{" + r.group + " }" + PendingMark());
  r.group.clear();
}

void Restart();

void PutKey(const std::string& word) {
  Recorder& r = R();
  PutGroup();
  const std::time_t now = std::time(nullptr);
  tm local;
  if (localtime_r(&now, &local) != nullptr && local.tm_hour * 60 + local.tm_min != r.minute) {
    r.minute = local.tm_hour * 60 + local.tm_min;
    char text[32];
    std::strftime(text, sizeof text, "# at %H:%M", &local);
    Put(text);
  }
  Put(IdleWords() + word + PendingMark());
  ++r.keysSinceSave;
  ++r.keysInRun;
}

// A key as the backend received it: "#> N WORD", N the bytes now waiting.
void PutReceived(const std::vector<uint8_t>& bytes, long pendingAfter) {
  std::string word;
  if (bytes.size() == 2 && bytes[0] == 0) word = ExtendedWord(bytes[1]);
  else
    for (uint8_t byte : bytes) word += (word.empty() ? "" : " ") + KeyWord(byte);
  Put(std::string(kReceivedMark) + std::to_string(pendingAfter) + " " + word);
}

void SyncBase();

void Sync() {
  Recorder& r = R();
  // The journal's base is made durable with its first keys, not before:
  // off the path to the editor's first key, and a journal with no durable
  // key has nothing to recover anyway.
  if (r.on && r.baseUnsynced) SyncBase();
  // In a browser page only fsync reaches the storage behind the file.
#ifdef __EMSCRIPTEN__
  if (r.on && !r.failed && fsync(r.fd) != 0 && errno != EINVAL) Failed(errno);
#else
  if (r.on && !r.failed && fdatasync(r.fd) != 0 && errno != EINVAL) Failed(errno);
#endif
  r.unsynced = false;
  r.lastSync = NowMilliseconds();
}

}  // namespace

// ---- Recording ---------------------------------------------------------------

std::string Digest(const std::string& bytes) {
  // The starting state of SHA-256; the result is 64 lower-case hex digits.
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  size_t at = 0;
  for (; at + 64 <= bytes.size(); at += 64) Compress(h, reinterpret_cast<const uint8_t*>(bytes.data() + at));
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - at;
  std::memcpy(tail, bytes.data() + at, rest);
  tail[rest] = 0x80;
  // The padding needs nine bytes: the 0x80 and an eight-byte length. With 55 bytes left over it
  // fits in one block (55 + 9 = 64); with 56 it takes a second.
  const size_t blocks = rest + 9 <= 64 ? 1 : 2;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // The length in bits goes into the last eight bytes, high byte first: for three bytes of input
  // the very last byte is 24.
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) Compress(h, tail + 64 * b);
  char text[65];
  // Each piece is eight digits and a null, which the next piece overwrites; the last null ends the
  // text at index 64.
  for (int i = 0; i < 8; ++i) std::snprintf(text + 8 * i, 9, "%08x", h[i]);
  return text;
}

// 1234567 becomes 1,234,567. No comma follows a minus sign, so -123 stays as it is.
std::string WithThousands(long count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && digits[at - 1] != '-' && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

std::string ShownRoot() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/dorvex/journal";
  char buffer[4096];
  const char* home = HomeFolder(buffer, sizeof buffer);
  if (home == nullptr) return "";
  return std::string(home) + "/.local/state/dorvex/journal";
}

namespace {

// The journals' root, opened once and checked: every path under it goes
// through its descriptor (/proc/self/fd/N), so a folder above it that
// another user may change cannot turn it into another.
struct RootDoor {
  std::string shown;  // the path as the user knows it
  std::string path;   // the path every journal file is reached by; empty when refused
  std::string problem;
  int fd = -1;
};

RootDoor& Door() {
  static RootDoor door;
  return door;
}

// Opens (making it when missing, 0700) the folder `name` in `parent` and
// checks that it is the user's own.
int OpenPrivate(int parent, const char* name, const std::string& shown, std::string* problem) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    *problem = shown + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *problem = shown + (errno == ELOOP || errno == ENOTDIR ? " is a link or not a folder"
                                                            : std::string(": ") + std::strerror(errno));
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !Private(info)) {
    *problem = shown + (info.st_uid != geteuid() ? " belongs to another user" : " may be written by other users");
    close(fd);
    return -1;
  }
  return fd;
}

void OpenRoot(RootDoor* door) {
  door->path.clear();
  door->problem.clear();
  if (door->fd >= 0) close(door->fd);
  door->fd = -1;
  if (door->shown.empty()) {
    door->problem = "no home folder";
    return;
  }
  const std::string journal = door->shown;
  const std::string program = journal.substr(0, journal.rfind('/'));
  const std::string state = program.substr(0, program.rfind('/'));
  if (!MakeFolders(state)) {
    door->problem = state + ": " + std::strerror(errno);
    return;
  }
  const int stateFd = open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (stateFd < 0) {
    door->problem = state + ": " + std::strerror(errno);
    return;
  }
  const int programFd = OpenPrivate(stateFd, "dorvex", program, &door->problem);
  close(stateFd);
  if (programFd < 0) return;
  door->fd = OpenPrivate(programFd, "journal", journal, &door->problem);
  close(programFd);
  if (door->fd < 0) return;
#ifdef __EMSCRIPTEN__
  door->path = journal;
#else
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(door->fd);
  struct stat viaProc, direct;
  const bool procWorks = stat(byDescriptor.c_str(), &viaProc) == 0 && fstat(door->fd, &direct) == 0 &&
                         viaProc.st_ino == direct.st_ino && viaProc.st_dev == direct.st_dev;
  door->path = procWorks ? byDescriptor : journal;
#endif
}

}  // namespace

std::string Root() {
  RootDoor& door = Door();
  const std::string shown = ShownRoot();
  if (door.shown != shown || (door.path.empty() && door.problem.empty()) || door.fd < 0) {
    door.shown = shown;
    OpenRoot(&door);
  }
  return door.path;
}

std::string RootProblem() {
  Root();
  return Door().problem;
}

std::string Shown(const std::string& path) {
  const RootDoor& door = Door();
  if (!door.path.empty() && path.compare(0, door.path.size(), door.path) == 0) {
    return door.shown + path.substr(door.path.size());
  }
  return path;
}

std::string FolderName(const std::string& workingFolder) { return Digest(workingFolder).substr(0, 32); }

std::string FolderOf(const std::string& workingFolder) {
  const std::string root = Root();
  if (root.empty()) return "";
  return root + "/" + FolderName(workingFolder);
}

namespace {

std::string Identity(const struct stat& folder) {
  return std::to_string(static_cast<unsigned long long>(folder.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(folder.st_ino));
}

void NoteWhereKeysAre(std::time_t since) {
  Recorder& r = R();
  char when[16] = "";
  tm local;
  if (localtime_r(&since, &local) != nullptr) std::strftime(when, sizeof when, "%H:%M", &local);
  std::snprintf(r.whereKeys, sizeof r.whereKeys, "every key since %s is in the key journal: dorvex --recover", when);
}

// The keys received before the journal began (or went on), after its lines.
void WriteEarlyKeys() {
  Recorder& r = R();
  long pending = r.pending;
  for (const auto& bytes : r.early) pending -= static_cast<long>(bytes.size());
  for (const auto& bytes : r.early) {
    pending += static_cast<long>(bytes.size());
    PutReceived(bytes, pending);
  }
  r.early.clear();
}

// A save writes its files only once the keys that led to it are durable.
void SyncBeforeSave() {
  Recorder& r = R();
  if (r.on && r.unsynced) Sync();
}

}  // namespace

namespace {

// Makes the journal folder `folder` anew from the current folder's files
// (and `memory`, when it begins at a save): whole under another name, then
// put in place, so that a journal folder is always complete. A file whose
// digest the journal before it also had is linked from that one's base
// rather than copied. The recorder then writes to it. False with why.
bool MakeJournal(const std::string& folder, const std::string& working, const struct stat& here,
                 const std::string& memory, std::string* problem) {
  Recorder& r = R();
  const std::string making = folder + ".new";
  RemoveJournalFolder(making);
  if (mkdir(making.c_str(), 0700) != 0 || mkdir((making + "/base").c_str(), 0700) != 0) {
    *problem = Shown(making) + ": " + std::strerror(errno);
    return false;
  }
  const std::time_t now = std::time(nullptr);
  std::string header = "# dorvex key journal: replay with dorvex-replay in a copy of base/\n# folder " + working +
                       "\n# begun " + Stamp(now) + "\n# identity " + Identity(here) + "\n";
  std::map<std::string, std::string> digests;
  size_t total = 0;
  if (DIR* listing = opendir(".")) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing)) {
      if (IsEditorFile(entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // Only plain files: whatever else stands under a name the editor
      // refuses as it is, and the replay meets the same refusal without it.
      const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      std::string bytes;
      struct stat info;
      const bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadWhole(fd, &bytes);
      close(fd);
      if (!plain) continue;
      total += bytes.size();
      if (total > kMostBaseBytes) {
        *problem = "the folder's files are too large to copy";
        break;
      }
      const std::string digest = Digest(bytes);
      const auto before = r.base.find(name);
      const std::string target = making + "/base/" + name;
      const bool linked = before != r.base.end() && before->second == digest &&
                          link((folder + "/base/" + name).c_str(), target.c_str()) == 0;
      if (!linked && !WriteNewFile(target, bytes, false)) {
        *problem = std::string(std::strerror(errno));
        break;
      }
      digests[name] = digest;
      header += "# base " + name + " " + digest + "\n";
    }
  }
  if (problem->empty() && !memory.empty()) {
    if (WriteNewFile(making + "/memory", memory, false)) {
      header += "# memory " + Digest(memory) + "\n# after " + std::to_string(r.keysInRun) + " keys\n";
    } else {
      *problem = std::strerror(errno);
    }
  }
  header += std::string(kHeaderEnd) + "\n";
  if (problem->empty() && !WriteNewFile(making + "/keys", header, false)) *problem = std::strerror(errno);
  if (problem->empty()) {
    // The journal it replaces goes only once this one is in place; all of
    // it is made durable with its first keys (SyncBase).
    const std::string done = folder + ".done";
    RemoveJournalFolder(done);
    struct stat info;
    const bool replacing = lstat(folder.c_str(), &info) == 0;
    if ((replacing && rename(folder.c_str(), done.c_str()) != 0) || rename(making.c_str(), folder.c_str()) != 0) {
      *problem = std::strerror(errno);
    }
    RemoveJournalFolder(done);
  }
  if (!problem->empty()) {
    RemoveJournalFolder(making);
    return false;
  }
  const int fd = open((folder + "/keys").c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  if (r.fd >= 0) close(r.fd);
  r.fd = fd;
  r.base = std::move(digests);
  r.chain = ChainedDigest("", header);
  r.keysSinceSave = 0;
  r.baseUnsynced = true;
  return true;
}

// Makes the journal folder as MakeJournal left it durable: its files, the
// base, the folder and its place in the root.
void SyncBase() {
  Recorder& r = R();
  r.baseUnsynced = false;
  for (const auto& [name, digest] : r.base) SyncPath(r.folder + "/base/" + name);
  SyncPath(r.folder + "/memory");
  fsync(r.fd);
  SyncPath(r.folder + "/base");
  SyncPath(r.folder);
  SyncPath(Root());
}

// The first key after a save between commands: the journal starts again
// from the saved files and the editor's memory, with the keys received and
// not yet read.
void Restart() {
  Recorder& r = R();
  r.restartDue = false;
  PutGroup();
  struct stat here;
  char real[PATH_MAX];
  std::string problem;
  if (r.failed || realpath(".", real) == nullptr || stat(".", &here) != 0) return;
  if (r.unsynced) Sync();
  if (!MakeJournal(r.folder, real, here, r.memory, &problem)) {
    // The journal goes on as it was, which still holds every key.
    return;
  }
  r.unsynced = false;
  // Its replay starts with no key held; its first key says when it came.
  r.pen = 0;
  r.minute = -1;
  long pending = 0;
  size_t first = r.recent.size();
  while (first > 0 && pending < r.pending) pending += static_cast<long>(r.recent[--first].size());
  pending = 0;
  for (size_t i = first; i < r.recent.size(); ++i) {
    pending += static_cast<long>(r.recent[i].size());
    PutReceived(r.recent[i], pending);
  }
}

}  // namespace

// Takes the base and opens the journal; on the editor's first question,
// when it holds the folder lock and has read its files.
static void Begin() {
  Recorder& r = R();
  const char* program = r.program;
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: no key journal for this run (%s)\n", program, why.c_str());
  };
  char real[PATH_MAX];
  if (realpath(".", real) == nullptr) return refuse(std::string("the folder: ") + std::strerror(errno));
  const std::string working = real;
  if (working.find('\n') != std::string::npos) return refuse("the folder's name holds a line break");
  const std::string root = Root();
  if (root.empty()) return refuse(RootProblem());
  const std::string folder = FolderOf(working);
  struct stat here;
  if (stat(".", &here) != 0) return refuse(std::string("the folder: ") + std::strerror(errno));
  // Nothing but the user's own folders is used or removed under the root.
  for (const char* ending : {"", ".previous", ".new", ".done"}) {
    struct stat info;
    const std::string path = folder + ending;
    if (lstat(path.c_str(), &info) == 0 && !Private(info)) {
      return refuse(Shown(path) + " is not a private folder of this user's; it is left as it is");
    }
  }

  // A journal left with unsaved keys is kept for recovery; one without is
  // done with.
  Summary old;
  std::string ignored;
  struct stat info;
  if (lstat(folder.c_str(), &info) == 0) {
    if (Summarize(folder + "/keys", &old, &ignored) && old.unsavedKeys > 0 && old.folder == working) {
      // One kept before it with keys of its own is set aside, not lost.
      Summary older;
      if (Summarize(folder + ".previous/keys", &older, &ignored) && older.unsavedKeys > 0) {
        SetAside(folder + ".previous", folder);
      }
      RemoveJournalFolder(folder + ".previous");
      rename(folder.c_str(), (folder + ".previous").c_str());
    } else {
      RemoveJournalFolder(folder);
    }
  }

  std::string problem;
  if (!MakeJournal(folder, working, here, "", &problem)) return refuse(problem);
  r.folder = folder;
  r.on = true;
  r.lastSync = NowMilliseconds();
  NoteWhereKeysAre(std::time(nullptr));
  WriteEarlyKeys();
  BeforeEveryReplacement(SyncBeforeSave);
}

static bool Started() {
  Recorder& r = R();
  if (r.on) return true;
  if (!r.armed) return false;
  // Cleared before the attempt, so a refused start is not tried again at each key.
  r.armed = false;
  Begin();
  return r.on;
}

// Keeps the pointer and not a copy, so the name must last as long as the run. Nothing is touched
// on disk yet.
void Arm(const char* program) {
  R().program = program;
  R().armed = true;
}

// Stays true after a write error, when nothing more is written.
bool Recording() { return R().on; }

void RemoveJournal(const std::string& folder) { RemoveJournalFolder(folder); }

// The answers show which keys were typed ahead. If the editor reads a, is told that a key waits,
// reads b and is then told that none does, the journal gets "a" on one line and { "b" } on the
// next.
void KeyWaitingAnswered(bool waiting) {
  Recorder& r = R();
  if (!Started()) return;
  // A check came before any second byte, so the 0 was not the start of a two-byte key.
  if (r.zeroPending) {
    r.zeroPending = false;
    PutKey("byte:0");
  }
  if (waiting) {
    // A byte waiting at a check made since the last read, with no empty answer between, counts as
    // typed ahead.
    r.typedAhead = r.afterRead;
  } else {
    r.afterRead = false;
    r.typedAhead = false;
    PutGroup();
  }
}

void KeyReceived(const uint8_t* bytes, size_t count) {
  Recorder& r = R();
  if (count == 0) return;
  r.pending += static_cast<long>(count);
  std::vector<uint8_t> key(bytes, bytes + count);
  r.recent.push_back(key);
  if (r.recent.size() > 8192) r.recent.erase(r.recent.begin(), r.recent.begin() + 4096);
  if (!r.on) {
    // Before the journal begins, or while a recovery plays the old one.
    if (r.early.size() < 100000) r.early.push_back(std::move(key));
    return;
  }
  PutReceived(key, r.pending);
}

void KeyByteRead(uint8_t byte, bool played) {
  Recorder& r = R();
  // The first key read after a save between commands (not one typed ahead)
  // begins the journal again; while it is received and not yet read, so
  // that the new journal holds it even if the run ends right there.
  if (r.on && r.restartDue && !r.typedAhead && !r.zeroPending) Restart();
  if (!played && r.pending > 0) --r.pending;
  if (!Started()) return;
  const bool typed = r.typedAhead;
  r.typedAhead = false;
  r.afterRead = true;
  if (r.zeroPending) {
    r.zeroPending = false;
    if (!typed) {
      const char* name = keys::KeyName(keys::Extended(byte));
      PutKey(name != nullptr ? name : "byte:0 byte:" + std::to_string(byte));
      return;
    }
    PutKey("byte:0");
  }
  if (typed) {
    // Typed while the command before ran: the replay offers it with that
    // key, as a group.
    if (r.groupZero) {
      r.groupZero = false;
      const char* name = keys::KeyName(keys::Extended(byte));
      r.group += name != nullptr ? std::string(" ") + name : " byte:0 byte:" + std::to_string(byte);
    } else if (byte == 0) {
      r.groupZero = true;
    } else {
      r.group += " " + KeyWord(byte);
    }
  } else if (byte == 0) {
    r.zeroPending = true;
  } else {
    PutKey(KeyWord(byte));
  }
}

void ShiftStateRead(uint8_t state) {
  Recorder& r = R();
  if (!Started()) return;
  ++r.polls;
  r.lastPoll = state;
  if (state & kRightShift) {
    // A mirror step changes the icon before any key follows it: written at
    // once, so that a run lost before its next key keeps its steps.
    ++r.mirrors;
    // The first step after a save begins the journal again, as a key would:
    // the step belongs to the new one.
    if (r.restartDue && !r.typedAhead && !r.zeroPending) Restart();
    PutGroup();
    std::string words = IdleWords();
    while (!words.empty() && words.back() == ' ') words.pop_back();
    Put(words + PendingMark());
    // Durable now rather than by a wake-up of its own: a held right Shift
    // wakes the editor only at the mirror's pace.
    Sync();
  }
}

void FullSavesReported(uint32_t fullSaves) {
  Recorder& r = R();
  if (fullSaves == r.fullSaves) return;
  r.fullSaves = fullSaves;
  if (!r.announce.empty()) {
    std::fputs(r.announce.c_str(), stdout);
    std::fflush(stdout);
    r.announce.clear();
  }
  if (!r.on) return;
  PutGroup();
  const std::time_t now = std::time(nullptr);
  Put("# saved " + Stamp(now));
  // Durable at once, as the save's files are: a journal lost now holds no
  // keys that seem unsaved.
  Sync();
  r.keysSinceSave = 0;
  if (!r.failed) NoteWhereKeysAre(now);
}

void StateReported(const EditorState& state) {
  Recorder& r = R();
  const bool saved = state.fullSaves != r.fullSaves;
  FullSavesReported(state.fullSaves);
  if (saved && r.on && state.mode == nullptr && state.memory != nullptr) {
    r.memory.assign(reinterpret_cast<const char*>(state.memory), state.memoryBytes);
    r.restartDue = true;
  }
}

namespace {

struct Resumed {
  std::string memory;
  bool set = false;
};

Resumed& Memory() {
  static Resumed resumed;
  return resumed;
}

}  // namespace

void SetResumedMemory(const std::string& memory) {
  Memory().memory = memory;
  Memory().set = !memory.empty();
}

bool TakeResumedMemory(std::string* memory) {
  if (!Memory().set) return false;
  Memory().set = false;
  *memory = std::move(Memory().memory);
  return true;
}

void End(int status) {
  Recorder& r = R();
  if (!r.on) return;
  r.on = false;
  if (status == 0) {
    if (r.unsynced) fdatasync(r.fd);
    close(r.fd);
    // Left without saving (Q): the keys are set aside, for --recover --last.
    if (r.keysSinceSave > 1) SetAside(r.folder, r.folder);
    RemoveJournalFolder(r.folder);
    SyncPath(Root());
  } else {
    if (r.unsynced) fdatasync(r.fd);
    close(r.fd);
  }
  r.fd = -1;
}

void SyncIfDue() {
  Recorder& r = R();
  // Lines already written outlive a crash of the process, but a power failure can take those not
  // yet synced. Waiting 100 ms between syncs spares the disk a sync for each key.
  if (r.on && r.unsynced && NowMilliseconds() - r.lastSync >= 100) Sync();
}

// How long a backend may sleep before the next sync: 70 when 30 ms have passed, 0 when it is due,
// -1 when nothing waits for one.
int MillisecondsToSync() {
  const Recorder& r = R();
  if (!r.on || !r.unsynced || r.failed) return -1;
  const uint64_t since = NowMilliseconds() - r.lastSync;
  return since >= 100 ? 0 : static_cast<int>(100 - since);
}

// ---- Reading -----------------------------------------------------------------

bool IsKeyLine(const std::string& line) {
  if (line.empty() || line[0] == '#' || line[0] == '{') return false;
  // Mirror steps written before their key end in the hold's release.
  std::string body = line.substr(0, line.find(" #"));
  while (!body.empty() && body.back() == ' ') body.pop_back();
  static const std::string release = "up:rshift";
  return !(body.size() >= release.size() && body.compare(body.size() - release.size(), release.size(), release) == 0);
}

std::string ChainedDigest(const std::string& before, const std::string& body) {
  return Digest(before + body).substr(0, kChainDigits);
}

namespace {

bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

long MarkAfter(const std::string& body, const char* mark) {
  const size_t at = body.rfind(mark);
  return at == std::string::npos ? 0 : std::atol(body.c_str() + at + std::strlen(mark));
}

}  // namespace

bool ReadJournal(const std::string& keysFile, Reading* reading, std::string* error) {
  const int fd = open(keysFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = Shown(keysFile) + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  const bool read = ReadWhole(fd, &text);
  close(fd);
  if (!read) {
    *error = Shown(keysFile) + ": " + std::strerror(errno);
    return false;
  }
  *reading = Reading{};
  Summary* summary = &reading->summary;
  // Whole lines only: a line the power cut short is dropped.
  const size_t lastEnd = text.rfind('\n');
  text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  auto stampOf = [](const std::string& line) -> std::time_t {
    const size_t at = line.rfind(" @");
    return at == std::string::npos ? 0 : static_cast<std::time_t>(std::atoll(line.c_str() + at + 2));
  };
  // A journal written before lines carried digests has no end of header.
  const std::string headerEnd = std::string("\n") + kHeaderEnd + "\n";
  const size_t headerAt = text.find(headerEnd);
  const bool digests = headerAt != std::string::npos;
  const size_t bodyStart = digests ? headerAt + headerEnd.size() : 0;
  std::string chain = digests ? ChainedDigest("", text.substr(0, bodyStart)) : "";
  struct Received {
    std::string word;
    long bytes;
  };
  std::vector<Received> received;
  long pending = 0;
  bool header = false;
  size_t start = 0;
  size_t good = text.size();
  long lineNumber = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    ++lineNumber;
    if (digests && start >= bodyStart) {
      const size_t mark = std::strlen(kDigestMark);
      const size_t suffix = mark + kChainDigits;
      const bool marked = line.size() >= suffix && line.compare(line.size() - suffix, mark, kDigestMark) == 0 &&
                          IsHex(line.substr(line.size() - kChainDigits));
      const std::string body = marked ? line.substr(0, line.size() - suffix) : line;
      if (!marked || ChainedDigest(chain, body) != line.substr(line.size() - kChainDigits)) {
        good = start;
        reading->warning = "line " + WithThousands(lineNumber) + " of the key journal " + Shown(keysFile) +
                           " does not follow from the lines before it (changed or cut short): the " +
                           "keys from there on are left out";
        break;
      }
      chain = ChainedDigest(chain, body);
      line = body;
    }
    start = end + 1;
    if (line.rfind("# dorvex key journal", 0) == 0) {
      header = true;
    } else if (line.rfind("# folder ", 0) == 0) {
      summary->folder = line.substr(9);
    } else if (line.rfind("# memory ", 0) == 0) {
      summary->memory = line.substr(9);
    } else if (line.rfind("# identity ", 0) == 0) {
      summary->identity = line.substr(11);
    } else if (line.rfind("# begun ", 0) == 0) {
      summary->lastSave = stampOf(line);
    } else if (line.rfind("# base ", 0) == 0) {
      const size_t space = line.rfind(' ');
      summary->base.push_back({line.substr(7, space - 7), line.substr(space + 1)});
    } else if (line.rfind("# saved ", 0) == 0) {
      summary->lastSave = stampOf(line);
      summary->unsavedKeys = 0;
    } else if (line.rfind(kStoppedLine, 0) == 0) {
      summary->stopped = line.substr(std::strlen(kStoppedLine));
    } else if (line.rfind(kReceivedMark, 0) == 0) {
      const std::string rest = line.substr(std::strlen(kReceivedMark));
      const size_t space = rest.find(' ');
      std::vector<script::ScriptItem> items;
      std::string ignored;
      if (space != std::string::npos && script::ParseScript(rest.substr(space + 1), &items, &ignored)) {
        long bytes = 0;
        for (const auto& item : items) bytes += static_cast<long>(item.bytes.size());
        received.push_back({rest.substr(space + 1), bytes});
        pending = std::atol(rest.c_str());
      }
    } else if (!line.empty() && line[0] == '{') {
      pending = MarkAfter(line, kPendingMark);
    } else if (IsKeyLine(line)) {
      ++summary->keys;
      ++summary->unsavedKeys;
      pending = MarkAfter(line, kPendingMark);
    } else if (!line.empty() && line[0] != '#') {
      pending = MarkAfter(line, kPendingMark);
    }
  }
  text.resize(good);
  // A journal that could take no line more leaves a mark beside it.
  const std::string stoppedMark = keysFile.substr(0, keysFile.rfind('/') + 1) + "stopped";
  struct stat mark;
  if (summary->stopped.empty() && lstat(stoppedMark.c_str(), &mark) == 0 && S_ISREG(mark.st_mode)) {
    char when[16] = "";
    tm local;
    if (localtime_r(&mark.st_mtime, &local) != nullptr) std::strftime(when, sizeof when, "%H:%M", &local);
    std::string why;
    const int fd = open(stoppedMark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      char reason[128];
      const ssize_t got = ::read(fd, reason, sizeof reason - 1);
      if (got > 0) why.assign(reason, static_cast<size_t>(got));
      close(fd);
    }
    summary->stopped = std::string(when) + (why.empty() ? "" : " (" + why + ")");
  }
  if (!header || summary->folder.empty()) {
    *error = Shown(keysFile) + ": not a key journal";
    return false;
  }
  // The keys still waiting to be read when the run ended are the last ones
  // received; a key whose first byte was read but not yet journaled comes
  // whole.
  size_t first = received.size();
  for (long bytes = 0; first > 0 && bytes < pending;) bytes += received[--first].bytes;
  for (size_t i = first; i < received.size(); ++i) {
    reading->unread += received[i].word + "\n";
    ++summary->keys;
    ++summary->unsavedKeys;
  }
  summary->completeBytes = text.size();
  reading->chain = chain;
  reading->text = std::move(text);
  return true;
}

bool Summarize(const std::string& keysFile, Summary* summary, std::string* error) {
  Reading reading;
  if (!ReadJournal(keysFile, &reading, error)) return false;
  *summary = reading.summary;
  return true;
}

bool ReadMemory(const std::string& journalFolder, const Summary& summary, std::string* memory) {
  memory->clear();
  if (summary.memory.empty()) return true;
  const int fd = open((journalFolder + "/memory").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ReadWhole(fd, memory);
  close(fd);
  return read && Digest(*memory) == summary.memory;
}

std::string IdentityOfHere() {
  struct stat here;
  return stat(".", &here) == 0 ? Identity(here) : std::string();
}

namespace {

// The journals set aside for a working folder's journal folder, newest
// first.
std::vector<std::string> SetAsideOf(const std::string& folder) {
  std::vector<std::string> found;
  const std::string root = Root();
  const std::string prefix = folder.substr(folder.rfind('/') + 1) + kAsideEnding;
  if (DIR* listing = opendir(root.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) found.push_back(root + "/" + entry->d_name);
    }
    closedir(listing);
  }
  std::sort(found.rbegin(), found.rend());
  return found;
}

}  // namespace

std::string SetAside(const std::string& journalFolder, const std::string& ofFolder) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%011lld", static_cast<long long>(std::time(nullptr)));
  std::string aside = ofFolder + kAsideEnding + stamp;
  for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n) {
    aside = ofFolder + kAsideEnding + stamp + "-" + std::to_string(n);
  }
  if (rename(journalFolder.c_str(), aside.c_str()) != 0) return "";
  // The newest few are kept.
  const std::vector<std::string> kept = SetAsideOf(ofFolder);
  for (size_t i = kKeptAside; i < kept.size(); ++i) RemoveJournalFolder(kept[i]);
  SyncPath(Root());
  return aside;
}

std::string RecoverableFolder(Summary* summary, bool last) {
  char real[PATH_MAX];
  if (realpath(".", real) == nullptr) return "";
  const std::string folder = FolderOf(real);
  if (folder.empty()) return "";
  const std::string identity = IdentityOfHere();
  std::string ignored;
  auto recoverable = [&](const std::string& candidate) {
    return PrivateFolder(candidate) && Summarize(candidate + "/keys", summary, &ignored) &&
           (summary->folder == real || (!identity.empty() && summary->identity == identity)) &&
           summary->unsavedKeys > 0;
  };
  if (last) {
    for (const std::string& candidate : SetAsideOf(folder)) {
      if (recoverable(candidate)) return candidate;
    }
    return "";
  }
  for (const std::string& candidate : {folder, folder + ".previous"}) {
    if (recoverable(candidate)) return candidate;
  }
  // The same folder by another path (renamed, or through a bind mount).
  std::vector<std::string> others;
  if (DIR* listing = opendir(Root().c_str())) {
    while (dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      const bool journalName = name.size() == 32 || (name.size() == 41 && name.compare(32, 9, ".previous") == 0);
      if (journalName && name[0] != '.') others.push_back(Root() + "/" + name);
    }
    closedir(listing);
  }
  std::sort(others.begin(), others.end());
  for (const std::string& candidate : others) {
    if (candidate != folder && candidate != folder + ".previous" && recoverable(candidate) &&
        summary->identity == identity) {
      return candidate;
    }
  }
  return "";
}

std::string RecoveryOffer(const char* program) {
  Summary summary;
  if (RecoverableFolder(&summary).empty()) return "";
  // While another editor works in the folder the journal is its own.
  const int lock = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock >= 0) {
    const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(lock);
    if (held) return "";
  }
  char when[16] = "";
  tm local;
  if (localtime_r(&summary.lastSave, &local) != nullptr) std::strftime(when, sizeof when, "%H:%M", &local);
  const long keys = summary.unsavedKeys;
  // A journal that stopped (a full disk) says so: the keys after it are not
  // in it.
  const std::string stopped = summary.stopped.empty() ? "" : " (the journal stopped at " + summary.stopped + ")";
  return std::string(program) + ": " + WithThousands(keys) + (keys == 1 ? " key" : " keys") +
         " since the last save (" + when + ") can be restored" + stopped + ": dorvex --recover";
}

namespace {

volatile pid_t recoveryChild = 0;

void PassOn(int signal) {
  if (recoveryChild > 0) kill(recoveryChild, signal);
}

}  // namespace

int RunReplayRecovery(const char* option, std::string* written, bool last) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  char real[PATH_MAX];
  if (length <= 0 || realpath(".", real) == nullptr || Root().empty()) {
    std::fprintf(stderr, "dorvex: cannot recover (%s)\n",
                 Root().empty() ? RootProblem().c_str() : std::strerror(errno));
    return 1;
  }
  const std::string path(self, static_cast<size_t>(length));
  const std::string replay = path.substr(0, path.rfind('/') + 1) + "dorvex-replay";
  const std::string file = FolderOf(real) + "." + std::string(option).substr(2);
  unlink(file.c_str());
  std::fflush(stdout);
  // A closing signal while the replay program works goes to it: it removes
  // its scratch folder and ends, and this process ends with its status.
  struct sigaction passOn = {}, saved[4];
  passOn.sa_handler = PassOn;
  sigemptyset(&passOn.sa_mask);
  const int closing[4] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (int i = 0; i < 4; ++i) sigaction(closing[i], &passOn, &saved[i]);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    for (int i = 0; i < 4; ++i) sigaction(closing[i], &saved[i], nullptr);
    std::vector<const char*> arguments = {replay.c_str(), "--recover"};
    if (last) arguments.push_back("--last");
    arguments.push_back(option);
    if (written != nullptr) arguments.push_back(file.c_str());
    arguments.push_back(nullptr);
    execv(replay.c_str(), const_cast<char* const*>(arguments.data()));
    std::fprintf(stderr, "dorvex: cannot run %s (%s)\n", replay.c_str(), std::strerror(errno));
    _exit(1);
  }
  recoveryChild = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  recoveryChild = 0;
  for (int i = 0; i < 4; ++i) sigaction(closing[i], &saved[i], nullptr);
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (written != nullptr) ReadWhole(fd, written);
    close(fd);
    unlink(file.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int RunRecovery(bool discard, std::string* resumeKeys, bool last) {
  return RunReplayRecovery(discard ? "--discard" : "--resume", discard ? nullptr : resumeKeys, last);
}

bool GoOn(const std::string& from, size_t keptBytes, uint8_t shift, const char* program,
          const std::string& announce, std::string* error) {
  Recorder& r = R();
  r.program = program;
  r.armed = false;
  r.announce = announce;
  char real[PATH_MAX];
  if (realpath(".", real) == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  // The journal kept beside the folder's own becomes the folder's own.
  const std::string folder = FolderOf(real);
  if (folder.empty()) {
    *error = RootProblem();
    return false;
  }
  if (from != folder) {
    if (PrivateFolder(folder)) {
      Summary other;
      std::string ignored;
      if (Summarize(folder + "/keys", &other, &ignored) && other.unsavedKeys > 0) SetAside(folder, folder);
    }
    RemoveJournalFolder(folder);
    if (rename(from.c_str(), folder.c_str()) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    SyncPath(Root());
  }
  // The keys played stay as they stand, without what the backend received
  // for them (those keys are read again from the played lines); what
  // follows is written again as it is read. The new file replaces the old
  // whole.
  Reading reading;
  if (!ReadJournal(folder + "/keys", &reading, error)) return false;
  const std::string& text = reading.text;
  keptBytes = std::min(keptBytes, text.size());
  const std::string headerEnd = std::string("\n") + kHeaderEnd + "\n";
  size_t bodyStart = text.find(headerEnd);
  bodyStart = bodyStart == std::string::npos ? 0 : bodyStart + headerEnd.size();
  std::string kept = text.substr(0, std::min(bodyStart, keptBytes));
  // A journal from before lines carried digests goes on as it was.
  if (bodyStart == 0) kept = text.substr(0, keptBytes);
  std::string chain = ChainedDigest("", kept);
  const size_t suffix = std::strlen(kDigestMark) + kChainDigits;
  for (size_t start = bodyStart; bodyStart > 0 && start < keptBytes;) {
    const size_t end = text.find('\n', start);
    std::string body = text.substr(start, end - start - suffix);
    start = end + 1;
    if (body.rfind(kReceivedMark, 0) == 0) continue;
    const size_t mark = body.rfind(kPendingMark);
    if (mark != std::string::npos && body[0] != '#') body.resize(mark);
    chain = ChainedDigest(chain, body);
    kept += body + kDigestMark + chain + "\n";
  }
  const std::string making = folder + "/keys.new";
  unlink(making.c_str());
  if (!WriteNewFile(making, kept) || rename(making.c_str(), (folder + "/keys").c_str()) != 0) {
    *error = std::strerror(errno);
    unlink(making.c_str());
    return false;
  }
  SyncPath(folder);
  const int fd = open((folder + "/keys").c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  r.fd = fd;
  r.folder = folder;
  r.on = true;
  r.pen = shift & kPenBits;
  r.chain = chain;
  r.keysSinceSave = 0;
  r.base.clear();
  for (const BaseFile& file : reading.summary.base) r.base[file.name] = file.digest;
  r.lastSync = NowMilliseconds();
  NoteWhereKeysAre(std::time(nullptr));
  WriteEarlyKeys();
  BeforeEveryReplacement(SyncBeforeSave);
  return true;
}

const char* FatalMessageWithKeys(const char* message, char* text, size_t size) {
  const char* keys = WhereKeysAre();
  const bool sayKeys = keys[0] != '\0' && std::strstr(message, "key journal") == nullptr;
  std::snprintf(text, size, "%s%s%s", message, sayKeys ? "\n" : "", sayKeys ? keys : "");
  return text;
}

const char* WhereKeysAre() {
  const Recorder& r = R();
  return r.on || r.failed ? r.whereKeys : "";
}

}  // namespace platform::journal
