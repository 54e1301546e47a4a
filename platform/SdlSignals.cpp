// The window backend's signals. SDL turns SIGINT and SIGTERM into a quit event, which also ends a wait for
// events. SIGHUP, and every other signal whose default would end the editor
// with the work unsaved (SIGQUIT from Ctrl+\ on a terminal, the user
// signals, a CPU time limit), is passed on as SIGTERM; a closed pipe is
// ignored. A signal that lands just before SDL starts to wait would only be
// seen at the next event; an alarm one second later ends that wait too.
#include "SdlSignals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace platform::sdl {

namespace {

using SignalHandler = void (*)(int);
SignalHandler sdlHandlers[NSIG] = {};

void OnAlarm(int) {}

void OnQuitSignal(int signal) {
  const int saved = errno;
  if (sdlHandlers[signal] != nullptr) sdlHandlers[signal](signal);
  alarm(1);
  errno = saved;
}

void PassOnAsTerminate(int) { raise(SIGTERM); }

void Install(int signal, SignalHandler handler) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // A wait for events is never restarted, whatever this says.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

// Before SDL_Init: SDL takes over only signals left at their default, and
// SIGINT and SIGTERM close the editor even when started ignoring them (a
// background job of a script).
void ResetQuitSignals() {
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
}

// After SDL_Init: SDL's handlers are wrapped to arm the alarm. SIGHUP keeps
// an inherited SIG_IGN, so an editor started through nohup stays open.
void SetUpSignals() {
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
      continue;
    }
    sdlHandlers[signal] = current.sa_handler;
    Install(signal, OnQuitSignal);
  }
  Install(SIGALRM, OnAlarm);
  struct sigaction hangUp = {};
  sigaction(SIGHUP, nullptr, &hangUp);
  if (hangUp.sa_handler != SIG_IGN) Install(SIGHUP, PassOnAsTerminate);
  for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM}) Install(signal, PassOnAsTerminate);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform::sdl
