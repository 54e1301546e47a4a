// The window backend: the 320 x 200 frame in an SDL2 window, scaled by whole
// pixels, keys from the keyboard as a DOS console would deliver them.
//
// The frame goes straight into the window's own surface, scaled by our own
// loop through a 256-entry colour table, so no GPU renderer (and none of its
// memory) is needed. An idle editor waits in SDL_WaitEventTimeout.
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "Backend.h"
#include "Colors.h"
#include "Files.h"
#include "Platform.h"
#include "SdlKeys.h"

namespace platform {

namespace {

struct Window {
  SDL_Window* window = nullptr;
  std::deque<uint8_t> keys;
  uint32_t colors[256] = {};
  uint32_t colorVersion = ~0u;
  uint32_t colorFormat = 0;
  bool scrollLock = false;
  bool closePending = false;
  bool shown = false;
  // The first check after a key was read answers at once, so the flush of
  // keys typed during a command never waits for keys still to come.
  bool justRead = false;
  // A presented frame reaches the window at the next wait for the user, so
  // a command runs in microseconds and keys typed after it are not taken for
  // keys typed during it.
  bool dirty = false;
};

Window& W() {
  static Window state;
  return state;
}

volatile sig_atomic_t closeSignal = 0;

void OnCloseSignal(int) { closeSignal = 1; }

// With no X11 or Wayland display SDL falls back to drivers that draw
// nowhere; an editor nobody can see would still write files and never end,
// so those run only when asked for by name in SDL_VIDEODRIVER.
bool DisplayMayBeThere() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

[[noreturn]] void NoDisplay() {
  std::fprintf(stdout, "dorvex: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
  std::exit(1);
}

void RebuildColors(const SDL_PixelFormat* format) {
  Window& w = W();
  if (w.colorVersion == ColorRegisterVersion() && w.colorFormat == format->format) return;
  const uint8_t* registers = ColorRegisters();
  for (int i = 0; i < 256; ++i) {
    w.colors[i] = SDL_MapRGB(format, ExpandColor(registers[3 * i]), ExpandColor(registers[3 * i + 1]),
                             ExpandColor(registers[3 * i + 2]));
  }
  w.colorVersion = ColorRegisterVersion();
  w.colorFormat = format->format;
}

// Draws the display memory into the window: the largest whole-pixel scale
// that fits, centred on black.
void Render() {
  Window& w = W();
  w.dirty = false;
  if (w.window == nullptr) return;
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  RebuildColors(surface->format);
  int scale = std::min(surface->w / kScreenWidth, surface->h / kScreenHeight);
  if (scale < 1) scale = 1;
  const int width = kScreenWidth * scale, height = kScreenHeight * scale;
  const int left = std::max(0, (surface->w - width) / 2), top = std::max(0, (surface->h - height) / 2);
  SDL_LockSurface(surface);
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
  for (int y = 0; y < surface->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * surface->pitch);
    const int frameY = (y - top) / scale;
    if (y < top || frameY >= kScreenHeight) {
      for (int x = 0; x < surface->w; ++x) row[x] = black;
      continue;
    }
    if ((y - top) % scale != 0) {
      // The same frame row again: copy the row above.
      std::memcpy(row, pixels + static_cast<size_t>(y - 1) * surface->pitch, static_cast<size_t>(surface->w) * 4);
      continue;
    }
    const uint8_t* source = DisplayMemory() + frameY * kScreenWidth;
    int x = 0;
    for (; x < left && x < surface->w; ++x) row[x] = black;
    for (int fx = 0; fx < kScreenWidth && x < surface->w; ++fx) {
      const uint32_t color = w.colors[source[fx]];
      for (int i = 0; i < scale && x < surface->w; ++i) row[x++] = color;
    }
    for (; x < surface->w; ++x) row[x] = black;
  }
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(w.window);
}

void ToggleFullScreen() {
  Window& w = W();
  if (w.window == nullptr) return;
  const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Render();
}

void Handle(const SDL_Event& event) {
  Window& w = W();
  switch (event.type) {
    case SDL_QUIT: w.closePending = true; break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) w.closePending = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_RESIZED) {
        Render();
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = event.key.keysym.sym;
      const uint16_t modifiers = event.key.keysym.mod;
      if (key == SDLK_SCROLLLOCK) {
        if (event.key.repeat == 0) w.scrollLock = !w.scrollLock;
        break;
      }
      if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT) != 0) {
        if (event.key.repeat == 0) ToggleFullScreen();
        break;
      }
      for (uint8_t byte : sdl::KeyBytes(key, modifiers)) w.keys.push_back(byte);
      break;
    }
    case SDL_TEXTINPUT:
      for (uint8_t byte : sdl::TextBytes(event.text.text, SDL_GetModState())) w.keys.push_back(byte);
      break;
    default: break;
  }
}

// Handles every pending event, first waiting up to `milliseconds` for one.
void Pump(int milliseconds) {
  SDL_Event event;
  const int got = milliseconds > 0 ? SDL_WaitEventTimeout(&event, milliseconds) : SDL_PollEvent(&event);
  if (got != 0) {
    Handle(event);
    while (SDL_PollEvent(&event) != 0) Handle(event);
  }
  if (closeSignal != 0) W().closePending = true;
}

void RenderIfDirty() {
  if (W().dirty) Render();
}

// A close request is carried out once the keys typed before it are read.
void CloseIfAsked() {
  Window& w = W();
  if (w.closePending && w.keys.empty()) RequestClose();
}

int ComfortableScale() {
  SDL_DisplayMode mode;
  int scale = 3;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    const int fit = std::min(mode.w * 4 / 5 / kScreenWidth, mode.h * 4 / 5 / kScreenHeight);
    if (fit > scale) scale = fit;
  }
  return scale;
}

}  // namespace

void StartBackend(int argc, char** argv) {
  IgnoreFileSizeSignal();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: dorvex\nEdits the icon sets in the current folder in a window; see DORVEX.DOC.\n");
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("dorvex %s\n", DORVEX_VERSION);
      std::exit(0);
    }
    std::fprintf(stderr, "dorvex: takes no arguments (see --help)\n");
    std::exit(2);
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!DisplayMayBeThere()) NoDisplay();
  // The window's own surface, as X11 offers it: without this SDL backs the
  // surface with an OpenGL texture and loads a GL driver for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stdout, "dorvex: no display to open a window on (%s)\n", SDL_GetError());
    std::exit(1);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (std::getenv("SDL_VIDEODRIVER") == nullptr &&
      (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))) {
    SDL_Quit();
    NoDisplay();
  }
  std::atexit(SDL_Quit);
  const int scale = ComfortableScale();
  Window& w = W();
  w.window = SDL_CreateWindow("dorvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                              kScreenHeight * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (w.window == nullptr) {
    std::fprintf(stdout, "dorvex: cannot open a window (%s)\n", SDL_GetError());
    std::exit(1);
  }
  SDL_SetWindowMinimumSize(w.window, kScreenWidth, kScreenHeight);
  w.scrollLock = (SDL_GetModState() & KMOD_SCROLL) != 0;

  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);

  AddProgramDataFolders();
}

bool KeyWaiting() {
  Window& w = W();
  const bool first = w.justRead;
  w.justRead = false;
  // Any key, shift key or window event ends the wait at once, so an idle
  // editor can sleep long; only a held right Shift, which flips the icon on
  // every round of the idle loop, wants the loop to come round soon.
  const int idle = (SDL_GetModState() & KMOD_RSHIFT) != 0 ? 8 : 250;
  if (w.keys.empty()) Pump(w.closePending || first || w.dirty ? 0 : idle);
  RenderIfDirty();
  CloseIfAsked();
  return !w.keys.empty();
}

uint8_t ReadKeyByte() {
  Window& w = W();
  RenderIfDirty();
  while (w.keys.empty()) {
    Pump(100);
    CloseIfAsked();
  }
  const uint8_t byte = w.keys.front();
  w.keys.pop_front();
  w.justRead = true;
  return byte;
}

void EnterGraphicsMode() {
  Window& w = W();
  ClearDisplayMemory();
  if (w.window != nullptr && !w.shown) {
    SDL_ShowWindow(w.window);
    SDL_StartTextInput();
    w.shown = true;
  }
  Render();
}

void EnterTextMode() {
  Window& w = W();
  if (w.window != nullptr) {
    SDL_DestroyWindow(w.window);
    w.window = nullptr;
  }
}

// The message ends its line on the terminal, and a user who started the
// editor from the desktop, with no terminal, reads it in a dialog.
void ShowFatalMessage(const char* message) {
  WriteOutput(message);
  WriteOutput("\n");
  std::fflush(stdout);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "dorvex", message, nullptr);
}

void PresentDisplay() { W().dirty = true; }

uint8_t ShiftState() {
  SDL_PumpEvents();
  const SDL_Keymod modifiers = SDL_GetModState();
  uint8_t state = 0;
  if (modifiers & KMOD_RSHIFT) state |= kRightShift;
  if (modifiers & KMOD_LSHIFT) state |= kLeftShift;
  if (modifiers & KMOD_CTRL) state |= kCtrl;
  if (W().scrollLock) state |= kScrollLock;
  return state;
}

void Wait(uint32_t microseconds) {
  RenderIfDirty();
  const uint64_t end = SDL_GetTicks64() + (microseconds + 999) / 1000;
  while (true) {
    const uint64_t now = SDL_GetTicks64();
    if (now >= end) break;
    Pump(static_cast<int>(end - now));
    if (W().closePending) RequestClose();
  }
}

}  // namespace platform
