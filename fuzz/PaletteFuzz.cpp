// A palette file of arbitrary bytes: loading it and saving it gives a
// 768-byte file that loads to the same table.
#include <cstring>

#include "FuzzSupport.h"
#include "Platform.h"
#include "Screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::EnterScratchFolder();
  fuzzing::WriteFile("in.pal", data, size);
  static Screen screen;
  // The screen is static and keeps its palette from one input to the next; clearing it makes the
  // result depend on this input alone.
  std::memset(screen.palette, 0, sizeof screen.palette);
  fuzzing::Require(screen.LoadPalette("in.pal") == 1, "an existing palette file did not load");
  uint8_t table[768];
  std::memcpy(table, screen.palette, sizeof table);
  screen.SavePalette("out.pal");
  fuzzing::Require(fuzzing::ReadFile("out.pal").size() == 768, "a saved palette is not 768 bytes");
  // The filler differs from the zeros used before the first load, so bytes that a load leaves
  // unset show up in the comparison below.
  std::memset(screen.palette, 0xEE, sizeof screen.palette);
  fuzzing::Require(screen.LoadPalette("out.pal") == 1, "a saved palette did not load");
  fuzzing::Require(std::memcmp(table, screen.palette, sizeof table) == 0, "the palette changed through its file");
  const uint8_t* registers = platform::ColorRegisters();
  // Table bytes may exceed 6 bits, and the register holds the low six: 200 in the table is
  // expected as 8.
  for (int i = 0; i < 768; ++i) fuzzing::Require(registers[i] == (table[i] & 63), "a register disagrees with the table");
  return 0;
}
