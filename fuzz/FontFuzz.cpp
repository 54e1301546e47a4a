// A font file of arbitrary bytes: it loads, every glyph stays inside its box
// with ink only in the text colour, and writing the store back as a font
// file and loading that gives the same glyphs.
#include <cstring>
#include <vector>

#include "FontFile.h"
#include "FuzzSupport.h"
#include "Screen.h"
#include "TextScreen.h"

namespace {

std::vector<uint8_t> Encode(const TextScreen& text) {
  std::vector<uint8_t> font(fontfile::kFileBytes, 0);
  for (int i = 1; i < TextScreen::kGlyphCount; ++i) {
    uint8_t* record = font.data() + fontfile::RecordOffset(i - 1);
    record[0] = static_cast<uint8_t>(text.advance[i]);
    for (int c = 0; c < fontfile::kGlyphWidth; ++c) {
      for (int r = 0; r < fontfile::kGlyphHeight; ++r) {
        record[fontfile::PixelOffset(c, r)] = text.glyph[i][fontfile::kGlyphWidth * r + c];
      }
    }
  }
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::EnterScratchFolder();
  fuzzing::WriteFile("in.fon", data, size);
  static Screen screen;
  TextScreen first(&screen);
  fuzzing::Require(first.LoadFont("in.fon") == 0, "an existing font did not load");
  for (int i = 0; i < TextScreen::kGlyphCount; ++i) {
    for (int p = 0; p < TextScreen::kGlyphBytes; ++p) fuzzing::Require(first.glyph[i][p] <= 1, "ink not in the text colour");
  }
  fuzzing::Require(first.advance[0] == first.advance[36], "the space is not as wide as the digit 9");
  const std::vector<uint8_t> encoded = Encode(first);
  fuzzing::WriteFile("out.fon", encoded.data(), encoded.size());
  TextScreen second(&screen);
  fuzzing::Require(second.LoadFont("out.fon") == 0, "a written font did not load");
  for (int i = 0; i < TextScreen::kGlyphCount; ++i) {
    fuzzing::Require(std::memcmp(first.glyph[i].get(), second.glyph[i].get(), TextScreen::kGlyphBytes) == 0, "a glyph changed");
    fuzzing::Require(first.advance[i] == second.advance[i], "an advance changed");
  }
  // Drawing any text anywhere stays inside the back buffer.
  first.GotoXY(static_cast<int16_t>(size % 400) , static_cast<int16_t>(size % 230));
  first.PutString("WM 09 AZ");
  return 0;
}
