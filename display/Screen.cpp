/*
 * Draws into a back buffer of one byte per pixel, row after row, and copies it whole to the
 * display memory when Show is called. A Screen either owns that buffer or borrows another's, so
 * both draw on the same pixels. The blits and fills clip to the surface before they write, since
 * they address the buffer directly. When the program cannot go on, Fatal tries the registered stop
 * first and then falls back to Stop, which ends the process.
 */
#include "Screen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Platform.h"

Screen::Screen() {
  // Allocated before the mode changes; Allocate does not return on failure, so buffer is never
  // null here.
  ownedBuffer = Allocate<uint8_t>(kBytes, "Program unable to allocate enough memory.");
  buffer = ownedBuffer.get();
  platform::EnterGraphicsMode();
  video = platform::DisplayMemory();
}

// ownedBuffer stays empty, so the owner must outlive this Screen.
Screen::Screen(Screen* owner) : buffer(owner->buffer), video(platform::DisplayMemory()) {}

Screen::~Screen() {
  buffer = nullptr;
  platform::EnterTextMode();
}

namespace {

// Shared by all Screens, so Fatal on any of them uses the same stop.
Screen::RescuingStop rescuingStop = nullptr;

}  // namespace

void Screen::SetRescuingStop(RescuingStop stop) { rescuingStop = stop; }

void Screen::Fatal(const char* message) {
  // Taken once: a stop that fails on its way out ends plainly.
  if (const RescuingStop stop = rescuingStop) {
    rescuingStop = nullptr;
    stop(message);
  }
  Stop(message);
}

void Screen::Stop(const char* message) {
  // A Screen that borrows its buffer has nothing to free and skips this.
  if (ownedBuffer != nullptr) {
    ownedBuffer.reset();
    buffer = nullptr;
  }
  platform::EnterTextMode();
  platform::ShowFatalMessage(message);
  platform::EndProcess(1);
}

void Screen::Show() {
  std::memcpy(video, buffer, kBytes);
  platform::PresentDisplay();
}

void Screen::Clear(uint8_t color) { std::memset(buffer, color, kBytes); }

uint8_t Screen::GetPixel(int16_t x, int16_t y) const {
  // Points outside read as colour 0, which lets GetImage take rectangles that cross the edges.
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
  return buffer[y * kWidth + x];
}

void Screen::PutImage(int16_t x, int16_t y, const uint8_t* image) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  // Counts are 8-bit, as on the original surface: an image is at most 255
  // pixels each way.
  int rows = static_cast<uint8_t>(imageHeight);
  int columns = static_cast<uint8_t>(imageWidth);
  if (y + rows > kHeight) rows = kHeight - y;
  if (x + columns > kWidth) columns = kWidth - x;
  for (int r = 0; r < rows; ++r) {
    // Rows are stepped by the full imageWidth, even when fewer columns are drawn.
    const uint8_t* source = image + r * imageWidth;
    uint8_t* target = buffer + (y + r) * kWidth + x;
    for (int c = 0; c < columns; ++c) {
      uint8_t s = source[c];
      // XOR wins over the opaque flag; without either, colour 0 is transparent and leaves the
      // target as it was.
      if (xorMode != 0) target[c] ^= s;
      else if (opaque != 0 || s != 0) target[c] = s;
    }
  }
}

uint8_t* Screen::GetImage(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::unique_ptr<uint8_t[]>& image) {
  int w = x2 - x1;
  int h = y2 - y1;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  // The extra row and column keep the block non-empty when a side is 0. Pixels are packed w to a
  // row: (10, 10) to (14, 13) uses the first 12 of 20 bytes.
  image = Allocate<uint8_t>(static_cast<size_t>(w + 1) * (h + 1), "Could not allocate memory in GetImage!");
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) image[r * w + c] = GetPixel(static_cast<int16_t>(x1 + c), static_cast<int16_t>(y1 + r));
  }
  return image.get();
}

void Screen::FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color) {
  int left = x1 < 0 ? 0 : x1;
  int right = x2 >= kWidth ? kWidth - 1 : x2;
  int top = y1 < 0 ? 0 : y1;
  int bottom = y2 >= kHeight ? kHeight - 1 : y2;
  if (left > right || top > bottom) return;
  for (int y = top; y <= bottom; ++y) std::memset(buffer + y * kWidth + left, color, right - left + 1);
  // The cursor takes the unclipped corner, so if that lies outside, the next Plot draws nothing. A
  // rectangle with nothing visible leaves the cursor alone.
  MoveTo(x2, y2);
}

void Screen::CopyImage(int16_t x, int16_t y, int width, int height, const uint8_t* image) {
  if (width <= 0 || height <= 0) return;
  // left and top count the image pixels cut off; right and bottom are end positions within the
  // image. With x = -3 and width 10, columns 3 to 9 land at 0 to 6.
  const int left = x < 0 ? -x : 0;
  const int top = y < 0 ? -y : 0;
  const int right = x + width > kWidth ? kWidth - x : width;
  const int bottom = y + height > kHeight ? kHeight - y : height;
  for (int r = top; r < bottom; ++r) {
    if (left < right) std::memcpy(buffer + (y + r) * kWidth + x + left, image + r * width + left, right - left);
  }
  MoveTo(static_cast<int16_t>(x + width - 1), static_cast<int16_t>(y + height - 1));
}

void Screen::FillSquares(int16_t left, int16_t top, int columns, int rows, int size, const uint8_t* colors) {
  const int inside = size - 1;
  // k starts at 1 below because row 0 of each square is its outline.
  if (inside <= 0 || columns <= 0) return;
  // A grid wholly within the surface's width needs no clipping per square.
  const bool whole = left + 1 >= 0 && left + (columns - 1) * size + inside < kWidth;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* rowColors = colors + r * columns;
    for (int k = 1; k <= inside; ++k) {
      const int y = top + r * size + k;
      if (y < 0 || y >= kHeight) continue;
      uint8_t* line = buffer + y * kWidth;
      if (whole) {
        uint8_t* square = line + left + 1;
        for (int c = 0; c < columns; ++c, square += size) {
          const uint8_t color = rowColors[c];
          // Squares are small: plain stores beat a call to memset.
          switch (inside) {
            case 8: square[7] = color; [[fallthrough]];
            case 7: square[6] = color; [[fallthrough]];
            case 6: square[5] = color; [[fallthrough]];
            case 5: square[4] = color; [[fallthrough]];
            case 4: square[3] = color; [[fallthrough]];
            case 3: square[2] = color; [[fallthrough]];
            case 2: square[1] = color; [[fallthrough]];
            case 1: square[0] = color; break;
            default: std::memset(square, color, static_cast<size_t>(inside));
          }
        }
        continue;
      }
      for (int c = 0; c < columns; ++c) {
        // A square wholly off one side gets from > to, and its loop does not run.
        const int from = std::max(left + c * size + 1, 0);
        const int to = std::min(left + c * size + inside, kWidth - 1);
        for (int x = from; x <= to; ++x) line[x] = rowColors[c];
      }
    }
  }
}
