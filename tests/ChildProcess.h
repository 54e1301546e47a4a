// Child processes for the tests: a piece of the program run in a fork (for
// code that ends the process), and programs started with fork and exec,
// with their limits given explicitly rather than through a shell.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ChildResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string output;
  bool graphicsAtExit = true;  // whether the graphics mode was still on
};

// Runs `body` in a forked child with standard output collected, and ends the
// child with status 0 if `body` returns. `graphicsMode`, when given, is asked
// as the child exits and answers graphicsAtExit. `whileRunning`, when given,
// gets the child's process id in the parent while the child runs.
ChildResult RunInChild(const std::function<void()>& body, bool (*graphicsMode)() = nullptr,
                       const std::function<void(pid_t)>& whileRunning = {});

struct Program {
  // The program and its arguments; a name without a slash is looked up on
  // PATH.
  std::vector<std::string> arguments;
  // The folder to run it in; empty for the current one.
  std::string folder;
  // The largest file it may write, in bytes (RLIMIT_FSIZE); -1 for no limit.
  long long fileSizeLimit = -1;
  // The most address space it may use, in bytes (RLIMIT_AS); -1 for no
  // limit.
  long long addressSpaceLimit = -1;
  // The user and group to run it as, with no supplementary groups; -1 to
  // run as we are.
  int userId = -1;
  // Seconds after which it is sent SIGALRM, which ends a program that does
  // not catch it; 0 for no limit.
  unsigned timeLimit = 0;
  // Changes to its environment: "NAME=VALUE" sets, "NAME" alone removes.
  std::vector<std::string> environment;
  // Standard error into the same stream as standard output.
  bool errorsWithOutput = false;
};

struct ProgramResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string output;
  std::string errors;
};

// Runs `program` to its end. `whileRunning`, when given, gets its process
// id while it runs, before its output is read (so the program should not
// write more than a pipe holds meanwhile).
ProgramResult RunProgram(const Program& program, const std::function<void(pid_t)>& whileRunning = {});

// Whether a program of this name is on PATH.
bool OnPath(const std::string& name);

}  // namespace testing_support

using testing_support::ChildResult;
using testing_support::RunInChild;
