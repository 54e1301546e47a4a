/*
 * Widens palettes from 6 to 8 bits a component, 37 becoming 150, and builds the fallback palette.
 */
#include "Colors.h"

#include <cstring>

void ExpandPalette(const uint8_t six[kPaletteBytes], uint8_t eight[kPaletteBytes]) {
  for (int i = 0; i < kPaletteBytes; ++i) eight[i] = ExpandColor(six[i]);
}

void DefaultPalette(uint8_t palette[kPaletteBytes]) {
  std::memset(palette, 0, kPaletteBytes);
  const uint8_t grey[3] = {37, 37, 37}, blue[3] = {0, 18, 33}, red[3] = {31, 0, 0};
  // Colour n starts at byte 3 * n, so 254 starts at byte 762.
  std::memcpy(palette + 3 * kGridColor, grey, 3);
  std::memcpy(palette + 3 * kCursorColor, blue, 3);
  std::memcpy(palette + 3 * 1, red, 3);
}
