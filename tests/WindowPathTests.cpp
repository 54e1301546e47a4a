// The window's way to the screen, on an X server of the test's own (Xvfb,
// no window manager): the frame goes through a plain surface with no
// renderer and no GL driver behind it, on one thread, into the one window
// the program created; and the editor survives losing its window or its
// connection to the display by saving as the close button does.
// GoogleTest before Xlib, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Colors.h"
#include "PaletteView.h"
#include "Platform.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempFolder : testing_support::TempFolder {
  TempFolder() : testing_support::TempFolder("dorvex-path") {}
};

// `args` in `folder` on the X server `display`, ended by SIGALRM if it
// runs longer than `seconds`.
// Whether this build runs under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

testing_support::Program OnDisplay(std::vector<std::string> args, const fs::path& folder, const std::string& display,
                                   unsigned seconds) {
  testing_support::Program program;
  program.arguments = std::move(args);
  program.folder = folder.string();
  program.environment = {std::string("DISPLAY=").append(display), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"};
  program.timeLimit = seconds;
  return program;
}

int RunTool(const std::vector<std::string>& args, const std::string& display) {
  return RunProgram(OnDisplay(args, fs::temp_directory_path(), display, 10)).status;
}

// What a process has loaded and how many threads it runs.
struct ProcessView {
  std::vector<std::string> glMappings;  // GL drivers, libLLVM
  int threads = 0;
};

ProcessView Look(pid_t pid) {
  ProcessView view;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream maps(base + "/maps");
  std::set<std::string> seen;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string file = fs::path(path).filename().string();
    if (file.starts_with("libGL") || file.starts_with("libEGL") || file.find("_dri.so") != std::string::npos ||
        file.starts_with("libLLVM") || file.starts_with("libgallium")) {
      if (seen.insert(path).second) view.glMappings.push_back(path);
    }
  }
  for (const auto& task : fs::directory_iterator(base + "/task")) {
    (void)task;
    ++view.threads;
  }
  return view;
}

// ---- The X server of this test program ----------------------------------

class WindowPathTests : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return;
    server = fork();
    if (server == 0) {
      close(numberPipe[0]);
      if (!freopen("/dev/null", "w", stderr)) _exit(91);
      const std::string fd = std::to_string(numberPipe[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(numberPipe[1]);
    char number[32] = {};
    ssize_t got = 0, at = 0;
    while (at < static_cast<ssize_t>(sizeof number) - 1 && (got = read(numberPipe[0], number + at, 1)) == 1 &&
           number[at] != '\n') {
      ++at;
    }
    number[at] = 0;
    close(numberPipe[0]);
    if (at > 0) display = std::string(":").append(number);
  }

  static void TearDownTestSuite() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  void SetUp() override {
    if (display.empty()) GTEST_SKIP() << "needs Xvfb";
    x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
  }

  void TearDown() override {
    if (x != nullptr) XCloseDisplay(x);
  }

  // A new connection for the next session of the window in the same test.
  // The server resets when its last client leaves and refuses connections
  // while it does, so the new connection is asked for until it is taken.
  void Reconnect() {
    TearDown();
    x = nullptr;
    for (int attempt = 0; attempt < 100 && x == nullptr; ++attempt) {
      x = XOpenDisplay(display.c_str());
      if (x == nullptr) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
  }

  // Top-level windows as the server reports them, collected for `span`, or
  // until a window has been mapped and `afterMap` has passed.
  struct Windows {
    std::vector<Window> created, mapped, destroyed;
  };
  Windows Watch(std::chrono::milliseconds span, std::chrono::milliseconds afterMap) {
    Windows seen;
    const auto start = std::chrono::steady_clock::now();
    auto end = start + span;
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(x)) {
          seen.created.push_back(event.xcreatewindow.window);
        } else if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(x)) {
          if (seen.mapped.empty()) end = std::min(end, std::chrono::steady_clock::now() + afterMap);
          seen.mapped.push_back(event.xmap.window);
        } else if (event.type == DestroyNotify && event.xdestroywindow.event == DefaultRootWindow(x)) {
          seen.destroyed.push_back(event.xdestroywindow.window);
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    return seen;
  }

  // Watches as Watch does for up to 10 s; unless exactly one window was
  // shown, ends `pid` and says so.
  bool OneWindowShown(pid_t pid, std::chrono::milliseconds afterMap, Windows* seen) {
    *seen = Watch(10s, afterMap);
    if (seen->mapped.size() == 1) return true;
    kill(pid, SIGKILL);
    return false;
  }

  // The window's picture, one 32-bit value per pixel.
  std::vector<unsigned long> Picture(Window window, int* width, int* height) {
    XWindowAttributes attributes;
    XGetWindowAttributes(x, window, &attributes);
    *width = attributes.width;
    *height = attributes.height;
    XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (image == nullptr) return pixels;
    for (int y = 0; y < attributes.height; ++y) {
      for (int xx = 0; xx < attributes.width; ++xx) pixels.push_back(XGetPixel(image, xx, y));
    }
    XDestroyImage(image);
    return pixels;
  }

  // The window's title as a window manager reads it (UTF-8).
  std::string Title(Window window) {
    const Atom name = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return title;
  }

  // Presses `keys` in the window, one xdotool call, then lets the editor
  // catch up.
  // Waits up to 5 s for the editor's first report, which sets the title
  // (and, in a new folder, brings up the key card just after).
  void AwaitEditor(Window window) {
    for (int i = 0; i < 100 && Title(window).find("icon") == std::string::npos; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(200ms);
  }

  // Esc closes the window under xdotool's feet, so its status says nothing;
  // so does a key given as `closing` (V on the first start's card).
  void Press(Window window, std::vector<std::string> keys, bool closing = false) {
    std::vector<std::string> args = {"xdotool", "key", "--window", std::to_string(window), "--delay", "80"};
    args.insert(args.end(), keys.begin(), keys.end());
    const int status = RunTool(args, display);
    if (keys.back() != "Escape" && !closing) {
      EXPECT_EQ(status, 0);
    }
    std::this_thread::sleep_for(300ms);
  }

  static pid_t server;
  static std::string display;
  Display* x = nullptr;
};

pid_t WindowPathTests::server = 0;
std::string WindowPathTests::display;

// Runs the backend in a child on the test's server and looks at it from
// inside after the first frame.
TEST_F(WindowPathTests, NoRendererNoGlAndOneThreadStandBehindTheWindowSurface) {
  const int status = RunInChild([] {
    setenv("DISPLAY", WindowPathTests::display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    char name[] = "dorvex";
    char* argv[] = {name, nullptr};
    platform::StartBackend(1, argv);
    platform::EnterGraphicsMode();
    platform::SetColorRegister(1, 63, 0, 0);
    platform::DisplayMemory()[320 * 100 + 160] = 1;
    platform::PresentDisplay();
    platform::KeyWaiting();
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    if (window == nullptr) _exit(10);
    if (SDL_GetRenderer(window) != nullptr) _exit(11);
    if (SDL_GetWindowSurface(window) == nullptr) _exit(12);
    const ProcessView view = Look(getpid());
    if (!view.glMappings.empty()) _exit(13);
    if (view.threads != 1) _exit(14);
    _exit(0);
  }).status;
  // 10: no window; 11: a renderer stands behind the surface; 12: no surface;
  // 13: a GL driver or libLLVM is mapped; 14: more than one thread.
  EXPECT_LT(status, 128) << "signal " << status - 128;
  EXPECT_EQ(status, 0);
}

// The program as users start it: one window created, shown once, and kept.
TEST_F(WindowPathTests, TheWindowShownIsTheOneCreatedAndTheProgramKeepsOneThread) {
  TempFolder folder;
  Windows seen;
  ProcessView view;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 30), [&](pid_t pid) {
        seen = Watch(10s, 500ms);
        view = Look(pid);
        kill(pid, SIGTERM);
      });
  ASSERT_EQ(seen.mapped.size(), 1u) << "windows shown";
  ASSERT_FALSE(seen.created.empty());
  EXPECT_EQ(seen.mapped[0], seen.created[0]) << "the window shown is the first one created";
  EXPECT_EQ(seen.created.size(), 1u) << "top-level windows created";
  EXPECT_TRUE(seen.destroyed.empty()) << "no window destroyed before the first frame";
  for (const std::string& mapping : view.glMappings) ADD_FAILURE() << "mapped: " << mapping;
  EXPECT_EQ(view.threads, 1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder.Read("dorvex.dvx").size(), 3u + 576) << "SIGTERM saved the set";
}

// The window destroyed by another client, or the connection to the server
// cut: the editor saves what was typed, prints its banner and ends with 0.
TEST_F(WindowPathTests, ALostWindowOrConnectionSavesAsTheCloseButtonDoes) {
  for (const char* how : {"windowclose", "windowkill"}) {
    TempFolder folder;
    Windows seen;
    int typed = -1, lost = -1;
    const testing_support::ProgramResult run =
        RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 30), [&](pid_t pid) {
          if (!OneWindowShown(pid, 300ms, &seen)) return;
          AwaitEditor(seen.mapped[0]);
          const std::string window = std::to_string(seen.mapped[0]);
          // F12 first: it closes the card a first start shows.
          typed = RunTool({"xdotool", "key", "--window", window, "--delay", "100", "F12", "Right", "space"}, display);
          std::this_thread::sleep_for(300ms);
          lost = RunTool({"xdotool", how, window}, display);
        });
    ASSERT_EQ(seen.mapped.size(), 1u) << how;
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(lost, 0) << how;
    EXPECT_EQ(run.status, 0) << how;
    const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
    ASSERT_EQ(set.size(), 3u + 576) << how << ": the set was saved";
    EXPECT_EQ(set[3 + 1], 1) << how << ": Right and Space drew the second pixel";
    EXPECT_EQ(folder.Read("dorvex.cfg").size(), 38u) << how;
  }
}

// Without a window manager nobody carries out a request for full screen:
// Alt+Enter leaves the window and the picture in it as they were, however
// often it is pressed, and the editor goes on taking keys.
TEST_F(WindowPathTests, AltEnterWithoutAWindowManagerLeavesTheWindowAsItIs) {
  TempFolder folder;
  Windows seen;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
        if (!OneWindowShown(pid, 500ms, &seen)) return;
        const Window window = seen.mapped[0];
        AwaitEditor(window);
        // The card a first start shows goes with the first key.
        EXPECT_EQ(RunTool({"xdotool", "key", "--window", std::to_string(window), "F12"}, display), 0);
        std::this_thread::sleep_for(300ms);
        int width = 0, height = 0;
        const std::vector<unsigned long> before = Picture(window, &width, &height);
        for (int press = 1; press <= 3; ++press) {
          EXPECT_EQ(RunTool({"xdotool", "key", "--window", std::to_string(window), "alt+Return"}, display), 0);
          std::this_thread::sleep_for(300ms);
          int nowWidth = 0, nowHeight = 0;
          const std::vector<unsigned long> after = Picture(window, &nowWidth, &nowHeight);
          EXPECT_EQ(nowWidth, width) << "press " << press;
          EXPECT_EQ(nowHeight, height) << "press " << press;
          EXPECT_TRUE(after == before) << "press " << press << ": the picture changed";
        }
        EXPECT_EQ(RunTool({"xdotool", "key", "--window", std::to_string(window), "space"}, display), 0);
        // Esc closes the window under xdotool's feet, so its status says nothing.
        RunTool({"xdotool", "key", "--window", std::to_string(window), "Escape"}, display);
      });
  ASSERT_EQ(seen.mapped.size(), 1u);
  EXPECT_EQ(run.status, 0);
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3], 1) << "Space drew after the presses";
}

}  // namespace

namespace {

// F12 shows the key card over the frame; the next key closes it, goes no
// further, and the frame comes back pixel for pixel. A first start in a new
// folder opens with the card.
TEST_F(WindowPathTests, TheKeyCardComesWithF12AndTheFirstStartAndItsClosingKeyReachesNothing) {
  TempFolder folder;
  {
    Windows seen;
    std::vector<unsigned long> firstStart, closed, frame, card, again;
    uint8_t gridTop = 0;
    const testing_support::ProgramResult run =
        RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
          if (!OneWindowShown(pid, 500ms, &seen)) return;
          const Window window = seen.mapped[0];
          AwaitEditor(window);
          int width = 0, height = 0;
          firstStart = Picture(window, &width, &height);
          Press(window, {"F12"});  // closes the first start's card
          closed = Picture(window, &width, &height);
          const std::vector<uint8_t> before = folder.Read("dorvex.cfg");
          if (before.size() == 38) gridTop = before[1];
          Press(window, {"Right", "space"});
          frame = Picture(window, &width, &height);
          Press(window, {"F12"});
          card = Picture(window, &width, &height);
          Press(window, {"c"});  // would clear the icon
          again = Picture(window, &width, &height);
          // Held, and during a mode: shown and gone, the mode goes on.
          Press(window, {"F8", "F12", "Down", "F8"});
          Press(window, {"Escape"});
        });
    ASSERT_EQ(seen.mapped.size(), 1u);
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(frame.empty());
    EXPECT_FALSE(firstStart == closed) << "a first start opens with the card";
    EXPECT_FALSE(card == frame) << "F12 shows the card";
    EXPECT_TRUE(again == frame) << "the frame came back exactly";
    const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
    ASSERT_EQ(set.size(), 3u + 576);
    EXPECT_EQ(set[3 + 1], 1) << "the key that closed the card did not clear the icon";
    const std::vector<uint8_t> settings = folder.Read("dorvex.cfg");
    ASSERT_EQ(settings.size(), 38u);
    EXPECT_EQ(settings[1], gridTop) << "the grid stayed where it was: Down closed the card, not a step of the mode";
  }
}

// The editor's files in `folder`, by name.
std::map<std::string, std::vector<uint8_t>> EditorFiles(const TempFolder& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    const std::string name = entry.path().filename().string();
    files[name] = folder.Read(name);
  }
  return files;
}

// F12 where the editor reads keys outside its command loop, and F12 held:
// the card shows while it should and the frame under it comes back pixel
// for pixel; the same session without the card leaves the same frame and
// the same files. Each step is one xdotool command line (chained commands)
// for the window, or keys to type one at a time, with whether the card is
// up after it.
TEST_F(WindowPathTests, F12AnywhereShowsTheCardAndLeavesTheFrameAndTheFilesAsWithoutIt) {
  struct Step {
    std::vector<std::string> xdotool;  // "W" stands for the window; or "key" and key names
    bool cardUp;
  };
  auto keys = [](std::vector<std::string> names) {
    names.insert(names.begin(), "key");
    return names;
  };
  // F12 pressed and held: one press, then three repeats (taken as presses,
  // they would leave the card as it was), then its release.
  std::vector<std::string> heldF12;
  for (int press = 0; press < 4; ++press) heldF12.insert(heldF12.end(), {"keydown", "--window", "W", "F12", "sleep", "0.1"});
  heldF12.insert(heldF12.end(), {"keyup", "--window", "W", "F12"});
  const struct {
    const char* what;
    std::vector<Step> withCard, without;
  } cases[] = {
      {"during the set-name prompt",
       {{keys({"F2", "a", "b"}), false}, {keys({"F12"}), true}, {keys({"x"}), false},
        {keys({"c", "Return", "Right", "space"}), false}},
       {{keys({"F2", "a", "b"}), false}, {keys({"c", "Return", "Right", "space"}), false}}},
      {"during a mode",
       {{keys({"F8"}), false}, {keys({"F12"}), true}, {keys({"Down"}), false}, {keys({"Right", "F8", "space"}), false}},
       {{keys({"F8"}), false}, {keys({"Right", "F8", "space"}), false}}},
      {"held: its repeats neither close the card nor open it again",
       {{keys({"Right", "space"}), false}, {heldF12, true}, {heldF12, false}, {keys({"Down", "space"}), false}},
       {{keys({"Right", "space"}), false}, {keys({"Down", "space"}), false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned long> last[2];
    std::map<std::string, std::vector<uint8_t>> files[2];
    for (int run = 0; run < 2; ++run) {
      const std::vector<Step>& steps = run == 0 ? c.withCard : c.without;
      TempFolder folder;
      Windows seen;
      ASSERT_NO_FATAL_FAILURE(Reconnect());  // the last session's window events go unread
      const testing_support::ProgramResult result =
          RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
            if (!OneWindowShown(pid, 500ms, &seen)) return;
            const Window window = seen.mapped[0];
            AwaitEditor(window);
            Press(window, {"F12"});  // closes the first start's card
            int width = 0, height = 0;
            std::vector<unsigned long> frame = Picture(window, &width, &height), card;
            bool cardUp = false;
            for (size_t i = 0; i < steps.size(); ++i) {
              // A step of keys goes one key at a time, each waited for: the
              // editor drops keys that come while a command runs, so keys
              // sent faster than a busy machine's editor takes them would
              // not all arrive, and the two runs would differ by timing.
              std::vector<std::vector<std::string>> commands;
              const std::vector<std::string>& line = steps[i].xdotool;
              if (line[0] == "key") {
                for (size_t k = 1; k < line.size(); ++k) commands.push_back({"key", "--window", "W", line[k]});
              } else {
                commands.push_back(line);
              }
              std::vector<unsigned long> now = frame;
              for (size_t k = 0; k < commands.size(); ++k) {
                const bool last = k + 1 == commands.size();
                std::vector<std::string> args = {"xdotool"};
                for (const std::string& word : commands[k]) args.push_back(word == "W" ? std::to_string(window) : word);
                EXPECT_EQ(RunTool(args, display), 0) << "step " << i;
                // The picture the key leads to, waited for on a busy
                // machine: one that differs from the frame when the card
                // opens, the frame itself when it closes, else one that has
                // changed (each key here draws) and then held still for two
                // looks, so that an editor still busy with the key is not
                // taken at an unchanged or halfway picture.
                const std::vector<unsigned long> before = now;
                now = Picture(window, &width, &height);
                int steadyLooks = 0;
                for (int wait = 0; wait < 40; ++wait) {
                  std::this_thread::sleep_for(150ms);
                  const std::vector<unsigned long> next = Picture(window, &width, &height);
                  steadyLooks = next == now ? steadyLooks + 1 : 0;
                  now = next;
                  if (last && steps[i].cardUp && !cardUp ? steadyLooks >= 1 && now != frame
                      : last && !steps[i].cardUp && cardUp ? now == frame
                                                           : steadyLooks >= 2 && now != before) {
                    break;
                  }
                }
              }
              if (steps[i].cardUp && !cardUp) {
                EXPECT_FALSE(now == frame) << "step " << i << ": the card shows";
                card = now;
              } else if (steps[i].cardUp) {
                EXPECT_TRUE(now == card) << "step " << i << ": the card stays as it was";
              } else if (cardUp) {
                EXPECT_TRUE(now == frame) << "step " << i << ": the frame came back exactly";
              }
              if (!steps[i].cardUp) frame = now;
              cardUp = steps[i].cardUp;
            }
            last[run] = frame;
            Press(window, {"Escape"});
          });
      ASSERT_EQ(seen.mapped.size(), 1u);
      EXPECT_EQ(result.status, 0);
      files[run] = EditorFiles(folder);
    }
    ASSERT_FALSE(last[0].empty());
    EXPECT_TRUE(last[0] == last[1]) << "the last frame is the frame without the card";
    EXPECT_TRUE(files[0] == files[1]) << "the files are the files without the card";
    EXPECT_GE(files[0].size(), 3u);
  }
}

// F12 during a right-Shift mirror hold: the mirroring stops while the card
// is up (the editor does not run), the closing key reaches nothing, and the
// frame that comes back is the frame of the icon as the mirror left it.
TEST_F(WindowPathTests, F12DuringAMirrorHoldStopsTheMirrorAndTheFrameComesBack) {
  TempFolder folder;
  Windows seen;
  std::vector<unsigned long> mirrored, frame, card[3], after;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
        if (!OneWindowShown(pid, 500ms, &seen)) return;
        const Window window = seen.mapped[0];
        const std::string id = std::to_string(window);
        AwaitEditor(window);
        Press(window, {"F12"});  // closes the first start's card
        int width = 0, height = 0;
        // The two frames the mirror flips between: the first pixel of the
        // top row drawn, or its last one (the cursor back at the first).
        EXPECT_EQ(RunTool({"xdotool", "key", "--window", id, "--delay", "20", "--repeat", "23", "Right"}, display), 0);
        Press(window, {"space"});
        EXPECT_EQ(RunTool({"xdotool", "key", "--window", id, "--delay", "20", "--repeat", "23", "Left"}, display), 0);
        std::this_thread::sleep_for(300ms);
        mirrored = Picture(window, &width, &height);
        Press(window, {"c", "space"});
        frame = Picture(window, &width, &height);
        // Held for a few flips, then F12; released while the card is up.
        EXPECT_EQ(RunTool({"xdotool", "keydown", "--window", id, "Shift_R", "sleep", "0.7", "key", "--window", id, "F12"},
                          display), 0);
        std::this_thread::sleep_for(300ms);
        card[0] = Picture(window, &width, &height);
        std::this_thread::sleep_for(700ms);
        card[1] = Picture(window, &width, &height);
        EXPECT_EQ(RunTool({"xdotool", "keyup", "--window", id, "Shift_R"}, display), 0);
        std::this_thread::sleep_for(500ms);
        card[2] = Picture(window, &width, &height);
        Press(window, {"c"});  // would clear the icon
        after = Picture(window, &width, &height);
        Press(window, {"Escape"});
      });
  ASSERT_EQ(seen.mapped.size(), 1u);
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(after.empty());
  EXPECT_FALSE(mirrored == frame);
  EXPECT_FALSE(card[0] == frame || card[0] == mirrored) << "the card shows";
  EXPECT_TRUE(card[1] == card[0]) << "no flip while the card is up";
  EXPECT_TRUE(card[2] == card[0]) << "releasing right Shift leaves the card up";
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  const bool flippedBack = set[3] == 1;
  EXPECT_EQ(std::count(set.begin() + 3, set.end(), 0), 575) << "one pixel, not cleared by the closing key";
  EXPECT_EQ(set[3 + (flippedBack ? 0 : 23)], 1);
  EXPECT_TRUE(after == (flippedBack ? frame : mirrored)) << "the frame of the icon as the mirror left it";
}

// A window of 320 x 200, too small for the card at any spacing: the cursor
// keys scroll it and stop at its end, and neither they nor the closing key
// reach the editor.
TEST_F(WindowPathTests, TheCardScrollsInAWindowTooSmallForIt) {
  TempFolder folder;
  Windows seen;
  int width = 0, height = 0;
  std::vector<unsigned long> frame, top, down, end, pastEnd, back, after;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
        if (!OneWindowShown(pid, 500ms, &seen)) return;
        const Window window = seen.mapped[0];
        AwaitEditor(window);
        Press(window, {"F12"});  // closes the first start's card
        EXPECT_EQ(RunTool({"xdotool", "windowsize", std::to_string(window), "320", "200"}, display), 0);
        std::this_thread::sleep_for(500ms);
        Press(window, {"Right", "space"});
        frame = Picture(window, &width, &height);
        Press(window, {"F12"});
        top = Picture(window, &width, &height);
        Press(window, {"Down"});
        down = Picture(window, &width, &height);
        Press(window, {"Next", "Next", "Next", "Next", "Next", "Next", "Next", "Next", "Next", "Next"});
        end = Picture(window, &width, &height);
        Press(window, {"Down", "Next"});
        pastEnd = Picture(window, &width, &height);
        Press(window, {"Prior", "Prior", "Prior", "Prior", "Prior", "Prior", "Prior", "Prior", "Prior", "Prior", "Up"});
        back = Picture(window, &width, &height);
        Press(window, {"c"});  // closes the card; would clear the icon
        after = Picture(window, &width, &height);
        Press(window, {"Escape"});
      });
  ASSERT_EQ(seen.mapped.size(), 1u);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  ASSERT_FALSE(after.empty());
  EXPECT_FALSE(top == frame) << "the card shows";
  EXPECT_FALSE(down == top) << "Down scrolls it";
  EXPECT_FALSE(end == down) << "Page Down scrolls it on";
  EXPECT_TRUE(pastEnd == end) << "it stops at its last line";
  EXPECT_TRUE(back == top) << "Page Up and Up bring back its top";
  EXPECT_TRUE(after == frame) << "the frame came back exactly";
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3 + 1], 1) << "the closing key did not clear the icon";
  EXPECT_EQ(std::count(set.begin() + 3, set.end(), 1), 1);
  const std::vector<uint8_t> settings = folder.Read("dorvex.cfg");
  ASSERT_EQ(settings.size(), 38u);
}

// A folder that has its dorvex.cfg opens on the frame: the first key is the
// editor's.
TEST_F(WindowPathTests, AFolderThatHasItsSettingsOpensWithoutTheCard) {
  TempFolder folder;
  {
    testing_support::Program replay;
    replay.arguments = {DORVEX_REPLAY, (folder.path / "draw.keys").string()};
    replay.folder = folder.path.string();
    { std::ofstream(folder.path / "draw.keys") << "Space Esc"; }
    ASSERT_EQ(RunProgram(replay).status, 0);
  }
  ASSERT_EQ(folder.Read("dorvex.dvx").at(3), 1);
  Windows seen;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
        if (!OneWindowShown(pid, 500ms, &seen)) return;
        AwaitEditor(seen.mapped[0]);
        Press(seen.mapped[0], {"c"});
        Press(seen.mapped[0], {"Escape"});
      });
  EXPECT_EQ(run.status, 0);
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3], 0) << "the first key, c, cleared the icon";
}

// The title names the set, the icons' size, the icon, the current colour
// with its red, green and blue, a running mode or prompt with the key that
// ends it, a full save for a few seconds, the folder and the card's key;
// WM_NAME holds it in Latin-1, as its type STRING says.
TEST_F(WindowPathTests, TheTitleSaysWhereTheEditorIs) {
  TempFolder folder;
  Windows seen;
  const std::string dot = " \u00b7 ";
  auto starts = [](const std::string& title, const std::string& with) { return title.rfind(with, 0) == 0; };
  // Each title as it stands once it begins with `prefix` and has the save's
  // note or not, as `saved` says, or as it stands after 5 s.
  std::vector<std::string> titles;
  std::string wmName;
  auto await = [&](Window window, const std::string& prefix, bool saved) {
    std::string title;
    for (int i = 0; i < 100; ++i) {
      title = Title(window);
      if (starts(title, prefix) && (title.find(dot + "saved ") != std::string::npos) == saved) break;
      std::this_thread::sleep_for(50ms);
    }
    titles.push_back(title);
  };
  const std::string first = "set dorvex" + dot + "24\u00d724" + dot + "icon 1 of 1" + dot + "colour 1 (";
  const std::string abc = "set ABC" + dot + "24\u00d724" + dot;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
        if (!OneWindowShown(pid, 500ms, &seen)) return;
        const Window window = seen.mapped[0];
        await(window, first, false);
        XTextProperty property;
        if (XGetWMName(x, window, &property) != 0) {
          EXPECT_EQ(property.encoding, XA_STRING);
          wmName.assign(reinterpret_cast<char*>(property.value), property.nitems);
          XFree(property.value);
        }
        Press(window, {"F12", "F2"});
        await(window, first, true);
        Press(window, {"a", "b", "c", "Return"});
        await(window, abc + "icon 1 of 1" + dot + "colour 1 (", true);
        Press(window, {"Prior", "6", "End", "End"});
        await(window, abc + "icon 2 of 2" + dot + "colour 3 (", false);
        Press(window, {"F10"});
        await(window, abc + "icon 2 of 2" + dot + "colour 3 (", false);
        Press(window, {"Left", "Left", "F10"});
        await(window, "set ABC" + dot + "22\u00d724" + dot + "icon 2 of 2" + dot + "colour 3 (", false);
        Press(window, {"F1"});
        await(window, "set ABC" + dot + "22\u00d724" + dot + "icon 2 of 2" + dot, true);
        // The note goes after a few seconds.
        std::this_thread::sleep_for(3s);
        await(window, "set ABC" + dot + "22\u00d724" + dot + "icon 2 of 2" + dot, false);
        Press(window, {"Escape"});
      });
  EXPECT_EQ(run.status, 0);
  // Each title's beginning, and what it holds further on.
  const struct {
    std::string starts, holds;
  } expected[] = {
      {first, "F12 keys"},
      {first, dot + "set name: Enter ends it" + dot + "saved "},
      {abc + "icon 1 of 1" + dot + "colour 1 (", "saved "},
      {abc + "icon 2 of 2" + dot + "colour 3 (", ""},
      {abc + "icon 2 of 2" + dot + "colour 3 (", dot + "icon size: F10 or D ends it" + dot},
      {"set ABC" + dot + "22\u00d724" + dot + "icon 2 of 2" + dot + "colour 3 (", ""},
      {"set ABC" + dot + "22\u00d724" + dot + "icon 2 of 2" + dot, "saved "},
      {"set ABC" + dot + "22\u00d724" + dot + "icon 2 of 2" + dot, ""},
  };
  ASSERT_EQ(titles.size(), std::size(expected));
  const std::string end = folder.path.filename().string() + dot + "F12 keys" + dot + "dorvex";
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    EXPECT_TRUE(starts(title, expected[i].starts)) << title << ", step " << i;
    EXPECT_NE(title.find(expected[i].holds), std::string::npos) << title << ", step " << i;
    const bool saved = title.find(dot + "saved ") != std::string::npos;
    EXPECT_EQ(saved, expected[i].holds.find("saved") != std::string::npos) << title << ", step " << i;
    ASSERT_GE(title.size(), end.size()) << title;
    EXPECT_EQ(title.substr(title.size() - end.size()), end) << title;
  }
  // The first title in Latin-1: the middle dot and the times sign are one
  // byte each.
  std::string latin1 = "set dorvex \xb7 24\xd7" "24 \xb7 icon 1 of 1 \xb7 colour 1 (";
  EXPECT_EQ(wmName.substr(0, latin1.size()), latin1);
  EXPECT_EQ(wmName.find('\xc2'), std::string::npos) << wmName;
}

// V on the first start's card starts the new folder with the VGA palette:
// the program starts again on the dorvex.pal that `dvxtool palette vga -o
// dorvex.pal` makes in an empty folder, and draws in its colours. The card
// that F12 brings up later offers nothing: V there closes it and no more.
TEST_F(WindowPathTests, VOnTheFirstStartsCardStartsTheFolderWithTheVgaPalette) {
  TempFolder folder, reference;
  {
    testing_support::Program tool;
    tool.arguments = {DORVEX_TOOL, "palette", "vga", "-o", "dorvex.pal"};
    tool.folder = reference.path.string();
    ASSERT_EQ(RunProgram(tool).status, 0);
  }
  Windows first, second;
  std::string title;
  const testing_support::ProgramResult run =
      RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, folder.path, display, 60), [&](pid_t pid) {
        if (!OneWindowShown(pid, 500ms, &first)) return;
        AwaitEditor(first.mapped[0]);
        Press(first.mapped[0], {"v"}, true);
        if (!OneWindowShown(pid, 500ms, &second)) return;
        const Window window = second.mapped[0];
        AwaitEditor(window);
        title = Title(window);
        if (kSanitized) {
          kill(pid, SIGTERM);
          return;
        }
        Press(window, {"F12", "v", "space", "Escape"});
      });
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(folder.Read("dorvex.pal"), reference.Read("dorvex.pal"));
  EXPECT_NE(title.find("colour 1 (0, 0, 42)"), std::string::npos) << title;
  if (kSanitized) {
    GTEST_SKIP() << "under AddressSanitizer the program started again in place takes no keys from this test's X "
                    "server; the keys after V are tried in the plain build";
  }
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_GT(set.size(), 4u);
  EXPECT_EQ(set[3], 1) << "Space drew after the card that V closed";
}

// The palette view on F11: every register as a swatch in its colour, the
// arrows move the selection, Enter takes it as the End or Del presses that
// lead there. The files are those of dorvex-replay with those presses.
TEST_F(WindowPathTests, ThePaletteViewShowsEveryColourAndEnterTakesOneAsEndOrDelPresses) {
  // A palette whose entries all differ.
  std::vector<uint8_t> registers(768);
  for (int i = 0; i < 256; ++i) {
    registers[3 * i] = static_cast<uint8_t>(i % 64);
    registers[3 * i + 1] = static_cast<uint8_t>(i / 4);
    registers[3 * i + 2] = static_cast<uint8_t>((i * 7) % 64);
  }
  auto prepared = [&](const TempFolder& folder) {
    std::ofstream(folder.path / "dorvex.pal", std::ios::binary)
        .write(reinterpret_cast<const char*>(registers.data()), 768);
    { std::ofstream(folder.path / "start.keys") << "Esc"; }
    testing_support::Program replay;
    replay.arguments = {DORVEX_REPLAY, (folder.path / "start.keys").string()};
    replay.folder = folder.path.string();
    return RunProgram(replay).status;
  };
  // From colour 1, the first start's, to 40 (39 End presses: Right 7 times,
  // Down twice), and to 200 (57 Del presses: Down 12 times, Right 7 times).
  const struct {
    std::vector<std::string> moves;
    int wanted;
  } cases[] = {
      {{"Right", "Right", "Right", "Right", "Right", "Right", "Right", "Down", "Down"}, 40},
      {{"Up", "Up", "Up", "Up", "Right", "Right", "Right", "Right", "Right", "Right", "Right"}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    TempFolder window, replayed;
    ASSERT_EQ(prepared(window), 0);
    ASSERT_EQ(prepared(replayed), 0);
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    Windows seen;
    std::vector<unsigned long> frame, view;
    int width = 0, height = 0;
    const testing_support::ProgramResult run =
        RunProgram(OnDisplay({DORVEX_WINDOW_PROGRAM}, window.path, display, 60), [&](pid_t pid) {
          if (!OneWindowShown(pid, 500ms, &seen)) return;
          const Window w = seen.mapped[0];
          AwaitEditor(w);
          frame = Picture(w, &width, &height);
          Press(w, {"F11"});
          view = Picture(w, &width, &height);
          Press(w, c.moves);
          Press(w, {"Return"});
          // The presses reach the editor one by one.
          for (int i = 0; i < 50 && Title(w).find("colour " + std::to_string(c.wanted) + " ") == std::string::npos; ++i) {
            std::this_thread::sleep_for(100ms);
          }
          Press(w, {"space", "Escape"});
        });
    ASSERT_EQ(seen.mapped.size(), 1u);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(view.size(), static_cast<size_t>(width) * height);
    const platform::palette::Placement at = platform::palette::Place(width, height);
    for (int i = 0; i < 256; ++i) {
      // Off the middle, where a mark or a number could be.
      const int px = at.gridLeft + i % 16 * at.cell + at.cell / 2, py = at.gridTop + i / 16 * at.cell + at.cell * 3 / 4;
      const unsigned long want = static_cast<unsigned long>(ExpandColor(registers[3 * i])) << 16 |
                                 ExpandColor(registers[3 * i + 1]) << 8 | ExpandColor(registers[3 * i + 2]);
      ASSERT_EQ(view[static_cast<size_t>(py) * width + px] & 0xFFFFFF, want) << "swatch " << i;
    }
    std::vector<std::string> presses;
    for (const auto& press : platform::palette::PressesFor(1, c.wanted)) presses.push_back(press[1] == 79 ? "End" : "Del");
    {
      std::ofstream keys(replayed.path / "pick.keys");
      for (const std::string& press : presses) keys << press << " ";
      keys << "Space Esc";
    }
    testing_support::Program replay;
    replay.arguments = {DORVEX_REPLAY, (replayed.path / "pick.keys").string()};
    replay.folder = replayed.path.string();
    ASSERT_EQ(RunProgram(replay).status, 0);
    const auto windowFiles = EditorFiles(window), replayFiles = EditorFiles(replayed);
    for (const char* name : {"dorvex.dvx", "dorvex.cfg", "dorvex.pal"}) {
      EXPECT_EQ(window.Read(name), replayed.Read(name)) << name;
    }
    const std::vector<uint8_t> set = window.Read("dorvex.dvx");
    ASSERT_GT(set.size(), 3u);
    EXPECT_EQ(set[3], c.wanted) << "Space drew the colour taken";
  }
}

}  // namespace
