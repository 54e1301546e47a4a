// The settings record: the workspace of one icon set, byte for byte the
// content of a settings file (38 bytes, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

struct Settings {
  uint8_t gridLeft;
  uint8_t gridTop;
  uint8_t cellSize;
  uint8_t iconCount;
  uint8_t iconHeight;
  uint8_t iconWidth;
  uint16_t iconBytes;
  uint8_t thumbsPerRow;
  uint8_t reserved1;
  int16_t thumbLeft;
  int16_t thumbTop;
  uint8_t thumbGapX;
  uint8_t thumbGapY;
  int16_t thumbX;
  int16_t thumbY;
  uint8_t pageSlot;
  uint8_t currentIcon;
  char setName[9];
  uint8_t cursorRow;
  uint8_t cursorCol;
  uint8_t color;
  uint8_t gridColor;
  uint8_t cursorColor;
  uint8_t page;
  uint8_t reserved2;
};

// The record's layout is the file's layout: these hold on every compiler that
// builds dorvex, and the file codec below does not depend on them.
static_assert(sizeof(Settings) == 38);
static_assert(offsetof(Settings, iconBytes) == 6);
static_assert(offsetof(Settings, thumbsPerRow) == 8);
static_assert(offsetof(Settings, thumbLeft) == 10);
static_assert(offsetof(Settings, thumbTop) == 12);
static_assert(offsetof(Settings, thumbGapX) == 14);
static_assert(offsetof(Settings, thumbX) == 16);
static_assert(offsetof(Settings, thumbY) == 18);
static_assert(offsetof(Settings, pageSlot) == 20);
static_assert(offsetof(Settings, currentIcon) == 21);
static_assert(offsetof(Settings, setName) == 22);
static_assert(offsetof(Settings, cursorRow) == 31);
static_assert(offsetof(Settings, color) == 33);
static_assert(offsetof(Settings, page) == 36);

constexpr size_t kSettingsBytes = 38;

// The file image of a record and back.
void EncodeSettings(const Settings& settings, uint8_t bytes[kSettingsBytes]);
Settings DecodeSettings(const uint8_t bytes[kSettingsBytes]);

// Gives setName a new value: eight spaces and a NUL, then the name and its
// terminator over the start.
void FillSetName(Settings& settings, const char* name);

// The workspace of a new set named `name`: the grid, icon, cursor and
// colour fields get their defaults and setName the name. The layout fields,
// thumbX, thumbY, currentIcon and the reserved bytes are left as they are.
void SetDefaultWorkspace(Settings& settings, const char* name);

// A set name the editor can turn into file names: 1 to 8 letters, digits or
// spaces.
bool IsUsableSetName(const char* name);

// Brings a record read from a file back to a workspace the editor can show:
// grid position 1 to 15, a cell size and icon size that fit the screen, a
// cursor inside the icon, a page and slot that exist. Returns a description
// of the first repair made, or null when the record was sound.
const char* RepairSettings(Settings& settings);

// Whether RepairSettings would leave the record as it is.
bool IsRepaired(const Settings& settings);
