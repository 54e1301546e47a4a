// The window backend's presentation.
#include "SdlPresentation.h"

#include <SDL.h>

#include <cstring>

#include "Backend.h"
#include "Colors.h"
#include "FrameScaling.h"
#include "Platform.h"
#include "SdlWindow.h"
#include "SdlX11.h"

namespace platform::sdl {

namespace {

// Returns whether the table changed.
bool RebuildColors(const SDL_PixelFormat* format) {
  Window& w = W();
  // The mapped values depend on both the registers and the surface's pixel layout, so a change in
  // either one rebuilds the table.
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

scaling::Picture PictureOf(SDL_Surface* surface) {
  // The pitch is in bytes and can exceed four times the width. The cast to 32-bit pixels holds
  // because Render turns away other pixel sizes first.
  return {static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch};
}

}  // namespace

void Render() {
  Window& w = W();
  // Cleared ahead of the early returns, so a frame that cannot be drawn is not tried again until
  // something sets the flag anew.
  w.dirty = false;
  if (w.window == nullptr || w.windowGone) return;
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  // New colours alter pixels whose frame bytes stay the same, which the comparison with onShow
  // would miss.
  if (RebuildColors(surface->format)) w.repaintAll = true;
  if (surface->w != w.surfaceWidth || surface->h != w.surfaceHeight) w.repaintAll = true;
  const scaling::Placement at = scaling::Place(surface->w, surface->h);
  SDL_LockSurface(surface);
  const scaling::Picture picture = PictureOf(surface);
  if (w.repaintAll) {
    scaling::PaintWhole(picture, at, DisplayMemory(), w.colors, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UnlockSurface(surface);
    std::memcpy(w.onShow, DisplayMemory(), kScreenBytes);
    w.repaintAll = false;
    w.surfaceWidth = surface->w;
    w.surfaceHeight = surface->h;
    SDL_UpdateWindowSurface(w.window);
    return;
  }
  scaling::FrameRect changed[scaling::kMostRects];
  const int count = scaling::ChangedRects(DisplayMemory(), w.onShow, changed);
  SDL_Rect sent[scaling::kMostRects];
  int sending = 0;
  for (int i = 0; i < count; ++i) {
    const scaling::PixelRect rect = scaling::Scale(picture, at, DisplayMemory(), w.colors, changed[i]);
    // A rectangle that scales to nothing is not sent, yet its bytes below still count as shown.
    if (rect.width > 0 && rect.height > 0) sent[sending++] = {rect.x, rect.y, rect.width, rect.height};
    for (int y = changed[i].top; y < changed[i].bottom; ++y) {
      // One byte per pixel, right and bottom exclusive: row 2 with left 5 starts at 2 * 320 + 5 =
      // 645.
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
  // The desktop flag contains the plain full screen bit, so either kind of full screen counts as
  // full.
  const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  RepaintAll();
}

}  // namespace platform::sdl
