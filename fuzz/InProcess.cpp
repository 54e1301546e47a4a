/*
 * Turns the editor's end of program into a return value: the exit hook throws the status, and the
 * catch around the editor's lifetime hands it back.
 */
#include "InProcess.h"

#include <cstdio>
#include <cstdlib>

#include "IconEditor.h"
#include "Platform.h"

namespace harness {

namespace {

struct ProgramEnded {
  int status;
};

[[noreturn]] void ThrowEnded(int status) { throw ProgramEnded{status}; }

}  // namespace

int RunEditor(std::vector<script::ScriptItem> keys) {
  // Set before the editor exists, so that an exit during its construction already throws.
  platform::SetExitHook(ThrowEnded);
  platform::headless::UseScript(std::move(keys));
  try {
    IconEditor editor;
  } catch (const ProgramEnded& end) {
    return end.status;
  }
  return -1;  // the editor always ends the process
}

int RunEditor(const std::string& script) {
  std::vector<script::ScriptItem> items;
  std::string error;
  if (!script::ParseScript(script, &items, &error)) {
    std::fprintf(stderr, "harness: %s\n", error.c_str());
    std::abort();
  }
  return RunEditor(std::move(items));
}

}  // namespace harness
