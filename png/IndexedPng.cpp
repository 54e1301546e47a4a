#include "IndexedPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "Colors.h"

namespace png {

// ---- Writing -------------------------------------------------------------------
//
// As in reading below, libpng's errors long-jump: the frame that calls
// setjmp holds only plain data, and every C++ object (the output, the text
// chunks) lives in the caller's frame, which no jump crosses. The write
// callback lets no exception through libpng's C frames: memory that runs
// out there is noted, the write is failed the libpng way, and the caller
// throws once it is back in C++.

namespace {

struct Output {
  std::vector<uint8_t>* bytes;
  bool outOfMemory;
};

void AppendToOutput(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  try {
    out->bytes->insert(out->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    out->outOfMemory = true;
  }
  if (out->outOfMemory) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// What one image needs, all of it plain data.
struct Image {
  int width, height;
  const uint8_t* pixels;
  const uint8_t* palette768;
  bool transparentZero;
  png_text* chunks;
  int chunkCount;
};

// Writes the image to `out`; false when libpng fails.
bool WritePng(const Image& image, Output* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendToOutput, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colors[kColorCount];
  for (int i = 0; i < kColorCount; ++i) {
    colors[i].red = image.palette768[3 * i];
    colors[i].green = image.palette768[3 * i + 1];
    colors[i].blue = image.palette768[3 * i + 2];
  }
  png_set_PLTE(png, info, colors, kColorCount);
  // Entries past the end of tRNS are opaque, so one entry says it all.
  png_byte clear = 0;
  if (image.transparentZero) png_set_tRNS(png, info, &clear, 1, nullptr);
  if (image.chunkCount > 0) png_set_text(png, info, image.chunks, image.chunkCount);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.pixels + static_cast<size_t>(y) * image.width));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeIndexedPng(int width, int height, const uint8_t* pixels,
                                      const uint8_t* palette768, const PngText& text,
                                      bool transparentZero) {
  std::vector<uint8_t> bytes;
  std::vector<png_text> chunks(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    chunks[i] = {};
    chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(text[i].first.c_str());
    chunks[i].text = const_cast<char*>(text[i].second.c_str());
    chunks[i].text_length = text[i].second.size();
  }
  Output out = {&bytes, false};
  const Image image = {width, height, pixels, palette768, transparentZero, chunks.data(),
                       static_cast<int>(chunks.size())};
  const bool written = WritePng(image, &out);
  if (out.outOfMemory) throw std::bad_alloc();
  if (!written) return {};
  return bytes;
}

// ---- Reading -------------------------------------------------------------------
//
// libpng reports errors by long-jumping out of its own calls. Everything that
// can be jumped over is plain data: the decoder's state below holds only
// pointers, numbers and fixed arrays, the buffers come from malloc and are
// freed by the caller, and no C++ object lives in a frame between setjmp and
// a longjmp. The C++ image is filled only after decoding has finished.

namespace {

enum DecodeStatus { kDecoded, kDamaged, kTooLarge, kUnsupported, kNoMemory };

struct DecodeState {
  const uint8_t* data;
  size_t size;
  size_t position;
  size_t maxPixels;
  char message[160];
  png_structp png;
  png_infop info;
  png_uint_32 width, height;
  int indexed;
  uint8_t* pixels;        // malloc'd, width * height * channels
  png_bytep* rows;        // malloc'd
  int paletteCount;
  uint8_t palette[kPaletteBytes];
  uint8_t paletteAlpha[kColorCount];
};

void ReadFromState(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
  if (length > state->size - state->position) png_error(png, "file cut short");
  std::memcpy(out, state->data + state->position, length);
  state->position += length;
}

void KeepError(png_structp png, png_const_charp message) {
  auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Decodes into `state`; only plain data in this frame, see above.
DecodeStatus DecodeInto(DecodeState* state) {
  png_structp png = state->png;
  png_infop info = state->info;
  if (setjmp(png_jmpbuf(png))) return kDamaged;
  png_set_read_fn(png, state, ReadFromState);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // the size is checked below
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 1000);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (width == 0 || height == 0) return kDamaged;
  if (static_cast<uint64_t>(width) * height > state->maxPixels) {
    state->width = width;
    state->height = height;
    return kTooLarge;
  }
  state->width = width;
  state->height = height;
  state->indexed = colorType == PNG_COLOR_TYPE_PALETTE;
  if (state->indexed) {
    if (depth < 8) png_set_packing(png);
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) == 0 || count < 1 || count > kColorCount) return kDamaged;
    state->paletteCount = count;
    for (int i = 0; i < count; ++i) {
      state->palette[3 * i] = colors[i].red;
      state->palette[3 * i + 1] = colors[i].green;
      state->palette[3 * i + 2] = colors[i].blue;
      state->paletteAlpha[i] = 255;
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
      for (int i = 0; i < alphaCount && i < count; ++i) state->paletteAlpha[i] = alpha[i];
    }
  } else {
    if (depth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t channels = state->indexed ? 1 : 4;
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != width * channels) return kUnsupported;
  state->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(height), rowBytes));
  state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (state->pixels == nullptr || state->rows == nullptr) return kNoMemory;
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->pixels + y * rowBytes;
  png_read_image(png, state->rows);
  png_read_end(png, info);
  return kDecoded;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, const std::string& name, PngImage* image,
               std::string* error, size_t maxPixels) {
  auto fail = [&](const std::string& what) {
    if (error) *error = name + ": " + what;
    return false;
  };
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return fail("not a PNG image");
  DecodeState state{};
  state.data = data;
  state.size = size;
  state.maxPixels = maxPixels;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, IgnoreWarning);
  if (state.png == nullptr) return fail("not enough memory to read it");
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    png_destroy_read_struct(&state.png, nullptr, nullptr);
    return fail("not enough memory to read it");
  }
  const DecodeStatus status = DecodeInto(&state);
  std::string problem;
  switch (status) {
    case kDecoded: break;
    case kDamaged:
      problem = state.message[0] ? std::string("damaged PNG image (") + state.message + ")" : "damaged PNG image";
      break;
    case kTooLarge:
      problem = "a " + std::to_string(state.width) + " x " + std::to_string(state.height) +
                " image is too large (at most " + std::to_string(maxPixels) + " pixels)";
      break;
    case kUnsupported: problem = "unsupported PNG pixel format"; break;
    case kNoMemory: problem = "not enough memory to read it"; break;
  }
  if (status == kDecoded) {
    image->width = static_cast<int>(state.width);
    image->height = static_cast<int>(state.height);
    image->indexed = state.indexed != 0;
    const size_t bytes = static_cast<size_t>(state.width) * state.height * (image->indexed ? 1 : 4);
    image->pixels.assign(state.pixels, state.pixels + bytes);
    image->palette.assign(state.palette, state.palette + 3 * state.paletteCount);
    image->paletteAlpha.assign(state.paletteAlpha, state.paletteAlpha + state.paletteCount);
    image->text.clear();
    png_textp chunks = nullptr;
    int count = 0;
    if (png_get_text(state.png, state.info, &chunks, &count) > 0) {
      for (int i = 0; i < count; ++i) {
        image->text.emplace_back(chunks[i].key ? chunks[i].key : "", chunks[i].text ? chunks[i].text : "");
      }
    }
  }
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  std::free(state.pixels);
  std::free(state.rows);
  if (status != kDecoded) return fail(problem);
  return true;
}

}  // namespace png
