/*
 * Encodes indexed frames as a looping GIF in memory through giflib. EncodeAnimatedGif builds the
 * colour map, opens giflib on a write callback and runs WriteFrames, which sends the screen, the
 * loop extension and the frames in the order the format needs. What giflib writes reaches the
 * result vector through AppendToOutput, which finds it by way of UserData. A giflib failure gives
 * an empty result, while memory running out in the callback is thrown only after giflib is closed.
 */
#include "AnimatedGif.h"

#include <gif_lib.h>

#include <cstring>
#include <new>

#include "Colors.h"

namespace dvxtool {

namespace {

struct Output {
  std::vector<uint8_t>* bytes;
  bool outOfMemory;
};

// No exception crosses giflib's C frames: memory that runs out is noted and
// the write comes up short, which giflib reports as a failed write; the
// caller throws once it is back in C++.
int AppendToOutput(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Output*>(gif->UserData);
  try {
    out->bytes->insert(out->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    out->outOfMemory = true;
    return 0;
  }
  return length;
}

bool WriteFrames(GifFileType* gif, const Animation& animation, ColorMapObject* map) {
  if (EGifPutScreenDesc(gif, animation.width, animation.height, 8, 0, map) != GIF_OK) return false;
  // Loop forever (the NETSCAPE2.0 application extension).
  static const GifByteType kLoop[3] = {1, 0, 0};
  static const char kApplication[] = "NETSCAPE2.0";
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif, 11, kApplication) != GIF_OK || EGifPutExtensionBlock(gif, 3, kLoop) != GIF_OK ||
      EGifPutExtensionTrailer(gif) != GIF_OK) {
    return false;
  }
  for (const std::vector<uint8_t>& frame : animation.frames) {
    GraphicsControlBlock control{};
    // Each frame replaces the last whole, also where it is transparent.
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = animation.delay;
    control.TransparentColor = animation.transparentZero ? 0 : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) return false;
    if (EGifPutImageDesc(gif, 0, 0, animation.width, animation.height, false, nullptr) != GIF_OK) return false;
    for (int y = 0; y < animation.height; ++y) {
      // A frame must hold width x height indices, since rows are found by offset alone: at width
      // 32, row 2 starts at index 64.
      auto* row = const_cast<GifPixelType*>(frame.data() + static_cast<size_t>(y) * animation.width);
      if (EGifPutLine(gif, row, animation.width) != GIF_OK) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeAnimatedGif(const Animation& animation) {
  std::vector<uint8_t> bytes;
  Output out = {&bytes, false};
  GifColorType colours[kColorCount];
  for (int i = 0; i < kColorCount; ++i) {
    colours[i].Red = animation.palette768[3 * i];
    colours[i].Green = animation.palette768[3 * i + 1];
    colours[i].Blue = animation.palette768[3 * i + 2];
  }
  ColorMapObject* map = GifMakeMapObject(kColorCount, colours);
  int error = 0;
  GifFileType* gif = map ? EGifOpen(&out, AppendToOutput, &error) : nullptr;
  if (gif == nullptr) {
    GifFreeMapObject(map);
    return {};
  }
  // The extensions belong to GIF89a, so this must come before the screen descriptor, which writes
  // the version header.
  EGifSetGifVersion(gif, true);
  const bool written = WriteFrames(gif, animation, map);
  // Closing writes the trailer and releases gif, so it runs even after a failed write, and before
  // outOfMemory is read.
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  // giflib keeps its own copy of the map.
  GifFreeMapObject(map);
  if (out.outOfMemory) throw std::bad_alloc();
  if (!written || !closed) return {};
  return bytes;
}

}  // namespace dvxtool
