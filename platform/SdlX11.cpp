// The window's survival of its X display, through Xlib directly: SDL offers
// no way to hear of a lost connection or of a window destroyed from outside.
#include "SdlX11.h"

#include "Backend.h"
#include "Platform.h"
#include "SdlWindow.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(DORVEX_X11)
#define WITH_X11 1
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace platform::sdl {

#if WITH_X11

namespace {

Display* xDisplay = nullptr;
::Window xWindow = 0;
XErrorHandler sdlErrorHandler = nullptr;

// Errors about our own window once it is destroyed from outside end the
// editor as the close button does; every other error goes to SDL's handler.
int OnXError(Display* display, XErrorEvent* error) {
  Window& w = W();
  if (error->resourceid == xWindow && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    w.windowGone = true;
    w.closePending = true;
    return 0;
  }
  return sdlErrorHandler != nullptr ? sdlErrorHandler(display, error) : 0;
}

// The connection is gone and Xlib cannot go on, so the close path runs
// here, saving as the close button does, and ends the process. Without a
// close handler (before the editor has work to keep, or after it has left)
// there is nothing to save: one line and status 1.
int OnXConnectionLost(Display*) {
  Window& w = W();
  w.displayLost = true;
  w.windowGone = true;
  w.window = nullptr;
  RequestClose();
  WriteOutput("dorvex: the connection to the display was lost\n");
  EndProcess(1);
}

}  // namespace

void WatchX11Window() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(W().window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  xDisplay = info.info.x11.display;
  xWindow = info.info.x11.window;
  sdlErrorHandler = XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXConnectionLost);
  // DestroyNotify reaches us only as a window-system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void HandleX11Event(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message.msg.x11.event;
  if (event.type == DestroyNotify && event.xdestroywindow.window == xWindow) {
    W().windowGone = true;
    W().closePending = true;
  }
}

// Whether a window manager runs, by the EWMH check window it announces on
// the root window. Without one nobody would carry out a request for full
// screen, and SDL would draw for a size the window never gets.
bool WindowManagerRuns() {
  if (xDisplay == nullptr) return true;
  const Atom check = XInternAtom(xDisplay, "_NET_SUPPORTING_WM_CHECK", False);
  auto checkWindowOf = [&](::Window of, ::Window* found) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(xDisplay, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    const bool ok = status == Success && type == XA_WINDOW && format == 32 && count == 1;
    if (ok) *found = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return ok;
  };
  ::Window announced = 0, confirmed = 0;
  if (!checkWindowOf(DefaultRootWindow(xDisplay), &announced)) return false;
  // A window manager that has gone leaves a stale property: its check window
  // names itself only while it exists.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const bool alive = checkWindowOf(announced, &confirmed) && confirmed == announced;
  XSync(xDisplay, False);
  XSetErrorHandler(previous);
  return alive;
}

void SetX11WindowName(const std::string& title) {
  if (xDisplay == nullptr || W().windowGone) return;
  const std::string latin1 = Latin1Of(title);
  XChangeProperty(xDisplay, xWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
  XFlush(xDisplay);
}

#else

void SetX11WindowName(const std::string&) {}
void WatchX11Window() {}
void HandleX11Event(const SDL_SysWMmsg&) {}
bool WindowManagerRuns() { return true; }

#endif

std::string Latin1Of(const std::string& utf8) {
  std::string latin1;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + length > utf8.size()) length = 1;
    unsigned int code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    latin1 += (length == 1 && lead >= 0x80) || code > 0xFF ? '?' : static_cast<char>(code);
    i += length;
  }
  return latin1;
}

}  // namespace platform::sdl
