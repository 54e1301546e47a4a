// The drawing surface: a 320 x 200 back buffer of colour indices, presented
// whole by Show, with image blits, outlines and the palette table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "Colors.h"
#include "ScreenSize.h"

class Screen {
 public:
  static constexpr int kWidth = kScreenWidth;
  static constexpr int kHeight = kScreenHeight;
  static constexpr int kBytes = kScreenBytes;

  // Allocates a zero-filled back buffer and enters the 320 x 200 mode.
  Screen();
  // Draws into `owner`'s back buffer; the display mode is left alone.
  explicit Screen(Screen* owner);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  // Releases the buffer if this Screen owns it, and returns to text mode.
  ~Screen();

  // The program's way out that keeps its work: the editor's, which copies
  // an open set to a rescue folder before it stops. Fatal hands it its
  // message once; it ends the program itself. Null: no work to keep.
  using RescuingStop = void (*)(const char* message);
  static void SetRescuingStop(RescuingStop stop);

  // Ends the program with `message` and status 1: through the rescuing stop
  // while one is set, else at once (see Stop).
  [[noreturn]] void Fatal(const char* message);

  // Releases an owned buffer, returns to text mode, prints `message` exactly
  // and ends the program with status 1, keeping nothing.
  [[noreturn]] void Stop(const char* message);

  // Zero-filled storage for `count` elements; when memory runs out the
  // program ends through Fatal with `message`, so an open set is rescued.
  // Every buffer the screen, the text and the editor keep comes from here;
  // only passing names and messages, and the copy of a set file kept before
  // a save, are the standard library's.
  template <typename T>
  std::unique_ptr<T[]> Allocate(size_t count, const char* message) {
    std::unique_ptr<T[]> storage(new (std::nothrow) T[count]());
    if (storage == nullptr) Fatal(message);
    return storage;
  }

  void Show();
  void Clear(uint8_t color);
  void MoveTo(int16_t x, int16_t y) {
    const bool onScreen = x >= 0 && x < kWidth && y >= 0 && y < kHeight;
    cursor = onScreen ? static_cast<uint16_t>(y * kWidth + x) : kOffScreen;
  }
  void Plot(uint8_t color) {
    if (cursor < kBytes) buffer[cursor] = color;
  }
  uint8_t GetPixel(int16_t x, int16_t y) const;
  void SetOpaque(int16_t flag) { opaque = flag; }
  void SetXor(int16_t flag) { xorMode = flag; }
  void SetImageSize(int16_t width, int16_t height) {
    imageWidth = width;
    imageHeight = height;
  }
  virtual void PutImage(int16_t x, int16_t y, const uint8_t* image);
  // Copies the rectangle from (x1, y1) up to but not including (x2, y2) into
  // a new block of (w + 1) x (h + 1) bytes, which `image` then holds.
  // Returns the block.
  uint8_t* GetImage(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::unique_ptr<uint8_t[]>& image);

  // Lines, boxes and ellipses (Lines.cpp).
  void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color);
  void Box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color);
  void Plot4(int16_t cx, int16_t cy, int16_t dx, int16_t dy, uint8_t color);
  void Ellipse(int16_t cx, int16_t cy, int16_t rx, int16_t ry, uint8_t color);

  // Palette table, file and colour registers (Palette.cpp).
  void SetColorRegister(int16_t index, int16_t red, int16_t green, int16_t blue);
  int16_t LoadPalette(const char* name);
  // Replaces the file with the 768 bytes of the table; false when it could
  // not be written (the old file is then as it was).
  bool SavePalette(const char* name);
  // The table the editor starts with when no palette file can be read.
  void SetDefaultPalette();

  // Fills the inside of a rectangle, x1..x2 by y1..y2 inclusive, clipped to
  // the surface. The same pixels as MoveTo and Plot at each point, in one
  // pass per row.
  void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color);

  // Fills the insides of a grid of squares, `size` pixels apart with their
  // outlines starting at (left, top): the (size - 1) x (size - 1) pixels
  // inside square (column c, row r) take colors[r * columns + c]. Clipped
  // to the surface; the outlines are not touched.
  void FillSquares(int16_t left, int16_t top, int columns, int rows, int size, const uint8_t* colors);

  // Copies a width x height image with its top-left pixel at (x, y), every
  // byte as it is, clipped to the surface on all four sides: the same
  // pixels as MoveTo and Plot for each, column by column, one row at a time.
  void CopyImage(int16_t x, int16_t y, int width, int height, const uint8_t* image);

  uint8_t* buffer = nullptr;
  int16_t opaque = 1;
  int16_t xorMode = 0;
  int16_t imageWidth = 0;
  int16_t imageHeight = 0;
  // Offset at which the next Plot writes; kOffScreen after a MoveTo to a
  // point outside the surface, which Plot then ignores.
  uint16_t cursor = 0;
  uint8_t* video = nullptr;
  uint8_t palette[kPaletteBytes] = {};

  static constexpr uint16_t kOffScreen = 0xFFFF;

 private:
  // The back buffer of the main Screen; empty in one that shares it.
  std::unique_ptr<uint8_t[]> ownedBuffer;
};
