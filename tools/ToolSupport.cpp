/*
 * Gives the tool's commands their failures, notes, whole-file reads and writes, and file name
 * handling. Errors leave as a thrown Failure carrying a status and a message, so callers get a
 * finished result or none. Reads and writes both pass the path through ResolvePath, which finds a
 * file whose name differs only in case, while messages keep the path as the user typed it. The one
 * piece of shared state is the switch that silences notes.
 */
#include "ToolSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Files.h"
#include "IconSet.h"

namespace dvxtool {

// Never returns, and callers rely on that: ReadAll goes on to use its file handle with no further
// check after calling this.
void Fail(int status, const std::string& message) { throw Failure{status, message}; }

namespace {
bool notesShown = true;

// Why `path` cannot be opened for reading, as " (cause)", or empty when it
// can (the failure came later).
std::string CauseOfRead(const std::string& path) {
  // The file is opened again only to get errno. O_NONBLOCK keeps a FIFO with no writer from
  // hanging the program, and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return std::string(" (") + std::strerror(errno) + ")";
}
}  // namespace

void Note(const std::string& message) {
  if (notesShown) std::fprintf(stderr, "dvxtool: %s\n", message.c_str());
}

void SetNotesShown(bool shown) { notesShown = shown; }

size_t LargestInput(const std::string& path) {
  const std::string ext = Extension(path);
  // A set file: the largest set its header can promise. Anything else
  // dvxtool reads as a whole (a settings record, a palette in any of its
  // formats, a font) is far smaller than this.
  if (ext == "dvx") return kIconSetMostBytes;
  // A picture: room for the largest image import reads (16777216 pixels) at
  // four bytes a pixel, with its headers, palette and mask.
  if (ext == "bmp" || ext == "pcx" || ext == "ico" || ext == "cur") return size_t{80} << 20;
  // 1 MiB. The picture limit above is 83886080 bytes: 67108864 for the pixels and 16777216 to
  // spare.
  return size_t{1} << 20;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) Fail(kBadInput, path + ": is a folder, not a file");
  const char* problem = nullptr;
  FILE* in = platform::OpenRegularFile(ResolvePath(path), &problem);
  if (in == nullptr) Fail(kBadInput, path + ": " + problem + CauseOfRead(ResolvePath(path)));
  const size_t largest = LargestInput(path);
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t got = 0;
  // The size is tested before each block, so a file of exactly the limit passes, and an oversized
  // one stops at most one block past it instead of filling memory.
  while (bytes.size() <= largest && (got = std::fread(block, 1, sizeof block, in)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  // Must be taken before fclose, after which the stream cannot be asked.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) Fail(kBadInput, path + ": cannot be read" + CauseOfRead(ResolvePath(path)));
  if (bytes.size() > largest) {
    Fail(kBadInput, path + ": is larger than any file of its kind (" + std::to_string(largest) + " bytes at most)");
  }
  return bytes;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::FileReplacement out;
  // The steps run in this order and stop at the first that fails, so Commit is reached only once
  // every byte was accepted.
  if (!out.Begin(ResolvePath(path)) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
    Fail(kBadInput, path + ": cannot be written (" + out.Cause() + ")");
  }
}

std::string CauseOfWrite(const std::string& path, const std::string& said) {
  // A folder that cannot be written to explains the failure better than `said`, so its errno text
  // wins.
  if (access(FolderOf(path).c_str(), W_OK) != 0) return std::strerror(errno);
  return said;
}

std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = base.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string FindInFolder(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::path exact = folder == "." ? fs::path(name) : fs::path(folder) / name;
  if (fs::is_regular_file(exact, code)) return exact.string();
  // A folder that cannot be opened sets `code`, so the loop is skipped and the result is "". Where
  // several names differ only in case, the directory's own order decides.
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string entry = it->path().filename().string();
    if (SameNameIgnoringCase(entry, name) && fs::is_regular_file(it->path(), code)) {
      return folder == "." ? entry : it->path().string();
    }
  }
  return "";
}

std::string ResolvePath(const std::string& path) {
  std::error_code code;
  if (path.empty() || std::filesystem::exists(path, code)) return path;
  const std::string found = FindInFolder(FolderOf(path), BaseName(path));
  if (found.empty()) return path;
  // Only the last part is corrected: "art/icons.dvx" becomes "art/ICONS.DVX" if that is on disk.
  return path.find('/') == std::string::npos ? BaseName(found) : FolderOf(path) + "/" + BaseName(found);
}

int ParseCount(const std::string& option, const std::string& value, int low, int high) {
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  // The empty test is needed because strtol reads "" as 0 with `end` at the terminator. "12x"
  // fails on `*end`.
  if (value.empty() || *end != '\0' || number < low || number > high) {
    Fail(kUsage, option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(number);
}

}  // namespace dvxtool
