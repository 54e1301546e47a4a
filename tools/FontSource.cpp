/*
 * Turns a text drawing of the glyphs into the font file image and checks that image against the
 * size limits. CompileFont starts from a zeroed image; a "glyph" line selects a record and stores
 * its advance, and the pixel lines after it fill that record row by row. Once every glyph has been
 * given, the image goes to CheckFontLimits, which looks at the bytes alone and needs no source
 * text. Both stop at the first problem and describe it in *error.
 */
#include "FontSource.h"

#include <cstring>
#include <sstream>

namespace fontsource {

namespace {

using fontfile::kFileBytes;
using fontfile::kGlyphHeight;
using fontfile::kGlyphOrder;
using fontfile::kGlyphs;
using fontfile::kGlyphWidth;
using fontfile::PixelOffset;
using fontfile::RecordOffset;

// Does no bounds test of its own, so the image size must have been checked first. A pixel byte
// other than 0 counts as ink.
bool Ink(const std::vector<uint8_t>& font, int glyph, int c, int r) {
  return font[RecordOffset(glyph) + PixelOffset(c, r)] != 0;
}

}  // namespace

bool CheckFontLimits(const std::vector<uint8_t>& font, std::string* error) {
  if (font.size() < static_cast<size_t>(kFileBytes)) {
    *error = "the font holds " + std::to_string(font.size()) + " bytes, not " + std::to_string(kFileBytes);
    return false;
  }
  // -1 means no digit met yet. The first digit in glyph order sets the advance for the rest: after
  // a 6, a later digit with 5 fails although 5 is under the limit.
  int digitAdvance = -1;
  for (int g = 0; g < kGlyphs; ++g) {
    const std::string name(1, kGlyphOrder[g]);
    const int advance = font[RecordOffset(g)];
    const bool digit = kGlyphOrder[g] >= '0' && kGlyphOrder[g] <= '9';
    if (digit) {
      if (digitAdvance < 0) digitAdvance = advance;
      if (advance != digitAdvance) {
        *error = "glyph " + name + ": the digits must share one advance";
        return false;
      }
      if (advance > kDigitAdvance) {
        *error = "glyph " + name + ": a digit advances at most " + std::to_string(kDigitAdvance) + " pixels";
        return false;
      }
    } else if (advance > kLetterAdvance) {
      *error = "glyph " + name + ": a letter advances at most " + std::to_string(kLetterAdvance) + " pixels";
      return false;
    }
    for (int c = 0; c < kGlyphWidth; ++c) {
      for (int r = 0; r < kGlyphHeight; ++r) {
        if (!Ink(font, g, c, r)) continue;
        // Row 13 is the last that may hold ink; this test comes before the column test, so a pixel
        // that breaks both is reported by its row.
        if (r >= kInkRows) {
          *error = "glyph " + name + ": ink in row " + std::to_string(r) + ", below row " +
                   std::to_string(kInkRows - 1);
          return false;
        }
        // An advance of 5 allows ink in columns 0 to 4, and an advance of 0 allows none.
        if (c >= advance) {
          *error = "glyph " + name + ": ink in column " + std::to_string(c) + ", beyond its advance of " +
                   std::to_string(advance);
          return false;
        }
      }
    }
  }
  return true;
}

bool CompileFont(const std::string& source, std::vector<uint8_t>* font, std::string* error) {
  // Pixels and rows the source leaves out stay clear because of this fill. After a failure the
  // image may be partly drawn and is not to be used.
  font->assign(kFileBytes, 0);
  bool seen[kGlyphs] = {};
  int current = -1, row = 0, lineNumber = 0;
  std::istringstream lines(source);
  std::string line;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    // Accepts CRLF sources. An empty line is skipped without counting as a row, so a clear row
    // inside a glyph needs at least one '.'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // ';' starts a comment line: '#' is ink.
    if (line.empty() || line[0] == ';') continue;
    if (line.rfind("glyph ", 0) == 0) {
      std::istringstream words(line.substr(6));
      std::string name;
      int advance = -1;
      words >> name >> advance;
      const char* at = name.size() == 1 ? std::strchr(kGlyphOrder, name[0]) : nullptr;
      // strchr also matches the terminating zero, so a name made of one zero byte has to be
      // refused here or it would select the end of kGlyphOrder.
      if (at == nullptr || name[0] == '\0') return fail("unknown glyph '" + name + "'");
      current = static_cast<int>(at - kGlyphOrder);
      if (seen[current]) return fail("glyph " + name + " is given twice");
      // A line that ends after the name leaves advance at -1 and fails here; 255 is the most the
      // record's single byte can hold.
      if (advance < 0 || advance > 255) return fail("glyph " + name + ": bad advance");
      seen[current] = true;
      (*font)[RecordOffset(current)] = static_cast<uint8_t>(advance);
      row = 0;
      continue;
    }
    if (current < 0) return fail("pixels before the first glyph line");
    const std::string name(1, kGlyphOrder[current]);
    if (row >= kGlyphHeight) return fail("glyph " + name + ": more than 21 rows");
    if (line.size() > static_cast<size_t>(kGlyphWidth)) return fail("glyph " + name + ": a row wider than 16 pixels");
    for (size_t c = 0; c < line.size(); ++c) {
      if (line[c] != '#' && line[c] != '.') return fail("glyph " + name + ": only '#' and '.' draw pixels");
      if (line[c] == '#') (*font)[RecordOffset(current) + PixelOffset(static_cast<int>(c), row)] = 1;
    }
    ++row;
  }
  for (int g = 0; g < kGlyphs; ++g) {
    if (!seen[g]) {
      *error = std::string("glyph ") + kGlyphOrder[g] + " is missing";
      return false;
    }
  }
  return CheckFontLimits(*font, error);
}

}  // namespace fontsource
