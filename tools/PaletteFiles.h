// Palette files: the editor's 768-byte VGA palette (6-bit red, green, blue)
// and the formats of paint programs, read leniently where those programs are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvxtool {

enum class PaletteFormat { Vga, Gimp, Jasc, Adobe, Riff, Hex };

const char* PaletteFormatName(PaletteFormat format);

// A palette as read: 768 six-bit components, of which the first `entries`
// colours came from the file (the rest are 0), and the same colours in the
// file's own 8-bit values (a VGA palette's expanded).
struct PaletteRead {
  std::vector<uint8_t> six;
  std::vector<uint8_t> given;
  int entries = 0;
  PaletteFormat format = PaletteFormat::Vga;
  // Where the colours came from, for a message: a file, or "the default
  // palette".
  std::string source;
};

// Reads any format; the kind is taken from the content (and .act/.hex from
// the extension). Fails with a message naming the file and what is wrong.
PaletteRead ReadPaletteFile(const std::string& path);
PaletteRead DecodePalette(const std::vector<uint8_t>& bytes, const std::string& path);

// The editor's palette file exactly as the editor reads it.
std::vector<uint8_t> ReadVgaPalette(const std::string& path);

// All 256 colours in `format`.
std::vector<uint8_t> EncodePalette(const std::vector<uint8_t>& six, PaletteFormat format);

// 8-bit colour values to 6-bit: the nearest value, except that a palette
// whose values are all multiples of 4 (the way DOS programs store 6-bit
// values) is divided by 4 exactly. `values` is changed in place.
void EightBitsToSix(std::vector<uint8_t>& values);

// Whether `path` names the editor's palette file, in any case.
bool IsEditorPaletteName(const std::string& path);

// The palette the editor would show in `folder`: its dorvex.pal (any case),
// else the editor's default. `from` names where it came from.
std::vector<uint8_t> CurrentPalette(const std::string& folder, std::string* from);

// Fills entries `entries` to 255 of `six` from the current palette of
// `folder`, and says so in one line. Nothing happens for a full palette.
void KeepRestFromCurrent(std::vector<uint8_t>& six, int entries, const std::string& folder,
                         const std::string& what);

// Entries that are colours apart in the file's 8 bits but one colour in the
// editor's 6 bits, as "entries 3 and 7 (#FA0000 and #FC0000)", the first
// such pair; "" when there is none.
std::string SharedSixBitColour(const PaletteRead& read);

// The editor draws its grid in colour 254 and its cursor in 255, on colour
// 0, the cursor over the grid. Two of those colours less than this far
// apart by CIEDE2000 cannot be told apart on the screen: a line one pixel
// wide in one on the other looks one colour at a glance (one 6-bit step of
// grey is about 1.5, the default cursor's dark blue on black about 30).
constexpr float kFrameColoursApart = 5.0f;

// Whether colours `a` and `b` of `six` can be told apart on the screen.
bool FrameColoursApart(const std::vector<uint8_t>& six, int a, int b);

// Where 254 would not stand out from colour 0, or 255 from either, takes
// that entry from the current palette of `folder` (else the editor's
// default, else a grey that stands out) and says so in one line naming
// `what`.
void KeepFrameVisible(std::vector<uint8_t>& six, const std::string& folder, const std::string& what);

}  // namespace dvxtool
