/* The smallest SDL2 window program drawn in software that shows what the
   editor shows: a floor for the editor's window figures. It opens a window
   (WIDTH x HEIGHT), draws frame A (a 320 x 200 PNG) scaled by whole pixels
   and centred on black, and waits for events without a timeout until it is
   closed or signalled. Each key press shows the other frame, A or B, by
   drawing and sending only the box where they differ, so a key-to-frame
   time can be taken as for the editor. As in the editor, framebuffer
   acceleration is off, so no GL is loaded.

     bare-window WIDTH HEIGHT A.png B.png */
#include <SDL.h>
#include <stdlib.h>

#include "ExpectedFrame.h"

static Frame frames[2];
static uint32_t mapped[2][kFrameWidth * kFrameHeight];

static void Map(const SDL_PixelFormat* format) {
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
      const uint8_t* p = frames[f].rgb + 3 * i;
      mapped[f][i] = SDL_MapRGB(format, p[0], p[1], p[2]);
    }
  }
}

static void DrawWhole(SDL_Window* window, int shown) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0, 0, 0));
  const FrameBox all = {0, 0, kFrameWidth, kFrameHeight};
  SDL_LockSurface(surface);
  ScaleInto(surface->pixels, surface->pitch / 4, surface->w, surface->h, mapped[shown], all);
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
}

int main(int argc, char** argv) {
  if (argc != 5 || !ReadFrame(argv[3], &frames[0]) || !ReadFrame(argv[4], &frames[1])) return 2;
  const int width = atoi(argv[1]), height = atoi(argv[2]);
  const FrameBox changed = Difference(&frames[0], &frames[1]);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_RESIZABLE);
  if (window == NULL) return 1;
  Map(SDL_GetWindowSurface(window)->format);
  int shown = 0;
  DrawWhole(window, shown);
  SDL_Event event;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) DrawWhole(window, shown);
    if (event.type == SDL_KEYDOWN && changed.x1 > changed.x0) {
      shown = !shown;
      SDL_Surface* surface = SDL_GetWindowSurface(window);
      SDL_LockSurface(surface);
      ScaleInto(surface->pixels, surface->pitch / 4, surface->w, surface->h, mapped[shown], changed);
      SDL_UnlockSurface(surface);
      const Placement at = Place(surface->w, surface->h);
      const SDL_Rect rect = {at.left + changed.x0 * at.scale, at.top + changed.y0 * at.scale,
                             (changed.x1 - changed.x0) * at.scale, (changed.y1 - changed.y0) * at.scale};
      SDL_UpdateWindowSurfaceRects(window, &rect, 1);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
