// The frame after each command, drawn step by step as the editor draws it,
// must be the frame a full redraw of the same state gives (F2, then Enter
// to reopen the same set), and its colours must be those of the palette
// file. A fault in one drawing step shows as the first differing pixel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Colors.h"
#include "Frames.h"
#include "Layout.h"
#include "Replay.h"
#include "IconSet.h"
#include "Settings.h"

namespace {

using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::FramePath;
using testing_support::HasPixelsOf;
using testing_support::ReadFrame;
using testing_support::SameBytes;
using testing_support::SavedSettings;

// Parts of the workspace where the two frames differ by design.
enum Except { kNothing = 0, kClipboard = 1, kStatus = 2 };

struct Case {
  const char* what;
  const char* script;
  int except = kNothing;
};

// Every command of the two key tables and the three modes. Esc and Q end
// the run, so there is no frame after them to compare.
const Case kCases[] = {
    {"the first frame", ""},
    // Pixels.
    {"Space draws", "Right Down Space"},
    {"Backspace erases", "Space Right Space Left Backspace"},
    {"- fills the row", "Down Down \"-\""},
    {"[ fills the column", "Right Right \"[\""},
    {"C clears the icon", "Space Right Down \"C\""},
    {"c clears the icon", "\"-\" \"c\""},
    {"` undoes", "\"-\" Down Space \"`\""},
    {"held right Shift mirrors", "Space \"-\" down:rshift wait:0.3 up:rshift"},
    // Cursor and pen.
    {"Right moves the cursor", "Right"},
    {"Down moves the cursor", "Down"},
    {"Left moves the cursor back", "Right Right Left"},
    {"Up moves the cursor back", "Down Down Up"},
    {"Scroll Lock puts the pen down", "scrolllock Right Down Right scrolllock"},
    {"left Shift puts the pen down", "down:lshift Right Down up:lshift"},
    // Clipboard: F2 opens the set afresh with an empty clipboard.
    {"Enter copies", "\"-\" Enter", kClipboard},
    {"F5 pastes", "\"-\" Enter \"6\" F5", kClipboard},
    {"F5 pastes an empty clipboard", "\"-\" F5"},
    // Icons and pages.
    {"6 selects the next icon", "\"6\""},
    {"4 selects the previous icon", "\"6\" \"6\" \"4\""},
    {"2 selects the icon below", "\"2\""},
    {"8 selects the icon above", "\"2\" \"6\" \"8\""},
    {"6 turns the page", "\"6666666666\""},
    {"4 turns the page back", "\"6666666666\" \"4\""},
    {"PgUp adds an icon", "\"6666666666666\" PgUp"},
    // Colours.
    {"End selects the next colour", "End End"},
    {"Del selects the previous colour", "End End End Del"},
    {"Tab picks the colour under the cursor", "\"6\" Right Tab"},
    {"R raises red", "\"R\""},
    {"r lowers red", "\"r\""},
    {"G raises green", "\"G\""},
    {"g lowers green", "\"g\""},
    {"B raises blue", "\"B\""},
    {"b lowers blue", "\"b\""},
    {"a step past 63 does nothing", "End End \"RR\""},
    {"colour changes on a drawn pixel", "Space \"RRRGGb\""},
    // Files.
    {"F1 saves", "Space F1"},
    {"F2 opens another set", "F2 \"other\" Enter"},
    // Modes.
    {"F8 moves the grid", "F8 Right Right Down Left Up Right F8"},
    {"F8 ends on B", "F8 Down Down \"B\""},
    {"F9 sizes the squares", "F9 Up Up Down F9"},
    {"F9 ends on C", "F9 Up \"C\""},
    {"F10 sizes the icons", "Space F10 Right Down Down Left F10"},
    {"F10 ends on D", "F10 Up Up \"D\""},
    {"a mode left with the pen down", "scrolllock F9 Up F9", kStatus},
};

// Fourteen icons, each its own pattern, and a palette of many colours in
// which colour 1 can go up and down on every component.
void WriteWorkspace(const Folder& folder) {
  folder.Write("dorvex.cfg", DefaultRecord("dorvex"));
  std::vector<uint8_t> pixels(14 * 576);
  for (size_t p = 0; p < pixels.size(); ++p) {
    const int icon = static_cast<int>(p / 576), at = static_cast<int>(p % 576);
    pixels[p] = static_cast<uint8_t>((at / 24 + at % 24) % (icon + 2) == 0 ? 0 : 2 + icon * 17 + at % 7);
  }
  folder.Write("dorvex.dvx", EncodeIconSet(IconSetHeader{14, 24, 24}, pixels));
  std::vector<uint8_t> palette(kPaletteBytes);
  for (int i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<uint8_t>((i * 13) % 64);
  palette[3] = 30, palette[4] = 20, palette[5] = 10;
  palette[3 * 254] = palette[3 * 254 + 1] = palette[3 * 254 + 2] = 40;
  palette[3 * 255 + 2] = 60;
  folder.Write("dorvex.pal", palette);
}

std::vector<Box> Exceptions(int except, const Settings& s) {
  std::vector<Box> boxes;
  if (except & kClipboard) {
    boxes.push_back({ClipboardLeft(s), ClipboardTop(s), ClipboardLeft(s) + s.iconWidth + 1,
                     ClipboardTop(s) + s.iconHeight + 1});
  }
  if (except & kStatus) boxes.push_back(StatusBox(s));
  return boxes;
}

TEST(RedrawTests, EveryCommandDrawsWhatAFullRedrawDraws) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Folder folder(true);
    WriteWorkspace(folder);
    const auto run = folder.Run(std::string(c.script) + " frame:stepwise F2 Enter frame:redrawn \"q\"");
    ASSERT_EQ(run.status, 0) << run.errors;
    const png::PngImage stepwise = ReadFrame(FramePath(folder, "stepwise"));
    const png::PngImage redrawn = ReadFrame(FramePath(folder, "redrawn"));
    ASSERT_FALSE(stepwise.pixels.empty());
    ASSERT_FALSE(redrawn.pixels.empty());
    EXPECT_THAT(stepwise, HasPixelsOf(redrawn, Exceptions(c.except, SavedSettings(folder))));
    // F2 saved the palette the editor holds; the colour registers, and so
    // the frame, must show exactly that.
    const std::vector<uint8_t> saved = folder.Read("dorvex.pal");
    ASSERT_EQ(saved.size(), static_cast<size_t>(kPaletteBytes));
    std::vector<uint8_t> expanded(kPaletteBytes);
    ExpandPalette(saved.data(), expanded.data());
    EXPECT_THAT(stepwise.palette, SameBytes(expanded));
    EXPECT_THAT(redrawn.palette, SameBytes(expanded));
  }
}

}  // namespace
