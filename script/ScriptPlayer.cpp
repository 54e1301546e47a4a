#include "ScriptPlayer.h"

#include "Keys.h"

namespace script {

void ScriptPlayer::Use(std::vector<ScriptItem> script) {
  void (*frames)(const std::string&) = onFrame;
  *this = ScriptPlayer{};
  items = std::move(script);
  onFrame = frames;
}

bool ScriptPlayer::AtKey() const {
  return next < items.size() &&
         (items[next].kind == ScriptItem::Kind::Key || items[next].kind == ScriptItem::Kind::Group);
}

// Carries out the directives before the next key. With `blocking`, a wait is
// over at once (the clock jumps), since the program sleeps in its read.
// Returns false while a wait is still running.
bool ScriptPlayer::RunDirectives(bool blocking) {
  while (next < items.size() && !AtKey()) {
    const ScriptItem& item = items[next];
    // A change of the shift keys is seen by the program before the next key
    // arrives: it must first find no key waiting once more.
    switch (item.kind) {
      case ScriptItem::Kind::ShiftDown: shift |= item.shiftMask, emptyChecksOwed = 2; break;
      case ScriptItem::Kind::ShiftUp: shift &= static_cast<uint8_t>(~item.shiftMask), emptyChecksOwed = 2; break;
      case ScriptItem::Kind::ScrollLock: shift ^= keys::kScrollLock, emptyChecksOwed = 2; break;
      case ScriptItem::Kind::Frame:
        if (onFrame != nullptr) onFrame(item.name);
        break;
      case ScriptItem::Kind::Wait:
        if (!waiting) {
          waiting = true;
          waitUntil = clock + item.microseconds;
        }
        if (blocking && clock < waitUntil) clock = waitUntil;
        if (clock < waitUntil) return false;
        waiting = false;
        break;
      default: break;
    }
    ++next;
  }
  return true;
}

// Offers the next scripted key, and with it the keys of a group that follows
// it: those are typed ahead while its command runs.
void ScriptPlayer::OfferNextKey() {
  if (taken == available.size()) available.clear(), taken = 0;
  const ScriptItem& key = items[next++];
  available.insert(available.end(), key.bytes.begin(), key.bytes.end());
  if (key.kind == ScriptItem::Kind::Key && AtKey() && items[next].kind == ScriptItem::Kind::Group) {
    const ScriptItem& group = items[next++];
    available.insert(available.end(), group.bytes.begin(), group.bytes.end());
  }
}

ScriptPlayer::Check ScriptPlayer::CheckForKey() {
  if (taken < available.size()) return Check::kKey;
  const bool ready = RunDirectives(false);
  if (ready && emptyChecksOwed == 0) {
    if (!AtKey()) return Check::kUsedUp;
    lastIdleKey = next;
    OfferNextKey();
    return Check::kKey;
  }
  if (emptyChecksOwed > 0) --emptyChecksOwed;
  clock += 1000;
  return Check::kNone;
}

bool ScriptPlayer::ReadKey(uint8_t* byte) {
  if (taken == available.size()) {
    RunDirectives(true);
    if (!AtKey()) return false;
    OfferNextKey();
  }
  *byte = available[taken++];
  emptyChecksOwed = 1;
  return true;
}

}  // namespace script
