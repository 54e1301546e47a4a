// Recovery inside the editor itself, so that its whole state (the clipboard,
// the undo snapshot, the status line, a mode it was in) is the one the lost
// run had. The journal's keys are played to the editor, unseen, on a copy of
// the files the journal began from; back in the working folder an F1 saves
// what they made, the keys of a command the journal ended inside follow,
// and then the user's own. The journal goes on as the same journal, so a
// later crash loses nothing either. `dorvex --recover` and `dorvex-replay
// SCRIPT --recover` recover this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"
#include "Script.h"

namespace platform::journal {

struct Summary;

// What `dorvex-replay --recover --hand-over FILE` writes: the journal's
// lines up to the command it ends inside of (all of them when it ends
// between commands), this line, and the lines from that command on.
constexpr char kHandOverMark[] = "# the recovery saves here\n";

class Resumption {
 public:
  // Checks the journal against the folder (`dorvex-replay --recover
  // --hand-over`), takes the folder lock and moves into a copy of the
  // journal's base. Returns only when all is ready; otherwise the reason
  // has been said in one line and the process ends with status 1.
  // With `last`, the journal last set aside (by Q or --discard).
  void Prepare(const char* program, bool last = false);

  // The same where no replay program can be run (a browser page): the
  // journal is played whole, and the folder's files are compared with what
  // it made once it is played, before anything is written; `scratchRoot`
  // holds the copy. On a refusal, the reason is said and the process ends
  // with status 1, the journal kept.
  void PrepareHere(const char* program, const std::string& scratchRoot);

  // The script to play: the journal's keys, the F1, the rest.
  std::vector<script::ScriptItem> items;

  // Called when the editor asks for a key and no played byte waits, with
  // the index of the next item and the shift state played so far: at the
  // F1 the editor goes back to the working folder and the journal goes on.
  void SwitchIfDue(size_t next, uint8_t shift);

 private:
  const char* program = "dorvex";
  // Stops with `why` in one line and status 1.
  [[noreturn]] void Stop(const std::string& why);
  // What both ways of preparing begin with: the folder's real path, its
  // lock (kept from here on) and its journal, summed up in `summary`.
  void TakeFolderAndJournal(Summary* summary, bool last = false);
  void CopyBaseAndEnter(const std::string& scratchRoot);

  size_t switchAt = 0;
  bool switched = false;
  bool compareAtSwitch = false;
  std::string working, scratch, journalFolder;
  size_t keptBytes = 0;
  long keys = 0;
  FolderLock lock;
};

}  // namespace platform::journal
