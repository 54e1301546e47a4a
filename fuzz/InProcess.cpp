#include "InProcess.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "IconEditor.h"
#include "Platform.h"

namespace harness {

namespace {

struct ProgramEnded {
  int status;
};

[[noreturn]] void ThrowEnded(int status) { throw ProgramEnded{status}; }

}  // namespace

int RunEditor(std::vector<platform::headless::ScriptItem> keys) {
  platform::SetExitHook(ThrowEnded);
  platform::headless::UseScript(std::move(keys));
  alignas(IconEditor) static unsigned char storage[sizeof(IconEditor)];
  IconEditor* editor = reinterpret_cast<IconEditor*>(storage);
  for (uint8_t*& icon : editor->icons) icon = nullptr;
  editor->undo = editor->clipboard = nullptr;
  editor->statusText = nullptr;
  try {
    new (storage) IconEditor;
    editor->~IconEditor();
  } catch (const ProgramEnded& ended) {
    // A normal end released everything but the icons, which Q leaves.
    for (uint8_t*& icon : editor->icons) delete[] icon, icon = nullptr;
    if (ended.status != 0) {
      delete[] editor->undo;
      delete[] editor->clipboard;
      delete[] editor->statusText;
    }
    return ended.status;
  }
  return -1;
}

int RunEditor(const std::string& script) {
  std::vector<platform::headless::ScriptItem> items;
  std::string error;
  if (!platform::headless::ParseScript(script, &items, &error)) {
    std::fprintf(stderr, "harness: %s\n", error.c_str());
    std::abort();
  }
  return RunEditor(std::move(items));
}

}  // namespace harness
