#include "FatalDialog.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The signals that close the dialog. Toolkits show a message box in a
// helper process of their own, so the dialog runs in a process group of
// its own and is ended as a whole.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM};

volatile sig_atomic_t dialogGroup = 0;

// In the program: ends the dialog's process group; the wait then returns.
void EndDialog(int) {
  const int saved = errno;
  if (dialogGroup > 0) kill(-dialogGroup, SIGKILL);
  errno = saved;
}

// In the dialog's process: ends its whole group, helpers included.
void EndOwnGroup(int) { kill(0, SIGKILL); }

void InstallEverywhere(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : kCloseSignals) sigaction(signal, &action, nullptr);
}

sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kCloseSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void ShowInDialog(const char* message, void (*show)(const char*)) {
  if (isatty(STDOUT_FILENO)) return;
  const pid_t program = getpid();
  // Held back until both sides have their handlers, so no close request
  // goes to the program's old ones and is lost.
  const sigset_t closing = CloseSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &closing, &before);
  const pid_t dialog = fork();
  if (dialog < 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  if (dialog == 0) {
    setpgid(0, 0);
    InstallEverywhere(EndOwnGroup);
    // The program's death reaches this process as a close signal.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (getppid() != program) _exit(0);
    show(message);
    _exit(0);
  }
  setpgid(dialog, dialog);
  dialogGroup = dialog;
  InstallEverywhere(EndDialog);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (waitpid(dialog, &status, 0) < 0 && errno == EINTR) {
  }
  dialogGroup = 0;
}

}  // namespace platform
