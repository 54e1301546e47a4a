// The one door between dorvex and the machine.
//
// Display, text and editor code reach the keyboard, the screen, the colour
// registers and the clock only through these functions. They are modelled on
// what a PC with a VGA card offers a DOS program: a console that delivers key
// bytes, a 320 x 200 mode with 256 six-bit colour registers, the keyboard
// shift flags and a microsecond wait. Four backends implement them: a window
// (Sdl.cpp), a native Wayland window (Wayland.cpp) that the SDL window hands
// its calls to when it is in use, a scripted, headless one (Headless.cpp)
// and a browser page (Web.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Keys.h"
#include "ScreenSize.h"

namespace platform {

using ::kScreenBytes;
using ::kScreenHeight;
using ::kScreenWidth;

// Bits of ShiftState(), named with the keys.
using keys::kCtrl;
using keys::kLeftShift;
using keys::kRightShift;
using keys::kScrollLock;

// ---- Backend start ---------------------------------------------------------

// Called once by the entry point before the editor starts, with the program's
// arguments. The window backend reads its options here (it takes none, and
// --help); the replay program reads its own command line before and hands
// the headless backend its script (Headless.h). On a usage error or a missing
// display it prints one line and ends the process with status 1 or 2; it
// returns only when the backend is ready.
void StartBackend(int argc, char** argv);

// ---- Console ---------------------------------------------------------------

// Is a key byte waiting? Never consumes one. The command loop asks this
// without pause while idle, so when nothing is pending a backend may block
// here until something happens that the loop must see: a key, a change of
// the shift state, a close request. While right Shift is held it returns
// within a few milliseconds, since the loop then has work of its own.
bool KeyWaiting();

// Reads one key byte without echo, blocking until one arrives. A key with a
// character code gives that code; a key without one (function, cursor and
// editing keys) gives 0 and, on the next call, its PC scan code.
uint8_t ReadKeyByte();

// Writes text to standard output (the sign-off banner, fatal messages).
void WriteOutput(const char* text, size_t length);
void WriteOutput(const char* text);

// Tells the user why the program must stop: the one-line `message` on
// standard output and, where there is a desktop to show it on, in a dialog
// the user closes. Fatal calls it once, in text mode, just before
// EndProcess(1). The headless backend writes the line and nothing else.
void ShowFatalMessage(const char* message);

// Ends the process with the given status after flushing standard output.
[[noreturn]] void EndProcess(int status);

// A harness that runs the whole program inside its own process (a fuzzer)
// registers a hook that EndProcess calls instead of ending the process. The
// hook must not return; it typically unwinds back to the harness. Null
// removes it.
using ExitHook = void (*)(int status);
void SetExitHook(ExitHook hook);

// Registers the function that keeps the user's work when the process is asked
// to close from outside (a window's close button, SIGTERM, a window or a
// display connection lost, and the like). The backend calls it from
// KeyWaiting, ReadKeyByte, ShiftState or Wait, that is only while the program
// waits for the user; it is expected not to return. Null removes it.
using CloseHandler = void (*)();
void SetCloseHandler(CloseHandler handler);

// ---- Video -----------------------------------------------------------------

// Enters the 320 x 200 mode with 256 colours and clears the display memory.
void EnterGraphicsMode();

// Returns to the 80 x 25 text mode; a window backend closes its window.
void EnterTextMode();

// The 64000 bytes of display memory: pixel (x, y) is byte 320y + x, one colour
// index each. Only Show writes here, a whole frame at a time, and then calls
// PresentDisplay.
uint8_t* DisplayMemory();

// Makes the display memory, as it now stands, the picture on the screen.
void PresentDisplay();

// ---- Colour registers ------------------------------------------------------

// Programs colour register `index` with red, green and blue. Like a VGA DAC
// the register keeps only the low 6 bits of each component; the change shows
// at once on every pixel of that index.
void SetColorRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// The 256 registers as they now stand: 768 bytes, red, green, blue, 0..63.
const uint8_t* ColorRegisters();

// Counts every register write, so a presenter can tell when to rebuild its
// colour table.
uint32_t ColorRegisterVersion();

// ---- What the editor is doing ---------------------------------------------

// Where the editor is, for a backend to show outside the frame: a window's
// title, a page's document title, the key card on a first start.
struct EditorState {
  const char* setName;  // the open set
  int icon;             // the current icon, from 1
  int iconCount;
  const char* mode;     // the name of the running mode or prompt, or null
  uint32_t fullSaves;   // saves so far that wrote every file (F1, F2, Esc)
  bool newFolder;       // this run created the folder's dorvex.cfg
  // The current colour, the icons' size in pixels, and the key that ends the
  // running mode or prompt (for a mode ended by a function key, that key;
  // the letter with its scan code's value ends it too).
  int color = 0;
  int iconWidth = 0, iconHeight = 0;
  keys::Key modeEnd = {0, 0};
  // The edit cursor's row and column (from 1) and the status line's text,
  // for what a page says in words.
  int cursorRow = 0, cursorCol = 0;
  const char* status = nullptr;
  // After a full save between commands: what the editor holds that its
  // files do not (the clipboard, the undo snapshot, the status line), for
  // the key journal to start again from the saved files. Opaque bytes the
  // editor alone reads back (journal::TakeResumedMemory); null otherwise.
  const uint8_t* memory = nullptr;
  size_t memoryBytes = 0;
};

// The editor reports its state once its first frame is drawn and after
// every command, and when a mode or the set-name prompt begins or ends. The
// call only takes note: it never changes the frame, reads no key and costs
// the next frame nothing (a backend changes its title only when the text
// changes). The strings are read during the call only. A backend may ignore
// it, as the headless one does.
void ReportState(const EditorState& state);

// ---- Keyboard shift state and time -----------------------------------------

// The keyboard flags: kRightShift, kLeftShift and kCtrl while held,
// kScrollLock while Scroll Lock is on. Other bits are 0.
uint8_t ShiftState();

// Blocks for the given number of microseconds. A window stays responsive
// meanwhile; keys typed during the wait stay queued.
void Wait(uint32_t microseconds);


}  // namespace platform
