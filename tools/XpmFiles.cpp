/*
 * Turns an indexed picture into XPM source text. One pass over the pixels finds the colours in
 * use, which settles whether a pixel takes one or two characters; the codes given out then serve
 * both the colour lines and the pixel rows, so the two always agree.
 */
#include "XpmFiles.h"

#include <cstdio>
#include <vector>

#include "Colors.h"

namespace dvxtool {

namespace {

// The characters a pixel may be written with: every printable one but the
// quote and the backslash, which a C string would need escaped.
std::string PixelCharacters() {
  // Gives 93 characters, the space first; a code is an index into this order.
  std::string characters;
  for (char c = ' '; c <= '~'; ++c) {
    if (c != '"' && c != '\\') characters += c;
  }
  return characters;
}

}  // namespace

std::string EncodeXpm(int width, int height, const uint8_t* pixels, const uint8_t* palette768,
                      const std::string& name, bool transparentZero) {
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<bool> used(kColorCount, false);
  for (size_t p = 0; p < count; ++p) used[pixels[p]] = true;
  int colours = 0;
  for (bool u : used) colours += u ? 1 : 0;
  static const std::string characters = PixelCharacters();
  // Up to 93 colours fit one character; two characters give 93 * 93 = 8649 codes, more than
  // byte-sized pixels can need.
  const int perPixel = colours <= static_cast<int>(characters.size()) ? 1 : 2;
  // Each used entry's characters, in the order of the entries.
  std::vector<std::string> code(kColorCount);
  int next = 0;
  for (int i = 0; i < kColorCount; ++i) {
    if (!used[i]) continue;
    // The running number is written in base 93: the colour numbered 100 gets characters 1 and 7,
    // "!(".
    code[i] = perPixel == 1 ? std::string(1, characters[next])
                            : std::string{characters[next / characters.size()], characters[next % characters.size()]};
    ++next;
  }
  std::string out = "/* XPM */\nstatic char *" + name + "[] = {\n";
  char line[64];
  std::snprintf(line, sizeof line, "\"%d %d %d %d\",\n", width, height, colours, perPixel);
  out += line;
  for (int i = 0; i < kColorCount; ++i) {
    if (!used[i]) continue;
    // Colour 0 still has its code and its place in the header's count; only its value changes to
    // None.
    if (transparentZero && i == 0) {
      out += "\"" + code[i] + " c None\",\n";
      continue;
    }
    std::snprintf(line, sizeof line, " c #%02X%02X%02X\",\n", palette768[3 * i], palette768[3 * i + 1],
                  palette768[3 * i + 2]);
    out += "\"" + code[i] + line;
  }
  for (int y = 0; y < height; ++y) {
    out += '"';
    for (int x = 0; x < width; ++x) out += code[pixels[static_cast<size_t>(y) * width + x]];
    // Each row is one string of the array, and the last goes without a comma.
    out += y + 1 < height ? "\",\n" : "\"\n";
  }
  out += "};\n";
  return out;
}

}  // namespace dvxtool
