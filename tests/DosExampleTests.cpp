// The DOS example of examples/dos: icons exported by dvxtool as a NASM
// include, built into SHOW.COM with nasm and run in DOSBox on an X server of
// the test's own; the screen DOSBox captures is compared pixel for pixel
// with the set and its palette.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Frames.h"
#include "PngFiles.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// SHOW.COM's layout: rows from the top left, 4 pixels from the edges and
// between icons, as many as the 320 x 200 screen holds.
std::vector<uint8_t> ExpectedScreen(const std::vector<uint8_t>& set) {
  const int count = set[0], width = set[1], height = set[2];
  const int perRow = (320 - 8 + 4) / (width + 4), rows = (200 - 8 + 4) / (height + 4);
  std::vector<uint8_t> screen(320 * 200, 0);
  for (int i = 0; i < count && i / perRow < rows; ++i) {
    const int left = 4 + i % perRow * (width + 4), top = 4 + i / perRow * (height + 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        screen[(top + y) * 320 + left + x] = set[3 + static_cast<size_t>(i) * width * height + y * width + x];
      }
    }
  }
  return screen;
}

// DOSBox on a private Xvfb: start SHOW.COM, wait for its window, let it
// draw, take DOSBox's screenshot (Ctrl+F5), press a key. Status 77 when
// DOSBox shows no window.
const char* kSession =
    "number=$(mktemp)\n"
    "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>\"$number\" >/dev/null 2>&1 & server=$!\n"
    "trap 'kill $box $server 2>/dev/null; rm -f \"$number\"' EXIT\n"
    "for i in $(seq 100); do [ -s \"$number\" ] && break; sleep 0.05; done\n"
    "export DISPLAY=:$(head -1 \"$number\") SDL_AUDIODRIVER=dummy\n"
    "dosbox -conf dosbox.conf -noconsole > dosbox.log 2>&1 & box=$!\n"
    "window=$(timeout 20 xdotool search --sync --class dosbox | head -1)\n"
    "[ -n \"$window\" ] || exit 77\n"
    "sleep 2\n"
    "xdotool key --window \"$window\" ctrl+F5\n"
    "for i in $(seq 100); do ls capture/*.png >/dev/null 2>&1 && break; sleep 0.1; done\n"
    "sleep 0.5\n"
    "xdotool key --window \"$window\" space\n"
    "for i in $(seq 50); do kill -0 $box 2>/dev/null || break; sleep 0.1; done\n";

TEST(DosExampleTests, ShowComInDosBoxPutsTheExportedIconsOnTheScreenPixelForPixel) {
  for (const char* program : {"nasm", "dosbox", "Xvfb", "xdotool"}) {
    if (!testing_support::OnPath(program)) GTEST_SKIP() << program << " is not installed: the DOS example is not run";
  }
  Folder folder;
  // Twenty 24 x 20 icons: two rows of eleven would not fit, so the second
  // row breaks after eleven; a palette with repeated entries.
  const std::vector<uint8_t> set = BusySet(20, 24, 20);
  std::vector<uint8_t> palette = DistinctPalette();
  for (int c = 0; c < 3; ++c) palette[3 * 9 + c] = palette[3 * 4 + c];
  folder.Write("walk.dvx", set);
  folder.Write("dorvex.pal", palette);
  ASSERT_EQ(Tool(folder, " export walk.dvx -o icons.inc").status, 0);
  const auto built = RunIn(folder, {"nasm", "-f", "bin", "-DSET=walk", "-I", folder.Path().string() + "/", "-o",
                                    "SHOW.COM", std::string(DORVEX_SOURCE) + "/examples/dos/SHOW.ASM"});
  ASSERT_EQ(built.status, 0) << built.output;

  std::filesystem::create_directory(folder / "capture");
  std::ofstream(folder / "dosbox.conf") << "[sdl]\nfullscreen=false\noutput=surface\n"
                                           "[dosbox]\ncaptures=" << (folder / "capture").string() << "\n"
                                           "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                                           "[cpu]\ncycles=max\n"
                                           "[autoexec]\nmount c \"" << folder.Path().string() << "\"\nc:\nSHOW.COM\nexit\n";
  std::ofstream(folder / "session.sh") << kSession;
  testing_support::Program session;
  session.arguments = {"bash", "session.sh"};
  session.folder = folder.Path().string();
  session.timeLimit = 60;
  session.errorsWithOutput = true;
  const auto run = RunProgram(session);
  if (run.status == 77) {
    GTEST_SKIP() << "DOSBox shows no window here: the DOS example is not run";
  }
  ASSERT_EQ(run.status, 0) << run.output;
  std::string captured;
  for (const auto& file : std::filesystem::directory_iterator(folder / "capture")) captured = file.path().string();
  ASSERT_FALSE(captured.empty()) << "DOSBox took no screenshot";

  png::PngImage screen;
  std::string error;
  ASSERT_TRUE(png::ReadPng(captured, &screen, &error)) << error;
  ASSERT_EQ(screen.width, 320);
  ASSERT_EQ(screen.height, 200);
  ASSERT_TRUE(screen.indexed);
  EXPECT_THAT(screen.pixels, SameBytes(ExpectedScreen(set)));
  // The DAC's 6-bit values, as DOSBox widens them to 8 bits (v x 4 and the
  // top bits again).
  ASSERT_EQ(screen.palette.size(), 768u);
  std::vector<uint8_t> dac(768);
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(screen.palette[i] >> 2);
  EXPECT_THAT(dac, SameBytes(palette));
}

}  // namespace
