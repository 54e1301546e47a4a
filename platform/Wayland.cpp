// The native Wayland window.
//
// The frame goes into wl_shm buffers, up to three, each reused once the
// compositor releases it; each buffer remembers the frame it holds, so only
// what changed since is scaled into it, and only what changed since the
// last commit is damaged. A commit asks for a frame callback, and nothing is
// committed before it comes: a burst of presentations costs one picture per
// refresh. The buffer is drawn in device pixels, so a frame pixel is always
// a square of whole device pixels: where the compositor offers fractional
// scales (wp_fractional_scale_v1 with wp_viewporter) the buffer has the
// window's size at the scale it prefers, 125 % say, and the viewport maps it
// onto the window; elsewhere the buffer scale is the largest integer scale
// of the outputs the window is on (wl_surface.set_buffer_scale).
//
// Keys come through xkbcommon from the compositor's keymap, repeated at
// the rate it announces, and are translated as the SDL window translates
// them (WaylandKeys.h). The shift state comes from the Shift and Ctrl keys
// held. Alt+Enter switches full screen, F12 shows the key card, and the
// title names the set, the icon or mode, and the folder, as in the SDL
// window. The compositor decorates the window where it offers
// xdg-decoration; elsewhere the window has no decorations and starts full
// screen.
//
// A close request, SIGTERM and the other ending signals, and a lost
// connection to the compositor close the editor as Esc does, so the work
// is saved. The process keeps one thread and sleeps in poll() while idle.
#include "Wayland.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "Backend.h"
#include "Colors.h"
#include "FatalDialog.h"
#include "FrameScaling.h"
#include "InteractiveState.h"
#include "Journal.h"
#include "FirstStart.h"
#include "KeyCard.h"
#include "PaletteView.h"
#include "Resumption.h"
#include "WaylandKeys.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

// ---- State -----------------------------------------------------------------

struct Buffer {
  wl_buffer* buffer = nullptr;
  void* memory = nullptr;
  size_t size = 0;
  int width = 0, height = 0;
  bool busy = false;
  // The frame the buffer holds, when it holds only a frame (not the card),
  // and the colour registers it was drawn with.
  bool holdsFrame = false;
  uint32_t colorVersion = 0;
  uint8_t frame[kScreenBytes] = {};
};

constexpr int kBufferCount = 3;

struct Output {
  wl_output* output = nullptr;
  int scale = 1;
  int width = 0, height = 0;  // the current mode, in device pixels
  bool entered = false;
};

// The bits of the shift state the held keys give.
struct HeldKey {
  uint32_t key;
  uint8_t bit;
};

struct Window : InteractiveState {
  bool active = false;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  xdg_wm_base* shell = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScales = nullptr;
  std::vector<Output> outputs;

  wl_surface* surface = nullptr;
  xdg_surface* shellSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  // Where the compositor offers fractional scales: the viewport, and the
  // scale it prefers in 120ths (0 until it says).
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractionalScale = nullptr;
  int scale120 = 0;
  wl_callback* frameCallback = nullptr;
  Buffer buffers[kBufferCount];

  // The window's size in surface units as last configured, and what the
  // next configure brings.
  bool configured = false;
  int width = 0, height = 0;
  int pendingWidth = 0, pendingHeight = 0;
  bool fullScreen = false, pendingFullScreen = false;
  int scale = 1;

  // What the surface now shows: its frame, size and scale, and whether the
  // next commit must damage it whole.
  uint8_t onShow[kScreenBytes] = {};
  int shownWidth = 0, shownHeight = 0, shownScale120 = 0;
  bool repaintAll = true;
  // A presentation waits for the frame callback or a free buffer.
  bool frameDue = false;
  uint32_t colors[kColorCount] = {};

  // The connection to the compositor is gone: nothing reaches it any more.
  bool lost = false;

  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  std::vector<HeldKey> held;
  int repeatRate = 25, repeatDelay = 600;  // per second, milliseconds
  uint32_t repeatKey = 0;
  int repeatTimer = -1;

  int signalPipe[2] = {-1, -1};

  bool cardUp = false;
  // The palette view, up over the frame as the card is.
  bool paletteUp = false;
  palette::View paletteView;
  bool cardDue = false;
  bool cardShownOnce = false;
  int cardScroll = 0;
  // The first start's card offers V, the VGA palette (FirstStart.h).
  bool cardOffer = false;

  std::string title;
  std::string offer;
  std::string setName, mode;
  EditorState state = {};
  uint32_t fullSaves = 0;
  uint64_t savedUntil = 0;
  char savedAt[9] = {};
};

Window& W() {
  static Window state;
  return state;
}

uint64_t Milliseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void RepaintAll() {
  W().repaintAll = true;
  W().dirty = true;
}

// The scale from surface units to the buffer's device pixels, in 120ths.
int Scale120() {
  const Window& w = W();
  return w.viewport != nullptr && w.scale120 > 0 ? w.scale120 : w.scale * 120;
}

// The buffer's size in device pixels.
void BufferSize(int* width, int* height) {
  const Window& w = W();
  *width = (w.width * Scale120() + 60) / 120;
  *height = (w.height * Scale120() + 60) / 120;
}

// ---- Buffers and presentation ----------------------------------------------

void OnBufferRelease(void* data, wl_buffer*) {
  static_cast<Buffer*>(data)->busy = false;
  if (W().frameDue) W().dirty = true;
}
const wl_buffer_listener kBufferListener = {.release = OnBufferRelease};

void DropBuffer(Buffer& b) {
  if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
  if (b.memory != nullptr) munmap(b.memory, b.size);
  b.buffer = nullptr;
  b.memory = nullptr;
  b.size = 0;
  b.width = b.height = 0;
  b.holdsFrame = false;
}

bool MakeBuffer(Buffer& b, int width, int height) {
  Window& w = W();
  const size_t size = static_cast<size_t>(width) * height * 4;
  const int fd = memfd_create("dorvex-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return false;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, static_cast<int32_t>(size));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
  b.memory = memory;
  b.size = size;
  b.width = width;
  b.height = height;
  b.busy = false;
  b.holdsFrame = false;
  return true;
}

// A buffer of the given size the compositor is not reading, or null.
Buffer* FreeBuffer(int width, int height) {
  Window& w = W();
  for (Buffer& b : w.buffers) {
    if (!b.busy && b.buffer != nullptr && b.width == width && b.height == height) return &b;
  }
  for (Buffer& b : w.buffers) {
    if (b.busy) continue;
    DropBuffer(b);
    return MakeBuffer(b, width, height) ? &b : nullptr;
  }
  return nullptr;
}

// Returns whether the table changed.
bool RebuildColors() {
  Window& w = W();
  if (w.colorVersion == ColorRegisterVersion()) return false;
  const uint8_t* registers = ColorRegisters();
  for (int i = 0; i < kColorCount; ++i) {
    w.colors[i] = static_cast<uint32_t>(ExpandColor(registers[3 * i])) << 16 |
                  static_cast<uint32_t>(ExpandColor(registers[3 * i + 1])) << 8 | ExpandColor(registers[3 * i + 2]);
  }
  w.colorVersion = ColorRegisterVersion();
  return true;
}

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) { return red << 16 | green << 8 | blue; }

void OnFrameDone(void*, wl_callback* callback, uint32_t) {
  Window& w = W();
  wl_callback_destroy(callback);
  if (w.frameCallback == callback) w.frameCallback = nullptr;
  if (w.frameDue) w.dirty = true;
}
const wl_callback_listener kFrameListener = {.done = OnFrameDone};

// Brings the surface up to the display memory (and the key card over it
// while it is up): the changed rectangles only, unless it must be painted
// whole. Waits for the frame callback and for a free buffer without
// blocking: the presentation is then due when they come.
void Render() {
  Window& w = W();
  w.dirty = false;
  if (w.surface == nullptr || !w.configured || w.lost) return;
  if (w.frameCallback != nullptr) {
    w.frameDue = true;
    return;
  }
  w.frameDue = false;
  int width = 0, height = 0;
  BufferSize(&width, &height);
  const int scale120 = Scale120();
  if (RebuildColors()) w.repaintAll = true;
  if (width != w.shownWidth || height != w.shownHeight || scale120 != w.shownScale120) w.repaintAll = true;
  const bool whole = w.repaintAll || w.cardUp || w.paletteUp;
  scaling::FrameRect changed[scaling::kMostRects];
  int count = 0;
  if (!whole) {
    count = scaling::ChangedRects(DisplayMemory(), w.onShow, changed);
    if (count == 0) return;
  }
  Buffer* b = FreeBuffer(width, height);
  if (b == nullptr) {
    w.frameDue = true;
    return;
  }
  const scaling::Picture picture = {static_cast<uint32_t*>(b->memory), width, height, width * 4};
  const scaling::Placement at = scaling::Place(width, height);
  if (!b->holdsFrame || b->colorVersion != w.colorVersion || w.repaintAll) {
    scaling::PaintWhole(picture, at, DisplayMemory(), w.colors, 0);
  } else {
    scaling::FrameRect stale[scaling::kMostRects];
    const int staleCount = scaling::ChangedRects(DisplayMemory(), b->frame, stale);
    for (int i = 0; i < staleCount; ++i) scaling::Scale(picture, at, DisplayMemory(), w.colors, stale[i]);
  }
  std::memcpy(b->frame, DisplayMemory(), kScreenBytes);
  b->holdsFrame = true;
  b->colorVersion = w.colorVersion;
  if (w.cardUp) {
    const card::Colors colors = {Rgb(16, 20, 40), Rgb(150, 160, 210), Rgb(255, 255, 255), Rgb(255, 214, 90),
                                 Rgb(205, 210, 220)};
    const int most = card::Draw(picture.pixels, width, height, picture.pitch, colors, w.cardScroll, w.cardOffer);
    if (w.cardScroll > most) w.cardScroll = most;
    b->holdsFrame = false;
  }
  if (w.paletteUp) {
    const card::Colors colors = {Rgb(16, 20, 40), Rgb(150, 160, 210), Rgb(255, 255, 255), Rgb(255, 214, 90),
                                 Rgb(205, 210, 220)};
    palette::Draw(picture.pixels, width, height, picture.pitch, colors, w.colors, ColorRegisters(), w.state.color,
                  w.paletteView);
    b->holdsFrame = false;
  }
  wl_surface_attach(w.surface, b->buffer, 0, 0);
  if (w.viewport != nullptr && (width != w.shownWidth || height != w.shownHeight || scale120 != w.shownScale120)) {
    wp_viewport_set_destination(w.viewport, w.width, w.height);
  } else if (w.viewport == nullptr && scale120 != w.shownScale120) {
    wl_surface_set_buffer_scale(w.surface, w.scale);
  }
  if (whole) {
    wl_surface_damage_buffer(w.surface, 0, 0, width, height);
  } else {
    for (int i = 0; i < count; ++i) {
      const scaling::PixelRect r = scaling::Covered(picture, at, changed[i]);
      if (r.width > 0) wl_surface_damage_buffer(w.surface, r.x, r.y, r.width, r.height);
    }
  }
  w.frameCallback = wl_surface_frame(w.surface);
  wl_callback_add_listener(w.frameCallback, &kFrameListener, nullptr);
  wl_surface_commit(w.surface);
  b->busy = true;
  std::memcpy(w.onShow, DisplayMemory(), kScreenBytes);
  w.shownWidth = width;
  w.shownHeight = height;
  w.shownScale120 = scale120;
  // The card goes as it came: the frame after it is painted whole.
  w.repaintAll = w.cardUp || w.paletteUp;
}

// The scale of the buffers: the largest of the outputs the window is on,
// or of every output before it is on any.
void UpdateScale() {
  Window& w = W();
  int scale = 1;
  bool anyEntered = false;
  for (const Output& o : w.outputs) anyEntered = anyEntered || o.entered;
  for (const Output& o : w.outputs) {
    if (o.entered || !anyEntered) scale = std::max(scale, o.scale);
  }
  if (scale != w.scale) {
    w.scale = scale;
    RepaintAll();
  }
}

void ToggleFullScreen() {
  Window& w = W();
  if (w.toplevel == nullptr || w.lost) return;
  if (w.fullScreen) xdg_toplevel_unset_fullscreen(w.toplevel);
  else xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
  RepaintAll();
}

// ---- The title -------------------------------------------------------------

// How long the title says "saved HH:MM:SS" after a full save.
constexpr uint64_t kSavedShowsFor = 4000;

void UpdateTitle() {
  Window& w = W();
  if (w.toplevel == nullptr || w.lost || w.state.setName == nullptr) return;
  const bool saved = w.savedUntil > Milliseconds();
  if (!saved) w.savedUntil = 0;
  std::string title = TitleFor(w.state, saved ? w.savedAt : nullptr);
  if (!w.offer.empty() && w.state.fullSaves == 0) title = w.offer + " \u00b7 " + title;
  if (title == w.title) return;
  w.title = title;
  xdg_toplevel_set_title(w.toplevel, title.c_str());
}

// How long an idle wait may block before the title must change, in
// milliseconds, or -1 for as long as it likes.
int TitleDeadline() {
  const Window& w = W();
  if (w.savedUntil == 0) return -1;
  const uint64_t now = Milliseconds();
  return w.savedUntil > now ? static_cast<int>(w.savedUntil - now) : 0;
}

// ---- Keys ------------------------------------------------------------------

bool ModifierActive(const char* name) {
  const Window& w = W();
  return w.keyState != nullptr && xkb_state_mod_name_is_active(w.keyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

uint8_t HeldBit(xkb_keysym_t keysym) {
  switch (keysym) {
    case XKB_KEY_Shift_R: return kRightShift;
    case XKB_KEY_Shift_L: return kLeftShift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return kCtrl;
    default: return 0;
  }
}

bool IsModifierKeysym(xkb_keysym_t keysym) {
  return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) || keysym == XKB_KEY_ISO_Level3_Shift ||
         keysym == XKB_KEY_ISO_Level5_Shift || keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock;
}

// While the card is up a key closes it, except a shift key alone and the
// cursor keys that scroll a card too large for the window.
void CardKey(xkb_keysym_t keysym, bool repeat) {
  Window& w = W();
  if (IsModifierKeysym(keysym) || (keysym == XKB_KEY_F12 && repeat)) return;
  if (w.cardOffer && (keysym == XKB_KEY_v || keysym == XKB_KEY_V)) first_start::TakeVgaPalette();
  int step = 0;
  if (keysym == XKB_KEY_Down || keysym == XKB_KEY_Up) step = keysym == XKB_KEY_Down ? 1 : -1;
  if (keysym == XKB_KEY_Page_Down || keysym == XKB_KEY_Page_Up) step = keysym == XKB_KEY_Page_Down ? 10 : -10;
  int width = 0, height = 0;
  BufferSize(&width, &height);
  if (step != 0 && card::Place(width, height, card::Lines(w.cardOffer).size()).scrollable) {
    w.cardScroll = std::max(0, w.cardScroll + step);
    w.dirty = true;
    return;
  }
  w.cardUp = false;
  w.cardOffer = false;
  RepaintAll();
}

// While the palette view is up the arrows move its selection, I shows the
// indices, Enter takes the colour as the End or Del presses that lead there,
// and any other key (a shift key alone aside) closes it and reaches nothing.
void PaletteKey(xkb_keysym_t keysym, bool repeat) {
  Window& w = W();
  if (IsModifierKeysym(keysym) || (keysym == XKB_KEY_F11 && repeat)) return;
  palette::Key key = palette::Key::kOther;
  switch (keysym) {
    case XKB_KEY_Left: case XKB_KEY_KP_Left: key = palette::Key::kLeft; break;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: key = palette::Key::kRight; break;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: key = palette::Key::kUp; break;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: key = palette::Key::kDown; break;
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: key = palette::Key::kTake; break;
    case XKB_KEY_i: case XKB_KEY_I: key = palette::Key::kIndices; break;
    default: break;
  }
  const palette::Outcome outcome = palette::Press(w.paletteView, key);
  if (outcome == palette::Outcome::kTaken) {
    for (auto& press : palette::PressesFor(w.state.color, w.paletteView.selected)) w.handOver.push_back(press);
  }
  w.dirty = true;
  if (outcome != palette::Outcome::kStays) {
    w.paletteUp = false;
    RepaintAll();
  }
}

void PressKey(uint32_t key, bool repeat) {
  Window& w = W();
  if (w.keyState == nullptr) return;
  const xkb_keycode_t code = key + 8;
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(w.keyState, code);
  if (w.cardUp) return CardKey(keysym, repeat);
  if (w.paletteUp) return PaletteKey(keysym, repeat);
  if (keysym == XKB_KEY_Scroll_Lock) {
    if (!repeat) w.scrollLock = !w.scrollLock;
    return;
  }
  const Modifiers modifiers = {ModifierActive(XKB_MOD_NAME_CTRL), ModifierActive(XKB_MOD_NAME_ALT)};
  if ((keysym == XKB_KEY_Return || keysym == XKB_KEY_KP_Enter) && modifiers.alt) {
    if (!repeat) ToggleFullScreen();
    return;
  }
  if (keysym == XKB_KEY_F12) {
    if (!repeat && w.surface != nullptr) {
      w.cardUp = true;
      w.cardScroll = 0;
      w.dirty = true;
    }
    return;
  }
  // Only while the editor waits in its command loop, where End and Del
  // choose colours.
  if (keysym == XKB_KEY_F11) {
    if (!repeat && w.surface != nullptr && w.state.setName != nullptr && w.state.mode == nullptr &&
        w.handOver.empty() && w.keys.empty()) {
      w.paletteUp = true;
      w.paletteView = palette::Open(w.state.color);
      w.dirty = true;
    }
    return;
  }
  char text[64] = {};
  xkb_state_key_get_utf8(w.keyState, code, text, sizeof text);
  const auto bytes = KeyBytes(keysym, modifiers, text);
  w.Receive(bytes.data(), bytes.size());
}

uint8_t HeldBits() {
  uint8_t bits = 0;
  for (const HeldKey& h : W().held) bits |= h.bit;
  return bits;
}

void StopRepeat() {
  Window& w = W();
  w.repeatKey = 0;
  const itimerspec off = {};
  if (w.repeatTimer >= 0) timerfd_settime(w.repeatTimer, 0, &off, nullptr);
}

void OnKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  Window& w = W();
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(w.xkb, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap == nullptr) return;
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (w.keyState != nullptr) xkb_state_unref(w.keyState);
  if (w.keymap != nullptr) xkb_keymap_unref(w.keymap);
  w.keymap = keymap;
  w.keyState = state;
}

void Hold(uint32_t key) {
  Window& w = W();
  if (w.keyState == nullptr) return;
  const uint8_t bit = HeldBit(xkb_state_key_get_one_sym(w.keyState, key + 8));
  if (bit != 0) w.held.push_back({key, bit});
}

void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
  Window& w = W();
  w.held.clear();
  const auto* key = static_cast<const uint32_t*>(keys->data);
  for (size_t i = 0; i < keys->size / sizeof(uint32_t); ++i) Hold(key[i]);
}

void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
  W().held.clear();
  StopRepeat();
}

void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  Window& w = W();
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
    Hold(key);
    PressKey(key, false);
    if (w.keymap != nullptr && xkb_keymap_key_repeats(w.keymap, key + 8) && w.repeatRate > 0) {
      w.repeatKey = key;
      const long interval = 1000000000L / w.repeatRate;
      itimerspec timer = {};
      timer.it_value = {w.repeatDelay / 1000, (w.repeatDelay % 1000) * 1000000L};
      timer.it_interval = {interval / 1000000000L, interval % 1000000000L};
      if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) timer.it_value.tv_nsec = 1;
      timerfd_settime(w.repeatTimer, 0, &timer, nullptr);
    }
    return;
  }
  std::erase_if(w.held, [&](const HeldKey& h) { return h.key == key; });
  if (key == w.repeatKey) StopRepeat();
}

void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                 uint32_t group) {
  Window& w = W();
  if (w.keyState != nullptr) xkb_state_update_mask(w.keyState, depressed, latched, locked, 0, 0, group);
}

void OnRepeatInfo(void*, wl_keyboard*, int32_t rate, int32_t delay) {
  Window& w = W();
  w.repeatRate = std::max(0, rate);
  w.repeatDelay = std::max(0, delay);
  if (w.repeatRate == 0) StopRepeat();
}

const wl_keyboard_listener kKeyboardListener = {.keymap = OnKeymap,
                                                .enter = OnEnter,
                                                .leave = OnLeave,
                                                .key = OnKey,
                                                .modifiers = OnModifiers,
                                                .repeat_info = OnRepeatInfo};

void OnSeatCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
  Window& w = W();
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (keyboard && w.keyboard == nullptr) {
    w.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(w.keyboard, &kKeyboardListener, nullptr);
  } else if (!keyboard && w.keyboard != nullptr) {
    wl_keyboard_release(w.keyboard);
    w.keyboard = nullptr;
    w.held.clear();
    StopRepeat();
  }
}

void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {.capabilities = OnSeatCapabilities, .name = OnSeatName};

// ---- The compositor's objects ----------------------------------------------

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  for (Output& o : W().outputs) {
    if (o.output == data) {
      o.width = width;
      o.height = height;
    }
  }
}
void OnOutputDone(void*, wl_output*) { UpdateScale(); }
void OnOutputScale(void* data, wl_output*, int32_t factor) {
  for (Output& o : W().outputs) {
    if (o.output == data) o.scale = std::max(1, factor);
  }
}
void OnOutputText(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {.geometry = OnOutputGeometry,
                                            .mode = OnOutputMode,
                                            .done = OnOutputDone,
                                            .scale = OnOutputScale,
                                            .name = OnOutputText,
                                            .description = OnOutputText};

void OnShellPing(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShellListener = {.ping = OnShellPing};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  Window& w = W();
  const std::string what = interface;
  if (what == wl_compositor_interface.name && version >= 4) {
    w.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (what == wl_shm_interface.name) {
    w.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (what == wl_seat_interface.name && w.seat == nullptr) {
    w.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(w.seat, &kSeatListener, nullptr);
  } else if (what == xdg_wm_base_interface.name) {
    w.shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(w.shell, &kShellListener, nullptr);
  } else if (what == zxdg_decoration_manager_v1_interface.name) {
    w.decorations = static_cast<zxdg_decoration_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
  } else if (what == wp_viewporter_interface.name) {
    w.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  } else if (what == wp_fractional_scale_manager_v1_interface.name) {
    w.fractionalScales = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
  } else if (what == wl_output_interface.name && version >= 2) {
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    w.outputs.push_back({output, 1, 0, 0, false});
    wl_output_add_listener(output, &kOutputListener, output);
  }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {.global = OnGlobal, .global_remove = OnGlobalRemove};

void OnSurfaceEnter(void*, wl_surface*, wl_output* output) {
  for (Output& o : W().outputs) {
    if (o.output == output) o.entered = true;
  }
  UpdateScale();
}
void OnSurfaceLeave(void*, wl_surface*, wl_output* output) {
  for (Output& o : W().outputs) {
    if (o.output == output) o.entered = false;
  }
  UpdateScale();
}
const wl_surface_listener kSurfaceListener = {.enter = OnSurfaceEnter, .leave = OnSurfaceLeave};

// The window's size when the compositor leaves it to us: the frame at the
// largest whole scale that fills no more than four fifths of the first
// output, and at least 3.
void DefaultSize(int* width, int* height) {
  int scale = 3;
  for (const Output& o : W().outputs) {
    if (o.width <= 0 || o.height <= 0) continue;
    const int fit = std::min(o.width / o.scale * 4 / 5 / kScreenWidth, o.height / o.scale * 4 / 5 / kScreenHeight);
    scale = std::max(scale, fit);
    break;
  }
  *width = kScreenWidth * scale;
  *height = kScreenHeight * scale;
}

void OnToplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
  Window& w = W();
  w.pendingWidth = width;
  w.pendingHeight = height;
  w.pendingFullScreen = false;
  const auto* state = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
    if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) w.pendingFullScreen = true;
  }
}

void OnToplevelClose(void*, xdg_toplevel*) { W().closePending = true; }
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {.configure = OnToplevelConfigure,
                                                 .close = OnToplevelClose,
                                                 .configure_bounds = OnToplevelBounds,
                                                 .wm_capabilities = OnToplevelCapabilities};

void OnSurfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
  Window& w = W();
  xdg_surface_ack_configure(surface, serial);
  if (w.pendingWidth > 0 && w.pendingHeight > 0) {
    w.width = w.pendingWidth;
    w.height = w.pendingHeight;
  } else if (!w.configured || w.fullScreen != w.pendingFullScreen) {
    DefaultSize(&w.width, &w.height);
  }
  w.fullScreen = w.pendingFullScreen;
  w.configured = true;
  RepaintAll();
}
const xdg_surface_listener kShellSurfaceListener = {.configure = OnSurfaceConfigure};

void OnPreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale) {
  Window& w = W();
  if (static_cast<int>(scale) == w.scale120 || scale == 0) return;
  w.scale120 = static_cast<int>(scale);
  RepaintAll();
}
const wp_fractional_scale_v1_listener kFractionalScaleListener = {.preferred_scale = OnPreferredScale};

void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener kDecorationListener = {.configure = OnDecorationConfigure};

// ---- Signals -----------------------------------------------------------------

// Every signal that would end the editor unsaved becomes a close request:
// its handler writes to a pipe the event wait watches, so no signal is lost
// between a check and the wait.
void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (write(W().signalPipe[1], &byte, 1) < 0) {
    // The pipe is full: a close is already on its way.
  }
  errno = saved;
}

void SetUpSignals() {
  Window& w = W();
  if (pipe2(w.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) w.signalPipe[0] = w.signalPipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // SIGINT and SIGTERM close the editor even when it was started ignoring
  // them; SIGHUP keeps an inherited SIG_IGN, so nohup keeps it open.
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM}) {
    sigaction(signal, &action, nullptr);
  }
  struct sigaction hangUp = {};
  sigaction(SIGHUP, nullptr, &hangUp);
  if (hangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// ---- Events ------------------------------------------------------------------

// The connection is gone: the close path runs here, saving as a close
// request does, and ends the process. Without a close handler (before the
// editor has work to keep, or after it has left) there is nothing to save:
// one line and status 1.
[[noreturn]] void ConnectionLost() {
  Window& w = W();
  w.lost = true;
  RequestClose();
  WriteOutput("dorvex: the connection to the compositor was lost\n");
  EndProcess(1);
}


void Repeat(uint64_t times) {
  Window& w = W();
  if (w.repeatKey == 0) return;
  // A wait that overslept many repeats types a few, not a flood.
  for (uint64_t i = 0; i < std::min<uint64_t>(times, 4); ++i) PressKey(w.repeatKey, true);
}

// Handles every pending event, first waiting up to `milliseconds` for one
// (kForever: until one comes; 0: not at all).
void Pump(int milliseconds) {
  Window& w = W();
  if (w.lost) return;
  // Events already read are handled first; when there were any, the wait
  // is skipped, since they may have brought what the caller waits for.
  int handled = 0;
  while (wl_display_prepare_read(w.display) != 0) {
    const int count = wl_display_dispatch_pending(w.display);
    if (count < 0) ConnectionLost();
    handled += count;
  }
  if (wl_display_flush(w.display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(w.display);
    ConnectionLost();
  }
  pollfd fds[3] = {{wl_display_get_fd(w.display), POLLIN, 0}, {w.signalPipe[0], POLLIN, 0}, {w.repeatTimer, POLLIN, 0}};
  const int ready = poll(fds, 3, handled > 0 ? 0 : milliseconds);
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
    if (wl_display_read_events(w.display) < 0) ConnectionLost();
  } else {
    wl_display_cancel_read(w.display);
  }
  if (wl_display_dispatch_pending(w.display) < 0) ConnectionLost();
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
    char drain[16];
    while (read(w.signalPipe[0], drain, sizeof drain) > 0) {
    }
    w.closePending = true;
  }
  if (ready > 0 && (fds[2].revents & POLLIN) != 0) {
    uint64_t times = 0;
    if (read(w.repeatTimer, &times, sizeof times) == sizeof times) Repeat(times);
  }
}

// Shows the card until a key closes it (PressKey), a close is asked for or
// the connection is gone; the editor waits meanwhile.
void ShowKeyCard() {
  Window& w = W();
  while ((w.cardUp || w.paletteUp) && !w.closePending && !w.lost && w.surface != nullptr) {
    if (w.dirty) Render();
    Pump(kForever);
  }
  w.cardUp = false;
  w.cardOffer = false;
  w.paletteUp = false;
  RepaintAll();
  Render();
}

void RenderIfDirty() {
  Window& w = W();
  if (w.dirty) Render();
  UpdateTitle();
  // The first start's card, over the first frame.
  if (w.cardDue) {
    w.cardDue = false;
    w.cardUp = true;
    w.cardOffer = true;
    w.cardScroll = 0;
    w.dirty = true;
  }
  if (w.cardUp || w.paletteUp) ShowKeyCard();
}


void Disconnect() {
  Window& w = W();
  // The objects bound so far go with the connection (a window that is not
  // used leaves nothing behind).
  auto destroy = [](void* proxy) {
    if (proxy != nullptr) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
  };
  for (Output& o : w.outputs) destroy(o.output);
  for (void* proxy : {static_cast<void*>(w.keyboard), static_cast<void*>(w.seat), static_cast<void*>(w.shm),
                      static_cast<void*>(w.compositor), static_cast<void*>(w.shell), static_cast<void*>(w.decorations),
                      static_cast<void*>(w.viewporter), static_cast<void*>(w.fractionalScales),
                      static_cast<void*>(w.registry)}) {
    destroy(proxy);
  }
  if (w.display != nullptr) wl_display_disconnect(w.display);
  w.display = nullptr;
  w.registry = nullptr;
  w.compositor = nullptr;
  w.shm = nullptr;
  w.seat = nullptr;
  w.keyboard = nullptr;
  w.shell = nullptr;
  w.decorations = nullptr;
  w.viewporter = nullptr;
  w.fractionalScales = nullptr;
  w.outputs.clear();
}

bool Named(const char* variable, const char* value) {
  const char* set = std::getenv(variable);
  return set != nullptr && std::strstr(set, value) != nullptr;
}

bool WaylandDisplayThere() {
  if (std::getenv("WAYLAND_DISPLAY") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
}

// What is left when the compositor cannot be used: the X11 window through
// SDL where there is an X display, else nothing.
void FallBack() {
  if (std::getenv("DISPLAY") != nullptr) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return;
  }
  EndProcess(1);
}

}  // namespace

bool Chosen() {
  const char* backend = std::getenv("DORVEX_BACKEND");
  if (backend != nullptr) return std::strcmp(backend, "wayland") == 0;
  if (std::getenv("SDL_VIDEODRIVER") != nullptr || std::getenv("DISPLAY") != nullptr) return false;
  return WaylandDisplayThere();
}

bool SdlWouldUseWayland() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr) return Named("SDL_VIDEODRIVER", "wayland");
  return std::getenv("DISPLAY") == nullptr && WaylandDisplayThere();
}

// The compositor a failed connection meant, as the user set it.
std::string CannotConnect() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string text = "cannot connect to the Wayland compositor WAYLAND_DISPLAY=" +
                     std::string(name != nullptr ? name : "wayland-0 (the default)");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if ((name == nullptr || name[0] != '/') && (runtime == nullptr || runtime[0] == '\0')) {
    text += ", and XDG_RUNTIME_DIR, where its socket would be, is not set";
  }
  return text;
}

Compositor Probe(std::string* why) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    *why = CannotConnect();
    return Compositor::kNoConnection;
  }
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  const wl_registry_listener listener = {
      .global = [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
      },
      .global_remove = [](void*, wl_registry*, uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &seat);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) {
    *why = "the Wayland compositor did not answer";
    return Compositor::kNoConnection;
  }
  if (!seat) {
    *why = "the Wayland compositor offers no seat, so no keyboard";
    return Compositor::kNoSeat;
  }
  return Compositor::kUsable;
}

void CheckBeforeSdl() {
  if (!SdlWouldUseWayland()) return;
  std::string why;
  if (Probe(&why) == Compositor::kUsable) return;
  std::printf("dorvex: %s%s\n", why.c_str(),
              std::getenv("DISPLAY") != nullptr ? "; using the X11 display" : "; no other display to use");
  FallBack();
}

bool Start(journal::Resumption* resumption, const std::string& offer) {
  Window& w = W();
  std::string why;
  w.display = wl_display_connect(nullptr);
  if (w.display == nullptr) why = CannotConnect();
  if (w.display != nullptr) {
    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &kRegistryListener, nullptr);
    // The globals, then what the seat and the outputs say of themselves.
    if (wl_display_roundtrip(w.display) < 0 || wl_display_roundtrip(w.display) < 0) {
      why = "the Wayland compositor did not answer";
    } else if (w.seat == nullptr) {
      why = "the Wayland compositor offers no seat, so no keyboard";
    } else if (w.compositor == nullptr || w.shm == nullptr || w.shell == nullptr) {
      why = "the Wayland compositor offers no xdg-shell window with shared-memory buffers";
    }
  }
  w.xkb = why.empty() ? xkb_context_new(XKB_CONTEXT_NO_FLAGS) : nullptr;
  w.repeatTimer = why.empty() ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC) : -1;
  if (why.empty() && (w.xkb == nullptr || w.repeatTimer < 0)) why = "cannot read the keyboard";
  if (!why.empty()) {
    Disconnect();
    std::printf("dorvex: %s%s\n", why.c_str(),
                std::getenv("DISPLAY") != nullptr ? "; using the X11 display" : "; no other display to use");
    std::fflush(stdout);
    FallBack();
    return false;
  }
  if (resumption != nullptr) {
    w.resumption = resumption;
    w.player.Use(resumption->items);
    w.playing = true;
  }
  if (!offer.empty()) w.offer = offer.substr(offer.find(": ") + 2);
  SetUpSignals();

  w.surface = wl_compositor_create_surface(w.compositor);
  wl_surface_add_listener(w.surface, &kSurfaceListener, nullptr);
  w.shellSurface = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
  xdg_surface_add_listener(w.shellSurface, &kShellSurfaceListener, nullptr);
  if (w.viewporter != nullptr && w.fractionalScales != nullptr) {
    w.viewport = wp_viewporter_get_viewport(w.viewporter, w.surface);
    w.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(w.fractionalScales, w.surface);
    wp_fractional_scale_v1_add_listener(w.fractionalScale, &kFractionalScaleListener, nullptr);
  }
  w.toplevel = xdg_surface_get_toplevel(w.shellSurface);
  xdg_toplevel_add_listener(w.toplevel, &kToplevelListener, nullptr);
  xdg_toplevel_set_title(w.toplevel, "dorvex");
  xdg_toplevel_set_app_id(w.toplevel, "dorvex");
  xdg_toplevel_set_min_size(w.toplevel, kScreenWidth, kScreenHeight);
  if (w.decorations != nullptr) {
    w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(w.decorations, w.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(w.decoration, &kDecorationListener, nullptr);
    zxdg_toplevel_decoration_v1_set_mode(w.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  } else {
    // Nobody would draw a border to move or close the window by.
    xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
  }
  w.title = "dorvex";
  // The window shows with its first buffer; until then only its size is
  // settled.
  wl_surface_commit(w.surface);
  if (wl_display_roundtrip(w.display) < 0) ConnectionLost();
  w.active = true;

  AddProgramDataFolders();
  if (resumption == nullptr) journal::Arm("dorvex");
  return true;
}

bool Active() { return W().active; }

namespace {

// The window's part in the wait for keys both windows share.
const WindowLoop kLoop = {Pump, RenderIfDirty, TitleDeadline, [] { return (HeldBits() & kRightShift) != 0; }};

}  // namespace

bool KeyWaiting() { return W().KeyWaiting(kLoop); }

uint8_t ReadKeyByte() { return W().ReadKeyByte(kLoop); }

void EnterGraphicsMode() {
  ClearDisplayMemory();
  // The cleared screen is painted at the next wait for the user, by which
  // time the program has usually drawn its first frame.
  RepaintAll();
}

void EnterTextMode() {
  Window& w = W();
  if (w.lost || w.surface == nullptr) return;
  if (w.frameCallback != nullptr) wl_callback_destroy(w.frameCallback);
  w.frameCallback = nullptr;
  if (w.decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  if (w.fractionalScale != nullptr) wp_fractional_scale_v1_destroy(w.fractionalScale);
  if (w.viewport != nullptr) wp_viewport_destroy(w.viewport);
  w.fractionalScale = nullptr;
  w.viewport = nullptr;
  xdg_toplevel_destroy(w.toplevel);
  xdg_surface_destroy(w.shellSurface);
  wl_surface_destroy(w.surface);
  w.decoration = nullptr;
  w.toplevel = nullptr;
  w.shellSurface = nullptr;
  w.surface = nullptr;
  wl_display_flush(w.display);
}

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

void PresentDisplay() { W().dirty = true; }

void ReportState(const EditorState& state) {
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
    w.savedUntil = Milliseconds() + kSavedShowsFor;
  }
  if (state.newFolder && !w.cardShownOnce) {
    w.cardShownOnce = true;
    w.cardDue = true;
  }
}

uint8_t ShiftState() {
  Window& w = W();
  if (w.playing) {
    journal::ShiftStateRead(w.player.Shift());
    return w.player.Shift();
  }
  Pump(0);
  uint8_t state = HeldBits();
  if (w.scrollLock) state |= kScrollLock;
  journal::ShiftStateRead(state);
  return state;
}

void Wait(uint32_t microseconds) {
  Window& w = W();
  if (w.playing) return w.player.Wait(microseconds);
  RenderIfDirty();
  const uint64_t end = Milliseconds() + (microseconds + 999) / 1000;
  while (true) {
    const uint64_t now = Milliseconds();
    if (now >= end) break;
    Pump(WithinJournalSync(static_cast<int>(end - now)));
    RenderIfDirty();
    journal::SyncIfDue();
    if (w.closePending) RequestClose();
  }
}

}  // namespace platform::wayland
