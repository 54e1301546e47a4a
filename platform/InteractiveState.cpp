#include "InteractiveState.h"

#include "Backend.h"
#include "Journal.h"
#include "Resumption.h"

namespace platform {

void InteractiveState::CloseIfAsked() {
  if (closePending && keys.empty()) RequestClose();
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
