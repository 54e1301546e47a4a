#include "FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "IconEditor.h"
#include "Platform.h"

namespace fuzzing {

namespace {

[[noreturn]] void ThrowEnded(int status) { throw ProgramEnded{status}; }

}  // namespace

void EnterScratchFolder() {
  static bool entered = false;
  if (!entered) {
    char pattern[] = "/tmp/dorvex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    platform::SetExitHook(ThrowEnded);
    // The editor's banner and messages are of no interest here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    entered = true;
  }
  EmptyScratchFolder();
}

void EmptyScratchFolder() {
  DIR* folder = opendir(".");
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") unlink(name.c_str());
  }
  closedir(folder);
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int RunEditor(std::vector<platform::headless::ScriptItem> keys) {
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
    // A normal end released everything already; after Q the icons remain.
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

int RunEditor(const char* script) {
  std::vector<platform::headless::ScriptItem> items;
  std::string error;
  Require(platform::headless::ParseScript(script, &items, &error), "a fuzz script does not parse");
  return RunEditor(std::move(items));
}

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzzing
