/* The smallest SDL2 window program drawn in software: the floor for the
   editor's window figures. It opens a window (960 x 600, or the size given
   as WIDTH HEIGHT), fills it black once, and waits for events without a
   timeout until it is closed or signalled; each key press repaints one
   40 x 40 square, so a key-to-frame time can be taken as for the editor.
   As in the editor, framebuffer acceleration is off, so no GL is loaded. */
#include <SDL.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int width = 960, height = 600;
  if (argc == 3) {
    width = atoi(argv[1]);
    height = atoi(argv[2]);
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_RESIZABLE);
  if (window == NULL) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
  SDL_Event event;
  Uint8 shade = 0;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      surface = SDL_GetWindowSurface(window);
      SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0, 0, 0));
      SDL_UpdateWindowSurface(window);
    }
    if (event.type == SDL_KEYDOWN) {
      SDL_Rect square = {surface->w / 2, surface->h / 2, 40, 40};
      shade = (Uint8)(shade + 85);
      SDL_FillRect(surface, &square, SDL_MapRGB(surface->format, shade, shade, shade));
      SDL_UpdateWindowSurfaceRects(window, &square, 1);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
