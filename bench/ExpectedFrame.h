/* The picture a window program of the window figures must show: a 320 x 200
   frame, read from a PNG the replay program wrote, scaled by the largest
   whole number that fits the window, centred on black. The probe checks
   grabbed windows against it; the floors draw it. */
#pragma once

#include <png.h>
#include <stdint.h>
#include <string.h>

enum { kFrameWidth = 320, kFrameHeight = 200 };

/* A frame as 8-bit red, green, blue a pixel. */
typedef struct {
  uint8_t rgb[kFrameWidth * kFrameHeight * 3];
} Frame;

/* Reads the frame at `path`; 0 unless it is a 320 x 200 image. */
static inline int ReadFrame(const char* path, Frame* frame) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return 0;
  if (image.width != kFrameWidth || image.height != kFrameHeight) {
    png_image_free(&image);
    return 0;
  }
  image.format = PNG_FORMAT_RGB;
  return png_image_finish_read(&image, NULL, frame->rgb, 0, NULL) != 0;
}

/* Where the frame lies in a window of `width` x `height`. */
typedef struct {
  int scale, left, top;
} Placement;

static inline Placement Place(int width, int height) {
  int scale = width / kFrameWidth < height / kFrameHeight ? width / kFrameWidth : height / kFrameHeight;
  if (scale < 1) scale = 1;
  Placement at = {scale, (width - kFrameWidth * scale) / 2, (height - kFrameHeight * scale) / 2};
  if (at.left < 0) at.left = 0;
  if (at.top < 0) at.top = 0;
  return at;
}

/* The colour of window pixel (x, y) as 0xRRGGBB. */
static inline uint32_t ExpectedPixel(const Frame* frame, Placement at, int x, int y) {
  const int fx = (x - at.left) / at.scale, fy = (y - at.top) / at.scale;
  if (x < at.left || y < at.top || fx >= kFrameWidth || fy >= kFrameHeight) return 0;
  const uint8_t* p = frame->rgb + 3 * (fy * kFrameWidth + fx);
  return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

/* The frame pixels where two frames differ, as a box [x0, x1) x [y0, y1);
   empty (x0 == x1) when they are the same. */
typedef struct {
  int x0, y0, x1, y1;
} FrameBox;

static inline FrameBox Difference(const Frame* a, const Frame* b) {
  FrameBox box = {kFrameWidth, kFrameHeight, 0, 0};
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (memcmp(a->rgb + 3 * (y * kFrameWidth + x), b->rgb + 3 * (y * kFrameWidth + x), 3) == 0) continue;
      if (x < box.x0) box.x0 = x;
      if (y < box.y0) box.y0 = y;
      if (x + 1 > box.x1) box.x1 = x + 1;
      if (y + 1 > box.y1) box.y1 = y + 1;
    }
  }
  if (box.x1 == 0) box.x0 = box.x1 = box.y0 = box.y1 = 0;
  return box;
}

/* Draws the frame pixels of `box`, each given as a 32-bit pixel value in
   `pixels` (320 x 200 of them), into a window picture of `width` x `height`
   whose rows are `pitch` pixels apart, scaled and placed as Place says. */
static inline void ScaleInto(uint32_t* picture, int pitch, int width, int height, const uint32_t* pixels,
                             FrameBox box) {
  const Placement at = Place(width, height);
  for (int fy = box.y0; fy < box.y1; ++fy) {
    const int y = at.top + fy * at.scale;
    if (y >= height) break;
    uint32_t* row = picture + (size_t)y * pitch;
    for (int fx = box.x0, x = at.left + box.x0 * at.scale; fx < box.x1; ++fx) {
      for (int i = 0; i < at.scale && x < width; ++i) row[x++] = pixels[fy * kFrameWidth + fx];
    }
    const int x0 = at.left + box.x0 * at.scale;
    int x1 = at.left + box.x1 * at.scale;
    if (x1 > width) x1 = width;
    for (int copy = y + 1; copy < y + at.scale && copy < height; ++copy) {
      memcpy(picture + (size_t)copy * pitch + x0, row + x0, (size_t)(x1 - x0) * sizeof *row);
    }
  }
}
