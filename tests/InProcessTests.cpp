// The editor run inside a test process, as the fuzz targets and benchmarks
// run it: a run that stops leaves nothing of itself behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "InProcess.h"
#include "Replay.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
namespace fs = std::filesystem;

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(InProcessTests, RunsStoppedWhileReadingAFileLeaveNoDescriptorOpen) {
  struct Case {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> shortSet = IconSet(3, 8, 8);
  shortSet.resize(shortSet.size() - 1);
  const Case cases[] = {
      {"a settings file of the wrong size", "dorvex.cfg", std::vector<uint8_t>(20, 1)},
      {"a set file with half a header", "dorvex.dvx", {1, 8}},
      {"a set the editor cannot show", "dorvex.dvx", {0, 8, 8}},
      {"a set file that ends inside its last icon", "dorvex.dvx", shortSet},
  };
  Folder folder(true);
  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  // Rescue copies, should a run make any, go beside the folder.
  const std::string rescue = folder.Path().string() + ".out/data";
  setenv("XDG_DATA_HOME", rescue.c_str(), 1);
  // The editor's messages go nowhere.
  std::fflush(stdout);
  const int output = dup(1), quiet = ::open("/dev/null", O_WRONLY);
  dup2(quiet, 1);
  close(quiet);
  const int open = OpenDescriptors();
  for (const Case& c : cases) {
    folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
    folder.Write(c.name, c.bytes);
    for (int run = 0; run < 125; ++run) {
      if (harness::RunEditor("Esc") != 1) {
        ADD_FAILURE() << c.what << ": run " << run << " did not stop with status 1";
        break;
      }
    }
    EXPECT_EQ(OpenDescriptors(), open) << c.what;
    fs::remove(folder / "dorvex.dvx");
  }
  std::fflush(stdout);
  dup2(output, 1);
  close(output);
  unsetenv("XDG_DATA_HOME");
  fs::current_path(before);
}

}  // namespace
