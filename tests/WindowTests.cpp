// The window backend on SDL's dummy video driver: the editor starts, takes a
// key from the event queue, and a close request saves as Esc does.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "IconEditor.h"
#include "Platform.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "dorvex-window-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

void PushText(const char* text) {
  SDL_Event event = {};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, text, sizeof event.text.text - 1);
  SDL_PushEvent(&event);
}

// Starts the window backend on SDL's dummy driver in `folder`, as the
// program's entry point does. In a child process only.
void StartOnDummyDriver(const fs::path& folder) {
  if (chdir(folder.c_str()) != 0) _exit(90);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  char name[] = "dorvex";
  char* argv[] = {name, nullptr};
  platform::StartBackend(1, argv);
}

// Runs the editor in a child on the dummy driver after `events` pushed them.
int RunEditor(const fs::path& folder, void (*events)()) {
  return RunInChild([&] {
           StartOnDummyDriver(folder);
           events();
           IconEditor editor;
           _exit(92);
         }).status;
}

TEST(WindowTests, AKeyReachesTheEditorAndClosingTheWindowSaves) {
  TempFolder folder;
  const int status = RunEditor(folder.path, [] {
    // Keys already queued together count as typed ahead, so one key only.
    PushText(" ");
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  EXPECT_EQ(status, 0);
  std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3], 1) << "Space drew the first pixel";
  EXPECT_EQ(folder.Read("dorvex.cfg").size(), 38u);
}

TEST(WindowTests, WithoutADisplayTheProgramEndsAtOnceWritingNothing) {
  TempFolder folder;
  testing_support::Program program;
  program.arguments = {DORVEX_WINDOW_PROGRAM};
  program.folder = folder.path.string();
  program.environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  program.errorsWithOutput = true;
  const testing_support::ProgramResult run = RunProgram(program);
  EXPECT_EQ(run.status, 1);
  const std::string& text = run.output;
  EXPECT_NE(text.find("dorvex: "), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 0) << "nothing written";
}

}  // namespace

namespace {

TEST(WindowTests, SigtermFromAnyStateSavesAsEscDoes) {
  // In the command loop, in an adjustment mode, and at the set-name prompt.
  struct Case {
    const char* what;
    SDL_Keycode key;  // pressed before the signal; 0 for none
  };
  const Case cases[] = {{"command loop", 0}, {"adjustment mode", SDLK_F8}, {"set-name prompt", SDLK_F2}};
  for (const Case& c : cases) {
    TempFolder folder;
    const ChildResult child = RunInChild(
        [&] {
          StartOnDummyDriver(folder.path);
          if (c.key != 0) {
            SDL_Event key = {};
            key.type = SDL_KEYDOWN;
            key.key.keysym.sym = c.key;
            SDL_PushEvent(&key);
          }
          IconEditor editor;
          _exit(92);
        },
        nullptr,
        [&](pid_t pid) {
          // Give the editor time to start and wait for keys, then ask it to end.
          for (int i = 0; i < 200 && !fs::exists(folder.path / "dorvex.pal"); ++i) usleep(10000);
          usleep(300000);
          kill(pid, SIGTERM);
        });
    EXPECT_EQ(child.status, 0) << c.what;
    EXPECT_EQ(folder.Read("dorvex.dvx").size(), 3u + 576) << c.what << ": the set was saved";
  }
}

}  // namespace

namespace {

// Real key presses through an X server: Xvfb, the window program, xdotool.
TEST(WindowTests, KeysTypedIntoTheWindowEditAndSave) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  TempFolder folder;
  const std::string display = std::string(":").append(std::to_string(90 + getpid() % 9));
  // The X server, the editor and the key presses: a display, the program
  // and the folder come in as arguments.
  const std::string script =
      "Xvfb \"$1\" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & server=$!\n"
      "export DISPLAY=$1\n"
      "for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done\n"
      "\"$2\" > out.txt 2>&1 & editor=$!\n"
      "window=$(timeout 10 xdotool search --sync --onlyvisible --name '^dorvex$' | head -1)\n"
      "sleep 0.5\n"
      "xdotool key --window \"$window\" --delay 150 space Right Right space Down bracketleft End R Escape\n"
      "for i in $(seq 50); do kill -0 $editor 2>/dev/null || break; sleep 0.1; done\n"
      "wait $editor; status=$?\n"
      "kill $server 2>/dev/null\n"
      "exit $status\n";
  const fs::path scriptPath = folder.path.string() + ".sh";
  { std::ofstream(scriptPath) << script; }
  testing_support::Program program;
  program.arguments = {"bash", scriptPath.string(), display, DORVEX_WINDOW_PROGRAM};
  program.folder = folder.path.string();
  const testing_support::ProgramResult run = RunProgram(program);
  fs::remove(scriptPath);
  ASSERT_LT(run.status, 128) << "the run was killed";
  EXPECT_EQ(run.status, 0);
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3 + 0], 1) << "Space drew";
  EXPECT_EQ(set[3 + 2], 1) << "two steps right, Space drew";
  for (int row = 0; row < 24; ++row) EXPECT_EQ(set[3 + row * 24 + 2], 1) << "[ filled the column, row " << row;
  const std::vector<uint8_t> palette = folder.Read("dorvex.pal");
  ASSERT_EQ(palette.size(), 768u);
  EXPECT_EQ(palette[3 * 2], 1) << "End chose colour 2, R raised its red";
}

}  // namespace

namespace {

// The frame reaches the window through the colour registers, each 6-bit
// value shown as (v * 255 + 31) / 63, every frame pixel a square of whole
// window pixels.
// Runs `body` in a child process and returns what it returned.
int InChild(int (*body)()) {
  return RunInChild([body] { _exit(body()); }).status;
}

TEST(WindowTests, FramesAreScaledByWholePixelsThroughTheRegisters) {
  const int failed = InChild([] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char name[] = "dorvex";
    char* argv[] = {name, nullptr};
    platform::StartBackend(1, argv);
    platform::EnterGraphicsMode();
    platform::SetColorRegister(1, 63, 0, 31);
    platform::SetColorRegister(2, 1, 2, 3);
    uint8_t* display = platform::DisplayMemory();
    display[0] = 1;
    display[1] = 2;
    display[320 * 199 + 319] = 1;
    platform::PresentDisplay();
    platform::KeyWaiting();
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    if (window == nullptr) return 10;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    const int scale = std::min(surface->w / 320, surface->h / 200);
    if (scale < 3) return 11;
    const int left = (surface->w - 320 * scale) / 2, top = (surface->h - 200 * scale) / 2;
    auto pixel = [&](int x, int y) {
      Uint8 r, g, b;
      const uint32_t value = static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
      SDL_GetRGB(value, surface->format, &r, &g, &b);
      return (r << 16) | (g << 8) | b;
    };
    const int red = (255 << 16) | (0 << 8) | ((31 * 255 + 31) / 63);
    const int dim = (((255 + 31) / 63) << 16) | (((2 * 255 + 31) / 63) << 8) | ((3 * 255 + 31) / 63);
    for (int dy = 0; dy < scale; ++dy) {
      for (int dx = 0; dx < scale; ++dx) {
        if (pixel(left + dx, top + dy) != red) return 12;
        if (pixel(left + scale + dx, top + dy) != dim) return 13;
        if (pixel(left + 319 * scale + dx, top + 199 * scale + dy) != red) return 14;
      }
    }
    if (pixel(left + 2 * scale, top) != 0) return 15;
    return 0;
  });
  // 10: no window; 11: scale below 3; 12 to 15: the pixel that is wrong.
  EXPECT_EQ(failed, 0);
}

}  // namespace
