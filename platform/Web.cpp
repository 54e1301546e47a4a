// The web backend: the editor in a browser page, built with Emscripten.
//
// The command loop blocks in KeyWaiting, ReadKeyByte and Wait; there the
// backend gives the browser its turn (Asyncify) until a key, a change of the
// shift keys, a close request or the end of the wait, so the page stays
// responsive and an idle editor uses no CPU. Keys come from DOM keyboard
// events through WebKeys.cpp. The frame goes through the 256 registers onto a
// 320 x 200 canvas, which the page (web/page.js) scales by whole device
// pixels. The editor's folder is /dorvex, kept in the browser's IndexedDB:
// it is read back at start, and the fsync that every save makes writes it
// back, failing the save when the browser's storage refuses it.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include "Backend.h"
#include "Colors.h"
#include "FileNames.h"
#include "InteractiveState.h"
#include "Journal.h"
#include "KeyCard.h"
#include "PaletteView.h"
#include "Platform.h"
#include "Resumption.h"
#include "ScriptPlayer.h"
#include "Settings.h"
#include "WebKeys.h"

// ---- The page's side -----------------------------------------------------------

// The browser's storage mounted as /dorvex and read in, with the files that
// a closing tab left behind, which storage.js began while the page loaded.
// Returns 0, or 1 when the browser gives this page no storage.
EM_ASYNC_JS(int, MountFolder, (), { return await Module.dorvexFolderRead; });

// The browser's lock on the folder, held for as long as the page lives, so
// that a second tab on the same address finds it held; storage.js asked for
// it. Returns 1 when this page holds it (or the browser has no such locks),
// 0 when another tab does.
EM_ASYNC_JS(int, TakeFolderLock, (), { return await Module.dorvexFolderLock; });

// Gives the browser its turn until WakeEditor is called or, when
// `milliseconds` is not negative, that much time has passed.
EM_ASYNC_JS(void, SleepUntilEvent, (int milliseconds), {
  await new Promise(resolve => {
    let timer = null;
    const done = () => {
      if (timer !== null) clearTimeout(timer);
      Module.dorvexWake = null;
      resolve();
    };
    Module.dorvexWake = done;
    if (milliseconds >= 0) timer = setTimeout(done, milliseconds);
  });
});

EM_JS(void, WakeEditor, (), {
  if (Module.dorvexWake) Module.dorvexWake();
});

// Resolves once the folder the editor started on is known to be the one
// the browser keeps (storage.js): 1, or 0 when it is not and the page starts
// again, reading the folder first. A page that has never run in the browser
// starts on a new folder before this is known, and the editor waits here,
// its first frame drawn, before it writes anything or takes a key; keys
// pressed meanwhile wait in order.
EM_ASYNC_JS(int, FolderSure, (), { return await Module.dorvexFolderSure; });

// Starts the page again without the close a reload runs: the editor has
// neither taken a key nor written anything that could be kept.
EM_JS(void, StartAgain, (), {
  Module.dorvexStartingAgain = true;
  location.reload();
});

// The editor's start-up is over: what it wrote while starting goes to the
// browser's storage now, behind its first frame. Should the storage refuse
// it, the page says so, and the next save, which writes the whole folder
// back, fails as any refused save does.
EM_JS(void, FinishStart, (), {
  if (!Module.dorvexStarting) return;
  Module.dorvexStarting = false;
  if (!Module.dorvexStartUnsynced) return;
  Module.dorvexStartUnsynced = false;
  FS.syncfs(false, error => {
    if (error && Module.dorvexStorageRefused) Module.dorvexStorageRefused(String(error));
  });
});

// Tells the page whether the editor waits for the user with nothing left to
// do, for tests and the first-frame figure.
EM_JS(void, SetIdle, (int idle), { Module.dorvexIdle = idle !== 0; });

// Tells the page whether every key the editor has taken is in the browser's
// storage (the key journal synced, or no journal kept), for tests.
EM_JS(void, SetJournalDurable, (int durable), { Module.dorvexJournalDurable = durable !== 0; });

// Hands the bytes a key gave to the page's key log, when it keeps one.
EM_JS(void, LogKeyBytes, (const uint8_t* bytes, int count), {
  if (Module.dorvexKeyLog) Module.dorvexKeyLog.push(Array.from(HEAPU8.subarray(bytes, bytes + count)));
});

// Hands the page a frame of `width` x `height` pixels, 4 bytes each: red,
// green, blue, 255.
EM_JS(void, DrawFrame, (const uint8_t* rgba, int width, int height), {
  if (Module.dorvexDraw) Module.dorvexDraw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});

EM_JS(void, ShowMode, (int graphics), {
  if (Module.dorvexMode) Module.dorvexMode(graphics !== 0);
});

EM_JS(void, ShowFatal, (const char* message), {
  if (Module.dorvexFatal) Module.dorvexFatal(UTF8ToString(message));
});

EM_JS(void, ToggleFullScreen, (), {
  if (Module.dorvexToggleFullScreen) Module.dorvexToggleFullScreen();
});

// Hands the page its title, and the title for the next few seconds after a
// full save (or null).
EM_JS(void, ShowTitle, (const char* title, const char* savedTitle), {
  if (Module.dorvexTitle) Module.dorvexTitle(UTF8ToString(title), savedTitle ? UTF8ToString(savedTitle) : null);
});

// Hands the page what the frame shows, in words, for its live region.
EM_JS(void, ShowSpoken, (const char* spoken), {
  if (Module.dorvexSpoken) Module.dorvexSpoken(UTF8ToString(spoken));
});

// The key card's lines, as JSON: [{keys, what, heading}].
EM_JS(void, GiveCardLines, (const char* json), {
  if (Module.dorvexCardLines) Module.dorvexCardLines(JSON.parse(UTF8ToString(json)));
});

// Shows or hides the page's key card.
// `offer`: the first start's card, which offers V, the VGA palette.
EM_JS(void, ShowCard, (int shown, int offer), {
  if (Module.dorvexCard) Module.dorvexCard(shown !== 0, offer !== 0);
});

// Has the page put the shipped palette `name` in as dorvex.pal, as an upload
// of it: the editor closes as Esc does and starts again on it.
EM_JS(void, TakeShippedPalette, (const char* name), {
  if (Module.dorvexTakePalette) Module.dorvexTakePalette(UTF8ToString(name));
});

// Scrolls the page's key card `step` lines (negative: up) where it does not
// fit the page; 0 when it fits, and the key then closes it.
EM_JS(int, ScrollCard, (int step), {
  return Module.dorvexScrollCard ? (Module.dorvexScrollCard(step) ? 1 : 0) : 0;
});

// Offers the page's button that restores the keys a lost tab journaled,
// with the line that says how many; resolves to 1 when the user takes it,
// 0 when the editor is to start without them.
EM_ASYNC_JS(int, AskToRestore, (const char* offer), {
  if (!Module.dorvexAskRestore) return 0;
  return (await Module.dorvexAskRestore(UTF8ToString(offer))) ? 1 : 0;
});

namespace platform {

namespace {

bool folderLockHeld = true;

// The keys, the close request and a restore's journal keys are kept as the
// window keeps them (InteractiveState.h).
struct Page : InteractiveState {
  uint8_t colors[kColorCount][4] = {};
  uint8_t rgba[kScreenBytes * 4] = {};
  uint8_t held = 0;  // kRightShift, kLeftShift, kCtrl from keys held down
  // The key card is up: the next key closes it and goes no further, and the
  // editor waits meanwhile.
  bool cardUp = false;
  // The card up is the first start's, which offers V (the VGA palette).
  bool cardOffer = false;
  // The palette view, over the frame while it is up (PaletteView.h), and
  // the colour the editor last reported.
  bool paletteUp = false;
  palette::View paletteView;
  int color = 0;
  // The set the editor has open, as it last reported its state, and
  // whether a mode or the set-name prompt runs.
  std::string openSet;
  bool inMode = false;
  // The folder the editor started on is known to be the kept one.
  bool folderSure = false;
};

Page& P() {
  static Page page;
  return page;
}

void Render() {
  Page& p = P();
  p.dirty = false;
  if (p.colorVersion != ColorRegisterVersion()) {
    const uint8_t* registers = ColorRegisters();
    for (int i = 0; i < kColorCount; ++i) {
      for (int c = 0; c < 3; ++c) p.colors[i][c] = ExpandColor(registers[3 * i + c]);
      p.colors[i][3] = 255;
    }
    p.colorVersion = ColorRegisterVersion();
  }
  const uint8_t* source = DisplayMemory();
  for (int i = 0; i < kScreenBytes; ++i) std::memcpy(p.rgba + 4 * i, p.colors[source[i]], 4);
  if (p.paletteUp) {
    // Red, green, blue, alpha in memory: one little-endian word.
    auto rgba = [](uint32_t red, uint32_t green, uint32_t blue) { return red | green << 8 | blue << 16 | 0xFF000000u; };
    const card::Colors colors = {rgba(16, 20, 40), rgba(150, 160, 210), rgba(255, 255, 255), rgba(255, 214, 90),
                                 rgba(205, 210, 220)};
    uint32_t table[kColorCount];
    std::memcpy(table, p.colors, sizeof table);
    palette::Draw(reinterpret_cast<uint32_t*>(p.rgba), kScreenWidth, kScreenHeight, kScreenWidth * 4, colors, table,
                  ColorRegisters(), p.color, p.paletteView);
  }
  DrawFrame(p.rgba, kScreenWidth, kScreenHeight);
}

void RenderIfDirty() {
  if (P().dirty) Render();
}

bool HoldsEvents();
void ReleaseHeldEvent();

// Gives the browser its turn; `forUser` tells the page that the editor waits
// for the user, when nothing is left for it to do.
void Sleep(int milliseconds, bool forUser) {
  RenderIfDirty();
  if (forUser && !P().folderSure) {
    if (FolderSure() == 0) {
      StartAgain();
      while (true) SleepUntilEvent(-1);
    }
    P().folderSure = true;
  }
  if (forUser) {
    FinishStart();
    // A held key event comes in place of the wait; the caller looks again.
    if (HoldsEvents()) {
      ReleaseHeldEvent();
      return;
    }
    if (P().closePending) return;
  }
  SetIdle(forUser && P().keys.empty() && !P().closePending ? 1 : 0);
  // The sleep ends in time to make the key journal durable.
  const int sync = journal::MillisecondsToSync();
  SetJournalDurable(sync < 0 ? 1 : 0);
  if (sync >= 0 && (milliseconds < 0 || sync < milliseconds)) milliseconds = sync;
  SleepUntilEvent(milliseconds);
  SetIdle(0);
  journal::SyncIfDue();
  EM_ASM({ Module.dorvexWakes = (Module.dorvexWakes || 0) + 1; });
}

void SetCard(bool up, bool offer = false) {
  P().cardUp = up;
  P().cardOffer = up && offer;
  ShowCard(up ? 1 : 0, P().cardOffer ? 1 : 0);
  WakeEditor();
}

// The palette view opens only while the editor waits in its command loop,
// where End and Del choose colours, with no key still to reach it.
bool PaletteMayOpen() {
  const Page& p = P();
  return !p.inMode && !p.cardUp && !p.paletteUp && !p.openSet.empty() && p.keys.empty() && p.handOver.empty();
}

void SetPalette(bool up) {
  Page& p = P();
  p.paletteUp = up;
  if (up) p.paletteView = palette::Open(p.color);
  Render();
  WakeEditor();
}

// A key while the palette view is up: the arrows move, I shows the numbers,
// Enter takes the colour as the End or Del presses that lead there, and any
// other key closes the view and goes no further.
void PaletteKey(std::string_view key) {
  Page& p = P();
  palette::Key pressed = palette::Key::kOther;
  if (key == "ArrowLeft") pressed = palette::Key::kLeft;
  if (key == "ArrowRight") pressed = palette::Key::kRight;
  if (key == "ArrowUp") pressed = palette::Key::kUp;
  if (key == "ArrowDown") pressed = palette::Key::kDown;
  if (key == "Enter") pressed = palette::Key::kTake;
  if (key == "i" || key == "I") pressed = palette::Key::kIndices;
  const palette::Outcome outcome = palette::Press(p.paletteView, pressed);
  if (outcome == palette::Outcome::kTaken) {
    for (auto& press : palette::PressesFor(p.color, p.paletteView.selected)) p.handOver.push_back(press);
  }
  if (outcome == palette::Outcome::kStays) Render();
  else SetPalette(false);
}

// Keys that only change others: they neither open nor close the card.
bool IsModifierCode(std::string_view code) {
  return code == "AltLeft" || code == "AltRight" || code == "MetaLeft" || code == "MetaRight" ||
         code == "CapsLock" || code == "NumLock" || code == "AltGraph";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void SendCardLines() {
  std::string json = "[";
  for (const card::Line& line : card::Lines()) {
    if (json.size() > 1) json += ",";
    json += "{\"keys\":" + JsonString(line.keys) + ",\"what\":" + JsonString(line.what) +
            ",\"heading\":" + (line.heading ? "true" : "false") + "}";
  }
  GiveCardLines((json + "]").c_str());
}

// A key event as the page had it, kept while the editor may not take it yet.
struct KeyEvent {
  enum Kind { kDown, kUp, kBlur } kind = kDown;
  std::string key, code;
  bool ctrl = false, alt = false, meta = false, repeat = false;
};

// Key events that come before the editor first waits for the user, or
// while the folder it started on is not yet known to be the kept one
// (Sleep), wait here in order; then each reaches the editor at one of its
// waits for the user, one at a time, as if it came once the editor was
// ready (keys that come while a command runs are dropped by the editor).
std::deque<KeyEvent>& HeldEvents() {
  static std::deque<KeyEvent> held;
  return held;
}

bool HoldsEvents() { return !HeldEvents().empty(); }
bool Holding() { return !P().folderSure || HoldsEvents(); }

// What a key press does: a shift key held, the key card shown or closed,
// Scroll Lock, or the bytes the editor reads.
void PressKey(const KeyEvent& event) {
  Page& p = P();
  const std::string_view code = event.code, key = event.key;
  if (const uint8_t bit = web::HeldShiftBit(code)) {
    p.held |= bit;
    WakeEditor();
    return;
  }
  if (p.cardUp) {
    if (IsModifierCode(code) || (key == "F12" && event.repeat)) return;
    // A card taller than the page scrolls with the cursor keys, as the
    // window's does.
    int step = 0;
    if (key == "ArrowDown" || key == "ArrowUp") step = key == "ArrowDown" ? 1 : -1;
    if (key == "PageDown" || key == "PageUp") step = key == "PageDown" ? 10 : -10;
    if (step != 0 && ScrollCard(step) != 0) return;
    const bool takesPalette = p.cardOffer && (key == "v" || key == "V");
    SetCard(false);
    if (takesPalette) TakeShippedPalette("vga");
    return;
  }
  if (p.paletteUp) {
    if (IsModifierCode(code) || (key == "F11" && event.repeat)) return;
    PaletteKey(key);
    return;
  }
  if (key == "F12") {
    if (!event.repeat) SetCard(true);
    return;
  }
  if (key == "F11") {
    if (!event.repeat && PaletteMayOpen()) SetPalette(true);
    return;
  }
  if (code == "ScrollLock") {
    if (!event.repeat) p.scrollLock = !p.scrollLock;
    WakeEditor();
    return;
  }
  const auto bytes = web::KeyBytes(key, code, {event.ctrl, event.alt, event.meta});
  LogKeyBytes(bytes.data(), static_cast<int>(bytes.size()));
  if (bytes.empty()) return;
  p.Receive(bytes.data(), bytes.size());
  WakeEditor();
}

void ReleaseKey(const KeyEvent& event) {
  if (const uint8_t bit = web::HeldShiftBit(event.code)) {
    P().held &= static_cast<uint8_t>(~bit);
    WakeEditor();
  }
}

void Apply(const KeyEvent& event) {
  if (event.kind == KeyEvent::kDown) {
    PressKey(event);
  } else if (event.kind == KeyEvent::kUp) {
    ReleaseKey(event);
  } else {
    P().held = 0;
    WakeEditor();
  }
}

// The first held event, as it would have come once the editor was ready:
// each one in its own wait for the user, so that the editor sees a shift
// key held before the key pressed with it.
void ReleaseHeldEvent() {
  std::deque<KeyEvent>& held = HeldEvents();
  if (held.empty()) return;
  const KeyEvent event = std::move(held.front());
  held.pop_front();
  Apply(event);
}

// Whether the page leaves the key to the browser: one that is neither the
// editor's nor the page's, while the key card is down.
bool BrowsersKey(const KeyEvent& event) {
  if (web::HeldShiftBit(event.code) != 0 || P().cardUp || P().paletteUp || event.key == "F12" || event.key == "F11" ||
      event.code == "ScrollLock") {
    return false;
  }
  return web::KeyBytes(event.key, event.code, {event.ctrl, event.alt, event.meta}).empty();
}

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
  const KeyEvent press{KeyEvent::kDown, event->key, event->code, event->ctrlKey != 0, event->altKey != 0,
                       event->metaKey != 0, event->repeat != 0};
  // Full screen is the browser's to grant during the key's own event.
  if (press.key == "Enter" && press.alt && web::HeldShiftBit(press.code) == 0 && !P().cardUp && !P().paletteUp) {
    if (!press.repeat) ToggleFullScreen();
    return EM_TRUE;
  }
  const bool browsers = BrowsersKey(press);
  if (Holding()) {
    if (browsers) return EM_FALSE;
    HeldEvents().push_back(press);
    return EM_TRUE;
  }
  PressKey(press);
  return browsers ? EM_FALSE : EM_TRUE;
}

EM_BOOL OnKeyUp(int, const EmscriptenKeyboardEvent* event, void*) {
  if (web::HeldShiftBit(event->code) == 0) return EM_FALSE;
  KeyEvent release;
  release.kind = KeyEvent::kUp;
  release.code = event->code;
  if (Holding()) HeldEvents().push_back(release);
  else ReleaseKey(release);
  return EM_TRUE;
}

// Keys released while the page had no focus send no keyup.
EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
  KeyEvent blur;
  blur.kind = KeyEvent::kBlur;
  if (Holding()) HeldEvents().push_back(blur);
  else Apply(blur);
  return EM_FALSE;
}

// Closing or reloading the tab saves as Esc does: the editor runs its close
// handler before the page goes, with saves that do not wait for the
// browser's storage, and the page keeps the files it leaves (storage.js).
const char* OnBeforeUnload(int, const void*, void*) {
  if (EM_ASM_INT({ return Module.dorvexStartingAgain ? 1 : 0; }) != 0) return nullptr;
  P().closePending = true;
  EM_ASM({ Module.dorvexClosing = true; });
  WakeEditor();
  return nullptr;
}

}  // namespace

}  // namespace platform

// The key card's lines, handed to the page when it first shows the card.
extern "C" EMSCRIPTEN_KEEPALIVE void dorvex_card_lines() { platform::SendCardLines(); }

// The page's "Keys" button.
extern "C" EMSCRIPTEN_KEEPALIVE void dorvex_show_card() {
  if (!platform::P().cardUp) platform::SetCard(true);
}

// The page's "Palette" button, as F11.
extern "C" EMSCRIPTEN_KEEPALIVE void dorvex_show_palette() {
  if (platform::PaletteMayOpen()) platform::SetPalette(true);
}

// The C library's flock only pretends; linked in its place (--wrap=flock),
// this one answers with the browser's lock on the folder, taken at start, so
// the editor's folder lock works across tabs.
extern "C" int __wrap_flock(int, int operation) {
  if ((operation & LOCK_EX) != 0 && !platform::folderLockHeld) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return 0;
}

// ---- What the page asks (web/page.js) -------------------------------------------

// Asks the editor to close as Esc does, at its next wait for the user; its
// saves wait for the browser's storage, unlike a closing tab's. The page
// does this before it puts uploaded files into the folder that the editor
// would save over, and starts the editor again after.
extern "C" EMSCRIPTEN_KEEPALIVE void dorvex_close() {
  platform::P().closePending = true;
  WakeEditor();
}

// Where the page puts the text it asks about below, NUL-terminated.
extern "C" EMSCRIPTEN_KEEPALIVE char* dorvex_text_buffer() {
  static char text[64];
  return text;
}

// Whether a save of the running editor replaces the folder's file `name`
// (ignoring case, as the editor finds its files): the palette, the program
// settings and the open set's two files.
extern "C" EMSCRIPTEN_KEEPALIVE int dorvex_saved_over(const char* name) {
  const std::string& open = platform::P().openSet;
  if (open.empty()) return 0;
  for (const std::string& saved : {std::string(kPaletteFileName), RecordFileOf(kDefaultSetName), RecordFileOf(open), IconsFileOf(open)}) {
    if (strcasecmp(saved.c_str(), name) == 0) return 1;
  }
  return 0;
}

// The set the editor has open ("" before one is), and whether a mode or
// the set-name prompt runs: the page's Share button and the sets it opens
// by their keys (F2, the name, Enter) ask.
extern "C" EMSCRIPTEN_KEEPALIVE const char* dorvex_open_set() { return platform::P().openSet.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE int dorvex_in_mode() { return platform::P().inMode ? 1 : 0; }

// Whether the editor makes files of the set name `stem`; the page's upload
// takes exactly these.
extern "C" EMSCRIPTEN_KEEPALIVE int dorvex_usable_set_name(const char* stem) { return IsUsableSetName(stem) ? 1 : 0; }

namespace platform {

void StartBackend(int, char**) {
  // Emscripten's C library starts with a umask of 0777, which would leave
  // every saved file read-only for the next save.
  umask(022);
  EM_ASM({ Module.dorvexStarting = true; });
  folderLockHeld = TakeFolderLock() != 0;
  if (MountFolder() != 0 || chdir("/dorvex") != 0) {
    std::printf("dorvex: this browser keeps no storage for the page, so nothing could be saved\n");
    EndProcess(1);
  }
  // A failed save leaves its rescue copy under /rescue, which the page offers
  // for download after the editor stops. The key journal is kept in the
  // browser's storage too, under /state (storage.js).
  setenv("XDG_DATA_HOME", "/rescue", 1);
  setenv("XDG_STATE_HOME", "/state", 1);
  // The font that ships with the program is part of the page, in the data
  // folder where every backend looks for it.
  AddProgramDataFolders();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKeyDown);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKeyUp);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnBlur);
  emscripten_set_beforeunload_callback(nullptr, OnBeforeUnload);
  // Keys a lost tab journaled are offered at start; restored, they are
  // played to the editor itself, which then saves. A page new to the browser
  // has no journal (and starts again if it finds one after all).
  static journal::Resumption resumption;
  const bool newFolder = EM_ASM_INT({ return window.dorvexNewFolder ? 1 : 0; }) != 0;
  const std::string offer = folderLockHeld && !newFolder ? journal::RecoveryOffer("dorvex") : std::string();
  if (!offer.empty() && AskToRestore(offer.c_str()) == 1) {
    resumption.PrepareHere("dorvex", "/tmp");
    P().resumption = &resumption;
    P().player.Use(resumption.items);
    P().playing = true;
  } else {
    journal::Arm("dorvex");
  }
}

namespace {

// While the key card or the palette view is up the editor waits.
void WaitForCard(bool forUser) {
  while ((P().cardUp || P().paletteUp) && !P().closePending) Sleep(-1, forUser);
}

// While a restore plays the journal: its answers, none drawn. False once it
// is used up: then, unless the editor is inside a mode or the prompt, an F1
// saves what it made, and the user's keys follow.
bool PlayedKeyWaiting(bool* waiting) {
  Page& p = P();
  if (p.PlayedKeyWaiting(waiting)) return true;
  if (!p.inMode) p.keys.insert(p.keys.begin(), {0, 0x3B});
  return false;
}

}  // namespace

bool KeyWaiting() {
  Page& p = P();
  bool played = false;
  if (p.playing && PlayedKeyWaiting(&played)) return played;
  WaitForCard(true);
  const bool first = p.justRead;
  p.justRead = false;
  // A colour taken in the palette view reaches the editor a press at a
  // time, each once it is idle: never to the flush after a command.
  if (!first) p.HandOverNext();
  // Every key, shift change and close request ends the sleep, so an idle
  // editor can sleep long; a held right Shift flips the icon on every round
  // of the idle loop, which paces itself with Wait.
  if (p.keys.empty() && !first && !p.closePending && (p.held & kRightShift) == 0) Sleep(1000, true);
  RenderIfDirty();
  p.CloseIfAsked();
  const bool waiting = !p.keys.empty();
  journal::KeyWaitingAnswered(waiting);
  return waiting;
}

uint8_t ReadKeyByte() {
  Page& p = P();
  uint8_t played = 0;
  if (p.playing && p.PlayedKeyByte(&played)) return played;
  WaitForCard(true);
  while (p.keys.empty() && !p.HandOverNext()) {
    p.CloseIfAsked();
    Sleep(-1, true);
  }
  const uint8_t byte = p.keys.front();
  p.keys.pop_front();
  p.justRead = true;
  journal::KeyByteRead(byte);
  return byte;
}

// The cleared frame reaches the canvas with the first wait for the user, so
// the first picture the page shows is the editor's first frame.
void EnterGraphicsMode() {
  ClearDisplayMemory();
  ShowMode(1);
  P().dirty = true;
}

void EnterTextMode() { ShowMode(0); }

// The message ends its line on standard output, which the page shows, and
// stands in the page's status line.
void ShowFatalMessage(const char* message) {
  WriteOutput(message);
  WriteOutput("\n");
  std::fflush(stdout);
  ShowFatal(message);
}

void PresentDisplay() { P().dirty = true; }

// The page's title, as the window's. The page shows the key card on F12 and
// its "Keys" button, and once over the first frame of a new folder.
void ReportState(const EditorState& state) {
  P().openSet = state.setName != nullptr ? state.setName : "";
  P().inMode = state.mode != nullptr;
  P().color = state.color;
  journal::StateReported(state);
  static bool cardShownOnce = false;
  if (state.newFolder && !cardShownOnce) {
    cardShownOnce = true;
    SetCard(true, true);
  }
  static std::string shown, spokenShown;
  static uint32_t fullSaves = 0;
  const std::string title = TitleFor(state, nullptr);
  const bool saved = state.fullSaves != fullSaves;
  // Said after each key that changes it; the save's time with the save.
  std::string savedAt;
  if (saved) {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char at[9] = {};
    std::strftime(at, sizeof at, "%H:%M:%S", &local);
    savedAt = at;
  }
  const std::string spoken = SpokenFor(state, saved ? savedAt.c_str() : nullptr);
  if (spoken != spokenShown) {
    spokenShown = spoken;
    ShowSpoken(spoken.c_str());
  }
  if (title == shown && !saved) return;
  shown = title;
  fullSaves = state.fullSaves;
  std::string savedTitle;
  if (saved) {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char at[9] = {};
    std::strftime(at, sizeof at, "%H:%M:%S", &local);
    savedTitle = TitleFor(state, at);
  }
  ShowTitle(title.c_str(), saved ? savedTitle.c_str() : nullptr);
}

uint8_t ShiftState() {
  const Page& p = P();
  const uint8_t state = p.playing ? p.player.Shift() : static_cast<uint8_t>(p.held | (p.scrollLock ? kScrollLock : 0));
  journal::ShiftStateRead(state);
  return state;
}

void Wait(uint32_t microseconds) {
  if (P().playing) return P().player.Wait(microseconds);
  const double end = emscripten_get_now() + microseconds / 1000.0;
  while (true) {
    const double now = emscripten_get_now();
    if (now >= end) break;
    Sleep(static_cast<int>(end - now + 0.999), false);
    if (P().closePending) RequestClose();
  }
  WaitForCard(false);
  RenderIfDirty();
}

}  // namespace platform
