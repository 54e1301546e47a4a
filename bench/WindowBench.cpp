// The window backend's presentation of a frame on the X display at hand
// (scripts/bench runs it on its own Xvfb): a frame with one 5 x 5 square
// changed, and a frame changed everywhere, each against a 64000-byte frame
// copy measured in the same run. Each presentation is scaled into the
// window's surface and sent to the X server, which is waited for.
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
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("Show in the window: no X display, skipped\n");
    return 0;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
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
  // Show copies the frame; the backend sends it at the next wait for a key.
  auto present = [&] {
    std::memcpy(display, frame.data(), frame.size());
    platform::PresentDisplay();
    platform::KeyWaiting();
  };
  const double square = SecondsPer(2000, [&](int i) {
    for (int y = 0; y < 5; ++y) std::memset(&frame[(100 + y) * 320 + 100], i & 1 ? 9 : 10, 5);
    present();
  });
  const double whole = SecondsPer(200, [&](int i) {
    for (uint8_t& pixel : frame) pixel = static_cast<uint8_t>(pixel + 1 + (i & 1));
    present();
  });
  std::printf("%-30s %9.1f us %12.1f\n", "Show in the window, a square", square * 1e6, square / copy);
  std::printf("%-30s %9.1f us %12.1f\n", "Show in the window, all", whole * 1e6, whole / copy);
  platform::EnterTextMode();
  return 0;
}
