// The native Wayland window under weston of the test's own: with its x11
// backend inside a private Xvfb (which gives it a seat, and the picture it
// composes as an X window to read back), and with its headless backend
// (which has no seat). Keys are typed into weston's X window with xdotool.
// GoogleTest before Xlib, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Frames.h"
#include "FrameScaling.h"
#include "PngFiles.h"
#include "Replay.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `args` with `environment` added, standard output and error to
// /dev/null; returns its process id.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
  if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(91);
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keepFd) close(fd);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// A private Xvfb and, on it or headless, a weston with a socket of its own
// in a runtime folder of its own.
class Weston {
 public:
  // `scale` 0: the headless backend (no seat); otherwise the x11 backend at
  // that output scale, `width` x `height` in surface units.
  Weston(int scale, int width, int height) : runtime("dorvex-wayland") {
    chmod(runtime.path.c_str(), 0700);
    if (scale > 0 && !StartXvfb()) return;
    // No animations: the pictures read back are the frames as they stand.
    const fs::path config = runtime.path / "weston.ini";
    std::ofstream(config) << "[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n"
                             "focus-animation=none\n";
    std::vector<std::string> args = {"weston", "--socket=" + socket, "--idle-time=0", "--use-pixman",
                                     "--config=" + config.string()};
    if (scale > 0) {
      args.insert(args.end(), {"--backend=x11-backend.so", "--width=" + std::to_string(width),
                               "--height=" + std::to_string(height), "--scale=" + std::to_string(scale)});
    } else {
      args.push_back("--backend=headless-backend.so");
    }
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.path.string()};
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    compositor = Spawn(args, environment);
    for (int i = 0; i < 200 && !fs::exists(runtime.path / socket); ++i) std::this_thread::sleep_for(25ms);
    ready = fs::exists(runtime.path / socket);
    if (scale == 0) return;
    x = XOpenDisplay(display.c_str());
    // Weston's output window, mapped once it draws.
    for (int i = 0; i < 200 && x != nullptr && output == 0; ++i) {
      output = FindOutput();
      if (output == 0) std::this_thread::sleep_for(25ms);
    }
    ready = ready && output != 0;
  }

  ~Weston() {
    if (x != nullptr) XCloseDisplay(x);
    Stop(compositor);
    Stop(server);
  }

  // Kills the compositor, as a crash of it would.
  void Kill() {
    kill(compositor, SIGKILL);
    waitpid(compositor, nullptr, 0);
    compositor = 0;
  }

  // The environment of a client of this weston only: no X display.
  std::vector<std::string> Client() const {
    return {"XDG_RUNTIME_DIR=" + runtime.path.string(), "WAYLAND_DISPLAY=" + socket, "DISPLAY", "SDL_VIDEODRIVER",
            "DORVEX_BACKEND"};
  }

  // The composed picture of the output, 0xRRGGBB per pixel.
  std::vector<uint32_t> Picture(int* width, int* height) {
    XWindowAttributes attributes;
    XGetWindowAttributes(x, output, &attributes);
    *width = attributes.width;
    *height = attributes.height;
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(x, output, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < attributes.height; ++y) {
      for (int xx = 0; xx < attributes.width; ++xx) pixels.push_back(XGetPixel(image, xx, y) & 0xffffff);
    }
    XDestroyImage(image);
    return pixels;
  }

  // Waits until the editor's full-screen window covers weston's desktop:
  // black in the corner, around the frame, and something drawn.
  bool AwaitPicture() {
    for (int i = 0; i < 200; ++i) {
      int width = 0, height = 0;
      const std::vector<uint32_t> pixels = Picture(&width, &height);
      if (!pixels.empty() && pixels[0] == 0 && std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p; })) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Types `keys` (xdotool's names) into weston's window, which passes them
  // to the surface it has given the keyboard.
  int Type(std::vector<std::string> keys) {
    XSetInputFocus(x, output, RevertToParent, CurrentTime);
    XSync(x, False);
    testing_support::Program program;
    program.arguments = {"xdotool", "key", "--delay", "120"};
    program.arguments.insert(program.arguments.end(), keys.begin(), keys.end());
    program.environment = {"DISPLAY=" + display};
    program.timeLimit = 20;
    const int status = RunProgram(program).status;
    std::this_thread::sleep_for(400ms);
    return status;
  }

  // Runs xdotool with `args` (keydown, keyup, key and their keys; "sleep"
  // and a number in seconds between), the focus on weston's window.
  int Xdotool(std::vector<std::string> args) {
    XSetInputFocus(x, output, RevertToParent, CurrentTime);
    XSync(x, False);
    testing_support::Program program;
    program.arguments = {"xdotool"};
    program.arguments.insert(program.arguments.end(), args.begin(), args.end());
    program.environment = {"DISPLAY=" + display};
    program.timeLimit = 20;
    const int status = RunProgram(program).status;
    std::this_thread::sleep_for(400ms);
    return status;
  }

  bool ready = false;
  std::string display;

 private:
  bool StartXvfb() {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return false;
    server = Spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", "1920x1200x24", "-nolisten",
                    "tcp"},
                   {}, numberPipe[1]);
    close(numberPipe[1]);
    char number[32] = {};
    ssize_t at = 0;
    while (at < static_cast<ssize_t>(sizeof number) - 1 && read(numberPipe[0], number + at, 1) == 1 &&
           number[at] != '\n') {
      ++at;
    }
    number[at] = 0;
    close(numberPipe[0]);
    if (at == 0) return false;
    display = std::string(":").append(number);
    return true;
  }

  ::Window FindOutput() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XClassHint hint = {};
      XWindowAttributes attributes;
      if (XGetClassHint(x, children[i], &hint) != 0) {
        if (hint.res_class != nullptr && std::string(hint.res_class) == "Weston Compositor" &&
            XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable) {
          found = children[i];
        }
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  testing_support::TempFolder runtime;
  std::string socket = "dorvex-test";
  pid_t server = 0, compositor = 0;
  Display* x = nullptr;
  ::Window output = 0;
};

bool HaveWeston() { return testing_support::OnPath("weston"); }

bool HaveStack() { return HaveWeston() && testing_support::OnPath("Xvfb") && testing_support::OnPath("xdotool"); }

testing_support::Program Editor(const Weston& weston, const fs::path& folder) {
  testing_support::Program program;
  program.arguments = {DORVEX_WINDOW_PROGRAM};
  program.folder = folder.string();
  program.environment = weston.Client();
  program.timeLimit = 60;
  return program;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the process has mapped of GL and how many threads it runs.
struct ProcessView {
  std::vector<std::string> glMappings;
  int threads = 0;
};

ProcessView Look(pid_t pid) {
  ProcessView view;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream maps(base + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = fs::path(line.substr(slash)).filename().string();
    if (file.starts_with("libGL") || file.starts_with("libEGL") || file.starts_with("libgallium") ||
        file.find("_dri.so") != std::string::npos) {
      if (std::find(view.glMappings.begin(), view.glMappings.end(), file) == view.glMappings.end()) {
        view.glMappings.push_back(file);
      }
    }
  }
  for (const auto& task : fs::directory_iterator(base + "/task")) {
    (void)task;
    ++view.threads;
  }
  return view;
}

// The keys typed, for xdotool and for the replay program. F12 first: it
// closes the card a first start shows, and never reaches the editor.
const std::vector<std::string> kTyped = {"F12", "space", "Right", "Right", "space", "Down", "bracketleft",
                                         "End", "R",     "Tab",   "Down",  "minus", "F8",   "Right",
                                         "B",   "Up",    "space", "Home",  "space"};
const char* const kScript = "Space Right Right Space Down \"[\" End \"R\" Tab Down \"-\" F8 Right \"B\" Up Space Home Space";

// The picture a full-screen window of `width` x `height` device pixels
// shows for the frame `frame`: scaled by whole pixels and centred on black.
std::vector<uint32_t> Expected(const png::PngImage& frame, int width, int height) {
  std::vector<uint32_t> colors(256, 0);
  for (size_t i = 0; i * 3 + 2 < frame.palette.size(); ++i) {
    colors[i] = static_cast<uint32_t>(frame.palette[3 * i]) << 16 | frame.palette[3 * i + 1] << 8 |
                frame.palette[3 * i + 2];
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  const platform::scaling::Placement at = platform::scaling::Place(width, height);
  for (int y = 0; y < kScreenHeight * at.scale; ++y) {
    for (int x = 0; x < kScreenWidth * at.scale; ++x) {
      pixels[static_cast<size_t>(at.top + y) * width + at.left + x] =
          colors[frame.pixels[static_cast<size_t>(y / at.scale) * kScreenWidth + x / at.scale]];
    }
  }
  return pixels;
}

// Keys typed into the window give the files the replay program leaves for
// the same keys, and the screen shows the replay's last frame exactly, at
// output scales 1 and 2 (the frame then at twice the scale in device
// pixels).
TEST(WaylandTests, TypedKeysGiveTheReplaysFilesAndItsFramePixelForPixel) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  testing_support::Folder replayed;
  ASSERT_EQ(replayed.Run(std::string(kScript) + " frame:last Esc").status, 0);
  png::PngImage last;
  std::string error;
  ASSERT_TRUE(png::ReadPng(testing_support::FramePath(replayed, "last"), &last, &error)) << error;
  ASSERT_TRUE(last.indexed);
  struct Output {
    int scale, width, height;
  };
  for (const Output& output : {Output{1, 800, 600}, Output{2, 480, 300}}) {
    SCOPED_TRACE("output scale " + std::to_string(output.scale));
    Weston weston(output.scale, output.width, output.height);
    if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
    testing_support::TempFolder folder("dorvex-wayland");
    std::vector<uint32_t> picture;
    int width = 0, height = 0, typed = -1;
    bool shown = false;
    const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t) {
      shown = weston.AwaitPicture();
      typed = weston.Type(kTyped);
      picture = weston.Picture(&width, &height);
      weston.Type({"Escape"});
    });
    ASSERT_TRUE(shown) << "the window showed nothing";
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name : {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"}) {
      EXPECT_EQ(ReadFile(folder.path / name), replayed.Read(name)) << name;
    }
    ASSERT_EQ(width, output.width * output.scale);
    ASSERT_EQ(height, output.height * output.scale);
    const std::vector<uint32_t> expected = Expected(last, width, height);
    ASSERT_EQ(picture.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
      if (picture[i] != expected[i] && differing++ == 0) {
        ADD_FAILURE() << "first difference at (" << i % width << ", " << i / width << "): " << std::hex << picture[i]
                      << " for " << expected[i];
      }
    }
    EXPECT_EQ(differing, 0u) << "pixels that differ";
  }
}

// The palette view of the Wayland window: F11, the arrows to colour 40 and
// Enter hand the editor the End presses that lead there, as in the X11
// window; a key of its own (C) closes the view and clears nothing. The files
// are those of dorvex-replay with those presses.
TEST(WaylandTests, ThePaletteViewTakesAColourAsTheEndPressesThatLeadThere) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  testing_support::Folder replayed;
  std::string presses;
  for (int i = 0; i < 39; ++i) presses += "End ";
  ASSERT_EQ(replayed.Run("Space Right " + presses + "Space Esc").status, 0);
  Weston weston(1, 800, 600);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  int typed = -1;
  const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t) {
    if (!weston.AwaitPicture()) return;
    typed = weston.Type({"F12", "space", "Right", "F11", "c", "F11", "Right", "Right", "Right", "Right", "Right",
                         "Right", "Right", "Down", "Down", "Return"});
    // The presses reach the editor one at a time.
    std::this_thread::sleep_for(1500ms);
    if (typed == 0) typed = weston.Type({"space"});
    weston.Type({"Escape"});
  });
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* name : {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"}) {
    EXPECT_EQ(ReadFile(folder.path / name), replayed.Read(name)) << name;
  }
}

// The Wayland window journals what it is typed: killed after the keys, its
// folder recovered by dorvex-replay --recover holds the files the replay
// program leaves for the same keys.
TEST(WaylandTests, TheJournalOfTheWaylandWindowRecoversWhatAKillLost) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  testing_support::Folder replayed;
  ASSERT_EQ(replayed.Run(std::string(kScript) + " Esc").status, 0);
  Weston weston(1, 800, 600);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  int typed = -1;
  const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t pid) {
    if (!weston.AwaitPicture()) return;
    typed = weston.Type(kTyped);
    // The journal is durable within a tenth of a second of the last key.
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGKILL);
  });
  EXPECT_EQ(typed, 0);
  ASSERT_EQ(run.status, 128 + SIGKILL);
  testing_support::Program recover;
  recover.arguments = {DORVEX_REPLAY, "--recover"};
  recover.folder = folder.path.string();
  const testing_support::ProgramResult recovery = RunProgram(recover);
  EXPECT_EQ(recovery.status, 0) << recovery.output;
  for (const char* name : {"dorvex.cfg", "dorvex.dvx", "dorvex.pal"}) {
    EXPECT_EQ(ReadFile(folder.path / name), replayed.Read(name)) << name;
  }
}

// A fatal stop in the Wayland window ends its line on standard output, and
// with no dialog to be shown nothing holds the end up.
TEST(WaylandTests, AFatalMessageEndsItsLine) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  Weston weston(1, 800, 600);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  { std::ofstream(folder.path / "dorvex.cfg", std::ios::binary) << std::string(37, '\1'); }
  testing_support::Program program = Editor(weston, folder.path);
  program.timeLimit = 20;
  const testing_support::ProgramResult run = RunProgram(program);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "The file dorvex.cfg is the wrong size!\n");
}

// The running window has no GL library mapped and one thread, and SIGTERM
// closes it as Esc does.
TEST(WaylandTests, NoGlIsLoadedOneThreadRunsAndSigtermSaves) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  Weston weston(1, 800, 600);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  ProcessView view;
  bool shown = false;
  const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t pid) {
    shown = weston.AwaitPicture();
    view = Look(pid);
    kill(pid, SIGTERM);
  });
  ASSERT_TRUE(shown);
  for (const std::string& mapping : view.glMappings) ADD_FAILURE() << "mapped: " << mapping;
  EXPECT_EQ(view.threads, 1);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(folder.path / "dorvex.dvx").size(), 3u + 576) << "SIGTERM saved the set";
}

// A key held repeats at the compositor's rate, and left Shift held keeps
// the pen down while the cursor moves, up again once it is let go.
TEST(WaylandTests, AHeldKeyRepeatsAndAHeldShiftHoldsThePen) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  Weston weston(1, 800, 600);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  int typed = -1;
  const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t) {
    if (!weston.AwaitPicture()) return;
    typed = weston.Xdotool({"key", "F12", "keydown", "Right", "sleep", "1.2", "keyup", "Right", "keydown", "Shift_L",
                            "key", "--delay", "150", "Down", "Down", "keyup", "Shift_L", "key", "Down", "Escape"});
  });
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> set = ReadFile(folder.path / "dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  auto at = [&](int column, int row) { return set[3 + row * 24 + column]; };
  int column = -1;
  for (int c = 0; c < 24; ++c) {
    if (at(c, 1) != 0) column = c;
  }
  ASSERT_GE(column, 5) << "Right held moved the cursor more than a few steps";
  for (int c = 0; c < 24; ++c) EXPECT_EQ(at(c, 1) != 0, c == column) << "row 1, column " << c;
  EXPECT_NE(at(column, 2), 0) << "the pen stayed down for the second step";
  EXPECT_EQ(at(column, 3), 0) << "the pen came up with Shift";
}

// Alt+Enter leaves full screen for a window on the desktop, and a second
// one brings the same full-screen picture back.
TEST(WaylandTests, AltEnterSwitchesFullScreenOffAndOn) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  Weston weston(1, 1600, 1000);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  std::vector<uint32_t> full, windowed, again;
  int width = 0, height = 0;
  const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t pid) {
    if (!weston.AwaitPicture()) return;
    weston.Type({"F12"});
    full = weston.Picture(&width, &height);
    weston.Type({"alt+Return"});
    windowed = weston.Picture(&width, &height);
    weston.Type({"alt+Return"});
    again = weston.Picture(&width, &height);
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(run.status, 0) << run.output;
  // The frame fills the 1600 x 1000 output at scale 5, its corners black;
  // the window (at scale 4 on this output) leaves weston's desktop around it.
  ASSERT_FALSE(full.empty());
  ASSERT_EQ(windowed.size(), full.size());
  ASSERT_EQ(again.size(), full.size());
  EXPECT_EQ(full.back(), 0u) << "full screen";
  EXPECT_NE(windowed.back(), 0u) << "the window left full screen";
  EXPECT_EQ(again.back(), 0u) << "full screen again";
  EXPECT_TRUE(again == full) << "the full-screen picture came back";
}

// The compositor gone mid-session: what was typed is saved, status 0.
TEST(WaylandTests, ALostCompositorSavesAsEscDoes) {
  if (!HaveStack()) GTEST_SKIP() << "needs weston, Xvfb and xdotool";
  Weston weston(1, 800, 600);
  if (!weston.ready) GTEST_SKIP() << "weston with its x11 backend did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  int typed = -1;
  const testing_support::ProgramResult run = RunProgram(Editor(weston, folder.path), [&](pid_t) {
    if (!weston.AwaitPicture()) return;
    typed = weston.Type({"F12", "Right", "space"});
    weston.Kill();
  });
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> set = ReadFile(folder.path / "dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576) << "the set was saved";
  EXPECT_EQ(set[3 + 1], 1) << "Right and Space drew the second pixel";
}

// A compositor without a seat (weston's headless backend): one line and
// status 1, never a crash, whether our window or SDL's Wayland driver was
// to open there; with an X display as well, the X11 window opens instead.
TEST(WaylandTests, ACompositorWithoutASeatGetsOneLineAndWhatIsLeft) {
  if (!HaveWeston()) GTEST_SKIP() << "needs weston";
  Weston weston(0, 0, 0);
  if (!weston.ready) GTEST_SKIP() << "weston with its headless backend did not start here";
  // Only WAYLAND_DISPLAY; our window asked for; SDL's driver asked for.
  for (const std::string how : {"", "DORVEX_BACKEND=wayland", "SDL_VIDEODRIVER=wayland"}) {
    SCOPED_TRACE(how);
    testing_support::TempFolder folder("dorvex-wayland");
    testing_support::Program program = Editor(weston, folder.path);
    if (!how.empty()) program.environment.push_back(how);
    program.timeLimit = 20;
    const testing_support::ProgramResult run = RunProgram(program);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_NE(run.output.find("no seat"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(folder.path)) << "nothing written";
  }
  if (!testing_support::OnPath("Xvfb")) GTEST_SKIP() << "needs Xvfb for the X11 fallback";
  Weston x11(1, 800, 600);  // its Xvfb, for the X11 window
  if (x11.display.empty()) GTEST_SKIP() << "Xvfb did not start here";
  testing_support::TempFolder folder("dorvex-wayland");
  testing_support::Program program = Editor(weston, folder.path);
  program.environment.push_back("DORVEX_BACKEND=wayland");
  program.environment.push_back("DISPLAY=" + x11.display);
  const testing_support::ProgramResult run = RunProgram(program, [&](pid_t pid) {
    std::this_thread::sleep_for(1500ms);
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("no seat, so no keyboard; using the X11 display"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(folder.path / "dorvex.dvx").size(), 3u + 576) << "the X11 window ran and SIGTERM saved";
}

}  // namespace
