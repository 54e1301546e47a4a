// Outlines drawn pixel by pixel through MoveTo and Plot. Slanted lines step
// in single precision and ellipses in double precision, with the rounding
// rules below, so every outline comes out pixel for pixel the same.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Screen.h"

void Screen::Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color) {
  // Straight lines, the only ones the editor draws, take a plain integer
  // path: the pixels on the surface, then the cursor on the last one.
  if (x1 == x2) {
    const int low = std::min(y1, y2), high = std::max(y1, y2);
    if (x1 >= 0 && x1 < kWidth) {
      for (int y = std::max(low, 0); y <= std::min(high, kHeight - 1); ++y) buffer[y * kWidth + x1] = color;
    }
    MoveTo(x1, static_cast<int16_t>(high));
    return;
  }
  if (y1 == y2) {
    const int low = std::min(x1, x2), high = std::max(x1, x2);
    const int from = std::max(low, 0), to = std::min(high, kWidth - 1);
    if (y1 >= 0 && y1 < kHeight && from <= to) std::memset(buffer + y1 * kWidth + from, color, to - from + 1);
    MoveTo(static_cast<int16_t>(high), y1);
    return;
  }

  // Order the endpoints so the line runs left to right when it is wider than
  // high and top to bottom when it is higher than wide.
  auto exchange = [&] {
    std::swap(x1, x2);
    std::swap(y1, y2);
  };
  int dx = x2 - x1, dy = y2 - y1;
  if (x2 < x1 && y2 < y1) exchange();
  dx = x2 - x1, dy = y2 - y1;
  if (std::abs(dy) < std::abs(dx) && dy >= dx) exchange();
  dx = x2 - x1, dy = y2 - y1;
  if (std::abs(dy) > std::abs(dx) && dy <= dx) exchange();
  dx = x2 - x1, dy = y2 - y1;

  float xStep, yStep;
  if (dy <= dx) {
    xStep = 1.0f;
    yStep = static_cast<float>(static_cast<double>(dy) / dx);
  } else {
    xStep = static_cast<float>(static_cast<double>(dx) / dy);
    yStep = 1.0f;
  }

  // A coordinate that passes within one of its end value snaps to it.
  auto advance = [](float value, float step, int end) {
    double sum = static_cast<double>(value) + static_cast<double>(step);
    if ((step > 0 && sum + 1 > end) || (step < 0 && sum - 1 < end)) return static_cast<float>(end);
    return static_cast<float>(sum);
  };

  float x = x1, y = y1;
  MoveTo(x1, y1);
  Plot(color);
  // A line between 16-bit points takes at most 65536 steps along its longer
  // axis, and each coordinate snaps to its end within one step of it, so the
  // walk always arrives. The guard, far beyond that, only bounds a walk that
  // rounding kept from its end point, should that ever happen.
  constexpr long kStepGuard = 1000000;
  long steps = 0;
  while (!(static_cast<int>(x) == x2 && static_cast<int>(y) == y2)) {
    if (++steps > kStepGuard) break;
    x = advance(x, xStep, x2);
    y = advance(y, yStep, y2);
    MoveTo(static_cast<int16_t>(static_cast<int>(x)), static_cast<int16_t>(static_cast<int>(y)));
    Plot(color);
  }
}

void Screen::Box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color) {
  Line(x1, y1, x2, y1, color);
  Line(x2, y1, x2, y2, color);
  Line(x1, y2, x2, y2, color);
  Line(x1, y1, x1, y2, color);
}

void Screen::Plot4(int16_t cx, int16_t cy, int16_t dx, int16_t dy, uint8_t color) {
  MoveTo(static_cast<int16_t>(cx + dx), static_cast<int16_t>(cy + dy));
  Plot(color);
  MoveTo(static_cast<int16_t>(cx - dx), static_cast<int16_t>(cy + dy));
  Plot(color);
  MoveTo(static_cast<int16_t>(cx + dx), static_cast<int16_t>(cy - dy));
  Plot(color);
  MoveTo(static_cast<int16_t>(cx - dx), static_cast<int16_t>(cy - dy));
  Plot(color);
}

void Screen::Ellipse(int16_t cx, int16_t cy, int16_t rx, int16_t ry, uint8_t color) {
  if (rx == 0 || ry == 0) return;
  const double a = static_cast<double>(rx) * rx;
  const double b = static_cast<double>(ry) * ry;

  // From the top of the ellipse toward its side, while the outline is
  // flatter than 45 degrees. Rounding can leave B - x*t a hair below zero at
  // x = rx; that point belongs on the axis.
  double x = 0, t = 0, u = 0, y = 0;
  while (true) {
    y = std::sqrt(std::max(0.0, b - x * t));
    Plot4(cx, cy, static_cast<int16_t>(x), static_cast<int16_t>(y), color);
    u += b;
    t += b / a;
    x += 1;
    if (x > rx || a * y <= u) break;
  }

  // Then down toward the horizontal axis, one row at a time.
  y -= 1;
  if (y < 0) return;
  double s = y * a / b;
  const double q = a / b;
  do {
    Plot4(cx, cy, static_cast<int16_t>(std::sqrt(std::max(0.0, a - y * s))), static_cast<int16_t>(y),
          color);
    s -= q;
    y -= 1;
  } while (y >= 0);
}
