// Animated GIF previews of icons: one frame an icon, looping forever.
#pragma once

#include <cstdint>
#include <vector>

namespace dvxtool {

struct Animation {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;  // one colour index a pixel
  const uint8_t* palette768 = nullptr;       // 8-bit red, green, blue
  int delay = 10;                            // hundredths of a second a frame
  bool transparentZero = false;              // index 0 shows what lies behind
};

// The encoded GIF, or empty when giflib fails.
std::vector<uint8_t> EncodeAnimatedGif(const Animation& animation);

}  // namespace dvxtool
