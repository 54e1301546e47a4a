// The replay program's script language, from arbitrary bytes: the parser
// ends, and what it accepts is well formed.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using script::ScriptItem;
  // Built with an explicit length, so zero bytes in the input stay part of the script instead of
  // ending it.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptItem> items;
  std::string error;
  if (!script::ParseScript(text, &items, &error)) {
    fuzzing::Require(error.rfind("line ", 0) == 0, "an error without its line");
    fuzzing::Require(error.find('\n') == std::string::npos, "an error of more than one line");
    return 0;
  }
  // Holds as long as every item takes at least one byte of script, and so bounds the memory a
  // short script can ask for.
  fuzzing::Require(items.size() <= size, "more items than bytes");
  uint64_t waited = 0;
  for (const ScriptItem& item : items) {
    switch (item.kind) {
      case ScriptItem::Kind::Key:
        // A key is one byte, or a 0 followed by the code of an extended key.
        fuzzing::Require(item.bytes.size() == 1 || (item.bytes.size() == 2 && item.bytes[0] == 0), "a key of odd bytes");
        break;
      case ScriptItem::Kind::Group: fuzzing::Require(!item.bytes.empty(), "an empty group"); break;
      case ScriptItem::Kind::Wait: waited += item.microseconds; break;
      case ScriptItem::Kind::Frame:
        fuzzing::Require(!item.name.empty() && item.name.find('/') == std::string::npos, "a frame name with a folder");
        break;
      default: break;
    }
  }
  // The total may pass the hour by one microsecond per item: with 3 items, 3,600,000,003 is still
  // accepted.
  fuzzing::Require(waited <= 3600ull * 1000000 + items.size(), "waits beyond an hour");
  return 0;
}
