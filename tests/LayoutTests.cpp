#include <gtest/gtest.h>

#include "Layout.h"
#include "Settings.h"

namespace {

Settings Workspace(int gridLeft, int cellSize, int width, int height) {
  Settings s = {};
  s.gridLeft = static_cast<uint8_t>(gridLeft);
  s.gridTop = 3;
  s.cellSize = static_cast<uint8_t>(cellSize);
  s.iconWidth = static_cast<uint8_t>(width);
  s.iconHeight = static_cast<uint8_t>(height);
  s.iconCount = 255;
  s.page = 1;
  return s;
}

TEST(LayoutTests, DefaultWorkspaceGivesTheWorkedExample) {
  Settings s = Workspace(3, 5, 24, 24);
  ComputeLayout(s);
  EXPECT_EQ(s.thumbsPerRow, 5);
  EXPECT_EQ(s.thumbGapX, 13);
  EXPECT_EQ(s.thumbLeft, 137);
  EXPECT_EQ(s.thumbGapY, 24);
  EXPECT_EQ(s.thumbTop, 15);
  s.page = 2;
  s.pageSlot = 7;
  LocateCurrent(s);
  EXPECT_EQ(s.currentIcon, 17);
  EXPECT_EQ(s.thumbX, 211);
  EXPECT_EQ(s.thumbY, 63);
  EXPECT_EQ(s.page, 2) << "layout and location leave a valid page alone";
}

TEST(LayoutTests, EdgesOfTheLayout) {
  struct Case {
    const char* what;
    int gridLeft, cellSize, width, height;
    int perRow, left, top, gapY;
    bool onScreen;
  };
  const Case cases[] = {
      // A strip exactly one thumbnail (plus 8) wide: 312 - (4 + 4 * 60) = 68 = 60 + 8;
      // the thumbnail sits in its middle. The panel no longer fits beside it.
      {"one thumbnail a row", 4, 4, 60, 10, 1, 244 + 8 + 4, 22, 38, false},
      // The two rows touch.
      {"48 pixels high", 3, 3, 20, 48, 8, 76, 3, 0, true},
  };
  for (const Case& c : cases) {
    Settings s = Workspace(c.gridLeft, c.cellSize, c.width, c.height);
    ComputeLayout(s);
    EXPECT_EQ(s.thumbsPerRow, c.perRow) << c.what;
    EXPECT_EQ(s.thumbLeft, c.left) << c.what;
    EXPECT_EQ(s.thumbTop, c.top) << c.what;
    EXPECT_EQ(s.thumbGapY, c.gapY) << c.what;
    EXPECT_EQ(LayoutOnScreen(s), c.onScreen) << c.what;
  }
}

TEST(LayoutTests, SlotEqualToThumbsPerRowIsTheFirstOfTheSecondRow) {
  Settings s = Workspace(3, 5, 24, 24);
  ComputeLayout(s);
  s.pageSlot = 5;
  LocateCurrent(s);
  EXPECT_EQ(s.thumbX, 137);
  EXPECT_EQ(s.thumbY, 63);
  EXPECT_EQ(s.currentIcon, 5);
}

TEST(LayoutTests, APlaceThatNamesNoIconGoesBackToTheIconThatWasCurrent) {
  // Page 3, slot 1 of ten a page is icon 21; with 3 icons only, the place
  // moves to the icon that was current before.
  Settings s = Workspace(3, 5, 24, 24);
  ComputeLayout(s);
  s.iconCount = 3;
  s.currentIcon = 2;
  s.page = 3;
  s.pageSlot = 1;
  LocateCurrent(s);
  EXPECT_EQ(s.currentIcon, 2);
  EXPECT_EQ(s.page, 1);
  EXPECT_EQ(s.pageSlot, 2);
  // A slot beyond the page after the rows got shorter.
  s.currentIcon = 9;
  s.iconCount = 20;
  s.page = 1;
  s.pageSlot = 9;
  s.thumbsPerRow = 3;
  LocateCurrent(s);
  EXPECT_EQ(s.currentIcon, 9);
  EXPECT_EQ(s.page, 2);
  EXPECT_EQ(s.pageSlot, 3);
}

}  // namespace
