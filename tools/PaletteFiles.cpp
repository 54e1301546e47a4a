/*
 * Turns palette files of several formats into a table of 256 colours with 6-bit values, writes
 * such a table back in those formats, and patches it for the editor. DecodePalette picks a reader;
 * most readers gather 8-bit colours in a Collected, and Finish makes a PaletteRead of it, holding
 * the colours as given beside their 6-bit forms. Bad input ends in Fail, which must not return, as
 * the code after it takes the checks as passed. For a short palette, KeepRestFromCurrent has to
 * run before KeepFrameVisible, which judges the frame entries as they stand in the table.
 */
#include "PaletteFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Ciede2000.h"
#include "Colors.h"
#include "FileNames.h"
#include "PaletteFile.h"
#include "ToolSupport.h"

namespace dvxtool {

namespace {

constexpr int kMaxEntries = kColorCount;

// Text split into lines without their line ends, a UTF-8 byte-order mark
// dropped.
std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  // Text that ends in '\n' yields one more, empty line, and empty input yields a single empty one.
  // The readers skip blank lines, so neither is taken for a colour.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Drops one '\r' at most, so CRLF files read like LF ones; a '\r' in the middle of a line
    // doesn't split it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

bool Blank(const std::string& line) {
  for (char c : line) {
    // isspace is defined for unsigned char values and EOF, so a byte from 128 up must not arrive
    // as a negative char.
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string Trim(const std::string& line) {
  size_t a = 0, b = line.size();
  while (a < b && std::isspace(static_cast<unsigned char>(line[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(line[b - 1]))) --b;
  return line.substr(a, b - a);
}

// "R G B" at the start of a line, each 0 to 255; the rest of the line is a
// name or comment.
bool ParseTriple(const std::string& line, uint8_t rgb[3]) {
  const char* p = line.c_str();
  for (int i = 0; i < 3; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    // strtol alone would accept a sign. Asking for a digit first refuses "-1" and "+5", and also a
    // line that ends before its third value.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    // Too many digits for a long make strtol return LONG_MAX, which is refused here just like 256.
    if (value < 0 || value > 255) return false;
    rgb[i] = static_cast<uint8_t>(value);
    p = end;
  }
  // "10 20 30x" and "10 20 30.5" are refused, while "10 20 30 Sky" and "10 20 30 40" pass with the
  // tail ignored.
  return *p == '\0' || std::isspace(static_cast<unsigned char>(*p));
}

// Colours in file order. Add keeps the length of `eight` a multiple of three and within 256
// colours; Finish relies on both for its count and for copying into tables of fixed size.
struct Collected {
  std::vector<uint8_t> eight;  // red, green, blue per colour
  void Add(const std::string& path, const uint8_t rgb[3]) {
    // Checked before the insert, so the 256th colour still goes in and the 257th fails.
    if (eight.size() >= 3 * kMaxEntries) {
      Fail(kBadInput, path + ": holds more than 256 colours; a palette holds at most 256");
    }
    eight.insert(eight.end(), rgb, rgb + 3);
  }
  // Line `n` (from 0) of a text palette: "R G B" and perhaps a name.
  void AddLine(const std::string& path, size_t n, const std::string& line) {
    uint8_t rgb[3];
    if (!ParseTriple(line, rgb)) {
      Fail(kBadInput, path + ": line " + std::to_string(n + 1) + " is not a colour (three values from 0 to 255)");
    }
    Add(path, rgb);
  }
};

// Takes `collected` by value because the conversion to 6 bits works in place. `given` has to be
// copied before EightBitsToSix overwrites the 8-bit values. Entries past the last colour are 0 in
// both tables: 16 colours fill bytes 0 to 47 and give `entries` 16.
PaletteRead Finish(const std::string& path, Collected collected, PaletteFormat format) {
  if (collected.eight.empty()) Fail(kBadInput, path + ": holds no colours");
  PaletteRead read;
  read.format = format;
  read.entries = static_cast<int>(collected.eight.size() / 3);
  read.given.assign(kPaletteBytes, 0);
  std::copy(collected.eight.begin(), collected.eight.end(), read.given.begin());
  EightBitsToSix(collected.eight);
  read.six.assign(kPaletteBytes, 0);
  std::copy(collected.eight.begin(), collected.eight.end(), read.six.begin());
  return read;
}

// The table a whole palette file gives.
std::vector<uint8_t> TableOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> table(kPaletteBytes);
  DecodePaletteFile(bytes.data(), bytes.size(), table.data());
  return table;
}

// Starts after the header line and skips comments and the Name and Columns lines wherever they
// stand. AddLine gets the index of the line, not a count of colours, so that an error names the
// right line of the file.
PaletteRead ReadGimp(const std::vector<std::string>& lines, const std::string& path) {
  Collected colours;
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0) continue;
    colours.AddLine(path, n, line);
  }
  return Finish(path, colours, PaletteFormat::Gimp);
}

// Paint Shop Pro's JASC-PAL: header, version, count, then a colour a line.
// The count is only a hint: the colours are the lines that follow.
PaletteRead ReadJasc(const std::vector<std::string>& lines, const std::string& path) {
  size_t n = 1;
  // Gives the next line that isn't blank and leaves n just past it; an empty string can only mean
  // the end of the file. As n counts from 0, its new value is also the number of the returned line
  // counted from 1, which the message about the count uses.
  auto nextLine = [&]() -> std::string {
    while (n < lines.size() && Blank(lines[n])) ++n;
    return n < lines.size() ? Trim(lines[n++]) : "";
  };
  const std::string version = nextLine();
  if (version.empty()) Fail(kBadInput, path + ": JASC-PAL header without a version line");
  const std::string count = nextLine();
  char* end = nullptr;
  const long declared = std::strtol(count.c_str(), &end, 10);
  // An empty text needs its own test, since strtol stops at its terminator just as it does after a
  // whole number. Text such as "16 x" fails on *end.
  if (count.empty() || *end != '\0' || declared < 0) {
    Fail(kBadInput, path + ": line " + std::to_string(n) + " should give the number of colours, not \"" + count + "\"");
  }
  Collected colours;
  for (; n < lines.size(); ++n) {
    const std::string line = Trim(lines[n]);
    if (line.empty()) continue;
    colours.AddLine(path, n, line);
  }
  return Finish(path, colours, PaletteFormat::Jasc);
}

// Lospec's .hex: one RRGGBB a line, with or without '#'.
PaletteRead ReadHex(const std::vector<std::string>& lines, const std::string& path) {
  Collected colours;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = Trim(lines[n]);
    if (line.empty()) continue;
    if (line[0] == '#') line.erase(0, 1);
    // Once the '#' is gone exactly six hexadecimal digits must be left, so strtoul can't meet a
    // sign, a 0x prefix or a value that overflows.
    bool ok = line.size() == 6;
    for (char c : line) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok) Fail(kBadInput, path + ": line " + std::to_string(n + 1) + " is not a colour (RRGGBB in hexadecimal)");
    const unsigned long value = std::strtoul(line.c_str(), nullptr, 16);
    // Each cast keeps the low eight bits: FF8000 gives 255, 128 and 0.
    const uint8_t rgb[3] = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value)};
    colours.Add(path, rgb);
  }
  return Finish(path, colours, PaletteFormat::Hex);
}

// Low byte first: 4, 4, 0, 0 is 1028. The top byte is widened before its shift because from 128 up
// it would run into the sign bit of an int.
uint32_t Little32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Microsoft's RIFF palette: a "PAL " form whose "data" chunk holds a version,
// a count and four bytes (red, green, blue, flags) a colour.
PaletteRead ReadRiff(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (bytes.size() < 12 || std::memcmp(&bytes[8], "PAL ", 4) != 0) {
    Fail(kBadInput, path + ": a RIFF file, but not a RIFF palette (no \"PAL \" form)");
  }
  size_t at = 12;
  // With eight bytes present for a chunk's header, the subtraction bytes.size() - at - 8 below
  // can't wrap under zero.
  while (at + 8 <= bytes.size()) {
    const uint32_t length = Little32(&bytes[at + 4]);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      if (length < 4 || length > bytes.size() - at - 8) Fail(kBadInput, path + ": RIFF palette cut short in its data chunk");
      const uint8_t* data = &bytes[at + 8];
      const int count = data[2] | data[3] << 8;
      if (count < 1) Fail(kBadInput, path + ": holds no colours");
      if (count > kMaxEntries) {
        Fail(kBadInput, path + ": holds " + std::to_string(count) + " colours; a palette holds at most 256");
      }
      // The chunk may be longer than the count needs but not shorter: 16 colours need 4 + 64 = 68
      // bytes. This keeps the reads of the loop below inside the chunk.
      if (4 + 4u * count > length) {
        Fail(kBadInput, path + ": RIFF palette says " + std::to_string(count) + " colours but holds " +
                            std::to_string((length - 4) / 4));
      }
      Collected colours;
      // Steps by four bytes while Add takes three, which leaves out the flags.
      for (int i = 0; i < count; ++i) colours.Add(path, data + 4 + 4 * i);
      return Finish(path, colours, PaletteFormat::Riff);
    }
    // A chunk that claims more than the file holds ends the walk, and the file is then reported as
    // having no data chunk.
    if (length > bytes.size() - at - 8) break;
    // RIFF pads a chunk to an even length without counting the pad, so one of 5 bytes moves `at`
    // on by 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  Fail(kBadInput, path + ": RIFF palette without a data chunk");
}

// Adobe's colour table: 256 colours of 8-bit red, green, blue, optionally
// followed by a big-endian colour count and transparent index.
PaletteRead ReadAdobe(const std::vector<uint8_t>& bytes, const std::string& path) {
  // The count and transparent index, when there, are 4 bytes more.
  if (bytes.size() != kPaletteBytes && bytes.size() != kPaletteBytes + 4) {
    Fail(kBadInput, path + ": an Adobe colour table holds 768 or 772 bytes, not " + std::to_string(bytes.size()));
  }
  int count = kMaxEntries;
  if (bytes.size() == kPaletteBytes + 4) {
    // Bytes 1 and 0 give 256. A smaller count leaves out the later colours of the table, and the
    // transparent index isn't used.
    count = bytes[kPaletteBytes] << 8 | bytes[kPaletteBytes + 1];
    if (count < 1 || count > kMaxEntries) {
      Fail(kBadInput, path + ": Adobe colour table gives a count of " + std::to_string(count) + " colours (1 to 256)");
    }
  }
  Collected colours;
  for (int i = 0; i < count; ++i) colours.Add(path, &bytes[3 * i]);
  return Finish(path, colours, PaletteFormat::Adobe);
}

}  // namespace

const char* PaletteFormatName(PaletteFormat format) {
  switch (format) {
    case PaletteFormat::Vga: return "VGA palette";
    case PaletteFormat::Gimp: return "GIMP palette";
    case PaletteFormat::Jasc: return "JASC-PAL palette";
    case PaletteFormat::Adobe: return "Adobe colour table";
    case PaletteFormat::Riff: return "RIFF palette";
    case PaletteFormat::Hex: return "HEX palette";
  }
  return "palette";
}

// Decides once for the whole list. If every value is a multiple of 4, they are taken as 6-bit
// values times four and divided exactly: 252, 128, 0 become 63, 32, 0. A single other value, such
// as 255, sends them all through ReduceColor, so pass the complete palette and not one colour at a
// time.
void EightBitsToSix(std::vector<uint8_t>& values) {
  bool timesFour = true;
  for (uint8_t v : values) timesFour = timesFour && v % 4 == 0;
  for (uint8_t& v : values) v = timesFour ? static_cast<uint8_t>(v / 4) : ReduceColor(v);
}

// Accepts the one format only, without the detection DecodePalette does. The size is checked
// first, then SixBitProblem, whose empty text lets the bytes through to TableOf.
std::vector<uint8_t> ReadVgaPalette(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  if (bytes.size() != kPaletteFileBytes) {
    Fail(kBadInput, path + ": a VGA palette holds " + std::to_string(kPaletteFileBytes) + " bytes, not " +
                        std::to_string(bytes.size()));
  }
  const std::string problem = SixBitProblem(bytes.data(), bytes.size());
  if (!problem.empty()) Fail(kBadInput, path + ": " + problem);
  return TableOf(bytes);
}

PaletteRead ReadPaletteFile(const std::string& path) { return DecodePalette(ReadAll(path), path); }

PaletteRead DecodePalette(const std::vector<uint8_t>& bytes, const std::string& path) {
  const std::string ext = Extension(path);
  const std::vector<std::string> lines = Lines(bytes);
  const std::string first = lines.empty() ? "" : Trim(lines[0]);
  if (first.rfind("GIMP Palette", 0) == 0) return ReadGimp(lines, path);
  if (first.rfind("JASC-PAL", 0) == 0) return ReadJasc(lines, path);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return ReadRiff(bytes, path);
  if (ext == "act") return ReadAdobe(bytes, path);
  if (ext == "hex") return ReadHex(lines, path);
  if (bytes.size() == kPaletteFileBytes) {
    const std::string problem = SixBitProblem(bytes.data(), bytes.size());
    if (!problem.empty()) Fail(kBadInput, path + ": " + problem + "; an Adobe colour table is read when named .act");
    PaletteRead read;
    read.six = TableOf(bytes);
    // A VGA palette has no 8-bit colours of its own, so `given` receives the expanded ones.
    read.given.resize(kPaletteBytes);
    ExpandPalette(bytes.data(), read.given.data());
    read.entries = kMaxEntries;
    read.format = PaletteFormat::Vga;
    return read;
  }
  if (bytes.empty()) Fail(kBadInput, path + ": is empty");
  Fail(kBadInput, path + ": not a palette dvxtool reads (a VGA palette holds 768 bytes, not " +
                      std::to_string(bytes.size()) + "; GIMP, JASC-PAL and RIFF palettes are known by their first bytes, "
                      "Adobe .act and Lospec .hex by their names)");
}

// Writes all 256 entries whatever the format, so `six` must hold 768 values. The binary formats
// return from their own case; the text formats fill `text` and share the return at the end.
std::vector<uint8_t> EncodePalette(const std::vector<uint8_t>& six, PaletteFormat format) {
  std::string text;
  char line[64];
  switch (format) {
    case PaletteFormat::Vga: {
      std::vector<uint8_t> bytes(kPaletteFileBytes);
      EncodePaletteFile(six.data(), bytes.data());
      return bytes;
    }
    case PaletteFormat::Adobe: {
      // Leaves off the four extra bytes, which ReadAdobe takes to mean 256 colours.
      std::vector<uint8_t> bytes(kPaletteBytes);
      for (int i = 0; i < kPaletteBytes; ++i) bytes[i] = ExpandColor(six[i]);
      return bytes;
    }
    case PaletteFormat::Riff: {
      std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'P', 'A', 'L', ' ',
                                    'd', 'a', 't', 'a', 0, 0, 0, 0, 0x00, 0x03, 0, 1};
      // `whole` leaves out the RIFF tag and the size field itself: `data` is 4 + 1024 = 1028 and
      // `whole` 1040, in a file of 1048 bytes. The 0 and 1 that end the header above are the
      // count, low byte first: 256.
      const uint32_t data = 4 + 4 * kColorCount, whole = 4 + 8 + data;
      for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(whole >> (8 * i));
        bytes[16 + i] = static_cast<uint8_t>(data >> (8 * i));
      }
      for (int i = 0; i < kColorCount; ++i) {
        for (int c = 0; c < 3; ++c) bytes.push_back(ExpandColor(six[3 * i + c]));
        bytes.push_back(0);
      }
      return bytes;
    }
    case PaletteFormat::Gimp:
      // ReadGimp passes over these four lines, and ParseTriple leaves the "Index" part of the
      // colour lines unread.
      text = "GIMP Palette\nName: dorvex\nColumns: 16\n#\n";
      for (int i = 0; i < kColorCount; ++i) {
        std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", ExpandColor(six[3 * i]),
                      ExpandColor(six[3 * i + 1]), ExpandColor(six[3 * i + 2]), i);
        text += line;
      }
      break;
    case PaletteFormat::Jasc:
      text = "JASC-PAL\r\n0100\r\n256\r\n";
      for (int i = 0; i < kColorCount; ++i) {
        std::snprintf(line, sizeof line, "%d %d %d\r\n", ExpandColor(six[3 * i]), ExpandColor(six[3 * i + 1]),
                      ExpandColor(six[3 * i + 2]));
        text += line;
      }
      break;
    case PaletteFormat::Hex:
      for (int i = 0; i < kColorCount; ++i) {
        std::snprintf(line, sizeof line, "%02x%02x%02x\n", ExpandColor(six[3 * i]), ExpandColor(six[3 * i + 1]),
                      ExpandColor(six[3 * i + 2]));
        text += line;
      }
      break;
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool IsEditorPaletteName(const std::string& path) { return SameNameIgnoringCase(BaseName(path), kPaletteFileName); }

// Falls back to the default palette only when the folder has no such file; one that is there but
// malformed ends in Fail through ReadVgaPalette. `from` may be null; otherwise it receives words
// for a message, either the path found or "the default palette".
std::vector<uint8_t> CurrentPalette(const std::string& folder, std::string* from) {
  const std::string found = FindInFolder(folder, kPaletteFileName);
  if (!found.empty()) {
    if (from) *from = found;
    return ReadVgaPalette(found);
  }
  if (from) *from = "the default palette";
  std::vector<uint8_t> palette(kPaletteBytes);
  DefaultPalette(palette.data());
  return palette;
}

// Overwrites `six` from entry `entries` on, so it must already have its full size: with 16
// colours, bytes 48 to 767 are replaced. A full palette returns before the folder is searched, and
// without a note.
void KeepRestFromCurrent(std::vector<uint8_t>& six, int entries, const std::string& folder, const std::string& what) {
  if (entries >= kColorCount) return;
  std::string from;
  const std::vector<uint8_t> current = CurrentPalette(folder, &from);
  std::copy(current.begin() + 3 * entries, current.end(), six.begin() + 3 * entries);
  Note(what + " has " + std::to_string(entries) + (entries == 1 ? " colour" : " colours") + "; entries " +
       std::to_string(entries) + " to 255 are kept from " + from);
}

// Looks for two entries that differ in the file but became equal in 6 bits, and describes the
// first pair found or returns an empty string. Entries given as the same colour don't count, nor
// does the zero filling past read.entries.
std::string SharedSixBitColour(const PaletteRead& read) {
  auto hex = [](const uint8_t* rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return std::string(text);
  };
  for (int j = 1; j < read.entries; ++j) {
    for (int i = 0; i < j; ++i) {
      if (std::memcmp(&read.six[3 * i], &read.six[3 * j], 3) == 0 &&
          std::memcmp(&read.given[3 * i], &read.given[3 * j], 3) != 0) {
        return "entries " + std::to_string(i) + " and " + std::to_string(j) + " (" + hex(&read.given[3 * i]) +
               " and " + hex(&read.given[3 * j]) + ")";
      }
    }
  }
  return "";
}

// Compares the colours as shown, not their 6-bit values: both are expanded to 8 bits, packed as
// 0xRRGGBB and measured with CIEDE2000. A difference equal to the limit counts as apart.
bool FrameColoursApart(const std::vector<uint8_t>& six, int a, int b) {
  auto shown = [&](int i) {
    return static_cast<uint32_t>(ExpandColor(six[3 * i])) << 16 | ExpandColor(six[3 * i + 1]) << 8 |
           ExpandColor(six[3 * i + 2]);
  };
  return Ciede2000(CieColourOf(shown(a)), CieColourOf(shown(b))) >= kFrameColoursApart;
}

// Changes at most the grid and cursor entries, and leaves `six` alone, without a note, when both
// can already be seen.
void KeepFrameVisible(std::vector<uint8_t>& six, const std::string& folder, const std::string& what) {
  std::string from;
  const std::vector<uint8_t> current = CurrentPalette(folder, &from);
  std::vector<uint8_t> fallback(kPaletteBytes);
  DefaultPalette(fallback.data());
  // The grid against colour 0; the cursor against colour 0 and the grid.
  auto visible = [&](int entry) {
    return FrameColoursApart(six, entry, 0) && (entry == kGridColor || FrameColoursApart(six, entry, kGridColor));
  };
  // What each entry replaced would have looked like: "colour 254 would look
  // like colour 0", "colour 254 and 255 would ...", "... and 255 like colour 254".
  std::vector<std::pair<int, std::string>> hidden;
  std::string source;
  // The grid goes first because the cursor is tested against it. The other way round, a new grid
  // colour could come too close to a cursor already accepted.
  for (int entry : {kGridColor, kCursorColor}) {
    if (visible(entry)) continue;
    // Recorded before the entry is replaced. One that is apart from colour 0 and still not visible
    // can only be a cursor too near the grid.
    hidden.emplace_back(entry, FrameColoursApart(six, entry, 0) ? "colour " + std::to_string(kGridColor) : "colour 0");
    // The current colour, else the default one, else a grey lighter or
    // darker than the background, else one of a few others.
    const bool light = six[0] + six[1] + six[2] > 3 * 32;
    std::vector<std::pair<std::vector<uint8_t>, std::string>> candidates = {
        {{current.begin() + 3 * entry, current.begin() + 3 * entry + 3}, from},
        {{fallback.begin() + 3 * entry, fallback.begin() + 3 * entry + 3}, "the default palette"}};
    // The limit of 96 for the sum of colour 0 is a mean of 32 in 6 bits. White sums to 189 and is
    // light, so the dark 12 is tried before 44; black sums to 0 and gets 44 first.
    for (uint8_t grey : {light ? 12 : 44, light ? 44 : 12, 63, 0, 28}) {
      candidates.push_back({{grey, grey, grey}, "a grey"});
    }
    for (const auto& [colour, name] : candidates) {
      // Written into the table before the test, because `visible` looks there; the first candidate
      // that passes stays.
      std::copy_n(colour.begin(), 3, &six[3 * entry]);
      source = name;
      if (visible(entry)) break;
    }
  }
  if (hidden.empty()) return;
  std::string looks = "colour " + std::to_string(hidden[0].first);
  if (hidden.size() == 2 && hidden[0].second == hidden[1].second) {
    looks += " and " + std::to_string(hidden[1].first) + " would look like " + hidden[0].second;
  } else {
    looks += " would look like " + hidden[0].second;
    if (hidden.size() == 2) looks += " and " + std::to_string(hidden[1].first) + " like " + hidden[1].second;
  }
  Note(what + ": " + looks + " on the screen, which hides the editor's grid or cursor; taken from " + source +
       " instead (--frame-entries takes the palette's own)");
}

}  // namespace dvxtool
