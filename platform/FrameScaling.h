// The frame in a 32-bit picture of any size, as both windows (SDL's and the
// Wayland one) show it: scaled by the largest whole number of pixels that
// fits, centred on black, and brought up to date a few rectangles at a time.
#pragma once

#include <cstdint>

#include "Platform.h"

namespace platform::scaling {

// A rectangle of the frame, in frame pixels, right and bottom exclusive.
struct FrameRect {
  int left, top, right, bottom;
};

// A rectangle of the picture, in its pixels.
struct PixelRect {
  int x, y, width, height;
};

// At most this many rectangles come from ChangedRects.
constexpr int kMostRects = 16;

// The rectangles of `frame` that differ from `before`: one for each run of
// changed rows, as wide as the changes in those rows. Returns their number.
int ChangedRects(const uint8_t* frame, const uint8_t* before, FrameRect* rects);

// A 32-bit picture: `pitch` bytes a row.
struct Picture {
  uint32_t* pixels;
  int width, height, pitch;
};

// Where the frame lies in a picture: the largest whole-pixel scale that
// fits (at least 1), centred.
struct Placement {
  int scale, left, top;
};
Placement Place(int width, int height);

// The picture rectangle that frame rectangle `r` covers, clipped to the
// picture; empty when it lies outside.
PixelRect Covered(const Picture& picture, const Placement& at, const FrameRect& r);

// Scales frame rectangle `r` of `frame` into the picture through `colors`
// and returns the picture rectangle it covers.
PixelRect Scale(const Picture& picture, const Placement& at, const uint8_t* frame, const uint32_t* colors,
                const FrameRect& r);

// Paints the whole picture: the frame and `black` around it, each pixel once.
void PaintWhole(const Picture& picture, const Placement& at, const uint8_t* frame, const uint32_t* colors,
                uint32_t black);

}  // namespace platform::scaling
