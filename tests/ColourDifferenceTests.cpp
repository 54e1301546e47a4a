/*
 * Checks the bench's colour difference against published pairs, and its sRGB to CIELAB conversion
 * against known values for white and red.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ColourDifference.h"

namespace {

TEST(ColourDifferenceTests, TheBenchsDeltaE2000GivesThePublishedDifferences) {
  int n = 1;
  for (const bench::PublishedPair& pair : bench::kPublishedPairs) {
    // The tolerance is half a unit of the fourth decimal place.
    EXPECT_NEAR(bench::DeltaE2000(pair.x, pair.y), pair.deltaE, 0.00005) << "pair " << n;
    // The difference must not depend on the order of the two colours.
    EXPECT_NEAR(bench::DeltaE2000(pair.y, pair.x), pair.deltaE, 0.00005) << "pair " << n << ", swapped";
    ++n;
  }
}

TEST(ColourDifferenceTests, SrgbComesToTheUsualCielabValues) {
  const bench::CieLab white = bench::LabFromSrgb(255, 255, 255), red = bench::LabFromSrgb(255, 0, 0);
  EXPECT_NEAR(white.l, 100, 0.01);
  EXPECT_NEAR(white.a, 0, 0.01);
  EXPECT_NEAR(white.b, 0, 0.01);
  EXPECT_NEAR(red.l, 53.24, 0.01);
  EXPECT_NEAR(red.a, 80.09, 0.01);
  EXPECT_NEAR(red.b, 67.20, 0.01);
}

}  // namespace
