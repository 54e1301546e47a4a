/*
 * Copies palette bytes between a file image and the table unchanged; the 6-bit range check is a
 * separate step that a caller runs itself.
 */
#include "PaletteFile.h"

#include <cstring>

size_t DecodePaletteFile(const uint8_t* bytes, size_t size, uint8_t table[kPaletteBytes]) {
  const size_t given = PaletteBytesGiven(size);
  // With a size of 0 memcpy is skipped, so `bytes` may then be null.
  if (given > 0) std::memcpy(table, bytes, given);
  return given;
}

void EncodePaletteFile(const uint8_t table[kPaletteBytes], uint8_t bytes[kPaletteFileBytes]) {
  std::memcpy(bytes, table, kPaletteFileBytes);
}

std::string SixBitProblem(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] > kComponentMax) {
      return "not a 6-bit VGA palette (byte " + std::to_string(i) + " is " + std::to_string(bytes[i]) + ")";
    }
  }
  return "";
}
