// How far apart two colours look: CIEDE2000 between CIELAB colours, and
// sRGB to CIELAB (D65 white), for judging a reduced picture against its
// original.
#pragma once

#include <cstdint>

namespace bench {

struct CieLab {
  double l, a, b;
};

CieLab LabFromSrgb(uint8_t red, uint8_t green, uint8_t blue);

// CIEDE2000 with kL = kC = kH = 1.
double DeltaE2000(const CieLab& x, const CieLab& y);

// The 34 pairs of Sharma, Wu and Dalal's test data, with their published
// differences to four places.
struct PublishedPair {
  CieLab x, y;
  double deltaE;
};
extern const PublishedPair kPublishedPairs[34];

}  // namespace bench
