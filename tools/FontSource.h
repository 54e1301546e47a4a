// The readable source of the editor's font and the checks a font must pass
// to fit the boxes the editor clears behind its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FontFile.h"

namespace fontsource {

constexpr int kInkRows = 14;         // text boxes are 14 or 15 rows high
constexpr int kDigitAdvance = 6;     // "63" in 15 pixels, "255" in 21
constexpr int kLetterAdvance = 8;    // eleven letters in the 101-pixel status box

// Parses the text form into the 12132-byte font file image. On an error
// returns false with a one-line message that names the line or the glyph.
bool CompileFont(const std::string& source, std::vector<uint8_t>* font, std::string* error);

// Checks a font file image against the box limits; the message names the
// first glyph that breaks them.
bool CheckFontLimits(const std::vector<uint8_t>& font, std::string* error);

}  // namespace fontsource
