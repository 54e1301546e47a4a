// An icon set file of arbitrary bytes, opened by the whole editor: it is
// refused with a message or opened, and once saved it opens again unchanged.
#include "FuzzSupport.h"

using fuzzing::RunEditor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  fuzzing::EnterScratchFolder();
  fuzzing::WriteFile("dorvex.dvx", data, size);
  const int first = RunEditor("F1 \"q\"");
  fuzzing::Require(first == 0 || first == 1, "the editor ended neither normally nor with its own message");
  if (first == 0) {
    const std::vector<uint8_t> saved = fuzzing::ReadFile("dorvex.dvx");
    fuzzing::Require(RunEditor("F1 \"q\"") == 0, "a saved set does not open again");
    fuzzing::Require(fuzzing::ReadFile("dorvex.dvx") == saved, "a saved set changed when saved again");
  }
  return 0;
}
