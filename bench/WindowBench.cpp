// The window backend's presentation of one frame (the scaling through the
// colour table into the window's surface), against a 64000-byte frame copy,
// on SDL's dummy video driver.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform.h"

namespace {

template <typename F>
double SecondsPer(int times, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) f(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  char name[] = "dorvex";
  char* argv[] = {name, nullptr};
  platform::StartBackend(1, argv);
  platform::EnterGraphicsMode();
  uint8_t* display = platform::DisplayMemory();
  std::vector<uint8_t> frame(64000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  const double copy = SecondsPer(20000, [&](int i) {
    frame[i % 64000] ^= 1;
    std::memcpy(display, frame.data(), frame.size());
  });
  // Show copies the frame, the backend draws it at the next wait for a key.
  const double present = SecondsPer(500, [&](int i) {
    frame[i % 64000] ^= 1;
    std::memcpy(display, frame.data(), frame.size());
    platform::PresentDisplay();
    platform::KeyWaiting();
  });
  std::printf("%-30s %9.1f us %12.1f\n", "Show in the window (dummy)", present * 1e6, present / copy);
  platform::EnterTextMode();
  return 0;
}
