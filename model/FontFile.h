// The font file, "artist.fon": 36 glyph records one after the other, with no
// header, for A to Z and then 0 to 9. A record is the glyph's advance width
// in one byte, then its 16 x 21 pixels column by column (21 bytes a column,
// top row first), 0 for background and anything else for ink.
#pragma once

#include <cstddef>

namespace fontfile {

constexpr int kGlyphWidth = 16;
constexpr int kGlyphHeight = 21;
constexpr int kGlyphPixels = kGlyphWidth * kGlyphHeight;
constexpr int kRecordBytes = 1 + kGlyphPixels;
constexpr int kGlyphs = 36;
constexpr int kFileBytes = kGlyphs * kRecordBytes;

// The characters of the records, in file order.
constexpr char kGlyphOrder[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(sizeof kGlyphOrder == kGlyphs + 1);

// Where record `glyph` starts in the file, and where in a record the pixel
// at (column, row) lies; the advance is the record's first byte.
constexpr size_t RecordOffset(int glyph) { return static_cast<size_t>(glyph) * kRecordBytes; }
constexpr int PixelOffset(int column, int row) { return 1 + kGlyphHeight * column + row; }

}  // namespace fontfile
