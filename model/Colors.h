// Colours as the editor stores them: 256 palette entries of red, green and
// blue, 6 bits each (0..63), as a VGA card's colour registers hold them.
// They become 8-bit only where they leave the program: on the screen and in
// exchanged files.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kColorCount = 256;
constexpr int kPaletteBytes = 3 * kColorCount;
constexpr uint8_t kComponentMax = 63;

// The colours the grid and the cursor are drawn in unless a set says
// otherwise: the palette's last two entries, its frame colours.
constexpr int kGridColor = 254;
constexpr int kCursorColor = 255;

// A 6-bit component as an 8-bit intensity: (v * 255 + 31) / 63.
constexpr uint8_t ExpandColor(int six) { return static_cast<uint8_t>((six * 255 + 31) / 63); }

// An 8-bit intensity as the nearest 6-bit component: (v * 63 + 127) / 255.
constexpr uint8_t ReduceColor(int eight) { return static_cast<uint8_t>((eight * 63 + 127) / 255); }

// ExpandColor on each of the 768 bytes of a palette.
void ExpandPalette(const uint8_t six[kPaletteBytes], uint8_t eight[kPaletteBytes]);

// The palette the editor starts with when no palette file can be read: all
// black but colour 1 (dark red), 254 (grey) and 255 (dark blue).
void DefaultPalette(uint8_t palette[kPaletteBytes]);
