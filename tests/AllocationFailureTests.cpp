// Memory that runs out at any moment of a run, a save included: every
// allocation from the n-th on fails, for every n the run reaches. The editor
// always ends with its own message and status 1, and the work drawn before
// is either in the folder or in the rescue copy the message names.
//
// This test program replaces the global allocation functions
// (FailingAllocation.h), so it can make them fail on demand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "ChildProcess.h"
#include "FailingAllocation.h"
#include "Headless.h"
#include "IconEditor.h"
#include "Platform.h"
#include "Replay.h"

namespace {

using failing_allocation::allowed;
using failing_allocation::armed;
using failing_allocation::made;
using testing_support::Folder;
using testing_support::IconSet;
namespace fs = std::filesystem;

struct Ended {
  int status;
};

struct Outcome {
  int status = -1;
  std::string message;
  long allocations = 0;
  uint64_t presents = 0;
};

// Runs the editor in `folder` on `script` in a child process, with every
// allocation after the first `allowed` failing (none when negative).
Outcome RunWithMemoryFor(const Folder& folder, const std::string& script, long allowedAllocations) {
  const ChildResult child = RunInChild([&] {
    if (chdir(folder.Path().c_str()) != 0) _exit(90);
    setenv("XDG_DATA_HOME", (folder.Path().string() + ".out/data").c_str(), 1);
    std::vector<script::ScriptItem> items;
    std::string error;
    if (!script::ParseScript(script, &items, &error)) _exit(91);
    platform::headless::UseScript(std::move(items));
    platform::SetExitHook([](int status) { throw Ended{status}; });
    int status = -1;
    allowed = allowedAllocations < 0 ? 1L << 60 : allowedAllocations;
    made = 0;
    armed = true;
    try {
      IconEditor editor;
    } catch (const Ended& ended) {
      status = ended.status;
    }
    armed = false;
    std::printf("\n@%ld %llu\n", made, static_cast<unsigned long long>(platform::headless::PresentCount()));
    std::fflush(stdout);
    _exit(status);
  });
  Outcome outcome;
  outcome.status = child.status;
  const size_t mark = child.output.rfind("\n@");
  if (mark == std::string::npos) return outcome;
  outcome.message = child.output.substr(0, mark);
  unsigned long long presents = 0;
  std::sscanf(child.output.c_str() + mark + 2, "%ld %llu", &outcome.allocations, &presents);
  outcome.presents = presents;
  return outcome;
}

TEST(AllocationFailureTests, RunningOutOfMemoryAnywhereEndsWithAMessageAndLosesNoWork) {
  // Space draws colour 1 at the first pixel; F1 saves; F10 Right widens the
  // icons and saves the set; Esc saves everything and leaves.
  const std::string script = "Space F1 Space F10 Right F10 Esc";
  const std::vector<uint8_t> set = IconSet(30, 24, 24, 4);
  long total = 0;
  uint64_t presentsAtStart = 0;
  {
    Folder folder;
    folder.Write("dorvex.dvx", set);
    const Outcome whole = RunWithMemoryFor(folder, script, -1);
    ASSERT_EQ(whole.status, 0) << whole.message;
    total = whole.allocations;
    presentsAtStart = RunWithMemoryFor(folder, "\"q\"", -1).presents;
  }
  ASSERT_GT(total, 0);
  for (long allowedAllocations = 0; allowedAllocations < total; ++allowedAllocations) {
    const std::string what = "after " + std::to_string(allowedAllocations) + " of " + std::to_string(total);
    Folder folder;
    folder.Write("dorvex.dvx", set);
    const Outcome run = RunWithMemoryFor(folder, script, allowedAllocations);
    ASSERT_EQ(run.status, 1) << what << ": " << run.message;
    EXPECT_EQ(run.message.find('\n'), run.message.size() - 1) << what << ": one line: " << run.message;
    EXPECT_FALSE(run.message.empty()) << what;
    for (const std::string& name : folder.List()) {
      EXPECT_EQ(name.rfind(".dorvex-save-", 0), std::string::npos) << what << ": " << name << " left behind";
    }
    const std::vector<uint8_t> saved = folder.Read("dorvex.dvx");
    ASSERT_GE(saved.size(), 3u) << what;
    EXPECT_EQ(saved.size(), 3u + saved[0] * saved[1] * saved[2]) << what << ": a torn set file";
    // Once the first Space is on the screen the pixel is work to keep.
    if (run.presents <= presentsAtStart) continue;
    const std::vector<fs::path> copies = folder.RescueCopies();
    const bool onDisk = saved[3] == 1;
    bool rescued = false;
    if (!copies.empty()) {
      Folder restored;
      fs::copy_file(copies.back() / "dorvex.dvx", restored / "dorvex.dvx");
      const std::vector<uint8_t> copy = restored.Read("dorvex.dvx");
      rescued = copy.size() > 3 && copy[3] == 1 && copy.size() == 3u + copy[0] * copy[1] * copy[2];
      EXPECT_NE(run.message.find(copies.back().string()), std::string::npos) << what << ": " << run.message;
    }
    EXPECT_TRUE(onDisk || rescued) << what << ": the drawn pixel is lost; " << run.message;
  }
}

}  // namespace
