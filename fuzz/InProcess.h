// Runs the whole editor inside the calling process on the headless backend,
// for fuzzing and benchmarks: the end of the program becomes a return.
#pragma once

#include <string>
#include <vector>

#include "Headless.h"

namespace harness {

// Runs the editor in the current folder with the given keys and returns
// its exit status (3 when the keys ran out). The end of the program unwinds
// back here, which releases everything the run held.
int RunEditor(std::vector<script::ScriptItem> keys);
int RunEditor(const std::string& script);

}  // namespace harness
