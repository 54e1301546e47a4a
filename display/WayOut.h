// The program's way out when it cannot go on, and the door every buffer of
// the program comes through, which takes that way out when memory runs out.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace wayout {

// The way out that keeps the work: the editor's, which copies an open set
// to a rescue folder before it stops. Fatal hands it its message once; it
// ends the program itself. Null: no work to keep.
using RescuingStop = void (*)(const char* message);
void SetRescuingStop(RescuingStop stop);

// Ends the program with `message` and status 1: through the rescuing stop
// while one is set, else at once (see Stop).
[[noreturn]] void Fatal(const char* message);

// Gives back the memory named by SetGiveBack, returns to text mode, prints
// `message` exactly and ends the program with status 1, keeping nothing.
[[noreturn]] void Stop(const char* message);

// What Stop calls first to give memory back, so that its message can be
// shown when memory has run out (the main screen's back buffer). Null:
// nothing to give back.
using GiveBack = void (*)();
void SetGiveBack(GiveBack giveBack);

// Zero-filled storage for `count` elements; when memory runs out the
// program ends through Fatal with `message`, so an open set is rescued.
template <typename T>
std::unique_ptr<T[]> Allocate(size_t count, const char* message) {
  std::unique_ptr<T[]> storage(new (std::nothrow) T[count]());
  if (storage == nullptr) Fatal(message);
  return storage;
}

}  // namespace wayout
