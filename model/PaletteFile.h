// The palette file, "dorvex.pal": the palette table as it stands, 768
// bytes of red, green and blue for colour 0 to 255, each a 6-bit component
// (0..63), with no header. The editor, the display and the tools all read
// and write it through this codec; the file I/O is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Colors.h"

// A whole palette file: the whole table.
constexpr size_t kPaletteFileBytes = kPaletteBytes;

// How many bytes of the table a file of `size` bytes gives: a short file
// gives only the start of the table, and bytes after a whole table are no
// part of it.
constexpr size_t PaletteBytesGiven(size_t size) { return size < kPaletteFileBytes ? size : kPaletteFileBytes; }

// Puts what a file's first `size` bytes give into `table`: its first
// PaletteBytesGiven(size) bytes, each value as it stands (see SixBitProblem
// for a reader that refuses values above 63). The rest of the table is left
// as it was. Returns how many bytes were given.
size_t DecodePaletteFile(const uint8_t* bytes, size_t size, uint8_t table[kPaletteBytes]);

// The file's bytes for `table`: kPaletteFileBytes of them.
void EncodePaletteFile(const uint8_t table[kPaletteBytes], uint8_t bytes[kPaletteFileBytes]);

// Why the first `size` bytes of a palette file are not all 6-bit components
// ("not a 6-bit VGA palette (byte 5 is 64)"), or empty when they are.
std::string SixBitProblem(const uint8_t* bytes, size_t size);
