#include "FirstStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "Journal.h"
#include "Platform.h"

extern char** environ;

namespace platform::first_start {

namespace {

// The program's own file, and dvxtool beside it (as in the build folder and
// an installed tree), else dvxtool on PATH.
std::string OwnPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return std::string(path, static_cast<size_t>(length));
}

std::string ToolPath() {
  const std::string own = OwnPath();
  const std::string beside = own.substr(0, own.rfind('/') + 1) + "dvxtool";
  if (!own.empty() && access(beside.c_str(), X_OK) == 0) return beside;
  return "dvxtool";
}

// Runs dvxtool with its output out of sight; its exit status, or -1.
int RunTool(const char* const* arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const std::string tool = ToolPath();
  const int spawned = posix_spawnp(&child, tool.c_str(), &actions, nullptr, const_cast<char* const*>(arguments),
                                   environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void TakeVgaPalette() {
  // The editor that runs holds the folder's lock: it reads no key before
  // the program starts again, so its palette never goes back over this one.
  const char* const palette[] = {"dvxtool", "palette", "vga", "--force", "-o", "dorvex.pal", nullptr};
  const int status = RunTool(palette);
  if (status != 0) {
    std::printf("dorvex: the VGA palette could not be written (dvxtool palette vga -o dorvex.pal %s)\n",
                status < 0 ? "could not be run" : "failed");
    std::fflush(stdout);
    return;
  }
  // Starting again is no end of the program: the journal, which holds no
  // key yet, is closed as at an end, and the folder's lock goes with the
  // old program's files.
  std::fflush(stdout);
  journal::End(0);
  const std::string own = OwnPath();
  char name[] = "dorvex";
  char* again[] = {name, nullptr};
  if (!own.empty()) execv(own.c_str(), again);
  std::printf("dorvex: the VGA palette is in dorvex.pal, but dorvex could not start again (%s); start it again\n",
              std::strerror(errno));
  EndProcess(1);
}

}  // namespace platform::first_start
