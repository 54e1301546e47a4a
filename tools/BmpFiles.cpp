/*
 * Turns indexed pixels into a bitmap file in memory, and bitmap files or icon pages back into
 * images. Encoding appends headers, palette and padded rows to one buffer in file order. Both
 * decoding entry points lead to one DIB decoder, which checks the header, palette and pixel sizes
 * against the data before it allocates the image, then unpacks plain rows itself or hands
 * run-length data to a separate loop. Damage found at any depth is thrown as a Refusal, and the
 * entry points turn it into false and a message. After a false result the image may be partly
 * filled and is not to be used.
 */
#include "BmpFiles.h"

#include <algorithm>

#include "Colors.h"

namespace dvxtool {

namespace {

constexpr size_t kFileHeaderBytes = 14, kInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1;

// Values are put together byte by byte, low byte first, so neither the machine's byte order nor
// alignment matters. The caller has to know that the bytes are there.
uint32_t Get16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }
uint32_t Get32(const uint8_t* at) { return Get16(at) | Get16(at + 2) << 16; }

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Rows are padded to whole 32-bit words: 5 pixels of 8 bits take 8 bytes, and 9 pixels of 1 bit
// take 4. The 64-bit width keeps the product from overflowing.
size_t RowBytes(uint64_t width, int bits) { return static_cast<size_t>((width * bits + 31) / 32 * 4); }

// Thrown inside the decoder; caught at its door and turned into `error`.
struct Refusal {
  // A phrase that reads on after the file's name and a colon, which the entry points put before
  // it.
  std::string what;
};

// BI_RLE8 pixels: pairs of a count and the index it repeats; a count of 0
// starts an escape (0 a row's end, 1 the bitmap's, 2 a move right and up,
// more a run of that many indices as they are, padded to an even length).
// Pixels left out stay 0; a run or a move past its row, or past the image,
// is damage.
void DecodeRle8(const uint8_t* data, size_t size, size_t width, size_t height, bool topDown, uint8_t* pixels) {
  size_t at = 0, x = 0, row = 0;  // rows counted from the bottom, as stored
  // Checks nothing itself: a caller must first make sure that the row exists and that the whole
  // run fits in what is left of it. In a bottom-up image of 4 rows, stored row 0 is written to y =
  // 3.
  auto put = [&](uint8_t index) {
    const size_t y = topDown ? row : height - 1 - row;
    pixels[y * width + x] = index;
    ++x;
  };
  auto need = [&](size_t bytes) {
    // The position moves only over bytes already asked for here, so it never passes the size and
    // the subtraction cannot wrap.
    if (size - at < bytes) throw Refusal{"its run-length pixels are cut short"};
  };
  while (true) {
    // Each round uses up at least two bytes, so data without an end code runs out and is refused
    // instead of looping forever.
    need(2);
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // x never exceeds the width, so width - x cannot wrap. Runs do not carry over to the next
      // row: at x = 3 of 5, a count of 3 is refused.
      if (row >= height || count > width - x) throw Refusal{"a run goes past the end of a row"};
      for (int i = 0; i < count; ++i) put(value);
    } else if (value == 0) {
      x = 0;
      // After the last row's end the row equals the height. That is no error by itself, as the end
      // code may follow, but a run there is refused.
      ++row;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      need(2);
      const uint8_t right = data[at], up = data[at + 1];
      at += 2;
      if (right > width - x || up > height - row) throw Refusal{"a move goes past the image"};
      x += right;
      row += up;
    } else {
      // The padding byte has to be present too: a run of 3 indices takes 4 bytes.
      need(value + (value & 1u));
      if (row >= height || value > width - x) throw Refusal{"a run goes past the end of a row"};
      for (int i = 0; i < value; ++i) put(data[at + i]);
      at += value + (value & 1u);
    }
  }
}

// A DIB: its info header at `data`, then its colours, then (unless given
// apart) its pixel rows. `pixelsAt` is where the rows start, from `data`;
// `icon` halves the height and reads the AND mask after the rows.
void DecodeDib(const uint8_t* data, size_t size, size_t pixelsAt, bool pixelsAfterColours, bool icon,
               png::PngImage* image, size_t maxPixels) {
  // All header fields read below lie within these 40 bytes. Longer headers are accepted, their
  // extra fields are ignored, and the palette is looked for after their full length.
  if (size < kInfoHeaderBytes) throw Refusal{"too short for a bitmap header"};
  const uint32_t headerBytes = Get32(data);
  if (headerBytes < kInfoHeaderBytes || headerBytes > size) {
    throw Refusal{"a bitmap header of " + std::to_string(headerBytes) + " bytes is not one this reads (40 or more)"};
  }
  // The sizes are signed 32-bit values held in 64 bits, so that negating the lowest possible
  // height does not overflow.
  const int64_t width = static_cast<int32_t>(Get32(data + 4));
  int64_t height = static_cast<int32_t>(Get32(data + 8));
  const uint32_t planes = Get16(data + 12), bits = Get16(data + 14), compression = Get32(data + 16);
  const uint32_t used = Get32(data + 32);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (icon) {
    if (topDown || height % 2 != 0) throw Refusal{"an icon page's height is not its rows and its mask's"};
    // A 32 x 32 icon states a height of 64: 32 colour rows and 32 mask rows.
    height /= 2;
  }
  if (width <= 0 || height <= 0) {
    throw Refusal{"an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels"};
  }
  // Both sides are positive and below 2^31 here, so the product fits 64 bits. The limit comes
  // before any size is worked out from them.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels) {
    throw Refusal{"an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " +
                  std::to_string(maxPixels) + " pixels"};
  }
  if (planes != 1) throw Refusal{std::to_string(planes) + " planes; a bitmap has 1"};
  const bool rle = compression == kBiRle8 && bits == 8 && !icon;
  if (compression != kBiRgb && !rle) {
    throw Refusal{"compression " + std::to_string(compression) + " of " + std::to_string(bits) +
                  "-bit pixels; uncompressed (BI_RGB) and 8-bit run-length (BI_RLE8) bitmaps are read"};
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !(icon && bits == 32)) {
    throw Refusal{std::to_string(bits) + " bits a pixel; bitmaps of 1, 4, 8 or 24 are read"};
  }
  size_t entries = 0;
  if (bits <= 8) {
    const size_t most = size_t{1} << bits;
    // A count of 0 stands for a full palette, such as 16 colours at 4 bits. Above 8 bits the count
    // is not used and no entries are expected.
    entries = used == 0 ? most : used;
    if (entries > most) {
      throw Refusal{"a palette of " + std::to_string(used) + " colours for " + std::to_string(bits) + "-bit pixels"};
    }
    if (headerBytes + 4 * entries > size) {
      throw Refusal{"its palette of " + std::to_string(entries) + " colours is cut short"};
    }
  }
  // A bitmap file states where its pixels start, which may leave a gap after the palette; an icon
  // page has its rows directly after it.
  if (pixelsAfterColours) pixelsAt = headerBytes + 4 * entries;
  if (pixelsAt < headerBytes + 4 * entries) throw Refusal{"its pixels start inside its palette"};
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t rowBytes = RowBytes(w, static_cast<int>(bits)), maskRow = RowBytes(w, 1);
  // The length of run-length data cannot be known beforehand, so DecodeRle8 checks it as it reads.
  // A 32 x 32 icon of 4 bits needs 16 x 32 bytes of colour and 4 x 32 of mask, 640 in all.
  const size_t needed = rle ? 0 : rowBytes * h + (icon ? maskRow * h : 0);
  if (pixelsAt > size || size - pixelsAt < needed) throw Refusal{"its pixels are cut short"};

  image->width = static_cast<int>(w);
  image->height = static_cast<int>(h);
  image->indexed = bits <= 8;
  image->text.clear();
  image->palette.clear();
  image->paletteAlpha.assign(entries, 255);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* colour = data + headerBytes + 4 * i;
    // Entries are stored as blue, green, red and a fourth byte, which is ignored.
    image->palette.insert(image->palette.end(), {colour[2], colour[1], colour[0]});
  }
  const uint8_t* rows = data + pixelsAt;
  // The zeros matter for run-length data, where skipped pixels keep index 0.
  image->pixels.assign(w * h * (image->indexed ? 1 : 4), 0);
  if (rle) {
    DecodeRle8(rows, size - pixelsAt, w, h, topDown, image->pixels.data());
    return;
  }
  bool anyAlpha = false;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = rows + (topDown ? y : h - 1 - y) * rowBytes;
    for (size_t x = 0; x < w; ++x) {
      if (bits <= 8) {
        const size_t bit = x * bits;
        // The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 3 starts at bit 12, so
        // it is byte 1 shifted by 0, the low half.
        image->pixels[y * w + x] = static_cast<uint8_t>(row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1));
      } else {
        const uint8_t* p = row + x * (bits / 8);
        uint8_t* out = &image->pixels[4 * (y * w + x)];
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = bits == 32 ? p[3] : 255;
        anyAlpha = anyAlpha || (bits == 32 && p[3] != 0);
      }
    }
  }
  // A 32-bit page whose alpha is all 0 carries no alpha: its mask does.
  if (bits == 32 && !anyAlpha) {
    for (size_t p = 0; p < w * h; ++p) image->pixels[4 * p + 3] = 255;
  }
  // Real alpha takes precedence over the mask, although the mask's bytes must still be present.
  if (!icon || (bits == 32 && anyAlpha)) return;
  const uint8_t* mask = rows + rowBytes * h;
  // A set bit means transparent. Mask rows are stored bottom-up, leftmost pixel in the highest
  // bit: x = 10 is byte 1, shifted right by 5.
  auto masked = [&](size_t x, size_t y) { return (mask[(h - 1 - y) * maskRow + x / 8] >> (7 - x % 8) & 1) != 0; };
  if (!image->indexed) {
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        if (masked(x, y)) image->pixels[4 * (y * w + x) + 3] = 0;
      }
    }
    return;
  }
  // Notes only the indices of unmasked pixels, so an entry that appears just under the mask still
  // counts as free.
  std::vector<bool> shown(256, false);
  bool anyMasked = false;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      if (masked(x, y)) {
        anyMasked = true;
      } else {
        shown[image->pixels[y * w + x]] = true;
      }
    }
  }
  if (!anyMasked) return;
  size_t hidden = 0;
  while (hidden < 256 && shown[hidden]) ++hidden;
  if (hidden == 256) {
    // Every entry is shown somewhere: the page becomes RGBA.
    std::vector<uint8_t> rgba(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        const size_t p = y * w + x, index = image->pixels[p];
        // Masked pixels, and those whose index has no palette entry, keep the zeros and so stay
        // clear.
        if (masked(x, y) || index >= entries) continue;
        std::copy_n(&image->palette[3 * index], 3, &rgba[4 * p]);
        rgba[4 * p + 3] = 255;
      }
    }
    image->pixels = std::move(rgba);
    image->indexed = false;
    image->palette.clear();
    image->paletteAlpha.clear();
    return;
  }
  // A 16-colour page that shows all 16 takes entry 16, so the palette grows to 17. This fits
  // because unpacked pixels are a byte each.
  if (hidden >= entries) {
    image->palette.resize(3 * (hidden + 1), 0);
    image->paletteAlpha.resize(hidden + 1, 255);
  }
  image->paletteAlpha[hidden] = 0;
  // Masked pixels move to the hidden entry whatever index they had, so clearing it does not touch
  // a shown pixel.
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      if (masked(x, y)) image->pixels[y * w + x] = static_cast<uint8_t>(hidden);
    }
  }
}


}  // namespace

std::vector<uint8_t> EncodeBmp(int width, int height, const uint8_t* pixels, const uint8_t* palette768) {
  const size_t rowBytes = RowBytes(static_cast<uint64_t>(width), 8);
  // 14 + 40 + 4 x 256 = 1078 bytes come before the first pixel.
  const size_t offset = kFileHeaderBytes + kInfoHeaderBytes + 4 * kColorCount;
  const size_t imageBytes = rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t> out;
  out.reserve(offset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  // The order of these writes is the file's layout: the 14-byte file header ends with the pixel
  // offset, and the 40-byte info header follows.
  Put32(out, static_cast<uint32_t>(offset + imageBytes));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(offset));
  Put32(out, kInfoHeaderBytes);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));  // positive: bottom-up
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, kBiRgb);
  Put32(out, static_cast<uint32_t>(imageBytes));
  Put32(out, 2835);  // 72 dots an inch, in dots a metre
  Put32(out, 2835);
  Put32(out, kColorCount);
  Put32(out, 0);
  for (int i = 0; i < kColorCount; ++i) {
    out.insert(out.end(), {palette768[3 * i + 2], palette768[3 * i + 1], palette768[3 * i], 0});
  }
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width;
    out.insert(out.end(), row, row + width);
    // Fills the row up to its 4-byte boundary: a width of 5 gets 3 zeros.
    out.resize(out.size() + rowBytes - width, 0);
  }
  return out;
}

bool DecodeBmp(const uint8_t* data, size_t size, const std::string& name, png::PngImage* image, std::string* error,
               size_t maxPixels) {
  // Only a Refusal becomes a message; any other exception, such as running out of memory, passes
  // on to the caller.
  try {
    if (size < kFileHeaderBytes || data[0] != 'B' || data[1] != 'M') throw Refusal{"not a BMP file"};
    // The offset counts from the start of the file, but DecodeDib counts from the info header, so
    // 14 is taken off below. The check on the next line keeps that from wrapping.
    const uint32_t offset = Get32(data + 10);
    if (offset < kFileHeaderBytes + kInfoHeaderBytes) throw Refusal{"its pixels start inside its header"};
    DecodeDib(data + kFileHeaderBytes, size - kFileHeaderBytes, offset - kFileHeaderBytes, false, false, image,
              maxPixels);
    return true;
  } catch (const Refusal& refusal) {
    *error = name + ": " + refusal.what;
    return false;
  }
}

bool DecodeIconDib(const uint8_t* data, size_t size, const std::string& name, png::PngImage* image,
                   std::string* error, size_t maxPixels) {
  try {
    // The 0 is a placeholder: with the pixels following the colours, DecodeDib works out the start
    // itself.
    DecodeDib(data, size, 0, true, true, image, maxPixels);
    return true;
  } catch (const Refusal& refusal) {
    *error = name + ": " + refusal.what;
    return false;
  }
}

}  // namespace dvxtool
