// The whole editor on the headless backend. The input is a folder and a key
// stream: a flag byte says which of dorvex.cfg, dorvex.dvx and dorvex.pal
// exist, each present file takes a length byte (times 8 for the set file)
// and its bytes, and the rest are keys, with a few bytes standing for shift
// changes and waits. The editor must end with status 0 or with a fatal
// message of its own, and whatever it saved must open again.
#include "FuzzSupport.h"
#include "Keys.h"
#include "Platform.h"

namespace {

using fuzzing::RunEditor;
using script::ScriptItem;

std::vector<ScriptItem> KeysFrom(const uint8_t* data, size_t size) {
  std::vector<ScriptItem> items;
  for (size_t i = 0; i < size; ++i) {
    ScriptItem item;
    const uint8_t byte = data[i];
    if (byte == 0) {
      if (i + 1 == size) break;  // half a key
      item.bytes = {0, data[++i]};
    } else if (byte >= 0xF8) {
      // Shift keys, Scroll Lock and a wait.
      switch (byte) {
        case 0xF8: item.kind = ScriptItem::Kind::ShiftDown, item.shiftMask = platform::kRightShift; break;
        case 0xF9: item.kind = ScriptItem::Kind::ShiftUp, item.shiftMask = platform::kRightShift; break;
        case 0xFA: item.kind = ScriptItem::Kind::ShiftDown, item.shiftMask = platform::kLeftShift; break;
        case 0xFB: item.kind = ScriptItem::Kind::ShiftUp, item.shiftMask = platform::kLeftShift; break;
        case 0xFC: item.kind = ScriptItem::Kind::ScrollLock; break;
        default: item.kind = ScriptItem::Kind::Wait, item.microseconds = 250000; break;
      }
    } else {
      item.bytes = {byte};
    }
    items.push_back(item);
  }
  // Leave any mode or prompt, release right Shift, save and quit.
  ScriptItem release;
  release.kind = ScriptItem::Kind::ShiftUp;
  release.shiftMask = platform::kRightShift;
  items.push_back(release);
  // B, C and D end the three modes (Keys.h), Enter a set name prompt.
  for (uint8_t key : {uint8_t{'B'}, uint8_t{'C'}, uint8_t{'D'}, keys::kEnter, keys::kEsc}) {
    ScriptItem item;
    item.bytes = {key};
    items.push_back(item);
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  fuzzing::EnterScratchFolder();
  const uint8_t flags = data[0];
  size_t at = 1;
  const char* names[] = {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"};
  for (int f = 0; f < 3; ++f) {
    if ((flags & (1 << f)) == 0 || at >= size) continue;
    size_t length = data[at++] * (f == 1 ? 8u : 1u);
    if (length > size - at) length = size - at;
    fuzzing::WriteFile(names[f], data + at, length);
    at += length;
  }
  const int status = RunEditor(KeysFrom(data + at, size - at));
  fuzzing::Require(status == 0 || status == 1, "the editor ended neither normally nor with its own message");
  if (status == 0) {
    std::vector<ScriptItem> quit(1);
    quit[0].bytes = {'q'};
    fuzzing::Require(RunEditor(quit) == 0, "what the editor saved does not open again");
  }
  return 0;
}
