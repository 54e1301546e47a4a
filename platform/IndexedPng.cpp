/*
 * Encodes palette images as PNG bytes in memory, puts them in a file whole or not at all, and
 * reads PNG files back as palette indexes or as RGBA. Writing passes through a vector first:
 * WriteIndexedPng hands FileReplacement only a finished, non-empty result, so a failed encoding
 * leaves the old file untouched. Reading lets libpng convert what is not a palette image to four
 * bytes a pixel, so callers meet just two layouts. libpng reports an error by jumping back to the
 * setjmp of the running function, which frees the libpng structures there and fails.
 */
#include "IndexedPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "Files.h"

namespace platform {

namespace {

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The bytes stay in memory, so there is nothing to flush. A null here would select libpng's
// default, which takes the io pointer for a FILE.
void FlushNothing(png_structp) {}

}  // namespace

// The pixels are one byte each in rows of `width` bytes without padding; the palette is 256 red,
// green, blue triples, so colour 5 lies at bytes 15 to 17. An empty result means that libpng
// failed.
std::vector<uint8_t> EncodeIndexedPng(int width, int height, const uint8_t* pixels,
                                      const uint8_t* palette768, const PngText& text) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colors[256];
  for (int i = 0; i < 256; ++i) {
    colors[i].red = palette768[3 * i];
    colors[i].green = palette768[3 * i + 1];
    colors[i].blue = palette768[3 * i + 2];
  }
  png_set_PLTE(png, info, colors, 256);
  std::vector<png_text> chunks(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    chunks[i] = {};
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(text[i].first.c_str());
    chunks[i].text = const_cast<char*>(text[i].second.c_str());
    chunks[i].text_length = text[i].second.size();
  }
  // Set before png_write_info, so that the text stands ahead of the pixels in the file.
  if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `error` may be null. When a step fails, `out` is destroyed uncommitted and the old file stays.
bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette768, std::string* error, const PngText& text) {
  std::vector<uint8_t> bytes = EncodeIndexedPng(width, height, pixels, palette768, text);
  FileReplacement out;
  if (bytes.empty() || !out.Begin(path) || !out.Write(bytes.data(), bytes.size()) ||
      !out.Commit()) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// The fields of `image` are filled as the reading goes, so after a false they may hold a part of
// the new picture. A palette may have fewer than 256 colours.
bool ReadPng(const std::string& path, PngImage* image, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    if (error) *error = path + " is not a PNG image";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (error) *error = path + " is a damaged PNG image";
    return false;
  }
  png_init_io(png, file);
  // The signature is already read; without this call libpng would look for it again in the bytes
  // that follow.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int colorType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  // The limits keep the pixel buffer to at most 16384 * 16384 * 4 bytes, 1 GiB.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (error) *error = path + " is too large";
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->indexed = colorType == PNG_COLOR_TYPE_PALETTE;
  image->palette.clear();
  if (image->indexed) {
    // Spreads packed indexes to a byte each without scaling them: a 4-bit index 9 stays 9.
    if (depth < 8) png_set_packing(png);
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) != 0) {
      for (int i = 0; i < count; ++i) {
        image->palette.push_back(colors[i].red);
        image->palette.push_back(colors[i].green);
        image->palette.push_back(colors[i].blue);
      }
    }
  } else {
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Pixels without alpha get an opaque fourth byte.
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  // Fixes the row layout, so the conversions must be chosen before it and the row size asked after
  // it.
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  size_t channels = image->indexed ? 1 : 4;
  // A row 320 wide must take 320 or 1280 bytes here; the buffer and its row pointers rest on that.
  if (rowBytes != width * channels) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (error) *error = path + " has an unsupported pixel format";
    return false;
  }
  image->pixels.assign(rowBytes * height, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->pixels.data() + y * rowBytes;
  png_read_image(png, rows.data());
  // Also gathers text chunks that stand after the pixels, so the text is fetched only now.
  png_read_end(png, info);
  png_textp chunks = nullptr;
  int count = 0;
  image->text.clear();
  if (png_get_text(png, info, &chunks, &count) > 0) {
    for (int i = 0; i < count; ++i) image->text.emplace_back(chunks[i].key, chunks[i].text ? chunks[i].text : "");
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

}  // namespace platform
