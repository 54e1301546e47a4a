// What every dvxtool command shares: its way out on bad input, whole-file
// reading and writing, and finding files by the editor's DOS-name rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dvxtool {

// Exit status: 0 done, 1 bad or damaged input (or an output that could not
// be written), 2 usage.
constexpr int kOk = 0, kBadInput = 1, kUsage = 2;

// Thrown to end a command with one line on standard error.
struct Failure {
  int status;
  std::string message;
};
[[noreturn]] void Fail(int status, const std::string& message);

// A one-line remark on standard error that does not stop the command;
// SetNotesShown(false) keeps them back (for programs that run the commands'
// parts in bulk).
void Note(const std::string& message);
void SetNotesShown(bool shown);

// The whole of a regular file (a pipe, a device or a folder is refused),
// no longer than the largest valid file of its kind (LargestInput).
std::vector<uint8_t> ReadAll(const std::string& path);
size_t LargestInput(const std::string& path);
// Replaces `path` whole or not at all.
// Why `path` could not be written, for a writer whose own message says only
// that (`said`): the folder's cause when it is missing or cannot be written
// in, else `said`.
std::string CauseOfWrite(const std::string& path, const std::string& said);

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

// The extension of a path in lower case, without the dot; "" when none.
std::string Extension(const std::string& path);
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The regular file in `folder` named `name`, or, as the editor finds the
// files a DOS disk left, the one whose name matches ignoring case; "" when
// there is none.
std::string FindInFolder(const std::string& folder, const std::string& name);

// `path` itself when it exists, otherwise the file in its folder whose name
// matches ignoring case (the editor's rule for files from a DOS disk), and
// otherwise `path` unchanged: for every file dvxtool reads or replaces.
std::string ResolvePath(const std::string& path);

// A whole number from `low` to `high` given to `option`, or a usage failure.
int ParseCount(const std::string& option, const std::string& value, int low, int high);

}  // namespace dvxtool
