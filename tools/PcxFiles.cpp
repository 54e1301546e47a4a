/*
 * Converts pictures between pixel arrays and PCX bytes held in memory. The encoder writes a
 * header, codes each row by itself and appends the palette. The decoder checks the header's sizes
 * against its limits first, then unpacks each row into one reused line buffer and copies the
 * pixels out of it. The image is filled as rows are read, so after a refusal partway it holds an
 * incomplete picture and only a true result makes it usable.
 */
#include "PcxFiles.h"

#include <algorithm>

#include "Colors.h"

namespace dvxtool {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr uint8_t kManufacturer = 0x0A, kVersion = 5, kRunLength = 1;
// The 256-colour palette: this mark, then 768 bytes, at the end of the file.
constexpr uint8_t kPaletteMark = 0x0C;
constexpr size_t kPaletteTail = 1 + kPaletteBytes;
// A byte with both top bits set counts a run of the byte after it.
constexpr uint8_t kRunBits = 0xC0;
// The six bits below the mark hold the count, so 63 is the most one pair of bytes can carry.
constexpr int kLongestRun = 63;

// Low byte first whatever the machine: 0x40 0x01 reads as 320.
uint32_t Get16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> EncodePcx(int width, int height, const uint8_t* pixels, const uint8_t* palette768) {
  // Lines hold an even number of bytes.
  const int lineBytes = (width + 1) / 2 * 2;
  std::vector<uint8_t> out(kHeaderBytes, 0);
  out[0] = kManufacturer;
  out[1] = kVersion;
  out[2] = kRunLength;
  out[3] = 8;  // bits a pixel in a plane
  // The window's corners are inclusive, so a width of 320 is stored as 319; left and top stay 0
  // from the fill.
  Put16(&out[8], static_cast<uint32_t>(width - 1));
  Put16(&out[10], static_cast<uint32_t>(height - 1));
  Put16(&out[12], 72);
  Put16(&out[14], 72);
  out[65] = 1;  // planes
  Put16(&out[66], static_cast<uint32_t>(lineBytes));
  Put16(&out[68], 1);  // a colour palette
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes), 0);
  for (int y = 0; y < height; ++y) {
    // With an odd width the line's last byte is never written and stays 0: 5 pixels make a line of
    // 6 bytes.
    std::copy_n(pixels + static_cast<size_t>(y) * width, width, line.begin());
    for (int x = 0; x < lineBytes;) {
      int run = 1;
      while (x + run < lineBytes && run < kLongestRun && line[x + run] == line[x]) ++run;
      // A lone value of 0xC0 or more needs a count too, or it would be read back as one: 0xC5
      // becomes C1 C5, five pixels of 7 become C5 07, and a single 7 stays 07.
      if (run > 1 || (line[x] & kRunBits) == kRunBits) out.push_back(static_cast<uint8_t>(kRunBits | run));
      out.push_back(line[x]);
      x += run;
    }
  }
  out.push_back(kPaletteMark);
  out.insert(out.end(), palette768, palette768 + kPaletteBytes);
  return out;
}

bool DecodePcx(const uint8_t* data, size_t size, const std::string& name, png::PngImage* image, std::string* error,
               size_t maxPixels) {
  auto refuse = [&](const std::string& what) {
    *error = name + ": " + what;
    return false;
  };
  // The size is tested first because the header fields below are read at fixed offsets up to 67.
  if (size < kHeaderBytes || data[0] != kManufacturer) return refuse("not a PCX file");
  if (data[2] != kRunLength) return refuse("not run-length coded (encoding " + std::to_string(data[2]) + ")");
  const int bits = data[3], planes = data[65];
  const bool indexed = bits == 8 && planes == 1, rgb = bits == 8 && planes == 3;
  if (!indexed && !rgb) {
    return refuse(std::to_string(planes) + (planes == 1 ? " plane of " : " planes of ") + std::to_string(bits) +
                  " bits; 256-colour (one plane of 8 bits) and 24-bit (three) pictures are read");
  }
  const uint32_t left = Get16(data + 4), top = Get16(data + 6), right = Get16(data + 8), bottom = Get16(data + 10);
  if (right < left || bottom < top) return refuse("its window ends before it starts");
  const size_t width = right - left + 1, height = bottom - top + 1, lineBytes = Get16(data + 66);
  if (width * height > maxPixels) {
    return refuse("an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " +
                  std::to_string(maxPixels) + " pixels");
  }
  if (lineBytes < width) {
    return refuse("lines of " + std::to_string(lineBytes) + " bytes for " + std::to_string(width) + " pixels");
  }
  size_t end = size;
  if (indexed) {
    // The size test keeps the subtraction from wrapping below zero and the mark from being looked
    // for inside the header.
    if (size < kHeaderBytes + kPaletteTail || data[size - kPaletteTail] != kPaletteMark) {
      return refuse("its 256-colour palette is missing from the end");
    }
    // The pixel data ends before the mark, so a picture cut short is refused instead of taking
    // palette bytes as pixels.
    end = size - kPaletteTail;
  }
  // Each run stays within its line (all the planes of one row): a run past
  // a line's end, like one past the data, is damage.
  const size_t scanline = lineBytes * static_cast<size_t>(planes);
  if (scanline > (size_t{1} << 20)) return refuse("lines of " + std::to_string(scanline) + " bytes");
  std::vector<uint8_t> line(scanline);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->indexed = indexed;
  image->text.clear();
  image->pixels.assign(width * height * (indexed ? 1 : 4), 0);
  size_t at = kHeaderBytes;
  for (size_t y = 0; y < height; ++y) {
    // A run may cross from one plane into the next, since the line is filled as one stretch and
    // split into planes only afterwards.
    for (size_t filled = 0; filled < scanline;) {
      if (at >= end) return refuse("its pixels are cut short at row " + std::to_string(y));
      uint8_t value = data[at++];
      size_t run = 1;
      if ((value & kRunBits) == kRunBits) {
        // The count can be 0 to 63; a count of 0 uses up its two bytes and fills nothing.
        run = value & ~kRunBits;
        if (at >= end) return refuse("its pixels are cut short at row " + std::to_string(y));
        value = data[at++];
      }
      if (run > scanline - filled) return refuse("a run goes past the end of row " + std::to_string(y));
      std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(filled), run, value);
      filled += run;
    }
    for (size_t x = 0; x < width; ++x) {
      if (indexed) {
        image->pixels[y * width + x] = line[x];
      } else {
        uint8_t* out = &image->pixels[4 * (y * width + x)];
        // The planes lie lineBytes apart: with lines of 6 bytes, pixel 2 takes its red, green and
        // blue from bytes 2, 8 and 14. Padding past the width is dropped.
        for (int c = 0; c < 3; ++c) out[c] = line[c * lineBytes + x];
        out[3] = 255;
      }
    }
  }
  image->palette.clear();
  image->paletteAlpha.clear();
  if (indexed) {
    image->palette.assign(data + size - kPaletteBytes, data + size);
    image->paletteAlpha.assign(kColorCount, 255);
  }
  return true;
}

}  // namespace dvxtool
