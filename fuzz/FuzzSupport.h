// What the fuzz targets share: a scratch folder to work in, and a way to
// tell the program's own fatal stop (an expected outcome) from a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "InProcess.h"

namespace fuzzing {

using harness::RunEditor;

// Makes the current folder a fresh scratch folder once per process and
// empties it.
void EnterScratchFolder();
void EmptyScratchFolder();

void WriteFile(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> ReadFile(const std::string& name);

// Aborts with a message when `condition` is false: a finding.
void Require(bool condition, const char* what);

}  // namespace fuzzing
