/*
 * Replays a journal of unsaved keys on a scratch copy of the files it started from, then moves the
 * editor back to the user's folder. Prepare or PrepareHere must run first: each takes the folder
 * lock, finds the journal, fills items with the script to play, records in switchAt where the
 * recovered part ends, and changes into the copy. SwitchIfDue then watches the playback and, once
 * at switchAt, returns to the working folder, removes the copy and lets the journal continue.
 * Failures up to that return end the process through EndProcess, while a journal that cannot
 * continue is only reported.
 */
#include "Resumption.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <algorithm>

#include "Journal.h"
#include "Platform.h"

namespace platform::journal {

namespace {

// Appends to bytes and succeeds only if the read loop ended at end of file. A path whose last
// component is a symbolic link fails to open. errno is kept across close so that a caller can
// still report why the read failed.
bool ReadWhole(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) bytes->append(chunk, static_cast<size_t>(got));
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return got == 0;
}

// O_EXCL makes this fail if the path already exists, so nothing is ever overwritten. Short writes
// continue from done, and a partly written file counts as failure but stays on disk for the caller
// to remove.
bool WriteNew(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return done == bytes.size();
}

// Removes the scratch copy: under the journals' root without following a
// link, elsewhere (a page's own file system) as a folder of files.
void RemoveScratch(const std::string& scratch) {
  RemoveJournal(scratch);
  RemoveFolderOfFiles(scratch);
}

}  // namespace

// Never returns, so a caller has to remove the scratch copy before calling it.
void Resumption::Stop(const std::string& why) {
  const std::string line = std::string(program) + ": " + why;
  // A page shows the line where the editor's own messages stand.
  if (compareAtSwitch) {
    ShowFatalMessage(line.c_str());
    EndProcess(1);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  EndProcess(1);
}

void Resumption::Prepare(const char* name, bool last) {
  program = name;
  std::string handOver;
  const int status = RunReplayRecovery("--hand-over", &handOver, last);
  if (status != 0) EndProcess(status);
  // Splits the hand-over at the mark, which is 26 bytes long: found at byte 40, it leaves bytes 0
  // to 39 as the played part, makes keptBytes 40 and starts the rest at byte 66.
  const size_t mark = handOver.find(kHandOverMark);
  if (mark == std::string::npos) Stop("the replay program handed over no journal; nothing recovered");
  std::vector<script::ScriptItem> played, f1, rest;
  std::string error;
  if (!script::ParseScript(handOver.substr(0, mark), &played, &error) ||
      !script::ParseScript("F1\n", &f1, &error) ||
      !script::ParseScript(handOver.substr(mark + std::strlen(kHandOverMark)), &rest, &error)) {
    Stop("the journal cannot be read (" + error + "); nothing recovered");
  }
  // The index of the first item after the played ones, which is where the F1 goes: with 12 played
  // items, items[12] begins the F1.
  switchAt = played.size();
  keptBytes = mark;
  items = std::move(played);
  items.insert(items.end(), f1.begin(), f1.end());
  items.insert(items.end(), rest.begin(), rest.end());

  Summary summary;
  TakeFolderAndJournal(&summary, last);
  CopyBaseAndEnter(Root());
}

void Resumption::PrepareHere(const char* name, const std::string& scratchRoot) {
  program = name;
  // Set before anything below can fail, because Stop reads it to choose how the reason is shown.
  compareAtSwitch = true;
  Summary summary;
  TakeFolderAndJournal(&summary);
  Reading reading;
  std::string error;
  if (!ReadJournal(journalFolder + "/keys", &reading, &error)) Stop(error + "; nothing recovered");
  if (!reading.warning.empty()) std::printf("%s: %s\n", program, reading.warning.c_str());
  const std::string& text = reading.text;
  std::vector<script::ScriptItem> unread;
  if (!script::ParseScript(text, &items, &error) || !script::ParseScript(reading.unread, &unread, &error)) {
    Stop("the journal is damaged: " + error + "; nothing recovered");
  }
  // Every base file is checked against its recorded digest before any key is played, since a
  // replay from altered files would give a different result.
  for (const BaseFile& file : summary.base) {
    std::string bytes;
    if (!ReadWhole(journalFolder + "/base/" + file.name, &bytes) || Digest(bytes) != file.digest) {
      Stop("the journal's copy of " + file.name + " is damaged; nothing recovered");
    }
  }
  // Taken before the unread keys are appended: with 10 items read and 2 unread, the switch falls
  // at 10 of 12. No F1 is inserted on this path.
  switchAt = items.size();
  keptBytes = text.size();
  // The keys received and never read follow once the editor is back.
  items.insert(items.end(), unread.begin(), unread.end());
  compareAtSwitch = true;
  CopyBaseAndEnter(scratchRoot);
}

void Resumption::TakeFolderAndJournal(Summary* summary, bool last) {
  char real[PATH_MAX];
  // The absolute path is needed later, when the process has moved into the copy and must find its
  // way back.
  if (realpath(".", real) == nullptr) Stop(std::string("the folder: ") + std::strerror(errno));
  working = real;
  // The folder stays locked from here on; the editor itself locks the copy.
  if (!lock.Acquire()) Stop("another dorvex is editing the files of this folder; nothing recovered");
  journalFolder = RecoverableFolder(summary, last);
  if (journalFolder.empty()) Stop("no journaled keys to recover in this folder");
  keys = summary->unsavedKeys;
  // A journal begun at a save is played with what the editor held then.
  std::string memory;
  if (!ReadMemory(journalFolder, *summary, &memory)) {
    Stop("the journal's copy of the editor's memory is damaged; nothing recovered");
  }
  SetResumedMemory(memory);
}

// Needs journalFolder to be set already. scratchRoot has to be absolute, because SwitchIfDue uses
// the scratch path again after the chdir made here.
void Resumption::CopyBaseAndEnter(const std::string& scratchRoot) {
  char pattern[PATH_MAX];
  std::snprintf(pattern, sizeof pattern, "%s/.recover-XXXXXX", scratchRoot.c_str());
  if (mkdtemp(pattern) == nullptr) Stop(std::string("cannot replay the journal (") + std::strerror(errno) + ")");
  scratch = pattern;
  const std::string base = journalFolder + "/base";
  // Holds the first failure, so that the listing is closed and the half-made copy removed before
  // Stop ends the process.
  std::string problem;
  if (DIR* listing = opendir(base.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (!IsEditorFile(entry->d_name)) continue;
      std::string bytes;
      if (!ReadWhole(base + "/" + entry->d_name, &bytes) || !WriteNew(scratch + "/" + entry->d_name, bytes)) {
        problem = std::strerror(errno);
        break;
      }
    }
    closedir(listing);
  } else {
    problem = std::strerror(errno);
  }
  if (problem.empty() && chdir(scratch.c_str()) != 0) problem = std::strerror(errno);
  if (!problem.empty()) {
    RemoveScratch(scratch);
    Stop("cannot copy the journal's files (" + problem + "); nothing recovered");
  }
}

// The editor's files of a folder, by name.
static std::vector<std::pair<std::string, std::string>> EditorFilesOf(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* entry = readdir(listing)) {
      std::string bytes;
      if (IsEditorFile(entry->d_name) && ReadWhole(folder + "/" + entry->d_name, &bytes)) {
        files.emplace_back(entry->d_name, bytes);
      }
    }
    closedir(listing);
  }
  // readdir gives no fixed order, and the caller compares two of these lists element by element.
  std::sort(files.begin(), files.end());
  return files;
}

void Resumption::SwitchIfDue(size_t next, uint8_t shift) {
  // Runs its work once, when the item about to be played is the one at switchAt; other calls
  // return at once.
  if (switched || next != switchAt) return;
  switched = true;
  if (compareAtSwitch) {
    // The editor writes nothing on its own: the folder must hold what the
    // journal's run left there.
    const auto made = EditorFilesOf(scratch), found = EditorFilesOf(working);
    if (made != found) {
      std::string name;
      for (size_t i = 0; i < std::max(made.size(), found.size()) && name.empty(); ++i) {
        if (i >= made.size() || i >= found.size() || made[i] != found[i]) {
          // Both lists are sorted, so at the first difference the smaller name is the one the
          // other list lacks. With A, C made and A, B, C found, index 1 compares C with B and
          // names B. Equal names mean the contents differ.
          name = i < found.size() && (i >= made.size() || found[i].first <= made[i].first) ? found[i].first
                                                                                            : made[i].first;
        }
      }
      RemoveScratch(scratch);
      Stop(name + " was changed since the journal began; nothing recovered, the journal is kept");
    }
  }
  // This happens before the item at switchAt is delivered, so after Prepare the F1 saves into the
  // working folder and not into the copy.
  if (chdir(working.c_str()) != 0) {
    // The editor cannot save where the user works: it stops before it
    // writes anything, and the journal stays as it was.
    std::printf("%s: cannot go back to %s (%s); nothing recovered\n", program, working.c_str(), std::strerror(errno));
    std::fflush(stdout);
    EndProcess(1);
  }
  RemoveScratch(scratch);
  const std::string announce =
      std::string(program) + ": " + WithThousands(keys) + (keys == 1 ? " key" : " keys") + " recovered and saved\n";
  std::string error;
  // A failure here does not stop the editor: it keeps running with the recovered state, and only
  // the message tells that journaling has ended.
  if (!GoOn(journalFolder, keptBytes, shift, program, announce, &error)) {
    std::fprintf(stderr, "%s: the key journal does not go on (%s)\n", program, error.c_str());
  }
}

}  // namespace platform::journal
