/*
 * Runs test code in a forked child, or a program through fork and exec, and collects what it
 * writes together with its end status. In both cases the parent closes its copies of the write
 * ends, calls whileRunning, reads the pipes to their end and only then waits for the child;
 * waiting first could hang on a child blocked by a full pipe. RunInChild also learns over a second
 * pipe whether the graphics mode was on as the child exited.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace testing_support {

namespace {

int modePipe = -1;
bool (*modeProbe)() = nullptr;

// Runs as an atexit handler, which takes no arguments, so the pipe and the probe come from the two
// variables above, set in the child alone.
void ReportMode() {
  char mode = modeProbe() ? 'G' : 'T';
  if (write(modePipe, &mode, 1) != 1) _exit(99);
}

// A child ended by SIGKILL, signal 9, gives 137.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Reads both pipes to their ends, whichever has data first.
void Drain(int out, int err, std::string* output, std::string* errors) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[2] = {output, errors};
  int open = err >= 0 ? 2 : 1;
  char chunk[4096];
  while (open > 0) {
    if (poll(fds, err >= 0 ? 2 : 1, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor and sets its revents to 0, so the ended pipe is passed
        // over from here on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body, bool (*graphicsMode)(),
                       const std::function<void(pid_t)>& whileRunning) {
  int out[2], mode[2];
  if (pipe(out) != 0 || pipe(mode) != 0) return {};
  // Output still buffered would be copied by fork and written a second time by the child, into the
  // collected output.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    close(mode[0]);
    dup2(out[1], 1);
    if (graphicsMode != nullptr) {
      modePipe = mode[1];
      modeProbe = graphicsMode;
      std::atexit(ReportMode);
    }
    body();
    std::exit(0);
  }
  close(out[1]);
  close(mode[1]);
  if (whileRunning) whileRunning(pid);
  ChildResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<size_t>(got));
  char reported = 0;
  // A child that ends by _exit or a signal runs no handler and sends no byte, so graphicsAtExit
  // keeps its default of true.
  if (read(mode[0], &reported, 1) == 1) result.graphicsAtExit = reported == 'G';
  close(out[0]);
  close(mode[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = StatusOf(raw);
  return result;
}

ProgramResult RunProgram(const Program& program, const std::function<void(pid_t)>& whileRunning) {
  int out[2], err[2];
  // Close-on-exec, so programs started meanwhile do not hold these open.
  if (program.arguments.empty() || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv;
  for (const std::string& argument : program.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // The copies dup2 makes are not close-on-exec, so streams 1 and 2 outlive execvp.
    dup2(out[1], 1);
    dup2(program.errorsWithOutput ? out[1] : err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (!program.folder.empty() && chdir(program.folder.c_str()) != 0) _exit(126);
    for (const std::string& change : program.environment) {
      const size_t equals = change.find('=');
      if (equals == std::string::npos) unsetenv(change.c_str());
      else setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
    const std::pair<int, long long> limits[] = {{RLIMIT_FSIZE, program.fileSizeLimit},
                                                {RLIMIT_AS, program.addressSpaceLimit}};
    for (const auto& [resource, bytes] : limits) {
      if (bytes < 0) continue;
      const rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    if (program.userId >= 0) {
      const gid_t group = static_cast<gid_t>(program.userId);
      // The user changes last: once root is given up, the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(program.userId)) != 0) {
        _exit(126);
      }
    }
    // A pending alarm carries over execvp.
    if (program.timeLimit > 0) alarm(program.timeLimit);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (whileRunning) whileRunning(pid);
  ProgramResult result;
  Drain(out[0], err[0], &result.output, &result.errors);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = StatusOf(raw);
  return result;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  size_t start = 0;
  // Empty PATH entries are skipped. With /bin:/usr/bin the first round ends at 4, and the second
  // starts at 5 and ends at 13; start is then 14, past the size, and the loop stops.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace testing_support
