#include "InteractiveState.h"

#include <algorithm>

#include "Backend.h"
#include "Journal.h"
#include "Resumption.h"

namespace platform {

void InteractiveState::Receive(const uint8_t* bytes, size_t count) {
  if (!handOver.empty()) {
    handOver.emplace_back(bytes, bytes + count);
    return;
  }
  keys.insert(keys.end(), bytes, bytes + count);
  journal::KeyReceived(bytes, count);
}

bool InteractiveState::HandOverNext() {
  if (handOver.empty() || !keys.empty()) return false;
  const std::vector<uint8_t> press = std::move(handOver.front());
  handOver.pop_front();
  keys.insert(keys.end(), press.begin(), press.end());
  journal::KeyReceived(press.data(), press.size());
  return true;
}

int WithinJournalSync(int milliseconds) {
  const int sync = journal::MillisecondsToSync();
  if (sync < 0) return milliseconds;
  return milliseconds == kForever ? sync : std::min(milliseconds, sync);
}

bool InteractiveState::KeyWaiting(const WindowLoop& loop) {
  bool played = false;
  if (playing && PlayedKeyWaiting(&played)) return played;
  const bool first = justRead;
  justRead = false;
  // A colour taken in the palette view reaches the editor a press at a
  // time, each once it is idle: never to the flush after a command.
  if (!first) HandOverNext();
  int idle = loop.rightShiftHeld() ? 8 : kForever;
  // The title's "saved" note ends on time.
  const int deadline = loop.titleDeadline();
  if (deadline >= 0 && (idle == kForever || deadline < idle)) idle = deadline;
  if (keys.empty()) loop.pump(closePending || first || dirty ? 0 : WithinJournalSync(idle));
  loop.renderIfDirty();
  journal::SyncIfDue();
  CloseIfAsked();
  const bool waiting = !keys.empty();
  journal::KeyWaitingAnswered(waiting);
  return waiting;
}

uint8_t InteractiveState::ReadKeyByte(const WindowLoop& loop) {
  uint8_t played = 0;
  if (playing && PlayedKeyByte(&played)) return played;
  loop.renderIfDirty();
  while (keys.empty() && !HandOverNext()) {
    // A close asked for while the keys before it were still queued (or
    // while the key card was up) is carried out before waiting again.
    CloseIfAsked();
    const int deadline = loop.titleDeadline();
    loop.pump(WithinJournalSync(deadline >= 0 ? deadline : kForever));
    loop.renderIfDirty();
    journal::SyncIfDue();
    CloseIfAsked();
  }
  const uint8_t byte = keys.front();
  keys.pop_front();
  justRead = true;
  journal::KeyByteRead(byte);
  return byte;
}

void InteractiveState::CloseIfAsked() {
  if (closePending && keys.empty() && handOver.empty()) RequestClose();
}

bool InteractiveState::PlayedKeyWaiting(bool* waiting) {
  if (!player.BytesWaiting()) resumption->SwitchIfDue(player.Next(), player.Shift());
  const script::ScriptPlayer::Check check = player.CheckForKey();
  if (check == script::ScriptPlayer::Check::kUsedUp) {
    playing = false;
    return false;
  }
  *waiting = check == script::ScriptPlayer::Check::kKey;
  journal::KeyWaitingAnswered(*waiting);
  return true;
}

bool InteractiveState::PlayedKeyByte(uint8_t* byte) {
  if (!player.BytesWaiting()) resumption->SwitchIfDue(player.Next(), player.Shift());
  if (!player.ReadKey(byte)) {
    playing = false;
    return false;
  }
  justRead = true;
  journal::KeyByteRead(*byte, true);
  return true;
}

}  // namespace platform
