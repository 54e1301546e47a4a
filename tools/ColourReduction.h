// Mapping true-colour pixels to the colours of a 256-entry palette: exact
// colours to their own entries, the rest to the nearest colour as the eye
// sees it (measured in OKLab), with optional dithering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Colors.h"

namespace dvxtool {

enum class Dither { None, FloydSteinberg, Ordered };

// "none", "floyd-steinberg" or "ordered"; false for anything else.
bool ParseDither(const std::string& name, Dither* dither);

// The 256 colours of a palette as pixels meet them: each entry as its file
// gave it in 8 bits (a paint program paints with those values) and as the
// editor shows it (its 6-bit value expanded).
class PaletteColours {
 public:
  // `given` and `six`: 768 bytes each, red, green, blue per entry. With
  // `zeroByColour` false, entry 0, the background, is no pixel's by its
  // colour: Exact and Rounded name it only as `preferred`, and the
  // reduction's nearest colours are the other entries' (a colour entry 0
  // shares with another entry is that entry's).
  PaletteColours(const std::vector<uint8_t>& given, const std::vector<uint8_t>& six, bool zeroByColour = true);

  // The entry for a pixel of exactly this colour, or -1: `preferred` (an
  // indexed sheet's own index, or -1) when its colour is this one, else the
  // lowest entry whose given colour is, else the lowest whose shown colour
  // is, else the lowest whose 6-bit values times 4 are (as DOS programs
  // store them).
  int Exact(uint32_t rgb, int preferred) const;
  // The entry whose 6-bit colour is this colour rounded to 6 bits, as the
  // palette reader rounds (`preferred` first, else the lowest), or -1.
  int Rounded(uint32_t rgb, int preferred) const;
  // The colour that entry `i` stands for: the given one.
  uint32_t Given(int i) const { return given[i]; }
  uint32_t Shown(int i) const { return shown[i]; }
  bool ZeroByColour() const { return zeroByColour; }

 private:
  void Insert(uint32_t rgb, int index, bool onlyIfAbsent);
  int Find(uint32_t key) const;
  std::array<uint32_t, kColorCount> given{}, shown{}, six{};  // six: 6-bit red, green, blue in 18 bits
  // Open addressing, 0xFFFFFFFF free; the given colours go in before the
  // shown ones, and those before the DOS ones, so the first kind wins; the
  // 6-bit colours apart, marked by their top bit.
  std::array<uint32_t, 2048> keys{};
  std::array<int16_t, 2048> values{};  // up to 768 colours
  bool zeroByColour = true;
};

// The OKLab colours (lightness, a, b) in which the reduction measures
// "nearest": of `count` pixels (red, green, blue, alpha; alpha unused) into
// `lab`, three floats a pixel, and of one colour 0xRRGGBB.
void PixelsToOkLab(const uint8_t* rgba, size_t count, float* lab);
std::array<float, 3> OkLabOf(uint32_t rgb);

// The processors this process may run on: fewer than the machine has
// under `taskset` or in a container given some of them.
size_t UsableProcessors();

// Runs `work(first, last)` over `shares` even shares of 0 to `count` - 1 at
// once, each on a thread of its own (the calling thread takes the first; a
// share no thread can be had for is done there too). An exception in a
// share is thrown here.
void InShares(size_t count, size_t shares, const std::function<void(size_t, size_t)>& work);

// The indices a reduction gives, a byte a pixel. They are made without
// being zeroed first: the reduction writes every pixel's, on the threads
// that reduce its rows, so a large picture's pages are first touched in
// parallel, not all on the calling thread before the work starts.
template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using Indices = std::vector<uint8_t, UnzeroedAllocator<uint8_t>>;

// One index a pixel for `rgba` (red, green, blue, alpha per pixel). Pixels
// less than half opaque become index 0; the rest are taken as opaque. A
// pixel whose colour the palette holds, exactly or rounded to 6 bits, takes
// its entry (with `preferred`, a sheet's own index a pixel, as for Exact);
// the others the nearest colour, with dithering as asked. Among equal
// colours the lowest index wins.
Indices ReduceColours(const uint8_t* rgba, int width, int height, const PaletteColours& palette, Dither dither,
                      const uint8_t* preferred = nullptr);

}  // namespace dvxtool
