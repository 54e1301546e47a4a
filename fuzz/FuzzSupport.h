// What the fuzz targets share: a scratch folder to work in, and a way to
// tell the program's own fatal stop (an expected outcome) from a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Headless.h"

namespace fuzzing {

// Thrown by the exit hook: the program ended with this status.
struct ProgramEnded {
  int status;
};

// Makes the current folder a fresh scratch folder once per process and
// empties it; registers the exit hook.
void EnterScratchFolder();
void EmptyScratchFolder();

void WriteFile(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> ReadFile(const std::string& name);

// Runs the whole editor in this process with the given keys and returns its
// exit status. After a fatal stop it releases what the unwound run still
// held, so a long fuzzing session does not run out of memory.
int RunEditor(std::vector<platform::headless::ScriptItem> keys);
int RunEditor(const char* script);

// Aborts with a message when `condition` is false: a finding.
void Require(bool condition, const char* what);

}  // namespace fuzzing
