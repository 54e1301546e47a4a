// The window backend's presentation.
#include "SdlPresentation.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "Backend.h"
#include "Colors.h"
#include "Platform.h"
#include "SdlWindow.h"
#include "SdlX11.h"

namespace platform::sdl {

namespace {

// Returns whether the table changed.
bool RebuildColors(const SDL_PixelFormat* format) {
  Window& w = W();
  if (w.colorVersion == ColorRegisterVersion() && w.colorFormat == format->format) return false;
  const uint8_t* registers = ColorRegisters();
  for (int i = 0; i < kColorCount; ++i) {
    w.colors[i] = SDL_MapRGB(format, ExpandColor(registers[3 * i]), ExpandColor(registers[3 * i + 1]),
                             ExpandColor(registers[3 * i + 2]));
  }
  w.colorVersion = ColorRegisterVersion();
  w.colorFormat = format->format;
  return true;
}

// A rectangle of the frame, in frame pixels, right and bottom exclusive.
struct FrameRect {
  int left, top, right, bottom;
};

constexpr int kMostRects = 16;

// The rectangles of `frame` that differ from `before`: one for each run of
// changed rows, as wide as the changes in those rows. Returns their number.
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
      r = {std::min(r.left, first), r.top, std::max(r.right, last + 1), y + 1};
      open = true;
    }
  }
  return count;
}

// Where the frame lies in the surface: the largest whole-pixel scale that
// fits, centred.
struct Placement {
  int scale, left, top;
};

Placement Place(const SDL_Surface* surface) {
  const int scale = std::max(1, std::min(surface->w / kScreenWidth, surface->h / kScreenHeight));
  return {scale, std::max(0, (surface->w - kScreenWidth * scale) / 2),
          std::max(0, (surface->h - kScreenHeight * scale) / 2)};
}

// Scales frame rectangle `r` into the surface and returns the window
// rectangle it covers, clipped to the surface.
SDL_Rect Scale(SDL_Surface* surface, const Placement& at, const FrameRect& r) {
  const Window& w = W();
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const int x0 = at.left + r.left * at.scale, x1 = std::min(surface->w, at.left + r.right * at.scale);
  const int y0 = at.top + r.top * at.scale, y1 = std::min(surface->h, at.top + r.bottom * at.scale);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  for (int fy = r.top; fy < r.bottom; ++fy) {
    const int y = at.top + fy * at.scale;
    if (y >= y1) break;
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * surface->pitch);
    const uint8_t* source = DisplayMemory() + fy * kScreenWidth;
    int x = x0;
    for (int fx = r.left; fx < r.right && x < x1; ++fx) {
      const uint32_t color = w.colors[source[fx]];
      for (int i = 0; i < at.scale && x < x1; ++i) row[x++] = color;
    }
    // The other window rows of this frame row are copies of the first.
    for (int copy = y + 1; copy < std::min(y + at.scale, y1); ++copy) {
      std::memcpy(pixels + static_cast<size_t>(copy) * surface->pitch + static_cast<size_t>(x0) * 4, row + x0,
                  static_cast<size_t>(x1 - x0) * 4);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void Render() {
  Window& w = W();
  w.dirty = false;
  if (w.window == nullptr || w.windowGone) return;
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  if (RebuildColors(surface->format)) w.repaintAll = true;
  if (surface->w != w.surfaceWidth || surface->h != w.surfaceHeight) w.repaintAll = true;
  const Placement at = Place(surface);
  SDL_LockSurface(surface);
  if (w.repaintAll) {
    // Black around the frame, each window pixel written once.
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const int frameWidth = kScreenWidth * at.scale, frameHeight = kScreenHeight * at.scale;
    const SDL_Rect borders[] = {{0, 0, surface->w, at.top},
                                {0, at.top + frameHeight, surface->w, surface->h - at.top - frameHeight},
                                {0, at.top, at.left, frameHeight},
                                {at.left + frameWidth, at.top, surface->w - at.left - frameWidth, frameHeight}};
    for (const SDL_Rect& border : borders) {
      if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, black);
    }
    Scale(surface, at, {0, 0, kScreenWidth, kScreenHeight});
    SDL_UnlockSurface(surface);
    std::memcpy(w.onShow, DisplayMemory(), kScreenBytes);
    w.repaintAll = false;
    w.surfaceWidth = surface->w;
    w.surfaceHeight = surface->h;
    SDL_UpdateWindowSurface(w.window);
    return;
  }
  FrameRect changed[kMostRects];
  const int count = ChangedRects(DisplayMemory(), w.onShow, changed);
  SDL_Rect sent[kMostRects];
  int sending = 0;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect rect = Scale(surface, at, changed[i]);
    if (rect.w > 0 && rect.h > 0) sent[sending++] = rect;
    for (int y = changed[i].top; y < changed[i].bottom; ++y) {
      const int from = y * kScreenWidth + changed[i].left;
      std::memcpy(w.onShow + from, DisplayMemory() + from, static_cast<size_t>(changed[i].right - changed[i].left));
    }
  }
  SDL_UnlockSurface(surface);
  if (sending > 0) SDL_UpdateWindowSurfaceRects(w.window, sent, sending);
}

void RepaintAll() {
  W().repaintAll = true;
  W().dirty = true;
}

void ToggleFullScreen() {
  Window& w = W();
  if (w.window == nullptr || w.windowGone || !WindowManagerRuns()) return;
  const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  RepaintAll();
}

}  // namespace platform::sdl
