// Recovery: the journal's keys are replayed, headless, on copies of the
// files it began from. Three replays in scratch folders beside the
// journals:
//
//   before  every key but the last, nothing saved at the end
//   after   every key, nothing saved at the end
//   saved   every key, then saved as a close request saves
//
// The editor writes nothing on its own, so the folder's files must be those
// the run left: each one as "before" or "after" left it (the run may have
// stopped inside the save of its last key), or as "saved" left it (an
// earlier recovery was itself interrupted). Anything else was written by
// another program, and recovery refuses. Otherwise the files of "saved" are
// put in place, each replaced whole, and the journal is removed.
#include "Recovery.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "Headless.h"
#include "IconEditor.h"
#include "Journal.h"
#include "Platform.h"
#include "Resumption.h"
#include "Script.h"

namespace {

namespace fs = std::filesystem;
using script::ScriptItem;
namespace journal = platform::journal;

[[noreturn]] void Stop(const std::string& line, int status) {
  std::printf("dorvex: %s\n", line.c_str());
  std::fflush(stdout);
  std::exit(status);
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The editor's files in a folder, by name.
std::map<std::string, std::string> EditorFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!journal::IsEditorFile(name.c_str()) || !entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    if (auto bytes = ReadFile(entry.path())) files[name] = *bytes;
  }
  return files;
}

// Where a replay's child tells how its script ended.
int reportTo = -1;

void ReportEnd(int status) {
  const size_t unfinished = platform::headless::UnfinishedCommand();
  if (reportTo >= 0 && write(reportTo, &unfinished, sizeof unfinished) < 0) _exit(121);
  _exit(status);
}

// Runs the editor headless in `scratch`, a fresh copy of `base`, on `items`;
// returns its exit status. `unfinished`, when given, gets what
// UnfinishedCommand says at the end.
int Replay(const fs::path& scratch, const fs::path& base, const std::vector<ScriptItem>& items, bool save,
           size_t* unfinished = nullptr) {
  std::error_code error;
  fs::create_directories(scratch, error);
  for (const auto& entry : fs::directory_iterator(base, error)) {
    fs::copy_file(entry.path(), scratch / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    if (error) Stop("cannot copy the journal's files (" + error.message() + "); nothing recovered", 1);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  int report[2];
  if (pipe(report) != 0) Stop(std::string("cannot replay the journal (") + std::strerror(errno) + ")", 1);
  const pid_t child = fork();
  if (child < 0) Stop(std::string("cannot replay the journal (") + std::strerror(errno) + ")", 1);
  if (child == 0) {
    // The replay's banner and messages are not the user's; a rescue copy it
    // might make stays with the scratch folders.
    const int nothing = open("/dev/null", O_WRONLY);
    if (nothing < 0 || chdir(scratch.c_str()) != 0) _exit(120);
    dup2(nothing, 1);
    dup2(nothing, 2);
    setenv("XDG_DATA_HOME", (scratch.parent_path() / "rescue").c_str(), 1);
    close(report[0]);
    reportTo = report[1];
    platform::SetExitHook(ReportEnd);
    platform::headless::UseScript(items);
    platform::headless::SaveAtEnd(save);
    platform::StartBackend(0, nullptr);
    IconEditor editor;
    _exit(0);
  }
  close(report[1]);
  size_t said = SIZE_MAX;
  if (read(report[0], &said, sizeof said) != static_cast<ssize_t>(sizeof said)) said = SIZE_MAX;
  close(report[0]);
  if (unfinished != nullptr) *unfinished = said;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::vector<ScriptItem> Parse(const std::string& text, const std::string& path) {
  std::vector<ScriptItem> items;
  std::string error;
  if (!script::ParseScript(text, &items, &error)) {
    Stop("the journal " + path + " is damaged: " + error + "; nothing recovered", 1);
  }
  return items;
}

}  // namespace

// Splits the journal `text` where the line holding item `item` of its
// script begins: the lines before it, and the key bytes from that item on.
void SplitAt(const std::string& text, size_t item, std::string* before, std::string* keys) {
  size_t count = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start) + 1;
    std::vector<ScriptItem> items;
    std::string error;
    script::ParseScript(text.substr(start, end - start), &items, &error);
    if (count + items.size() > item) {
      *before = text.substr(0, start);
      std::vector<ScriptItem> rest;
      script::ParseScript(text.substr(start), &rest, &error);
      for (size_t i = item - count; i < rest.size(); ++i) keys->append(rest[i].bytes.begin(), rest[i].bytes.end());
      return;
    }
    count += items.size();
    start = end;
  }
  *before = text;
}

void RecoverFolder(bool discard, const char* resumeFile, const char* handOverFile) {
  journal::Summary summary;
  const std::string folder = journal::RecoverableFolder(&summary);
  if (folder.empty()) Stop("no journaled keys to recover in this folder", 1);
  const std::string keysPath = folder + "/keys";
  if (discard) {
    const std::string aside = journal::FolderOf(summary.folder) + ".discarded";
    journal::RemoveJournal(aside);
    if (std::rename(folder.c_str(), aside.c_str()) != 0) {
      Stop("cannot set the journal aside (" + std::string(std::strerror(errno)) + ")", 1);
    }
    Stop("the journal of " + journal::WithThousands(summary.keys) + " keys is set aside in " + aside, 0);
  }

  // Whole lines only: a line the power cut short is dropped.
  const std::string text = ReadFile(keysPath).value_or("").substr(0, summary.completeBytes);
  size_t lastKeyLine = std::string::npos;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (text[start] != '#' && text[start] != '{' && text[start] != '\n') lastKeyLine = start;
    start = end + 1;
  }
  const std::vector<ScriptItem> all = Parse(text, keysPath);
  const std::vector<ScriptItem> allButLast = Parse(text.substr(0, lastKeyLine), keysPath);

  const fs::path base = folder + "/base";
  for (const journal::BaseFile& file : summary.base) {
    const auto bytes = ReadFile(base / file.name);
    if (!bytes || journal::Digest(*bytes) != file.digest) {
      Stop("the journal's copy of " + file.name + " is damaged; nothing recovered", 1);
    }
  }

  // The folder stays locked while it is compared and written.
  platform::FolderLock lock;
  if (!lock.Acquire()) Stop("another dorvex is editing the files of this folder; nothing recovered", 1);

  std::error_code error;
  char pattern[PATH_MAX];
  std::snprintf(pattern, sizeof pattern, "%s/.recover-XXXXXX", journal::Root().c_str());
  if (mkdtemp(pattern) == nullptr) Stop(std::string("cannot replay the journal (") + std::strerror(errno) + ")", 1);
  const fs::path scratch = pattern;
  auto stop = [&](const std::string& line, int status) {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    Stop(line, status);
  };

  size_t unfinished = SIZE_MAX;
  Replay(scratch / "before", base, allButLast, false);
  Replay(scratch / "after", base, all, false, &unfinished);
  // To open the window inside the command the journal ends in, the files
  // are saved as they were before it began and its keys are typed again.
  std::string resumeKeys;
  std::vector<ScriptItem> toSave = all;
  std::string played = text;
  if ((resumeFile != nullptr || handOverFile != nullptr) && unfinished != SIZE_MAX) {
    SplitAt(text, unfinished, &played, &resumeKeys);
    toSave = Parse(played, keysPath);
  }
  const int saved = Replay(scratch / "saved", base, toSave, true);
  if (saved != 0) stop("the replay of the journal did not end in a save (status " + std::to_string(saved) + ")", 1);
  const auto before = EditorFiles(scratch / "before");
  const auto after = EditorFiles(scratch / "after");
  const auto result = EditorFiles(scratch / "saved");
  const auto now = EditorFiles(".");

  std::set<std::string> names;
  for (const auto* files : {&before, &after, &result, &now}) {
    for (const auto& [name, bytes] : *files) names.insert(name);
  }
  auto find = [](const std::map<std::string, std::string>& files, const std::string& name) {
    const auto at = files.find(name);
    return at == files.end() ? std::optional<std::string>() : std::optional<std::string>(at->second);
  };
  for (const std::string& name : names) {
    const auto current = find(now, name);
    if (current != find(before, name) && current != find(after, name) && current != find(result, name)) {
      stop(name + " was changed since the journal began; nothing recovered, the journal is kept", 1);
    }
  }
  if (handOverFile != nullptr) {
    // The editor plays the journal itself and saves; nothing changes here.
    std::ofstream handOver(handOverFile, std::ios::binary | std::ios::trunc);
    handOver << played << journal::kHandOverMark << text.substr(played.size());
    if (!handOver.flush()) stop(std::string("cannot write ") + handOverFile + "; the journal is kept", 1);
    fs::remove_all(scratch, error);
    std::fflush(stdout);
    std::exit(0);
  }
  for (const auto& [name, bytes] : result) {
    if (find(now, name) == bytes) continue;
    platform::FileReplacement out;
    if (!out.Begin(name) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
      stop(name + " cannot be written (" + std::string(std::strerror(errno)) + "); the journal is kept", 1);
    }
  }
  if (resumeFile != nullptr) {
    std::ofstream resume(resumeFile, std::ios::binary | std::ios::trunc);
    resume << resumeKeys;
    if (!resume.flush()) stop(std::string("cannot write ") + resumeFile + "; the journal is kept", 1);
  }
  journal::RemoveJournal(folder);
  fs::remove_all(scratch, error);
  Stop(journal::WithThousands(summary.unsavedKeys) + (summary.unsavedKeys == 1 ? " key" : " keys") +
           " recovered and saved",
       0);
}
