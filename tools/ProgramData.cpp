/*
 * Turns an icon set into C source, NASM source or bare pixel bytes. Both source writers start with
 * the same summary, define the sizes as constants, then pass each icon's stretch of pixels to one
 * shared byte formatter, followed by the palette when one is given. They paste the name into
 * identifiers unchanged, so it must already have the form that DataName produces.
 */
#include "ProgramData.h"

#include "Colors.h"

namespace dvxtool {

namespace {

constexpr int kBytesALine = 16;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `count` bytes as lines of `prefix` and `kBytesALine` hexadecimal values
// apart by commas; `separated` puts a comma after the last value of every
// line but the last (C), where NASM wants none at a line's end.
void AppendBytes(std::string& out, const uint8_t* bytes, size_t count, const char* prefix, bool separated) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::string start = prefix;
  // Six characters cover a value such as "0x1F, ", and each line adds its prefix, so the text is
  // appended without growing the string again and again.
  out.reserve(out.size() + count * 6 + (count / kBytesALine + 1) * (start.size() + 2));
  for (size_t i = 0; i < count; ++i) {
    const bool lineEnds = (i + 1) % kBytesALine == 0, last = i + 1 == count;
    if (i % kBytesALine == 0) out += start;
    const char value[4] = {'0', 'x', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
    out.append(value, 4);
    // With 20 bytes, the 16th ends a line and gets a comma in C but none in NASM; the 20th is the
    // last and gets none in either.
    if (!last && (!lineEnds || separated)) out += ',';
    out += last || lineEnds ? '\n' : ' ';
  }
}

std::string Summary(const IconSetData& set) {
  return std::to_string(set.header.count) + (set.header.count == 1 ? " icon of " : " icons of ") +
         std::to_string(set.header.width) + " x " + std::to_string(set.header.height) +
         ", one palette index a pixel, row by row from the top";
}

}  // namespace

std::string DataName(const std::string& setName) {
  std::string name;
  // Works byte by byte, so "my icons" gives "my_icons" and a letter of two bytes in UTF-8 gives
  // two underscores. Different set names can end up the same: "a b" and "a-b" both give "a_b".
  for (char c : setName) name += IsLetter(c) || IsDigit(c) || c == '_' ? c : '_';
  if (name.empty()) return "set";
  // An identifier cannot start with a digit, so "8ball" becomes "set_8ball"; a leading underscore
  // gets the prefix as well.
  if (!IsLetter(name[0])) name = "set_" + name;
  return name;
}

std::string CData(const IconSetData& set, const std::string& name, const uint8_t* six, bool guarded) {
  std::string out = "/* " + name + ": " + Summary(set) + ". */\n";
  std::string guard;
  // Only a to z are raised, so "my_icons" gives the guard MY_ICONS_DATA_H.
  for (char c : name) guard += static_cast<char>(IsLetter(c) && c >= 'a' ? c - 'a' + 'A' : c);
  guard += "_DATA_H";
  if (guarded) out += "#ifndef " + guard + "\n#define " + guard + "\n";
  out += "\n#define " + name + "_WIDTH " + std::to_string(set.header.width) + "\n";
  out += "#define " + name + "_HEIGHT " + std::to_string(set.header.height) + "\n";
  out += "#define " + name + "_COUNT " + std::to_string(set.header.count) + "\n\n";
  out += "static const unsigned char " + name + "_pixels[" + name + "_COUNT][" + name + "_HEIGHT * " + name +
         "_WIDTH] = {\n";
  const size_t iconBytes = set.header.IconBytes();
  for (int i = 0; i < set.header.count; ++i) {
    out += "  { /* icon " + std::to_string(i + 1) + " */\n";
    // Icons lie back to back in the set's pixels, so the third starts at 2 * iconBytes.
    AppendBytes(out, &set.pixels[i * iconBytes], iconBytes, "    ", true);
    out += i + 1 < set.header.count ? "  },\n" : "  }\n";
  }
  out += "};\n";
  if (six != nullptr) {
    out += "\n/* Red, green and blue of colour 0 to 255, 0 to 63 each, as the VGA DAC takes them. */\n";
    out += "static const unsigned char " + name + "_palette[768] = {\n";
    AppendBytes(out, six, kPaletteBytes, "  ", true);
    out += "};\n";
  }
  if (guarded) out += "\n#endif\n";
  return out;
}

std::string AsmData(const IconSetData& set, const std::string& name, const uint8_t* six) {
  std::string out = "; " + name + ": " + Summary(set) + ".\n\n";
  out += name + "_WIDTH equ " + std::to_string(set.header.width) + "\n";
  out += name + "_HEIGHT equ " + std::to_string(set.header.height) + "\n";
  out += name + "_COUNT equ " + std::to_string(set.header.count) + "\n\n";
  out += name + "_pixels:\n";
  const size_t iconBytes = set.header.IconBytes();
  for (int i = 0; i < set.header.count; ++i) {
    out += "; icon " + std::to_string(i + 1) + "\n";
    // Each line is a db statement of its own, which is why no comma may trail; the icons still
    // assemble into one unbroken block after the label.
    AppendBytes(out, &set.pixels[i * iconBytes], iconBytes, "    db ", false);
  }
  if (six != nullptr) {
    out += "\n; Red, green and blue of colour 0 to 255, 0 to 63 each, as the VGA DAC takes them.\n";
    out += name + "_palette:\n";
    AppendBytes(out, six, kPaletteBytes, "    db ", false);
  }
  return out;
}

// A copy of the pixels alone, with no sizes and no palette, so whoever reads it must know the
// icons' width, height and count.
std::vector<uint8_t> RawData(const IconSetData& set) { return set.pixels; }

}  // namespace dvxtool
