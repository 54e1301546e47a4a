// The window backend: the 320 x 200 frame in an SDL2 window, scaled by whole
// pixels, keys from the keyboard as a DOS console would deliver them.
//
// The frame is scaled by our own loop through a 256-entry colour table into
// the window's own surface, which on X11 SDL backs with plain shared memory
// (an XShm image) because framebuffer acceleration is turned off: no OpenGL
// driver is loaded and the process keeps one thread. Only the rectangles of
// the frame that changed since the last presentation are scaled and sent;
// the whole window is repainted after an expose, a resize, a colour register
// change or a switch to or from full screen. An idle editor blocks for the
// next event without a timeout, except while right Shift is held.
//
// F12 shows the key card over the frame until the next key, which goes no
// further; the editor waits meanwhile. A first start in a new folder shows
// it once. The title names the set, the icon or mode, and the folder.
//
// On X11 the window also survives its display: a destroyed window or a lost
// connection to the X server closes the editor as the close button does, so
// the work is saved.
//
// This file keeps the backend's state (SdlWindow.h), its events, keys, title
// and key card; the presentation, the signals and the X11 survival are each
// a file pair of their own. Where the native Wayland window is in use
// (Wayland.h), every call goes on to it.
#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "Backend.h"
#include "Colors.h"
#include "FatalDialog.h"
#include "FirstStart.h"
#include "Files.h"
#include "Journal.h"
#include "KeyCard.h"
#include "PaletteView.h"
#include "Platform.h"
#include "Resumption.h"
#include "ScriptPlayer.h"
#include "SdlKeys.h"
#include "SdlPresentation.h"
#include "SdlSignals.h"
#include "SdlWindow.h"
#include "SdlX11.h"
#include "Wayland.h"

namespace platform {

namespace sdl {

Window& W() {
  static Window state;
  return state;
}

}  // namespace sdl

namespace {

using namespace sdl;

// With no X11 or Wayland display SDL falls back to drivers that draw
// nowhere; an editor nobody can see would still write files and never end,
// so those run only when asked for by name in SDL_VIDEODRIVER.
bool DisplayMayBeThere() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

// Says which display could not be reached, as the user set it, or that none
// was set.
[[noreturn]] void NoDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (x11 == nullptr && wayland == nullptr) {
    std::fprintf(stdout, "dorvex: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
  } else if (x11 != nullptr) {
    std::fprintf(stdout, "dorvex: cannot open the X display DISPLAY=%s: no X server answers there\n", x11);
  } else {
    std::fprintf(stdout, "dorvex: cannot open the Wayland display WAYLAND_DISPLAY=%s\n", wayland);
  }
  EndProcess(1);
}

void QuitSdl() {
  // With the window or the connection gone, SDL's shutdown would only meet
  // X errors; the server frees what is left when the process ends.
  if (!W().windowGone) SDL_Quit();
}

// ---- The title -------------------------------------------------------------

// How long the title says "saved HH:MM:SS" after a full save.
constexpr uint64_t kSavedShowsFor = 4000;

// Sets the title for the state last reported, when its text changed.
void UpdateTitle() {
  Window& w = W();
  if (w.window == nullptr || w.windowGone || w.state.setName == nullptr) return;
  const bool saved = w.savedUntil > SDL_GetTicks64();
  if (!saved) w.savedUntil = 0;
  std::string title = TitleFor(w.state, saved ? w.savedAt : nullptr);
  if (!w.offer.empty() && w.state.fullSaves == 0) title = w.offer + " \u00b7 " + title;
  if (title == w.title) return;
  w.title = title;
  SDL_SetWindowTitle(w.window, title.c_str());
  SetX11WindowName(title);
}

// How long an idle wait may block before the title must change, in
// milliseconds, or -1 for as long as it likes.
int TitleDeadline() {
  const Window& w = W();
  if (w.savedUntil == 0) return -1;
  const uint64_t now = SDL_GetTicks64();
  return w.savedUntil > now ? static_cast<int>(w.savedUntil - now) : 0;
}

// ---- The key card ----------------------------------------------------------

void DrawCard() {
  Window& w = W();
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  const SDL_PixelFormat* f = surface->format;
  const card::Colors colors = {SDL_MapRGB(f, 16, 20, 40), SDL_MapRGB(f, 150, 160, 210), SDL_MapRGB(f, 255, 255, 255),
                               SDL_MapRGB(f, 255, 214, 90), SDL_MapRGB(f, 205, 210, 220)};
  SDL_LockSurface(surface);
  const int most = card::Draw(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch, colors,
                              w.cardScroll, w.cardOffer);
  SDL_UnlockSurface(surface);
  if (w.cardScroll > most) w.cardScroll = most;
  SDL_UpdateWindowSurface(w.window);
}

bool IsModifierKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: return true;
    default: return false;
  }
}

void HandleWindowSystemEvent(const SDL_Event& event);

// Shows the card until a key (other than a shift key alone) is pressed, a
// close is asked for or the window is gone, then brings the frame back whole.
// The closing key, and the text it types, reach nothing. Where the card does
// not fit, the cursor keys scroll it instead. The first start's card
// (`offer`) also takes V, which starts the folder with the VGA palette.
void ShowKeyCard(bool offer = false) {
  Window& w = W();
  if (w.window == nullptr || w.windowGone || !w.shown) return;
  Render();
  w.cardScroll = 0;
  w.cardOffer = offer;
  DrawCard();
  bool up = true;
  SDL_Event event;
  while (up && !w.closePending && !w.windowGone) {
    if (SDL_WaitEvent(&event) == 0) break;
    switch (event.type) {
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (IsModifierKey(key) || (key == SDLK_F12 && event.key.repeat != 0)) break;
        if (offer && key == SDLK_v && (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) == 0) {
          first_start::TakeVgaPalette();
          up = false;
          break;
        }
        int step = 0;
        if (key == SDLK_DOWN || key == SDLK_UP) step = key == SDLK_DOWN ? 1 : -1;
        if (key == SDLK_PAGEDOWN || key == SDLK_PAGEUP) step = key == SDLK_PAGEDOWN ? 10 : -10;
        SDL_Surface* surface = SDL_GetWindowSurface(w.window);
        if (step != 0 && surface != nullptr &&
            card::Place(surface->w, surface->h, card::Lines(offer).size()).scrollable) {
          w.cardScroll = std::max(0, w.cardScroll + step);
          DrawCard();
          break;
        }
        up = false;
        break;
      }
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING: break;
      case SDL_WINDOWEVENT:
        HandleWindowSystemEvent(event);
        if (w.repaintAll && !w.windowGone) {
          Render();
          DrawCard();
        }
        break;
      default: HandleWindowSystemEvent(event); break;
    }
  }
  // The text of the closing key follows its key press.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_TEXTEDITING, SDL_TEXTINPUT);
  w.cardOffer = false;
  RepaintAll();
  Render();
}

// ---- The palette view ------------------------------------------------------

card::Colors PanelColors(const SDL_PixelFormat* f) {
  return {SDL_MapRGB(f, 16, 20, 40), SDL_MapRGB(f, 150, 160, 210), SDL_MapRGB(f, 255, 255, 255),
          SDL_MapRGB(f, 255, 214, 90), SDL_MapRGB(f, 205, 210, 220)};
}

void DrawPaletteView(const palette::View& view) {
  Window& w = W();
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  SDL_LockSurface(surface);
  palette::Draw(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
                PanelColors(surface->format), w.colors, ColorRegisters(), w.state.color, view);
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(w.window);
}

palette::Key PaletteKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT: case SDLK_KP_4: return palette::Key::kLeft;
    case SDLK_RIGHT: case SDLK_KP_6: return palette::Key::kRight;
    case SDLK_UP: case SDLK_KP_8: return palette::Key::kUp;
    case SDLK_DOWN: case SDLK_KP_2: return palette::Key::kDown;
    case SDLK_RETURN: case SDLK_KP_ENTER: return palette::Key::kTake;
    case SDLK_i: return palette::Key::kIndices;
    default: return palette::Key::kOther;
  }
}

// Shows the palette over the frame until Enter takes a colour or another
// key closes it; the closing key, and its text, reach nothing. Only while
// the editor waits in its command loop, where End and Del choose colours.
void ShowPaletteView() {
  Window& w = W();
  if (w.window == nullptr || w.windowGone || !w.shown || w.state.setName == nullptr || w.state.mode != nullptr ||
      !w.handOver.empty() || !w.keys.empty()) {
    return;
  }
  Render();
  palette::View view = palette::Open(w.state.color);
  DrawPaletteView(view);
  bool up = true;
  SDL_Event event;
  while (up && !w.closePending && !w.windowGone) {
    if (SDL_WaitEvent(&event) == 0) break;
    switch (event.type) {
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (IsModifierKey(key) || (key == SDLK_F11 && event.key.repeat != 0)) break;
        const palette::Outcome outcome = palette::Press(view, PaletteKey(key));
        if (outcome == palette::Outcome::kTaken) {
          for (auto& press : palette::PressesFor(w.state.color, view.selected)) w.handOver.push_back(press);
        }
        if (outcome == palette::Outcome::kStays) DrawPaletteView(view);
        else up = false;
        break;
      }
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING: break;
      case SDL_WINDOWEVENT:
        HandleWindowSystemEvent(event);
        if (w.repaintAll && !w.windowGone) {
          Render();
          DrawPaletteView(view);
        }
        break;
      default: HandleWindowSystemEvent(event); break;
    }
  }
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_TEXTEDITING, SDL_TEXTINPUT);
  RepaintAll();
  Render();
}

// ---- Events ----------------------------------------------------------------

// Events that are not keys: close requests, window changes, the X window's
// own events.
void HandleWindowSystemEvent(const SDL_Event& event) {
  Window& w = W();
  switch (event.type) {
    case SDL_QUIT: w.closePending = true; break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) w.closePending = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_RESIZED) {
        RepaintAll();
      }
      break;
    case SDL_SYSWMEVENT: HandleX11Event(*event.syswm.msg); break;
    default: break;
  }
}

void Handle(const SDL_Event& event) {
  Window& w = W();
  switch (event.type) {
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
      if (key == SDLK_F12) {
        if (event.key.repeat == 0) ShowKeyCard();
        break;
      }
      if (key == SDLK_F11) {
        if (event.key.repeat == 0) ShowPaletteView();
        break;
      }
      const auto bytes = sdl::KeyBytes(key, modifiers);
      w.Receive(bytes.data(), bytes.size());
      break;
    }
    case SDL_TEXTINPUT:
      for (uint8_t byte : sdl::TextBytes(event.text.text, SDL_GetModState())) w.Receive(&byte, 1);
      break;
    default: HandleWindowSystemEvent(event); break;
  }
}


// Handles every pending event, first waiting up to `milliseconds` for one
// (kForever: until one comes; 0: not at all).
void Pump(int milliseconds) {
  SDL_Event event;
  int got = 0;
  if (milliseconds == kForever) got = SDL_WaitEvent(&event);
  else if (milliseconds > 0) got = SDL_WaitEventTimeout(&event, milliseconds);
  else got = SDL_PollEvent(&event);
  if (got != 0) {
    Handle(event);
    while (SDL_PollEvent(&event) != 0) Handle(event);
  }
}

void RenderIfDirty() {
  if (W().dirty) Render();
  UpdateTitle();
  // The first start's card, over the first frame.
  if (W().cardDue) {
    W().cardDue = false;
    ShowKeyCard(true);
  }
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
  bool recover = false, discard = false, last = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: dorvex [FOLDER] [--recover [--last] [--discard]]\n"
                  "Edits the icon sets in FOLDER (by default the current folder) in a window;\n"
                  "see DORVEX.DOC. F12 in the window shows every key.\n"
                  "  --recover   replay the keys journaled since the last save, save, then edit\n"
                  "  --last      with --recover: the keys of the last session left with Q\n"
                  "              (or set aside with --discard)\n"
                  "  --discard   with --recover: set the journal aside instead\n");
      EndProcess(0);
    }
    if (arg == "--recover" || arg == "--discard" || arg == "--last") {
      (arg == "--recover" ? recover : arg == "--discard" ? discard : last) = true;
      continue;
    }
    if (arg == "--version") {
      std::printf("dorvex %s\n", DORVEX_VERSION);
      EndProcess(0);
    }
    if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      folder = arg;
      continue;
    }
    std::fprintf(stderr, "dorvex: unexpected argument '%s' (see --help)\n", arg.c_str());
    EndProcess(2);
  }
  // The folder must exist: the editor makes its files, not its folder.
  // Started from the desktop, with no terminal, the user reads it in a
  // dialog as a fatal message.
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    char text[PATH_MAX + 160];
    std::snprintf(text, sizeof text, "dorvex: cannot work in the folder %s (%s); make it first, or name one that exists",
                  folder.c_str(), std::strerror(errno));
    std::fprintf(stderr, "%s\n", text);
    ShowInDialog(text, [](const char* shown) { SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "dorvex", shown, nullptr); });
    EndProcess(2);
  }
  if ((discard || last) && !recover) {
    std::fprintf(stderr, "dorvex: %s goes with --recover (see --help)\n", discard ? "--discard" : "--last");
    EndProcess(2);
  }
  if (discard) EndProcess(journal::RunRecovery(true, nullptr));
  if (!DisplayMayBeThere()) NoDisplay();
  // A recovery plays the journal in the editor itself (Journal.h); the
  // journal it continues is checked against the folder first.
  static journal::Resumption resumption;
  if (recover) {
    resumption.Prepare("dorvex", last);
    W().resumption = &resumption;
    W().player.Use(resumption.items);
    W().playing = true;
  }
  std::string offer = recover ? std::string() : journal::RecoveryOffer("dorvex");
  if (!offer.empty()) std::printf("%s\n", offer.c_str());
  // The editor goes on in a folder it cannot write, and saves there fail:
  // said at once, and in the title until a save.
  const std::string unwritable = UnwritableFolderNote();
  if (!unwritable.empty()) {
    std::printf("dorvex: %s; the editor shows it, but its saves will fail\n", unwritable.c_str());
    offer = offer.empty() ? "dorvex: " + unwritable : offer + " \u00b7 " + unwritable;
  }
  // Our own Wayland window where it is chosen, SDL's only on a compositor
  // it would not crash on (Wayland.h).
  if (wayland::Chosen()) {
    if (wayland::Start(recover ? &resumption : nullptr, offer)) return;
  } else {
    wayland::CheckBeforeSdl();
  }
  ResetQuitSignals();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stdout, "dorvex: no display to open a window on (%s)\n", SDL_GetError());
    EndProcess(1);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (std::getenv("SDL_VIDEODRIVER") == nullptr &&
      (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))) {
    SDL_Quit();
    NoDisplay();
  }
  // Unless told otherwise SDL puts an OpenGL texture behind the window
  // surface, which loads a GL driver and, without a GPU, a whole software
  // rasteriser with a thread per core. X11 offers plain shared memory
  // instead; Wayland has no surface but the texture. Read at the first
  // SDL_GetWindowSurface.
  if (driver == nullptr || std::strcmp(driver, "wayland") != 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  std::atexit(QuitSdl);
  SetUpSignals();
  const int scale = ComfortableScale();
  Window& w = W();
  if (!offer.empty()) w.offer = offer.substr(offer.find(": ") + 2);
  w.window = SDL_CreateWindow("dorvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                              kScreenHeight * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (w.window == nullptr) {
    std::fprintf(stdout, "dorvex: cannot open a window (%s)\n", SDL_GetError());
    EndProcess(1);
  }
  SDL_SetWindowMinimumSize(w.window, kScreenWidth, kScreenHeight);
  w.scrollLock = (SDL_GetModState() & KMOD_SCROLL) != 0;
  WatchX11Window();

  AddProgramDataFolders();
  if (!recover) journal::Arm("dorvex");
}

namespace {

// The window's part in the wait for keys both windows share.
const WindowLoop kLoop = {Pump, RenderIfDirty, TitleDeadline,
                          [] { return (SDL_GetModState() & KMOD_RSHIFT) != 0; }};

}  // namespace

bool KeyWaiting() {
  if (wayland::Active()) return wayland::KeyWaiting();
  return W().KeyWaiting(kLoop);
}

uint8_t ReadKeyByte() {
  if (wayland::Active()) return wayland::ReadKeyByte();
  return W().ReadKeyByte(kLoop);
}

void EnterGraphicsMode() {
  if (wayland::Active()) return wayland::EnterGraphicsMode();
  Window& w = W();
  ClearDisplayMemory();
  if (w.window != nullptr && !w.shown) {
    SDL_ShowWindow(w.window);
    SDL_StartTextInput();
    w.shown = true;
  }
  // The cleared screen is painted at the next wait for the user, by which
  // time the program has usually drawn its first frame: the window's first
  // picture is then that frame, not an empty one before it.
  RepaintAll();
}

void EnterTextMode() {
  if (wayland::Active()) return wayland::EnterTextMode();
  Window& w = W();
  if (w.window != nullptr && !w.displayLost) {
    SDL_DestroyWindow(w.window);
    w.window = nullptr;
  }
}

// The message ends its line on the terminal, and a user who started the
// editor from the desktop, with no terminal, reads it in a dialog.
void ShowFatalMessage(const char* message) {
  // With the folder, when it is the folder that cannot be written, and
  // where the keys since the last save still are.
  const std::string said = WithFolderNote(message);
  char text[1024];
  WriteOutput(journal::FatalMessageWithKeys(said.c_str(), text, sizeof text));
  WriteOutput("\n");
  std::fflush(stdout);
  ShowInDialog(text, [](const char* shown) { SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "dorvex", shown, nullptr); });
}

void PresentDisplay() {
  if (wayland::Active()) return wayland::PresentDisplay();
  W().dirty = true;
}

void ReportState(const EditorState& state) {
  if (wayland::Active()) return wayland::ReportState(state);
  Window& w = W();
  w.setName = state.setName != nullptr ? state.setName : "";
  w.mode = state.mode != nullptr ? state.mode : "";
  w.state = state;
  w.state.setName = w.setName.c_str();
  w.state.mode = state.mode != nullptr ? w.mode.c_str() : nullptr;
  journal::StateReported(state);
  if (state.fullSaves != w.fullSaves) {
    w.fullSaves = state.fullSaves;
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::strftime(w.savedAt, sizeof w.savedAt, "%H:%M:%S", &local);
    w.savedUntil = SDL_GetTicks64() + kSavedShowsFor;
  }
  if (state.newFolder && !w.cardShownOnce) {
    w.cardShownOnce = true;
    w.cardDue = true;
  }
}

uint8_t ShiftState() {
  if (wayland::Active()) return wayland::ShiftState();
  if (W().playing) {
    journal::ShiftStateRead(W().player.Shift());
    return W().player.Shift();
  }
  SDL_PumpEvents();
  const SDL_Keymod modifiers = SDL_GetModState();
  uint8_t state = 0;
  if (modifiers & KMOD_RSHIFT) state |= kRightShift;
  if (modifiers & KMOD_LSHIFT) state |= kLeftShift;
  if (modifiers & KMOD_CTRL) state |= kCtrl;
  if (W().scrollLock) state |= kScrollLock;
  journal::ShiftStateRead(state);
  return state;
}

void Wait(uint32_t microseconds) {
  if (wayland::Active()) return wayland::Wait(microseconds);
  if (W().playing) return W().player.Wait(microseconds);
  RenderIfDirty();
  const uint64_t end = SDL_GetTicks64() + (microseconds + 999) / 1000;
  while (true) {
    const uint64_t now = SDL_GetTicks64();
    if (now >= end) break;
    Pump(WithinJournalSync(static_cast<int>(end - now)));
    RenderIfDirty();
    journal::SyncIfDue();
    if (W().closePending) RequestClose();
  }
}

}  // namespace platform
