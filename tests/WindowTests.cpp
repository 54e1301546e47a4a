// The window backend on SDL's dummy video driver: the editor starts, takes a
// key from the event queue, and a close request saves as Esc does.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Colors.h"
#include "IconEditor.h"
#include "Platform.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder : testing_support::TempFolder {
  TempFolder() : testing_support::TempFolder("dorvex-window") {}
};

void PushText(const char* text) {
  SDL_Event event = {};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, text, sizeof event.text.text - 1);
  SDL_PushEvent(&event);
}

// Starts the window backend on SDL's dummy driver, as the program's entry
// point does. In a child process only.
void StartOnDummyDriver() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  char name[] = "dorvex";
  char* argv[] = {name, nullptr};
  platform::StartBackend(1, argv);
}

// The same in `folder`.
void StartOnDummyDriver(const fs::path& folder) {
  if (chdir(folder.c_str()) != 0) _exit(90);
  StartOnDummyDriver();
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

// No display, or one that cannot be reached: one line that names what was
// tried, status 1, nothing written.
TEST(WindowTests, WithoutADisplayTheProgramEndsAtOnceWritingNothing) {
  TempFolder runtime;
  const struct {
    std::vector<std::string> environment;
    const char* says;
  } cases[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY"}, "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      {{"DISPLAY=:69", "WAYLAND_DISPLAY"}, "cannot open the X display DISPLAY=:69"},
      {{"DISPLAY", "WAYLAND_DISPLAY=wayland-69"}, "cannot connect to the Wayland compositor WAYLAND_DISPLAY=wayland-69"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    testing_support::Program program;
    program.arguments = {DORVEX_WINDOW_PROGRAM};
    program.folder = folder.path.string();
    program.environment = c.environment;
    program.environment.insert(program.environment.end(),
                               {"SDL_VIDEODRIVER", "DORVEX_BACKEND", "XDG_RUNTIME_DIR=" + runtime.path.string()});
    program.errorsWithOutput = true;
    const testing_support::ProgramResult run = RunProgram(program);
    EXPECT_EQ(run.status, 1) << c.says;
    const std::string& text = run.output;
    EXPECT_NE(text.find(std::string("dorvex: ") + c.says), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 0) << "nothing written";
  }
}

// dorvex FOLDER works in FOLDER, which must exist; the editor makes its
// files there and nowhere else.
TEST(WindowTests, AFolderNamedOnTheCommandLineIsWhereTheEditorWorks) {
  TempFolder here, there;
  auto run = [&](const std::string& folder) {
    testing_support::Program program;
    program.arguments = {DORVEX_WINDOW_PROGRAM, folder};
    program.folder = here.path.string();
    // No display for the dialog of a folder that is not there.
    program.environment = {"SDL_VIDEODRIVER=dummy", "XDG_STATE_HOME=" + here.path.string() + ".state", "DISPLAY",
                           "WAYLAND_DISPLAY"};
    program.errorsWithOutput = true;
    return RunProgram(program, [&](pid_t pid) {
      for (int i = 0; i < 200 && !fs::exists(there.path / "dorvex.pal"); ++i) usleep(10000);
      usleep(300000);
      kill(pid, SIGTERM);
    });
  };
  const testing_support::ProgramResult missing = run((there.path / "not-made").string());
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("cannot work in the folder " + (there.path / "not-made").string() +
                                " (No such file or directory)"),
            std::string::npos)
      << missing.output;
  const testing_support::ProgramResult made = run(there.path.string());
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(there.Read("dorvex.dvx").size(), 3u + 576);
  EXPECT_EQ(std::distance(fs::directory_iterator(here.path), fs::directory_iterator()), 0) << "nothing written here";
  std::error_code ignored;
  fs::remove_all(here.path.string() + ".state", ignored);
}

// A folder the editor cannot write: said on one line at start, the editor
// goes on, and the message of the save that fails names the folder.
TEST(WindowTests, AFolderThatCannotBeWrittenIsSaidAtStartAndInTheFailedSave) {
  TempFolder folder, state;
  {
    testing_support::Program first;
    first.arguments = {DORVEX_WINDOW_PROGRAM};
    first.folder = folder.path.string();
    first.environment = {"SDL_VIDEODRIVER=dummy", "XDG_STATE_HOME=" + state.path.string()};
    ASSERT_EQ(RunProgram(first, [&](pid_t pid) {
                for (int i = 0; i < 200 && !fs::exists(folder.path / "dorvex.pal"); ++i) usleep(10000);
                usleep(300000);
                kill(pid, SIGTERM);
              }).status,
              0);
  }
  fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(state.path, fs::perms::all);
  testing_support::Program program;
  program.arguments = {DORVEX_WINDOW_PROGRAM};
  program.folder = folder.path.string();
  // As root every folder can be written: then as nobody.
  if (geteuid() == 0) program.userId = 65534;
  program.environment = {"SDL_VIDEODRIVER=dummy", "XDG_STATE_HOME=" + state.path.string(), "HOME=" + state.path.string()};
  const std::vector<uint8_t> before = folder.Read("dorvex.dvx");
  const testing_support::ProgramResult run = RunProgram(program, [&](pid_t pid) {
    usleep(800000);
    kill(pid, SIGTERM);
  });
  fs::permissions(folder.path, fs::perms::owner_all);
  const std::string cannot = "the folder " + folder.path.string() + " cannot be written (Permission denied)";
  const std::string first = run.output.substr(0, run.output.find('\n'));
  EXPECT_NE(first.find("dorvex: " + cannot + "; the editor shows it, but its saves will fail"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("; " + cannot, first.size()), std::string::npos) << run.output;
  EXPECT_EQ(folder.Read("dorvex.dvx"), before);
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

// Signals whose default would end the program without a word: each closes
// it as SIGTERM does, and a closed pipe is ignored.
TEST(WindowTests, EveryEndingSignalAfterKeysSavesAndExitsWithStatus0) {
  struct Case {
    const char* what;
    int signal;
    bool thenTerminate;  // the signal leaves the editor running
  };
  const Case cases[] = {{"SIGQUIT (Ctrl+\\)", SIGQUIT, false}, {"SIGUSR1", SIGUSR1, false},
                        {"SIGUSR2", SIGUSR2, false},           {"SIGXCPU", SIGXCPU, false},
                        {"SIGVTALRM", SIGVTALRM, false},       {"SIGPIPE", SIGPIPE, true}};
  for (const Case& c : cases) {
    TempFolder folder;
    const ChildResult child = RunInChild(
        [&] {
          StartOnDummyDriver(folder.path);
          PushText(" ");
          IconEditor editor;
          _exit(92);
        },
        nullptr,
        [&](pid_t pid) {
          for (int i = 0; i < 200 && !fs::exists(folder.path / "dorvex.pal"); ++i) usleep(10000);
          usleep(300000);
          kill(pid, c.signal);
          if (c.thenTerminate) {
            usleep(300000);
            kill(pid, SIGTERM);
          }
        });
    EXPECT_EQ(child.status, 0) << c.what;
    const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
    ASSERT_EQ(set.size(), 3u + 576) << c.what << ": the set was saved";
    EXPECT_EQ(set[3], 1) << c.what << ": with the key typed before";
  }
}

}  // namespace

namespace {

// Runs `session`, a bash script, in `folder` under an X server of its own
// on a display number the server finds free (so runs side by side never
// share one): the server answers and DISPLAY is set before the session
// starts, "$1" is the window program, and the server ends with the session.
// Returns the session's exit status.
int RunUnderXServer(const fs::path& folder, const std::string& session) {
  const fs::path scriptPath = folder.string() + ".sh";
  {
    std::ofstream script(scriptPath);
    script << "number=$(mktemp)\n"
              "Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>\"$number\" >/dev/null 2>&1 & server=$!\n"
              "trap 'kill $server 2>/dev/null; rm -f \"$number\"' EXIT\n"
              "for i in $(seq 100); do [ -s \"$number\" ] && break; sleep 0.05; done\n"
              "export DISPLAY=:$(head -1 \"$number\")\n"
              "for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done\n"
           << session;
  }
  testing_support::Program program;
  program.arguments = {"bash", scriptPath.string(), DORVEX_WINDOW_PROGRAM};
  program.folder = folder.string();
  const testing_support::ProgramResult run = RunProgram(program);
  fs::remove(scriptPath);
  return run.status;
}

// Real key presses through an X server: Xvfb, the window program, xdotool.
TEST(WindowTests, KeysTypedIntoTheWindowEditAndSave) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  TempFolder folder;
  // The editor and the key presses.
  const int status = RunUnderXServer(folder.path,
      "\"$1\" > out.txt 2>&1 & editor=$!\n"
      // The title ends in "dorvex" before and after the editor names its set there.
      "window=$(timeout 10 xdotool search --sync --onlyvisible --name 'dorvex$' | head -1)\n"
      // The editor's first report names the icon; the first start's card follows.
      "for i in $(seq 50); do xdotool getwindowname \"$window\" | grep -q icon && break; sleep 0.1; done\n"
      "sleep 0.5\n"
      // F12 first: it closes the key card a first start shows.
      "xdotool key --window \"$window\" --delay 150 F12 space Right Right space Down bracketleft End R Escape\n"
      "for i in $(seq 50); do kill -0 $editor 2>/dev/null || break; sleep 0.1; done\n"
      "wait $editor\n");
  ASSERT_LT(status, 128) << "the run was killed";
  EXPECT_EQ(status, 0);
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3 + 0], 1) << "Space drew";
  EXPECT_EQ(set[3 + 2], 1) << "two steps right, Space drew";
  for (int row = 0; row < 24; ++row) EXPECT_EQ(set[3 + row * 24 + 2], 1) << "[ filled the column, row " << row;
  const std::vector<uint8_t> palette = folder.Read("dorvex.pal");
  ASSERT_EQ(palette.size(), 768u);
  EXPECT_EQ(palette[3 * 2], 1) << "End chose colour 2, R raised its red";
}

// The window journals what it is typed, a right Shift held for steps of the
// mirror included. Files and journal are kept as a kill would leave them,
// then the editor is closed (which saves); recovery from the kept journal
// onto the kept files must give the files the close saved.
TEST(WindowTests, TheJournalOfTheWindowRecoversWhatAKillWouldHaveLost) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  TempFolder folder;
  const std::string state = folder.path.string() + ".state", kept = folder.path.string() + ".kept";
  const int status = RunUnderXServer(folder.path,
      "export XDG_STATE_HOME=\"$(pwd).state\"\n"
      "\"$1\" > ../out.txt 2>&1 & editor=$!\n"
      "window=$(timeout 10 xdotool search --sync --onlyvisible --name '^dorvex$' | head -1)\n"
      "sleep 0.5\n"
      "xdotool key --window \"$window\" --delay 120 F12 space Right space F1 Down space\n"
      "xdotool keydown --window \"$window\" Shift_R; sleep 1.1; xdotool keyup --window \"$window\" Shift_R\n"
      "sleep 0.2; xdotool keydown --window \"$window\" Shift_L; sleep 0.2\n"
      "xdotool key --window \"$window\" --delay 120 Down Right Down\n"
      "xdotool keyup --window \"$window\" Shift_L; sleep 0.2\n"
      "xdotool key --window \"$window\" --delay 120 Return F2 a b Return F5 End space Right minus\n"
      "sleep 0.5\n"
      "mkdir \"$(pwd).kept\" && cp -r \"$XDG_STATE_HOME\" \"$(pwd).kept/state\" && cp -r . \"$(pwd).kept/files\"\n"
      "kill -TERM $editor; wait $editor\n");
  ASSERT_EQ(status, 0);
  std::map<std::string, std::vector<uint8_t>> closed, recovered;
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    closed[entry.path().filename().string()] = folder.Read(entry.path().filename().string());
  }
  ASSERT_TRUE(closed.count("AB.dvx")) << "F2 opened the set AB";
  // Back to the moment of the kill.
  for (const auto& entry : fs::directory_iterator(folder.path)) fs::remove(entry.path());
  for (const auto& entry : fs::directory_iterator(kept + "/files")) fs::copy(entry.path(), folder.path / entry.path().filename());
  fs::remove_all(state);
  fs::copy(kept + "/state", state, fs::copy_options::recursive);
  testing_support::Program recover;
  recover.arguments = {DORVEX_REPLAY, "--recover"};
  recover.folder = folder.path.string();
  recover.environment = {"XDG_STATE_HOME=" + state};
  const auto recovery = RunProgram(recover);
  EXPECT_EQ(recovery.status, 0) << recovery.output;
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    recovered[entry.path().filename().string()] = folder.Read(entry.path().filename().string());
  }
  EXPECT_TRUE(recovered == closed) << recovery.output;
  std::error_code ignored;
  fs::remove_all(state, ignored);
  fs::remove_all(kept, ignored);
  fs::remove(folder.path.string() + "/../out.txt", ignored);
}

// dorvex --recover plays the journal in the window's own editor, so what
// only memory held goes on: the clipboard of an Enter before the crash is
// what F5 pastes after it.
TEST(WindowTests, RecoveryKeepsWhatOnlyTheEditorsMemoryHeld) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  TempFolder folder, straight;
  const std::string state = folder.path.string() + ".state";
  const std::string lost = "Space Right Space Enter \"c\" Right Space\n";
  { std::ofstream(folder.path.string() + ".keys") << lost; }
  { std::ofstream(straight.path.string() + ".keys") << lost << "F5 Esc\n"; }
  testing_support::Program journaled;
  journaled.arguments = {DORVEX_REPLAY, folder.path.string() + ".keys", "--journal"};
  journaled.folder = folder.path.string();
  journaled.environment = {"XDG_STATE_HOME=" + state};
  ASSERT_EQ(RunProgram(journaled).status, 3);
  testing_support::Program whole;
  whole.arguments = {DORVEX_REPLAY, straight.path.string() + ".keys"};
  whole.folder = straight.path.string();
  ASSERT_EQ(RunProgram(whole).status, 0);
  const int status = RunUnderXServer(folder.path,
      "export XDG_STATE_HOME=\"$(pwd).state\"\n"
      "\"$1\" --recover > ../recover.txt 2>&1 & editor=$!\n"
      "window=$(timeout 10 xdotool search --sync --onlyvisible --name 'dorvex$' | head -1)\n"
      "sleep 0.5\n"
      "xdotool key --window \"$window\" --delay 150 F5 Escape\n"
      "for i in $(seq 50); do kill -0 $editor 2>/dev/null || break; sleep 0.1; done\n"
      "wait $editor\n");
  EXPECT_EQ(status, 0);
  for (const char* name : {"dorvex.dvx", "dorvex.cfg", "dorvex.pal"}) {
    EXPECT_EQ(folder.Read(name), straight.Read(name)) << name;
  }
  std::error_code ignored;
  fs::remove_all(state, ignored);
  fs::remove(folder.path.string() + ".keys", ignored);
  fs::remove(straight.path.string() + ".keys", ignored);
  fs::remove(folder.path.parent_path() / "recover.txt", ignored);
}

// dorvex --recover on a journal that ends inside the grid mode opens the
// window in that mode, the files saved as they were before it.
TEST(WindowTests, RecoveryOpensTheWindowInTheModeTheJournalEndsIn) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  TempFolder folder;
  const std::string state = folder.path.string() + ".state";
  { std::ofstream(folder.path.string() + ".keys") << "Space Right F8 Up Up\n"; }
  testing_support::Program journaled;
  journaled.arguments = {DORVEX_REPLAY, folder.path.string() + ".keys", "--journal"};
  journaled.folder = folder.path.string();
  journaled.environment = {"XDG_STATE_HOME=" + state};
  ASSERT_EQ(RunProgram(journaled).status, 3);
  const int status = RunUnderXServer(folder.path,
      "export XDG_STATE_HOME=\"$(pwd).state\"\n"
      "\"$1\" --recover > ../recover.txt 2>&1 & editor=$!\n"
      "timeout 10 xdotool search --sync --onlyvisible --name ' move grid: F8 or B ends it ' >/dev/null; found=$?\n"
      "kill -TERM $editor; wait $editor\n"
      "exit $found\n");
  EXPECT_EQ(status, 0) << "no window in the grid mode";
  const std::vector<uint8_t> set = folder.Read("dorvex.dvx");
  ASSERT_EQ(set.size(), 3u + 576);
  EXPECT_EQ(set[3 + 0], 1) << "the recovered Space";
  std::error_code ignored;
  fs::remove_all(state, ignored);
  fs::remove(folder.path.string() + ".keys", ignored);
  fs::remove(folder.path.parent_path() / "recover.txt", ignored);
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
    StartOnDummyDriver();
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

namespace {

// A fatal stop in the window: the message ends its line on standard output,
// and a dialog shows it until the user closes it.
TEST(WindowTests, AFatalMessageEndsItsLineWhereNoDialogCanBeShown) {
  TempFolder folder;
  { std::ofstream(folder.path / "dorvex.cfg", std::ios::binary) << std::string(37, '\1'); }
  const ChildResult child = RunInChild([&] {
    // No desktop at all: the dialog cannot be shown and must not hold the end up.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    StartOnDummyDriver(folder.path);
    IconEditor editor;
    _exit(92);
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.output, "The file dorvex.cfg is the wrong size!\n");
}

TEST(WindowTests, AFatalMessageShowsInADialogUntilTheUserClosesIt) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  TempFolder folder;
  { std::ofstream(folder.path / "dorvex.cfg", std::ios::binary) << std::string(37, '\1'); }
  // The editor and the key press on its dialog. Exit 7: the program ended
  // before the dialog was closed; 8: no dialog.
  const int status = RunUnderXServer(folder.path,
      "\"$1\" > out.txt 2>/dev/null & editor=$!\n"
      "for i in $(seq 100); do grep -q . out.txt && break; sleep 0.1; done\n"
      // The dialog is the one window besides the root once the editor's
      // window is gone (SDL gives it a class, not a name xdotool matches).
      "dialog=\"\"\n"
      "for i in $(seq 100); do dialog=$(xdotool search --class '.*' 2>/dev/null | sed -n 2p); "
      "[ -n \"$dialog\" ] && break; sleep 0.1; done\n"
      "[ -n \"$dialog\" ] || exit 8\n"
      "sleep 0.3\n"
      "kill -0 $editor 2>/dev/null || exit 7\n"
      "xdotool key --window \"$dialog\" Return\n"
      "for i in $(seq 100); do kill -0 $editor 2>/dev/null || break; sleep 0.1; done\n"
      "wait $editor\n");
  ASSERT_LT(status, 128) << "the run was killed";
  EXPECT_EQ(status, 1) << "7: ended without the dialog closed, 8: no dialog";
  const std::vector<uint8_t> out = folder.Read("out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "The file dorvex.cfg is the wrong size!\n");
}

// The dialog ends with the program: a close request while it shows ends
// both (the program with its status, 1), and a program killed outright
// takes its dialog with it.
TEST(WindowTests, AFatalDialogEndsWithTheProgram) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  struct Case {
    const char* what;
    const char* signal;
    int status;  // of the editor
  };
  const Case cases[] = {{"SIGTERM", "TERM", 1}, {"SIGKILL", "KILL", 128 + SIGKILL}};
  for (const Case& c : cases) {
    TempFolder folder;
    { std::ofstream(folder.path / "dorvex.cfg", std::ios::binary) << std::string(37, '\1'); }
    // 8: no dialog; 9: the editor did not end; 10: a dialog is left.
    const int status = RunUnderXServer(folder.path,
        std::string("\"$1\" > out.txt 2>/dev/null & editor=$!\n"
        "dialog=\"\"\n"
        "for i in $(seq 100); do dialog=$(xdotool search --class '.*' 2>/dev/null | sed -n 2p); "
        "[ -n \"$dialog\" ] && break; sleep 0.1; done\n"
        "[ -n \"$dialog\" ] || exit 8\n"
        "sleep 0.3\n"
        "kill -") + c.signal + " $editor\n"
        "for i in $(seq 50); do kill -0 $editor 2>/dev/null || break; sleep 0.1; done\n"
        "kill -0 $editor 2>/dev/null && exit 9\n"
        "wait $editor; status=$?\n"
        "for i in $(seq 50); do [ -z \"$(xdotool search --class '.*' 2>/dev/null | sed -n 2p)\" ] && break; "
        "sleep 0.1; done\n"
        "[ -n \"$(xdotool search --class '.*' 2>/dev/null | sed -n 2p)\" ] && exit 10\n"
        "exit $status\n");
    EXPECT_EQ(status, c.status) << c.what << " (8: no dialog, 9: the editor lived on, 10: its dialog did)";
  }
}

// From a terminal the line is already where the user looks: no dialog
// holds the end up.
TEST(WindowTests, AFatalStopFromATerminalShowsNoDialog) {
  if (!testing_support::OnPath("Xvfb") || !testing_support::OnPath("xdotool") || !testing_support::OnPath("script")) {
    GTEST_SKIP() << "needs Xvfb, xdotool and script";
  }
  TempFolder folder;
  { std::ofstream(folder.path / "dorvex.cfg", std::ios::binary) << std::string(37, '\1'); }
  // 9: still running after 10 seconds, as it does while a dialog shows.
  const int status = RunUnderXServer(folder.path,
      "script -qec \"$1\" typescript > /dev/null 2>&1 < /dev/null & run=$!\n"
      "for i in $(seq 100); do kill -0 $run 2>/dev/null || break; sleep 0.1; done\n"
      "if kill -0 $run 2>/dev/null; then kill $run; exit 9; fi\n"
      "wait $run\n");
  EXPECT_EQ(status, 1) << "9: a dialog held the end up";
  const std::vector<uint8_t> typed = folder.Read("typescript");
  EXPECT_NE(std::string(typed.begin(), typed.end()).find("The file dorvex.cfg is the wrong size!"), std::string::npos);
}

}  // namespace

namespace {

// `command` run in `folder` without a desktop.
testing_support::Program WithoutDesktop(const fs::path& folder, std::vector<std::string> command) {
  testing_support::Program program;
  program.arguments = std::move(command);
  program.folder = folder.string();
  program.environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"};
  return program;
}

bool Locked(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return !free;
}

TEST(WindowTests, OneEditorPerFolderWindowOrReplayAlikeAndTheLockDiesWithItsHolder) {
  TempFolder folder, side;
  { std::ofstream(side.path / "keys.txt") << "Space Esc"; }
  auto contents = [&] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
      files.emplace_back(entry.path().filename().string(), folder.Read(entry.path().filename().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const testing_support::Program replay = WithoutDesktop(folder.path, {DORVEX_REPLAY, (side.path / "keys.txt").string()});
  bool tookTheFolder = false, nothingWritten = false;
  testing_support::ProgramResult second, secondWindow;
  // The window editor runs while the others try the folder; then it is killed.
  RunProgram(WithoutDesktop(folder.path, {DORVEX_WINDOW_PROGRAM}), [&](pid_t window) {
    for (int i = 0; i < 300 && !Locked(folder.path); ++i) usleep(10000);
    tookTheFolder = Locked(folder.path);
    if (tookTheFolder) {
      // Its start writes the missing settings and palette; then it waits for keys.
      for (int i = 0; i < 300 && !fs::exists(folder.path / "dorvex.pal"); ++i) usleep(10000);
      usleep(200000);
      const auto before = contents();
      second = RunProgram(replay);
      secondWindow = RunProgram(WithoutDesktop(folder.path, {DORVEX_WINDOW_PROGRAM}));
      nothingWritten = contents() == before;
    }
    kill(window, SIGKILL);
  });
  ASSERT_TRUE(tookTheFolder) << "the window editor never took the folder";
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(secondWindow.status, 1);
  EXPECT_EQ(second.output, "Another dorvex is already editing the files of this folder!\n");
  EXPECT_EQ(secondWindow.output, "Another dorvex is already editing the files of this folder!\n");
  EXPECT_TRUE(nothingWritten) << "nothing written";

  const testing_support::ProgramResult after = RunProgram(replay);
  EXPECT_EQ(after.status, 0) << "a killed editor leaves no lock behind: " << after.output;
  EXPECT_EQ(folder.Read("dorvex.dvx")[3], 1);
}

}  // namespace

namespace {

// Only the changed rectangles are sent, yet after every presentation the
// window's surface must hold what a whole repaint gives: each frame pixel a
// square of its colour, black around the frame.
TEST(WindowTests, PresentingChangesLeavesTheSurfaceAsAWholeRepaintWould) {
  const int failed = InChild([] {
    StartOnDummyDriver();
    platform::EnterGraphicsMode();
    for (int i = 0; i < 256; ++i) platform::SetColorRegister(static_cast<uint8_t>(i), i & 63, (i * 7) & 63, (i * 13) & 63);
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    if (window == nullptr) return 100;
    uint8_t* display = platform::DisplayMemory();
    uint32_t seed = 12345;
    auto random = [&](int below) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(below));
    };
    // Steps: the first frame, scattered boxes, one pixel, a palette change,
    // a window size that leaves a border (its new surface filled with
    // white, which the repaint must cover), and changes at the frame's edges.
    for (int step = 0; step < 40; ++step) {
      if (step == 0) {
        for (int i = 0; i < 64000; ++i) display[i] = static_cast<uint8_t>(i * 31);
      } else if (step == 20) {
        platform::SetColorRegister(7, 1, 2, 3);
      } else if (step == 25) {
        SDL_SetWindowSize(window, 1001, 653);
        SDL_Surface* resized = SDL_GetWindowSurface(window);
        SDL_FillRect(resized, nullptr, SDL_MapRGB(resized->format, 255, 255, 255));
      } else if (step == 30) {
        display[0] ^= 1;
        display[319] ^= 2;
        display[199 * 320] ^= 3;
        display[63999] ^= 4;
      } else {
        for (int box = 0; box < 1 + step % 25; ++box) {
          const int left = random(320), top = random(200), width = 1 + random(std::min(40, 320 - left)),
                    height = 1 + random(std::min(30, 200 - top));
          const uint8_t color = static_cast<uint8_t>(random(256));
          for (int y = top; y < top + height; ++y) std::memset(display + y * 320 + left, color, width);
        }
      }
      platform::PresentDisplay();
      platform::KeyWaiting();
      SDL_Surface* surface = SDL_GetWindowSurface(window);
      const int scale = std::max(1, std::min(surface->w / 320, surface->h / 200));
      const int left = (surface->w - 320 * scale) / 2, top = (surface->h - 200 * scale) / 2;
      const uint8_t* registers = platform::ColorRegisters();
      for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
          const int fx = (x - left) / scale, fy = (y - top) / scale;
          const bool inside = x >= left && y >= top && fx < 320 && fy < 200;
          Uint8 r = 0, g = 0, b = 0;
          if (inside) {
            const uint8_t* entry = registers + 3 * display[fy * 320 + fx];
            r = ExpandColor(entry[0]);
            g = ExpandColor(entry[1]);
            b = ExpandColor(entry[2]);
          }
          if (row[x] != SDL_MapRGB(surface->format, r, g, b)) {
            std::fprintf(stderr, "step %d: window pixel (%d, %d) is wrong\n", step, x, y);
            return 1 + step;
          }
        }
      }
    }
    return 0;
  });
  EXPECT_EQ(failed, 0) << "1 + the step after which the surface first differed (100: no window)";
}

}  // namespace
