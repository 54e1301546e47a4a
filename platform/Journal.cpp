/*
 * Records the keys the editor reads as lines of a replay script, beside a copy of the folder's
 * files, so that unsaved work can be played back. Arm only sets a flag; the editor's first
 * question makes Started call Begin, which builds the journal folder. From then on the checks,
 * reads and shift polls reported here change the one shared Recorder, which turns their order into
 * script words, and SyncIfDue makes them durable. End removes the journal after a clean run and
 * keeps it otherwise. Summarize counts what a journal holds unsaved, and GoOn takes up recording
 * again after a recovery.
 */
#include "Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Removes a journal folder: its files, its base and itself. Journal folders
// hold nothing else.
void RemoveJournalFolder(const std::string& path) {
  RemoveFolderOfFiles(path + "/base");
  unlink((path + "/keys").c_str());
  // rmdir takes only an empty folder, so it comes last.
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

bool WriteNewFile(const std::string& path, const std::string& bytes) {
  // O_EXCL refuses a name that already exists, even a link, so no existing file is overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteWhole(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close may change errno, and the callers report the error of the write or sync.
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

// The state of the one recording in this process. `armed` gives way to `on` once Begin succeeds;
// when Begin refuses, both are false and the run goes on without a journal.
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

  // Durability.
  bool unsynced = false;
  uint64_t lastSync = 0;
  // Set at the first write or sync error. Put then drops its lines, while `on` stays true so that
  // End still closes the file.
  bool failed = false;
};

Recorder& R() {
  static Recorder recorder;
  return recorder;
}

void Failed(int error) {
  Recorder& r = R();
  if (r.failed) return;
  r.failed = true;
  // Once: the editor goes on, and a fatal stop still leaves a rescue copy.
  std::fprintf(stderr, "%s: the key journal cannot be written (%s); keys from now on are not journaled\n",
               r.program, std::strerror(error));
}

// Takes whole lines with their line break. One cut short by a crash lacks the break, and Summarize
// leaves it out.
void Put(const std::string& line) {
  Recorder& r = R();
  if (!r.on || r.failed) return;
  if (!WriteWhole(r.fd, line.data(), line.size())) {
    // A write that took nothing may set no error; that is reported as a full disk.
    Failed(errno != 0 ? errno : ENOSPC);
    return;
  }
  r.unsynced = true;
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

// Writes the bytes typed ahead as one line, such as { "a" Esc }, and empties the group. A 0 still
// held back got no scan code and is written as a byte of its own.
void PutGroup() {
  Recorder& r = R();
  if (r.groupZero) r.group += " byte:0";
  r.groupZero = false;
  if (r.group.empty()) return;
  Put("{" + r.group + " }\n");
  r.group.clear();
}

void PutKey(const std::string& word) {
  Recorder& r = R();
  // The group was typed during the key before, so it must stand ahead of this key.
  PutGroup();
  std::string line;
  const std::time_t now = std::time(nullptr);
  tm local;
  // A time line is written only when the minute of the day has changed: 14:05 is minute 845. It
  // begins with #, so Summarize does not count it.
  if (localtime_r(&now, &local) != nullptr && local.tm_hour * 60 + local.tm_min != r.minute) {
    r.minute = local.tm_hour * 60 + local.tm_min;
    char text[32];
    std::strftime(text, sizeof text, "# at %H:%M\n", &local);
    line = text;
  }
  // The idle words share the key's line, so that one line counts as one key.
  Put(line + IdleWords() + word + "\n");
}

void Sync() {
  Recorder& r = R();
  // In a browser page only fsync reaches the storage behind the file.
#ifdef __EMSCRIPTEN__
  if (r.on && !r.failed && fsync(r.fd) != 0 && errno != EINVAL) Failed(errno);
#else
  // EINVAL means that this kind of file cannot be synced, which is no reason to stop recording.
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

// A relative XDG_STATE_HOME is passed over. Empty when there is no home folder either, which
// callers must check.
std::string Root() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/dorvex/journal";
  char buffer[4096];
  const char* home = HomeFolder(buffer, sizeof buffer);
  if (home == nullptr) return "";
  return std::string(home) + "/.local/state/dorvex/journal";
}

// Wants the real path, so that a folder reached through different links has one journal. The 32
// hex digits are half of the digest; readers still compare the full folder name kept in the
// header.
std::string FolderOf(const std::string& workingFolder) {
  const std::string root = Root();
  if (root.empty()) return "";
  return root + "/" + Digest(workingFolder).substr(0, 32);
}

// Takes the base and opens the journal; on the editor's first question,
// when it holds the folder lock and has read its files.
static void Begin() {
  Recorder& r = R();
  const char* program = r.program;
  // A refusal only prints why; `on` stays false and the editor works without a journal.
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: no key journal for this run (%s)\n", program, why.c_str());
  };
  char real[PATH_MAX];
  if (realpath(".", real) == nullptr) return refuse(std::string("the folder: ") + std::strerror(errno));
  const std::string working = real;
  // The header keeps the folder's name on one line, and Summarize reads it to the line's end.
  if (working.find('\n') != std::string::npos) return refuse("the folder's name holds a line break");
  const std::string root = Root();
  if (root.empty()) return refuse("no home folder");
  if (!MakeFolders(root)) return refuse(root + ": " + std::strerror(errno));
  const std::string folder = FolderOf(working);

  // A journal left with unsaved keys is kept for recovery; one without is
  // done with.
  Summary old;
  std::string ignored;
  struct stat info;
  if (lstat(folder.c_str(), &info) == 0) {
    if (Summarize(folder + "/keys", &old, &ignored) && old.unsavedKeys > 0 && old.folder == working) {
      // A folder cannot be renamed over one that is not empty, so the journal kept before goes
      // first. Only the latest one with unsaved keys is kept as ".previous".
      RemoveJournalFolder(folder + ".previous");
      rename(folder.c_str(), (folder + ".previous").c_str());
    } else {
      RemoveJournalFolder(folder);
    }
  }

  // The new journal is made whole under another name and then renamed, so
  // a journal folder is always complete.
  const std::string making = folder + ".new";
  // A start that was interrupted may have left this folder, and mkdir would fail on it.
  RemoveJournalFolder(making);
  if (mkdir(making.c_str(), 0700) != 0 || mkdir((making + "/base").c_str(), 0700) != 0) {
    return refuse(making + ": " + std::strerror(errno));
  }
  const std::time_t now = std::time(nullptr);
  std::string header = "# dorvex key journal: replay with dorvex-replay in a copy of base/\n# folder " + working +
                       "\n# begun " + Stamp(now) + "\n";
  size_t total = 0;
  std::string problem;
  if (DIR* listing = opendir(".")) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing)) {
      if (IsEditorFile(entry->d_name)) names.push_back(entry->d_name);
    }
    closedir(listing);
    // readdir gives no fixed order; sorting makes the header's base lines independent of it.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // Only plain files: whatever else stands under a name the editor
      // refuses as it is, and the replay meets the same refusal without it.
      const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      std::string bytes;
      // The check is made on the open file, so what is tested is what is read.
      const bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadWhole(fd, &bytes);
      close(fd);
      if (!plain) continue;
      total += bytes.size();
      // The limit holds for the sum of the files and is checked before this one is copied. Going
      // over it gives up the whole journal, since a base with files left out would replay
      // differently.
      if (total > kMostBaseBytes) {
        problem = "the folder's files are too large to copy";
        break;
      }
      if (!WriteNewFile(making + "/base/" + name, bytes)) {
        problem = std::string(std::strerror(errno));
        break;
      }
      header += "# base " + name + " " + Digest(bytes) + "\n";
    }
  }
  if (problem.empty() && !WriteNewFile(making + "/keys", header)) problem = std::strerror(errno);
  if (problem.empty()) {
    // The files are synced as they are written. Their folders must follow before the rename, or a
    // crash could leave the final name on an incomplete journal.
    SyncPath(making + "/base");
    SyncPath(making);
    if (rename(making.c_str(), folder.c_str()) != 0) problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    RemoveJournalFolder(making);
    return refuse(problem);
  }
  SyncPath(root);
  r.fd = open((folder + "/keys").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (r.fd < 0) return refuse(std::strerror(errno));
  r.folder = folder;
  r.on = true;
  r.lastSync = NowMilliseconds();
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

void KeyByteRead(uint8_t byte) {
  Recorder& r = R();
  if (!Started()) return;
  const bool typed = r.typedAhead;
  r.typedAhead = false;
  r.afterRead = true;
  if (r.zeroPending) {
    r.zeroPending = false;
    // Read straight after the 0, with no check between: the two bytes are one extended key and
    // make one line, by name if it has one.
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
      // The group held its 0 back until this byte, its scan code, came.
      r.groupZero = false;
      const char* name = keys::KeyName(keys::Extended(byte));
      r.group += name != nullptr ? std::string(" ") + name : " byte:0 byte:" + std::to_string(byte);
    } else if (byte == 0) {
      r.groupZero = true;
    } else {
      r.group += " " + KeyWord(byte);
    }
  } else if (byte == 0) {
    // Nothing is written yet: the next read or check decides whether this is half of a key.
    r.zeroPending = true;
  } else {
    PutKey(KeyWord(byte));
  }
}

// Only counts and remembers; IdleWords turns the polls into script words when the next key is
// written.
void ShiftStateRead(uint8_t state) {
  Recorder& r = R();
  if (!Started()) return;
  ++r.polls;
  if (state & kRightShift) ++r.mirrors;
  r.lastPoll = state;
}

void FullSavesReported(uint32_t fullSaves) {
  Recorder& r = R();
  // Backends may report the same count many times; only a change means a save.
  if (fullSaves == r.fullSaves) return;
  r.fullSaves = fullSaves;
  if (!r.announce.empty()) {
    std::fputs(r.announce.c_str(), stdout);
    std::fflush(stdout);
    r.announce.clear();
  }
  if (!r.on) return;
  // Keys typed ahead before the save must stand ahead of its line, which sets the count of unsaved
  // keys back to 0 in Summarize.
  PutGroup();
  Put("# saved " + Stamp(std::time(nullptr)) + "\n");
}

// Status 0 means that the journal is no longer needed. After any other status it stays for a
// recovery, with its last lines synced. `on` is cleared first, so a second call does nothing.
void End(int status) {
  Recorder& r = R();
  if (!r.on) return;
  r.on = false;
  if (status == 0) {
    close(r.fd);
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

bool Summarize(const std::string& keysFile, Summary* summary, std::string* error) {
  const int fd = open(keysFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = keysFile + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  const bool read = ReadWhole(fd, &text);
  close(fd);
  if (!read) {
    *error = keysFile + ": " + std::strerror(errno);
    return false;
  }
  *summary = Summary{};
  // Whatever follows the last line break is a line cut off by a crash and is left out: of "ab\ncd"
  // three bytes are complete. A caller can cut the file at `completeBytes`.
  const size_t lastEnd = text.rfind('\n');
  summary->completeBytes = lastEnd == std::string::npos ? 0 : lastEnd + 1;
  auto stampOf = [](const std::string& line) -> std::time_t {
    const size_t at = line.rfind(" @");
    return at == std::string::npos ? 0 : static_cast<std::time_t>(std::atoll(line.c_str() + at + 2));
  };
  bool header = false;
  size_t start = 0;
  while (start < summary->completeBytes) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("# dorvex key journal", 0) == 0) {
      header = true;
    } else if (line.rfind("# folder ", 0) == 0) {
      summary->folder = line.substr(9);
    } else if (line.rfind("# begun ", 0) == 0) {
      // The base holds the files as they were at the start, so the start counts as the first save.
      summary->lastSave = stampOf(line);
    } else if (line.rfind("# base ", 0) == 0) {
      // The digest has no spaces, so the last space ends the name even when the name holds some.
      const size_t space = line.rfind(' ');
      summary->base.push_back({line.substr(7, space - 7), line.substr(space + 1)});
    } else if (line.rfind("# saved ", 0) == 0) {
      summary->lastSave = stampOf(line);
      summary->unsavedKeys = 0;
    } else if (!line.empty() && line[0] != '#' && line[0] != '{') {
      // Comment lines and groups in braces are not counted, so these totals are keys the editor
      // waited for.
      ++summary->keys;
      ++summary->unsavedKeys;
    }
  }
  if (!header || summary->folder.empty()) {
    *error = keysFile + ": not a key journal";
    return false;
  }
  return true;
}

std::string RecoverableFolder(Summary* summary) {
  char real[PATH_MAX];
  if (realpath(".", real) == nullptr) return "";
  const std::string folder = FolderOf(real);
  if (folder.empty()) return "";
  std::string ignored;
  // The folder's own journal is newer than the one kept beside it, so it is tried first. The name
  // in the header must match too, since the folder name holds only half a digest.
  for (const std::string& candidate : {folder, folder + ".previous"}) {
    if (Summarize(candidate + "/keys", summary, &ignored) && summary->folder == real && summary->unsavedKeys > 0) {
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
    // The lock is tried without waiting; if it is had, the close just below gives it back at once.
    const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(lock);
    if (held) return "";
  }
  char when[16] = "";
  tm local;
  if (localtime_r(&summary.lastSave, &local) != nullptr) std::strftime(when, sizeof when, "%H:%M", &local);
  const long keys = summary.unsavedKeys;
  return std::string(program) + ": " + WithThousands(keys) + (keys == 1 ? " key" : " keys") +
         " since the last save (" + when + ") can be restored: dorvex --recover";
}

// Runs the replay program that stands beside this one and waits for it. Returns its exit status,
// or 1 when it could not be started or was ended by a signal. With `written`, the child gets a
// file name to answer in, and the file's bytes are appended there.
int RunReplayRecovery(const char* option, std::string* written) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  char real[PATH_MAX];
  if (length <= 0 || realpath(".", real) == nullptr || Root().empty()) {
    std::fprintf(stderr, "dorvex: cannot find the replay program (%s)\n", std::strerror(errno));
    return 1;
  }
  const std::string path(self, static_cast<size_t>(length));
  const std::string replay = path.substr(0, path.rfind('/') + 1) + "dorvex-replay";
  // The option loses its two dashes: "--resume" gives a file beside the journal folder that ends
  // in ".resume".
  const std::string file = FolderOf(real) + "." + std::string(option).substr(2);
  // An answer left by an earlier run must not be taken for this one's.
  unlink(file.c_str());
  // Text printed so far must come out ahead of the child's.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    // Without `written` the fourth entry is null and ends the list early.
    const char* arguments[] = {replay.c_str(), "--recover", option, written != nullptr ? file.c_str() : nullptr,
                               nullptr};
    execv(replay.c_str(), const_cast<char* const*>(arguments));
    std::fprintf(stderr, "dorvex: cannot run %s (%s)\n", replay.c_str(), std::strerror(errno));
    // _exit leaves out the exit handlers and buffers copied from the parent, which are the
    // parent's to run.
    _exit(1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (written != nullptr) ReadWhole(fd, written);
    close(fd);
    unlink(file.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int RunRecovery(bool discard, std::string* resumeKeys) {
  // A discard has no keys to hand back, so no file is asked for.
  return RunReplayRecovery(discard ? "--discard" : "--resume", discard ? nullptr : resumeKeys);
}

// Takes over the journal `from` after its keys were played and goes on recording in it.
// `keptBytes` should end on a line break, or the next line would join a broken one.
bool GoOn(const std::string& from, size_t keptBytes, uint8_t shift, const char* program,
          const std::string& announce, std::string* error) {
  Recorder& r = R();
  r.program = program;
  // Otherwise the first question could call Begin, which would move this journal away and start a
  // new one.
  r.armed = false;
  r.announce = announce;
  char real[PATH_MAX];
  if (realpath(".", real) == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  // The journal kept beside the folder's own becomes the folder's own.
  const std::string folder = FolderOf(real);
  if (from != folder) {
    // The rename needs the place empty, so the folder's own journal goes first.
    RemoveJournalFolder(folder);
    if (rename(from.c_str(), folder.c_str()) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    SyncPath(Root());
  }
  // The keys played stay as they stand; what follows them is written again
  // as it is read.
  const int fd = open((folder + "/keys").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // The part that was not played is cut off, or its keys would stand twice once they are read
  // again. O_APPEND puts new lines at the new end.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(keptBytes)) != 0 || fdatasync(fd) != 0) {
    *error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  r.fd = fd;
  r.folder = folder;
  r.on = true;
  // Starts from the pen keys as the played part left them, so IdleWords writes only changes from
  // there.
  r.pen = shift & kPenBits;
  r.lastSync = NowMilliseconds();
  return true;
}

}  // namespace platform::journal
