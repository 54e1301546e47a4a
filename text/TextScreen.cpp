#include "TextScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Files.h"

TextScreen::TextScreen(Screen* main) : Screen(main) {
  SetImageSize(kGlyphWidth, kGlyphHeight);
  SetOpaque(1);
}

TextScreen::~TextScreen() {
  for (std::unique_ptr<uint8_t[]>& bitmap : glyph) bitmap.reset();
  fontLoaded = 0;
}

int16_t TextScreen::LoadFont(const char* name) {
  if (fontLoaded != 0) return 4;
  const platform::OwnedFile file = platform::OpenDataFile(name);
  if (file == nullptr) return 1;

  // The file holds A to Z, then 0 to 9, each glyph column by column; the
  // store keeps them row by row. Glyphs beyond the end of a short file stay
  // blank, with no width.
  constexpr const char* kNoMemory = "Program unable to allocate enough memory.";
  glyph[0] = Allocate<uint8_t>(kGlyphBytes, kNoMemory);
  uint8_t record[fontfile::kRecordBytes];
  for (int i = 1; i < kGlyphCount; ++i) {
    glyph[i] = Allocate<uint8_t>(kGlyphBytes, kNoMemory);
    if (std::fread(record, 1, sizeof record, file.get()) != sizeof record) {
      std::memset(record, 0, sizeof record);
    }
    for (int r = 0; r < kGlyphHeight; ++r) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        if (record[fontfile::PixelOffset(c, r)] != 0) glyph[i][kGlyphWidth * r + c] = textColor;
      }
    }
    advance[i] = record[0];
  }
  // The space is as wide as the digit 9.
  advance[0] = advance[kGlyphCount - 1];
  fontLoaded = 1;
  return 0;
}

uint8_t TextScreen::ToUpper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch;
}

int16_t TextScreen::GlyphOffset(uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') return 64;
  if (ch >= '0' && ch <= '9') return 21;
  if (ch == ' ') return 32;
  return 0;
}

void TextScreen::PutImage(int16_t x, int16_t y, const uint8_t* image) {
  if (x < 0 || y < 0) return;
  // The walk never leaves the 16 x 21 glyph, whatever image size is set.
  const int rows = std::min<int>(imageHeight, kGlyphHeight), columns = std::min<int>(imageWidth, kGlyphWidth);
  for (int r = 0; r < rows && y + r < kHeight; ++r) {
    for (int c = 0; c < columns && x + c < kWidth; ++c) {
      uint8_t mask = image[kGlyphWidth * r + c];
      uint8_t& pixel = buffer[(y + r) * kWidth + x + c];
      if (xorMode != 0) pixel ^= mask;
      else if (mask != 0) pixel = textColor;
      else if (opaque != 0) pixel = 0;
    }
  }
}

void TextScreen::PutChar(uint8_t ch) {
  ch = ToUpper(ch);
  int16_t offset = GlyphOffset(ch);
  // Characters without a glyph draw nothing and do not move.
  if (offset == 0 || fontLoaded == 0) return;
  int index = ch - offset;
  PutImage(textX, textY, glyph[index].get());
  textX = static_cast<int16_t>(textX + advance[index] - spacing + 1);
  if (textX > 340) {
    textX = 6;
    textY = static_cast<int16_t>(textY + 24);
  }
}

void TextScreen::PutString(const char* text) {
  if (fontLoaded == 0) return;
  for (; *text != '\0'; ++text) {
    if (*text == '>') {
      textX = 6;
      textY = static_cast<int16_t>(textY + 20);
    } else {
      PutChar(static_cast<uint8_t>(*text));
    }
  }
}

void TextScreen::PutNumber(int16_t n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%d", n);
  PutString(digits);
}
