// Text in the editor's bitmap font, drawn into the main Screen's back buffer,
// and keyboard line input with echo.
#pragma once

#include <cstdint>
#include <memory>

#include "FontFile.h"
#include "Screen.h"

class TextScreen : public Screen {
 public:
  static constexpr int kGlyphWidth = fontfile::kGlyphWidth;
  static constexpr int kGlyphHeight = fontfile::kGlyphHeight;
  static constexpr int kGlyphBytes = fontfile::kGlyphPixels;
  // Glyph 0 is the space, which the file does not hold; glyphs 1 to 36 are
  // the file's records, A to Z and 0 to 9.
  static constexpr int kGlyphCount = 1 + fontfile::kGlyphs;

  explicit TextScreen(Screen* main);
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;
  ~TextScreen();

  // 0 loaded, 1 the file cannot be opened, 4 a font is already loaded.
  int16_t LoadFont(const char* name);

  void SetTextColor(uint8_t color) { textColor = color; }
  void GotoXY(int16_t x, int16_t y) {
    textX = x;
    textY = y;
  }
  int16_t GetX() const { return textX; }
  int16_t GetY() const { return textY; }

  static uint8_t ToUpper(uint8_t ch);
  static int16_t GlyphOffset(uint8_t ch);

  // Draws a 16 x 21 glyph mask in textColor (or XORs its stored ink).
  void PutImage(int16_t x, int16_t y, const uint8_t* image) override;
  void PutChar(uint8_t ch);
  void PutString(const char* text);
  void PutNumber(int16_t n);

  // Reads at most `limit` letters, digits and spaces with echo; Enter ends
  // early, Backspace erases. Copies exactly the accepted characters to
  // `destination`, with no terminator.
  void Input(char* destination, int16_t limit);
  void BackUp(int8_t width);

  std::unique_ptr<uint8_t[]> glyph[kGlyphCount];
  int16_t advance[kGlyphCount] = {};
  int16_t textX = 6;
  int16_t textY = 0;
  int16_t fontLoaded = 0;
  uint8_t spacing = 0;
  uint8_t textColor = 1;
};
