// dvxtool's animated previews: one icon a frame of a GIF.
#include <gif_lib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Colors.h"
#include "FontSource.h"
#include "Frames.h"
#include "IndexedPng.h"
#include "Replay.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

TEST(AnimatedGifTests, AnAnimatedGifShowsOneIconAFrame) {
  Folder folder;
  const std::vector<uint8_t> set = BusySet(5, 4, 3);
  folder.Write("walk.dvx", set);
  folder.Write("dorvex.pal", DistinctPalette());
  // Icons 2 to 4 make three frames, and scale 2 turns each icon of 4 by 3 pixels into 8 by 6, the
  // numbers checked below.
  const auto run = Tool(folder, " export walk.dvx --animate --icons 2-4 --delay 7 --scale 2 --transparent -o walk.gif");
  ASSERT_EQ(run.status, 0) << run.output;
  int error = 0;
  GifFileType* gif = DGifOpenFileName((folder / "walk.gif").c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 8);
  EXPECT_EQ(gif->SHeight, 6);
  ASSERT_EQ(gif->ImageCount, 3);
  for (int frame = 0; frame < 3; ++frame) {
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, frame, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 7) << frame;
    EXPECT_EQ(control.TransparentColor, 0) << frame;
    const SavedImage& image = gif->SavedImages[frame];
    // A frame's own colour map takes the place of the global one, so either may hold the palette.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    // Entry 7 starts at byte 3 * 7 = 21 of the palette, which is its red.
    EXPECT_EQ(map->Colors[7].Red, ExpandColor(DistinctPalette()[21]));
    // Skips the 3 header bytes and the icons before this one, 12 bytes each: frame 0 shows icon 2,
    // which starts at 3 + 12 = 15.
    const size_t icon = 3 + static_cast<size_t>(frame + 1) * 12;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Halving undoes the scale: x 5, y 3 comes from column 2 of row 1, offset 6 in the icon.
        ASSERT_EQ(image.RasterBits[y * 8 + x], set[icon + (y / 2) * 4 + x / 2]) << "frame " << frame << " at " << x << ", " << y;
      }
    }
  }
  DGifCloseFile(gif, &error);
  EXPECT_EQ(Tool(folder, " export walk.dvx --animate --icons 4-9 -o w.gif").status, 2);
  EXPECT_EQ(Tool(folder, " export walk.dvx --delay 5 -o w.png").status, 2);
}

}  // namespace
