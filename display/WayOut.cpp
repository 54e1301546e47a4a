#include "WayOut.h"

#include "Platform.h"

namespace wayout {

namespace {

RescuingStop rescuingStop = nullptr;
GiveBack giveBack = nullptr;

}  // namespace

void SetRescuingStop(RescuingStop stop) { rescuingStop = stop; }

void SetGiveBack(GiveBack release) { giveBack = release; }

void Fatal(const char* message) {
  // Taken once: a stop that fails on its way out ends plainly.
  if (const RescuingStop stop = rescuingStop) {
    rescuingStop = nullptr;
    stop(message);
  }
  Stop(message);
}

void Stop(const char* message) {
  if (const GiveBack release = giveBack) {
    giveBack = nullptr;
    release();
  }
  platform::EnterTextMode();
  platform::ShowFatalMessage(message);
  platform::EndProcess(1);
}

}  // namespace wayout
