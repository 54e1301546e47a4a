#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Headless.h"

namespace testing_support {

namespace {

int modePipe = -1;

void ReportMode() {
  char mode = platform::headless::InGraphicsMode() ? 'G' : 'T';
  if (write(modePipe, &mode, 1) != 1) _exit(99);
}

}  // namespace

ChildResult RunInChild(const std::function<void()>& body) {
  int out[2], mode[2];
  if (pipe(out) != 0 || pipe(mode) != 0) return {};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    close(mode[0]);
    dup2(out[1], 1);
    modePipe = mode[1];
    std::atexit(ReportMode);
    body();
    std::exit(0);
  }
  close(out[1]);
  close(mode[1]);
  ChildResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<size_t>(got));
  char reported = 0;
  if (read(mode[0], &reported, 1) == 1) result.graphicsAtExit = reported == 'G';
  close(out[0]);
  close(mode[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return result;
}

}  // namespace testing_support
