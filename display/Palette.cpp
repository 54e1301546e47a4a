// The palette table, its file and the colour registers.
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "PaletteFile.h"
#include "Platform.h"
#include "Screen.h"

void Screen::SetColorRegister(int16_t index, int16_t red, int16_t green, int16_t blue) {
  platform::SetColorRegister(static_cast<uint8_t>(index), static_cast<uint8_t>(red),
                             static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
}

// Returns 0 with the table and registers untouched if the file cannot be opened, and 1 otherwise,
// even for a short file.
int16_t Screen::LoadPalette(const char* name) {
  const platform::OwnedFile file = platform::OpenForReading(name);
  if (file == nullptr) return 0;
  // A short file replaces only the start of the table.
  uint8_t bytes[kPaletteFileBytes];
  DecodePaletteFile(bytes, std::fread(bytes, 1, sizeof bytes, file.get()), palette);
  // All the registers are sent again, so entries a short file left alone still match the table.
  for (int i = 0; i < kColorCount; ++i) {
    SetColorRegister(static_cast<int16_t>(i), palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  }
  return 1;
}

bool Screen::SavePalette(const char* name) {
  uint8_t bytes[kPaletteFileBytes];
  EncodePaletteFile(palette, bytes);
  platform::FileReplacement out;
  // The chain stops at the first failure, so Commit is reached only after all the bytes are
  // written.
  return out.Begin(name) && out.Write(bytes, sizeof bytes) && out.Commit();
}

// Changes the table only; the colour registers keep their values until SetColorRegister sends new
// ones.
void Screen::SetDefaultPalette() { DefaultPalette(palette); }
