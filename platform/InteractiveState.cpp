#include "InteractiveState.h"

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
