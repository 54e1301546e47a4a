// Memory that runs out inside the PNG and GIF encoders, whose output grows
// in callbacks that libpng and giflib call from their C code: for every n,
// the n-th allocation on fails. Each encode either gives the same bytes as
// with memory to spare or throws std::bad_alloc back in C++; nothing is
// thrown through the libraries' frames (which the sanitizers' leak check
// would see as their state left behind), and a later encode still works.
//
// This test program replaces the global allocation functions
// (FailingAllocation.h), so it can make them fail on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "AnimatedGif.h"
#include "FailingAllocation.h"
#include "IndexedPng.h"

namespace {

using failing_allocation::allowed;
using failing_allocation::armed;
using failing_allocation::made;
using Encode = std::function<std::vector<uint8_t>()>;

// Runs `encode` with every allocation from the n-th on failing, for every n
// up to what a whole encode makes.
void FailEveryAllocationIn(const char* what, const Encode& encode) {
  const std::vector<uint8_t> whole = encode();
  ASSERT_FALSE(whole.empty()) << what;
  bool finished = false;
  for (allowed = 0; !finished; ++allowed) {
    made = 0;
    armed = true;
    std::vector<uint8_t> got;
    bool ranOut = false;
    try {
      got = encode();
    } catch (const std::bad_alloc&) {
      ranOut = true;
    }
    armed = false;
    if (ranOut) continue;
    EXPECT_EQ(got, whole) << what << ": with " << allowed << " allocations";
    finished = true;
  }
  EXPECT_EQ(encode(), whole) << what << ": after running out";
}

TEST(EncoderMemoryTests, RunningOutInsideAnEncoderThrowsInCppOrGivesTheWholeImage) {
  // Pixels that compress badly, so the output grows in many steps.
  constexpr int kWidth = 96, kHeight = 64;
  std::vector<uint8_t> pixels(kWidth * kHeight), palette(768);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  FailEveryAllocationIn("png", [&] {
    return png::EncodeIndexedPng(kWidth, kHeight, pixels.data(), palette.data(), {{"Comment", "a text chunk"}});
  });
  FailEveryAllocationIn("gif", [&] {
    dvxtool::Animation animation;
    animation.width = kWidth;
    animation.height = kHeight;
    animation.frames = {pixels, pixels};
    animation.palette768 = palette.data();
    return dvxtool::EncodeAnimatedGif(animation);
  });
}

}  // namespace
