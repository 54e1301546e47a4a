// The four ways one step goes: the cursor in the grid, the current icon
// among the thumbnails, and each adjustment mode's step.
#pragma once

#include <cstdint>
#include <optional>

#include "Keys.h"

enum class Direction : uint8_t { kUp, kDown, kLeft, kRight };

// The direction of a cursor key's code (the byte after a 0), if it is one.
constexpr std::optional<Direction> DirectionOfCursorKey(uint8_t code) {
  switch (code) {
    case keys::kUp: return Direction::kUp;
    case keys::kDown: return Direction::kDown;
    case keys::kLeft: return Direction::kLeft;
    case keys::kRight: return Direction::kRight;
    default: return std::nullopt;
  }
}
