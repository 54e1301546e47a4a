/*
 * Turns packed sRGB colours into CIELAB and measures the CIEDE2000 difference between two of them.
 * CieColourOf goes through the linear-light table and the Lab curve, and Ciede2000 works only on
 * its results, so a colour compared many times needs converting once. The table, built on first
 * use and then only read, is the sole shared state.
 */
#include "Ciede2000.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dvxtool {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwentyFiveTo7 = 6103515625.0f;  // 25^7

// Each 8-bit sRGB value in linear light.
const std::array<float, 256>& Linear() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      t[v] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

float Curve(float t) {
  constexpr float kDelta = 6.0f / 29;
  // Both branches give 6/29 at t = (6/29)^3, so the curve has no jump; at t = 0 it gives 4/29,
  // which makes black's lightness 116 x 4/29 - 16 = 0.
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0f / 29;
}

float Seventh(float x) {
  const float x2 = x * x, x3 = x2 * x;
  return x3 * x3 * x;
}

// The hue angle of (a, b), 0 to 2 pi; 0 for a grey.
float Hue(float b, float a) {
  if (a == 0 && b == 0) return 0;
  const float h = std::atan2(b, a);
  return h < 0 ? h + 2 * kPi : h;
}

}  // namespace

CieColour CieColourOf(uint32_t rgb) {
  const auto& linear = Linear();
  const float r = linear[(rgb >> 16) & 255], g = linear[(rgb >> 8) & 255], b = linear[rgb & 255];
  const float fx = Curve((0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f);
  const float fy = Curve(0.2126729f * r + 0.7151522f * g + 0.0721750f * b);
  const float fz = Curve((0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f);
  CieColour c{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz), 0};
  c.chroma = std::sqrt(c.a * c.a + c.b * c.b);
  return c;
}

// As Sharma, Wu and Dalal set it out (2005), with their rules for the
// mean hue. The four cosines of the hue weighting come from one sine and
// cosine of the mean hue by the multiple-angle formulas.
float Ciede2000(const CieColour& x, const CieColour& y) {
  const float c7 = Seventh((x.chroma + y.chroma) / 2);
  const float g = 1.5f - 0.5f * std::sqrt(c7 / (c7 + kTwentyFiveTo7));  // 1 + G
  const float a1 = g * x.a, a2 = g * y.a;
  const float c1 = std::sqrt(a1 * a1 + x.b * x.b), c2 = std::sqrt(a2 * a2 + y.b * y.b);
  const float h1 = Hue(x.b, a1), h2 = Hue(y.b, a2);

  const float dL = y.l - x.l, dC = c2 - c1;
  // A grey has hue 0, so when either chroma is 0 the sum is already the other colour's hue and
  // must not be halved.
  float dh = 0, hMean = h1 + h2;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > kPi) dh -= 2 * kPi;
    if (dh < -kPi) dh += 2 * kPi;
    // Takes the mean across the 0 degree seam: 350 and 20 degrees add up to 370, less 360 is 10,
    // halved is 5.
    if (std::fabs(h1 - h2) > kPi) hMean += hMean < 2 * kPi ? 2 * kPi : -2 * kPi;
    hMean /= 2;
  }
  const float dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2);

  const float lMean = (x.l + y.l) / 2, cMean = (c1 + c2) / 2;
  const float cosH = std::cos(hMean), sinH = std::sin(hMean);
  const float cos2 = 2 * cosH * cosH - 1, sin2 = 2 * sinH * cosH;
  const float cos3 = cosH * (4 * cosH * cosH - 3), sin3 = sinH * (3 - 4 * sinH * sinH);
  const float cos4 = 2 * cos2 * cos2 - 1, sin4 = 2 * sin2 * cos2;
  // cos(h - 30), cos(2h), cos(3h + 6) and cos(4h - 63), in degrees.
  const float t = 1 - 0.17f * (cosH * 0.8660254f + sinH * 0.5f) + 0.24f * cos2 +
                  0.32f * (cos3 * 0.9945219f - sin3 * 0.1045285f) - 0.20f * (cos4 * 0.4539905f + sin4 * 0.8910065f);
  const float turn = (hMean * (180 / kPi) - 275) / 25;
  // Peaks at 30 degrees for a mean hue of 275 and falls to about 11 at 250 or 300.
  const float theta = (kPi / 6) * std::exp(-turn * turn);
  const float cMean7 = Seventh(cMean);
  const float rc = 2 * std::sqrt(cMean7 / (cMean7 + kTwentyFiveTo7));
  const float l50 = (lMean - 50) * (lMean - 50);
  const float sl = 1 + 0.015f * l50 / std::sqrt(20 + l50), sc = 1 + 0.045f * cMean, sh = 1 + 0.015f * cMean * t;
  const float rt = -std::sin(2 * theta) * rc;
  const float l = dL / sl, c = dC / sc, h = dH / sh;
  // The cross term can be negative, so the floor at 0 keeps a rounding error from turning the root
  // into NaN.
  return std::sqrt(std::max(0.0f, l * l + c * c + h * h + rt * c * h));
}

}  // namespace dvxtool
