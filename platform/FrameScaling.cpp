/*
 * Finds what changed between two frames of palette indexes and draws frame rectangles enlarged
 * into a 32-bit picture. Place fixes the scale and offset, and the drawing functions take that
 * result, so it has to be computed again when the picture's size changes. Rectangles from
 * ChangedRects can go one by one to Scale, which clips them through Covered; PaintWhole fills the
 * borders and then scales the full frame. Nothing is kept between calls: the caller holds both
 * frames and the placement.
 */
#include "FrameScaling.h"

#include <algorithm>
#include <cstring>

namespace platform::scaling {

// `rects` needs room for kMostRects entries, and both frames hold kScreenWidth bytes a row without
// gaps. Equal frames give 0.
int ChangedRects(const uint8_t* frame, const uint8_t* before, FrameRect* rects) {
  int count = 0;
  bool open = false;
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* now = frame + y * kScreenWidth;
    const uint8_t* was = before + y * kScreenWidth;
    if (std::memcmp(now, was, kScreenWidth) == 0) {
      open = false;
      continue;
    }
    // The memcmp above found a difference in this row, which is what stops both scans inside it.
    int first = 0, last = kScreenWidth - 1;
    while (now[first] == was[first]) ++first;
    while (now[last] == was[last]) --last;
    if (open) {
      FrameRect& r = rects[count - 1];
      r.left = std::min(r.left, first);
      r.right = std::max(r.right, last + 1);
      r.bottom = y + 1;
    } else if (count < kMostRects) {
      rects[count++] = {first, y, last + 1, y + 1};
      open = true;
    } else {
      // Too many pieces: the last rectangle grows to take in the rest.
      FrameRect& r = rects[count - 1];
      // The top stays, so unchanged rows between are taken in too: if the last rectangle covers
      // rows 70 to 72, a further run starting at row 90 makes it 70 to 90.
      r = {std::min(r.left, first), r.top, std::max(r.right, last + 1), y + 1};
      open = true;
    }
  }
  return count;
}

Placement Place(int width, int height) {
  const int scale = std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
  // An odd pixel left over goes to the right or bottom. A picture smaller than the frame gets
  // offset 0, so the frame's top left corner stays visible.
  return {scale, std::max(0, (width - kScreenWidth * scale) / 2), std::max(0, (height - kScreenHeight * scale) / 2)};
}

PixelRect Covered(const Picture& picture, const Placement& at, const FrameRect& r) {
  // Only right and bottom are clipped, as Place gives no negative offset. With left 10 and scale
  // 3, frame columns 4 and 5 cover x from 22 up to 28.
  const int x0 = at.left + r.left * at.scale, x1 = std::min(picture.width, at.left + r.right * at.scale);
  const int y0 = at.top + r.top * at.scale, y1 = std::min(picture.height, at.top + r.bottom * at.scale);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect Scale(const Picture& picture, const Placement& at, const uint8_t* frame, const uint32_t* colors,
                const FrameRect& r) {
  const PixelRect covered = Covered(picture, at, r);
  if (covered.width == 0) return covered;
  auto* pixels = reinterpret_cast<uint8_t*>(picture.pixels);
  const int x0 = covered.x, x1 = covered.x + covered.width, y1 = covered.y + covered.height;
  for (int fy = r.top; fy < r.bottom; ++fy) {
    const int y = at.top + fy * at.scale;
    if (y >= y1) break;
    // The pitch counts bytes, so the row is found through the byte pointer.
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * picture.pitch);
    const uint8_t* source = frame + fy * kScreenWidth;
    int x = x0;
    for (int fx = r.left; fx < r.right && x < x1; ++fx) {
      const uint32_t color = colors[source[fx]];
      for (int i = 0; i < at.scale && x < x1; ++i) row[x++] = color;
    }
    // The other picture rows of this frame row are copies of the first.
    for (int copy = y + 1; copy < std::min(y + at.scale, y1); ++copy) {
      std::memcpy(pixels + static_cast<size_t>(copy) * picture.pitch + static_cast<size_t>(x0) * 4, row + x0,
                  static_cast<size_t>(x1 - x0) * 4);
    }
  }
  return covered;
}

void PaintWhole(const Picture& picture, const Placement& at, const uint8_t* frame, const uint32_t* colors,
                uint32_t black) {
  const int frameWidth = kScreenWidth * at.scale, frameHeight = kScreenHeight * at.scale;
  const PixelRect borders[] = {{0, 0, picture.width, at.top},
                               {0, at.top + frameHeight, picture.width, picture.height - at.top - frameHeight},
                               {0, at.top, at.left, frameHeight},
                               {at.left + frameWidth, at.top, picture.width - at.left - frameWidth, frameHeight}};
  auto* pixels = reinterpret_cast<uint8_t*>(picture.pixels);
  for (const PixelRect& border : borders) {
    const int bottom = std::min(picture.height, border.y + border.height);
    const int right = std::min(picture.width, border.x + border.width);
    for (int y = std::max(0, border.y); y < bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * picture.pitch);
      std::fill(row + std::max(0, border.x), row + right, black);
    }
  }
  Scale(picture, at, frame, colors, {0, 0, kScreenWidth, kScreenHeight});
}

}  // namespace platform::scaling
