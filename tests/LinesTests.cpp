/*
 * Draws lines, boxes and ellipses on a real Screen, reads the whole surface back and compares the
 * set pixels with lists worked out by hand. Reading back loses the order of plotting, so expected
 * lists are sorted into scan order first, while the screen's cursor shows which pixel came last. A
 * surface used again has to be cleared between shapes, or pixels of the previous one would be
 * counted.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Screen.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// The pixels set on a surface that was cleared to 0, top row first.
class RecordingScreen {
 public:
  // Any colour but 0 counts as set, so a shape drawn in colour 0 would go unseen.
  static Points Pixels(Screen& screen) {
    Points points;
    for (int y = 0; y < Screen::kHeight; ++y) {
      for (int x = 0; x < Screen::kWidth; ++x) {
        if (screen.GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) != 0) points.emplace_back(x, y);
      }
    }
    return points;
  }
};

// Orders by y, then x, to match the scan in Pixels. Duplicates stay, though a pixel plotted twice
// is read back once, so a list given here must name each pixel once.
Points Sorted(Points points) {
  std::sort(points.begin(), points.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
  return points;
}

std::string Describe(const Points& points) {
  std::string text;
  for (auto [x, y] : points) text.append("(").append(std::to_string(x)).append(",").append(std::to_string(y)).append(") ");
  return text;
}

// The order matters for the last entry, where the cursor must rest. Lines given from either end
// share one order: (0, 0) to (10, 5) and its reverse both finish on (10, 5), cursor 5 * 320 + 10 =
// 1610.
struct LineCase {
  int x1, y1, x2, y2;
  Points pixels;  // in the order they are plotted
};

TEST(LinesTests, SlantedAndStraightLinesPlotExactlyTheirPixels) {
  const LineCase cases[] = {
      {3, 7, 3, 7, {{3, 7}}},
      {10, 4, 2, 4, {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 4}}},
      {6, 9, 6, 1, {{6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}, {6, 8}, {6, 9}}},
      {0, 0, 10, 5, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 5}, {10, 5}}},
      {10, 5, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 5}, {10, 5}}},
      {0, 0, 4, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {0, 0, 7, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 3}, {6, 3}, {7, 3}}},
      {0, 5, 10, 0, {{0, 5}, {1, 4}, {2, 4}, {3, 3}, {4, 3}, {5, 2}, {6, 2}, {7, 1}, {8, 1}, {9, 0}, {10, 0}}},
      {0, 0, 3, 10, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {3, 7}, {3, 8}, {3, 9}, {3, 10}}},
      {5, 0, 0, 5, {{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}}},
      {5, 5, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
  };
  Screen screen;
  for (const LineCase& c : cases) {
    screen.Clear(0);
    screen.Line(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
                static_cast<int16_t>(c.y2), 9);
    const Points drawn = RecordingScreen::Pixels(screen);
    EXPECT_EQ(Describe(drawn), Describe(Sorted(c.pixels)))
        << "Line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
    // The cursor rests on the last pixel plotted.
    auto [lastX, lastY] = c.pixels.back();
    EXPECT_EQ(screen.cursor, lastY * 320 + lastX) << "Line(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
  }
}

TEST(LinesTests, DiagonalAcrossTheScreenPlotsOnePixelInEveryColumn) {
  Screen screen;
  // The line is wider than high, 319 against 199 steps, so x moves at every pixel: 320 pixels, the
  // last at 199 * 320 + 319 = 63999.
  screen.Line(0, 0, 319, 199, 5);
  const Points drawn = RecordingScreen::Pixels(screen);
  EXPECT_EQ(drawn.size(), 320u);
  EXPECT_EQ(screen.GetPixel(319, 199), 5);
  EXPECT_EQ(screen.cursor, 63999);
}

TEST(LinesTests, BoxSetsOnlyTheBorderWhicheverCornersAreGiven) {
  Screen screen;
  // The box covers 5 x 3 = 15 pixels, of which the 3 inside stay clear, leaving 12. Drawing ends
  // at the lower left corner.
  screen.Box(2, 3, 6, 5, 7);
  const Points first = RecordingScreen::Pixels(screen);
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(screen.GetPixel(4, 4), 0);
  EXPECT_EQ(screen.cursor, 5 * 320 + 2);
  screen.Clear(0);
  screen.Box(6, 5, 2, 3, 7);
  EXPECT_EQ(RecordingScreen::Pixels(screen), first);
}

TEST(LinesTests, Plot4SetsTheFourMirrorImages) {
  Screen screen;
  screen.Plot4(100, 50, 3, 2, 1);
  EXPECT_EQ(Describe(RecordingScreen::Pixels(screen)), Describe(Sorted({{103, 52}, {97, 52}, {103, 48}, {97, 48}})));
}

struct EllipseCase {
  int rx, ry;
  Points offsets;  // the Plot4 offsets, which mirror into the outline
};

TEST(LinesTests, EllipsesPlotTheirOutlineThroughPlot4) {
  const EllipseCase cases[] = {
      {4, 3, {{0, 3}, {1, 2}, {2, 2}, {3, 1}, {3, 0}}},
      {1, 1, {{0, 1}, {1, 0}}},
      {0, 5, {}},
      {5, 0, {}},
  };
  Screen screen;
  for (const EllipseCase& c : cases) {
    screen.Clear(0);
    screen.Ellipse(100, 100, static_cast<int16_t>(c.rx), static_cast<int16_t>(c.ry), 3);
    // The expected outline is drawn on a screen of its own, because offsets with a 0 mirror onto
    // themselves: (0, 3) sets two pixels, not four. A radius of 0 draws nothing.
    Screen expected;
    for (auto [dx, dy] : c.offsets) expected.Plot4(100, 100, static_cast<int16_t>(dx), static_cast<int16_t>(dy), 3);
    EXPECT_EQ(Describe(RecordingScreen::Pixels(screen)), Describe(RecordingScreen::Pixels(expected)))
        << "Ellipse rx " << c.rx << " ry " << c.ry;
  }
}

TEST(LinesTests, OutlinesOffTheScreenTouchNothingOutsideTheBuffer) {
  Screen screen;
  screen.Line(-50, -20, 400, 250, 4);
  screen.Box(-10, -10, 330, 210, 4);
  screen.Ellipse(10, 10, 40, 30, 4);
  screen.Line(-10, 5, 400, 5, 6);
  // Points off the surface are dropped rather than wrapped onto another row.
  EXPECT_EQ(screen.GetPixel(0, 5), 6);
  EXPECT_EQ(screen.GetPixel(319, 5), 6);
  // Column 320 of row 5 would have the offset 5 * 320 + 320 = 1920, which is pixel (0, 6).
  EXPECT_EQ(screen.GetPixel(0, 6), 0);
}

}  // namespace
