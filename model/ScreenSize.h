// The screen the editor draws on: 320 x 200 pixels, one colour index each,
// pixel (x, y) at byte 320y + x.
#pragma once

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
