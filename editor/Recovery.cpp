// Recovery: the journal's keys are replayed, headless, on copies of the
// files it began from. Three replays in scratch folders beside the
// journals, side by side:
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
//
// A journal whose editor ended by itself (an Esc whose save was cut short,
// or a Q, for a journal set aside) is saved as it stood before that key.
#include "Recovery.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

// The scratch folder of this recovery, removed whatever ends it.
std::string scratchFolder;

[[noreturn]] void Stop(const std::string& line, int status) {
  if (!scratchFolder.empty()) journal::RemoveJournal(scratchFolder);
  std::printf("dorvex: %s\n", line.c_str());
  std::fflush(stdout);
  platform::EndProcess(status);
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

// ---- Replays in child processes ------------------------------------------------

// What a replay's child tells when it ends: UnfinishedCommand and
// EndedAtKey.
struct Report {
  size_t unfinished = SIZE_MAX;
  size_t endedAt = SIZE_MAX;
};

int reportTo = -1;

void ReportEnd(int status) {
  const Report report{platform::headless::UnfinishedCommand(), platform::headless::EndedAtKey()};
  if (reportTo >= 0 && write(reportTo, &report, sizeof report) < 0) _exit(121);
  _exit(status);
}

// The children running; a closing signal ends them, and then the recovery.
constexpr int kMostChildren = 3;
volatile pid_t children[kMostChildren] = {};
volatile sig_atomic_t interrupted = 0;

void Interrupt(int signal) {
  interrupted = signal;
  for (volatile pid_t& child : children) {
    if (child > 0) kill(child, SIGKILL);
  }
}

void CatchClosingSignals() {
  struct sigaction action = {};
  action.sa_handler = Interrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

void StopIfInterrupted() {
  if (interrupted != 0) Stop("the recovery was interrupted; nothing recovered, the journal is kept", 1);
}

struct Child {
  pid_t pid = -1;
  int report = -1;
  int slot = 0;
};

// Starts the editor headless in `scratch`, a fresh copy of `base`, on
// `items`. `output`, when given, gets the child's standard output; the
// "saved" replay keeps the user's rescue folder, so that a copy it makes of
// a file it replaces (bytes after the last icon) is the user's.
Child StartReplay(int slot, const fs::path& scratch, const fs::path& base, const std::vector<ScriptItem>& items,
                  bool save, const fs::path& output = {}) {
  std::error_code error;
  fs::create_directories(scratch, error);
  for (const auto& entry : fs::directory_iterator(base, error)) {
    if (entry.is_symlink(error) || !entry.is_regular_file(error)) continue;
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
    const int out = output.empty() ? nothing : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (nothing < 0 || out < 0 || chdir(scratch.c_str()) != 0) _exit(120);
    dup2(out, 1);
    dup2(nothing, 2);
    if (output.empty()) setenv("XDG_DATA_HOME", (scratch.parent_path() / "rescue").c_str(), 1);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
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
  children[slot] = child;
  return {child, report[0], slot};
}

// Waits for a replay to end; its exit status, and its report in `report`.
int FinishReplay(const Child& child, Report* report = nullptr) {
  Report said;
  ssize_t got;
  while ((got = read(child.report, &said, sizeof said)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof said)) said = Report{};
  close(child.report);
  if (report != nullptr) *report = said;
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  children[child.slot] = 0;
  StopIfInterrupted();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A recovery that takes longer than a second says what it is doing, once.
void SayProgressAfterASecond(const Child& child, long keys) {
  pollfd watch = {child.report, POLLIN, 0};
  if (poll(&watch, 1, 1000) == 0) {
    std::fprintf(stderr, "dorvex: replaying %s journaled keys...\n", journal::WithThousands(keys).c_str());
  }
}

std::vector<ScriptItem> Parse(const std::string& text, const std::string& path) {
  std::vector<ScriptItem> items;
  std::string error;
  if (!script::ParseScript(text, &items, &error)) {
    Stop("the journal " + path + " is damaged: " + error + "; nothing recovered", 1);
  }
  return items;
}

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

// Says the lines of the "saved" replay's output that tell the user where a
// copy of a replaced file went.
void PassOnKeptCopies(const fs::path& output) {
  std::istringstream lines(ReadFile(output).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("dorvex: ", 0) == 0 && line.find("the file as it was is in ") != std::string::npos) {
      std::printf("%s\n", line.c_str());
    }
  }
}

}  // namespace

void RecoverFolder(bool discard, const char* resumeFile, const char* handOverFile, bool last) {
  journal::Summary summary;
  const std::string folder = journal::RecoverableFolder(&summary, last);
  if (folder.empty()) {
    const std::string problem = journal::RootProblem();
    if (!problem.empty()) Stop("no key journal can be read (" + problem + ")", 1);
    Stop(last ? "no journal set aside with unsaved keys for this folder" : "no journaled keys to recover in this folder",
         1);
  }
  const std::string keysPath = folder + "/keys";
  const std::string shownKeys = journal::Shown(keysPath);
  if (discard) {
    char real[PATH_MAX];
    const std::string own = realpath(".", real) != nullptr ? journal::FolderOf(real) : folder;
    const std::string aside = journal::SetAside(folder, own);
    if (aside.empty()) Stop("cannot set the journal aside (" + std::string(std::strerror(errno)) + ")", 1);
    Stop("the journal of " + journal::WithThousands(summary.keys) + " keys is set aside in " + journal::Shown(aside) +
             " (dorvex --recover --last brings it back)",
         0);
  }

  journal::Reading reading;
  std::string error;
  if (!journal::ReadJournal(keysPath, &reading, &error)) Stop(error + "; nothing recovered", 1);
  if (!reading.warning.empty()) std::printf("dorvex: %s\n", reading.warning.c_str());
  if (!summary.stopped.empty()) {
    std::printf("dorvex: the journal stopped at %s; keys typed after that are not in it\n", summary.stopped.c_str());
  }
  // The keys the backend received and the editor never read come last.
  std::string text = reading.text + reading.unread;
  size_t lastKeyLine = std::string::npos;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (journal::IsKeyLine(text.substr(start, end - start))) lastKeyLine = start;
    start = end + 1;
  }
  const fs::path base = folder + "/base";
  for (const journal::BaseFile& file : summary.base) {
    const auto bytes = ReadFile(base / file.name);
    if (!bytes || journal::Digest(*bytes) != file.digest) {
      Stop("the journal's copy of " + file.name + " is damaged; nothing recovered", 1);
    }
  }
  // A journal begun at a save replays with what the editor held then.
  std::string memory;
  if (!journal::ReadMemory(folder, summary, &memory)) {
    Stop("the journal's copy of the editor's memory is damaged; nothing recovered", 1);
  }
  journal::SetResumedMemory(memory);

  // The folder stays locked while it is compared and written.
  platform::FolderLock lock;
  if (!lock.Acquire()) Stop("another dorvex is editing the files of this folder; nothing recovered", 1);

  char pattern[PATH_MAX];
  std::snprintf(pattern, sizeof pattern, "%s/.recover-XXXXXX", journal::Root().c_str());
  CatchClosingSignals();
  if (mkdtemp(pattern) == nullptr) Stop(std::string("cannot replay the journal (") + std::strerror(errno) + ")", 1);
  scratchFolder = pattern;
  const fs::path scratch = pattern;

  std::vector<ScriptItem> all = Parse(text, shownKeys);
  const std::vector<ScriptItem> allButLast = Parse(text.substr(0, lastKeyLine), shownKeys);
  const bool resuming = resumeFile != nullptr || handOverFile != nullptr;
  const fs::path savedOutput = scratch / "saved.out";
  // "saved" starts beside the two others; it is run again in the rare cases
  // that need what "after" tells first.
  const Child before = StartReplay(0, scratch / "before", base, allButLast, false);
  const Child after = StartReplay(1, scratch / "after", base, all, false);
  Child saved = StartReplay(2, scratch / "saved", base, all, true, savedOutput);
  SayProgressAfterASecond(after, summary.unsavedKeys);
  Report afterReport;
  FinishReplay(before);
  FinishReplay(after, &afterReport);

  // To open the window inside the command the journal ends in, the files
  // are saved as they were before it began and its keys are typed again. A
  // journal whose editor ended by itself is saved as it stood before the
  // key that ended it.
  std::string resumeKeys;
  std::string played = text;
  std::string rest;
  bool again = false;
  if (afterReport.endedAt != SIZE_MAX) {
    std::string dropped;
    SplitAt(text, afterReport.endedAt, &played, &dropped);
    again = true;
  } else if (resuming && afterReport.unfinished != SIZE_MAX) {
    SplitAt(text, afterReport.unfinished, &played, &resumeKeys);
    rest = text.substr(played.size());
    again = true;
  }
  if (again) {
    FinishReplay(saved);
    journal::RemoveJournal((scratch / "saved").string());
    saved = StartReplay(2, scratch / "saved", base, Parse(played, shownKeys), true, savedOutput);
  }
  const int savedStatus = FinishReplay(saved);
  if (savedStatus != 0) {
    Stop("the replay of the journal did not end in a save (status " + std::to_string(savedStatus) + ")", 1);
  }
  const auto beforeFiles = EditorFiles(scratch / "before");
  const auto afterFiles = EditorFiles(scratch / "after");
  const auto result = EditorFiles(scratch / "saved");
  const auto now = EditorFiles(".");

  std::set<std::string> names;
  for (const auto* files : {&beforeFiles, &afterFiles, &result, &now}) {
    for (const auto& [name, bytes] : *files) names.insert(name);
  }
  auto find = [](const std::map<std::string, std::string>& files, const std::string& name) {
    const auto at = files.find(name);
    return at == files.end() ? std::optional<std::string>() : std::optional<std::string>(at->second);
  };
  for (const std::string& name : names) {
    const auto current = find(now, name);
    if (current != find(beforeFiles, name) && current != find(afterFiles, name) && current != find(result, name)) {
      Stop(name + " was changed since the journal began; nothing recovered, the journal is kept", 1);
    }
  }
  if (handOverFile != nullptr) {
    // The editor plays the journal itself and saves; nothing changes here.
    std::ofstream handOver(handOverFile, std::ios::binary | std::ios::trunc);
    // The editor's save comes before any key the journal's lines do not
    // hold themselves (received, never read), so that the journal it goes
    // on with holds every key before it.
    if (played.size() > reading.text.size()) {
      rest = played.substr(reading.text.size()) + rest;
      played.resize(reading.text.size());
    }
    handOver << played << journal::kHandOverMark << rest;
    if (!handOver.flush()) Stop(std::string("cannot write ") + handOverFile + "; the journal is kept", 1);
    journal::RemoveJournal(scratchFolder);
    scratchFolder.clear();
    std::fflush(stdout);
    platform::EndProcess(0);
  }
  for (const auto& [name, bytes] : result) {
    StopIfInterrupted();
    if (find(now, name) == bytes) continue;
    platform::FileReplacement out;
    if (!out.Begin(name) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
      Stop(name + " cannot be written (" + std::string(out.Cause()) + "); the journal is kept", 1);
    }
  }
  if (resumeFile != nullptr) {
    std::ofstream resume(resumeFile, std::ios::binary | std::ios::trunc);
    resume << resumeKeys;
    if (!resume.flush()) Stop(std::string("cannot write ") + resumeFile + "; the journal is kept", 1);
  }
  PassOnKeptCopies(savedOutput);
  // The files are durable (each replacement synced its file and folder):
  // the journal is done with.
  journal::RemoveJournal(folder);
  Stop(journal::WithThousands(summary.unsavedKeys) + (summary.unsavedKeys == 1 ? " key" : " keys") +
           " recovered and saved",
       0);
}
