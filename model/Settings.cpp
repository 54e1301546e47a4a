/*
 * Converts the settings record to and from its 38-byte file image, fills in a new workspace, and
 * repairs a record field by field. Decoding takes the bytes as they come, so limits are enforced
 * only when RepairSettings runs on the result. Repair works in dependency order, each limit being
 * computed from fields already brought into range. It doesn't recompute the thumbnail layout
 * fields; those come from ComputeLayout.
 */
#include "Settings.h"

#include <cstring>

#include "Colors.h"
#include "Layout.h"

namespace {

// Low byte first, whatever the host's byte order: 576 is stored as 0x40, 0x02.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

}  // namespace

void EncodeSettings(const Settings& s, uint8_t b[kSettingsBytes]) {
  b[0] = s.gridLeft;
  b[1] = s.gridTop;
  b[2] = s.cellSize;
  b[3] = s.iconCount;
  b[4] = s.iconHeight;
  b[5] = s.iconWidth;
  Put16(b + 6, s.iconBytes);
  b[8] = s.thumbsPerRow;
  b[9] = s.reserved1;
  Put16(b + 10, static_cast<uint16_t>(s.thumbLeft));
  Put16(b + 12, static_cast<uint16_t>(s.thumbTop));
  b[14] = s.thumbGapX;
  b[15] = s.thumbGapY;
  Put16(b + 16, static_cast<uint16_t>(s.thumbX));
  Put16(b + 18, static_cast<uint16_t>(s.thumbY));
  b[20] = s.pageSlot;
  b[21] = s.currentIcon;
  // All nine bytes are copied, including whatever follows the terminator, so a decoded record
  // encodes to the same bytes.
  std::memcpy(b + 22, s.setName, 9);
  b[31] = s.cursorRow;
  b[32] = s.cursorCol;
  b[33] = s.color;
  b[34] = s.gridColor;
  b[35] = s.cursorColor;
  b[36] = s.page;
  b[37] = s.reserved2;
}

Settings DecodeSettings(const uint8_t b[kSettingsBytes]) {
  Settings s;
  s.gridLeft = b[0];
  s.gridTop = b[1];
  s.cellSize = b[2];
  s.iconCount = b[3];
  s.iconHeight = b[4];
  s.iconWidth = b[5];
  s.iconBytes = Get16(b + 6);
  s.thumbsPerRow = b[8];
  s.reserved1 = b[9];
  // The cast restores the sign: bytes 0xFF, 0xFF give -1.
  s.thumbLeft = static_cast<int16_t>(Get16(b + 10));
  s.thumbTop = static_cast<int16_t>(Get16(b + 12));
  s.thumbGapX = b[14];
  s.thumbGapY = b[15];
  s.thumbX = static_cast<int16_t>(Get16(b + 16));
  s.thumbY = static_cast<int16_t>(Get16(b + 18));
  s.pageSlot = b[20];
  s.currentIcon = b[21];
  std::memcpy(s.setName, b + 22, 9);
  s.cursorRow = b[31];
  s.cursorCol = b[32];
  s.color = b[33];
  s.gridColor = b[34];
  s.cursorColor = b[35];
  s.page = b[36];
  s.reserved2 = b[37];
  return s;
}

void FillSetName(Settings& settings, const char* name) {
  std::memcpy(settings.setName, "        ", 9);
  // Longer names are cut to 8 characters, so the terminator lands on index 8 at the latest. "AB"
  // becomes A, B, NUL, five spaces, NUL.
  size_t length = strnlen(name, 8);
  std::memcpy(settings.setName, name, length);
  settings.setName[length] = '\0';
}

void SetDefaultWorkspace(Settings& s, const char* name) {
  s.gridLeft = 3;
  s.gridTop = 3;
  s.cellSize = 5;
  s.iconCount = 1;
  s.iconWidth = 24;
  s.iconHeight = 24;
  s.pageSlot = 0;
  // Needs both sides set first; 24 x 24 gives 576.
  s.iconBytes = static_cast<uint16_t>(s.iconHeight * s.iconWidth);
  FillSetName(s, name);
  s.cursorRow = 1;
  s.cursorCol = 1;
  s.color = 1;
  s.page = 1;
  s.gridColor = kGridColor;
  s.cursorColor = kCursorColor;
}

bool IsUsableSetName(const char* name) {
  // Looking at nine bytes tells a name of exactly 8 characters from a longer one, without reading
  // further.
  size_t length = strnlen(name, 9);
  if (length == 0 || length > 8) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
    if (!ok) return false;
  }
  return true;
}

const char* RepairSettings(Settings& s) {
  const char* repair = nullptr;
  // Keeps only the first description; later repairs are still made.
  auto note = [&repair](const char* what) {
    if (repair == nullptr) repair = what;
  };
  auto clamp = [&](uint8_t& value, int low, int high, const char* what) {
    if (value < low) value = static_cast<uint8_t>(low), note(what);
    if (value > high) value = static_cast<uint8_t>(high), note(what);
  };

  // A stored name is at most 8 characters, whatever its ninth byte holds.
  if (s.setName[8] != '\0') {
    s.setName[8] = '\0';
    note("set name not terminated");
  }
  clamp(s.gridLeft, kGridOriginMin, kGridOriginMax, "grid position off the screen");
  clamp(s.gridTop, kGridOriginMin, kGridOriginMax, "grid position off the screen");
  clamp(s.iconCount, 1, kIconMaxCount, "no icons");
  clamp(s.iconHeight, kIconMinSide, kThumbRowHeight, "icon height out of range");
  // The limit depends on the grid position clamped above: with gridLeft 3 it is (312 - 8 - 3) / 2
  // = 150.
  clamp(s.iconWidth, kIconMinSide, MaxIconWidth(s.gridLeft), "icon width out of range");
  if (s.cellSize == 0) {
    s.cellSize = 1;
    note("cell size 0");
  }
  // The largest squares that still leave room for the grid and the
  // thumbnails, as loading a set does.
  const uint8_t fitting = SquaresThatFit(s.gridLeft, s.gridTop, s.cellSize, s.iconWidth, s.iconHeight);
  // A 60 x 24 icon at 3, 3 with squares of 5 comes down to 3, as 3 + 4 * 60 = 243 passes the right
  // limit of 210 and 183 does not.
  if (fitting != s.cellSize) {
    s.cellSize = fitting;
    note("grid too large for the screen");
  }
  uint16_t bytes = static_cast<uint16_t>(s.iconWidth * s.iconHeight);
  if (s.iconBytes != bytes) {
    s.iconBytes = bytes;
    note("icon size and byte count disagree");
  }
  // The cursor counts from 1, and its upper limits are the icon sides as repaired above.
  clamp(s.cursorRow, 1, s.iconHeight, "cursor outside the icon");
  clamp(s.cursorCol, 1, s.iconWidth, "cursor outside the icon");
  if (s.page == 0) {
    s.page = 1;
    note("page 0");
  }
  return repair;
}

bool IsRepaired(const Settings& settings) {
  // Repairs a copy, so the caller's record stays untouched.
  Settings copy = settings;
  return RepairSettings(copy) == nullptr;
}
