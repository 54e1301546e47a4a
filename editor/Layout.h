// The thumbnail layout and the current icon's place in it, computed from a
// settings record in 16-bit arithmetic.
#pragma once

#include <cstdint>

#include "Settings.h"

// Sets thumbsPerRow, thumbLeft, thumbGapX, thumbTop and thumbGapY; leaves
// the page and slot alone.
void ComputeLayout(Settings& settings);

// Sets thumbX, thumbY and currentIcon from page and pageSlot. A page and slot
// that name no icon of the set are first moved to where `previousIcon` (the
// icon that was current) lies now.
void LocateCurrent(Settings& settings);

// Moves page and pageSlot to the place of `icon` (icon 0 when it is not in
// the set) under the current number of thumbnails a row.
void PlaceCurrentIcon(Settings& settings, uint8_t icon);

// Whether the stored layout puts every thumbnail, the panel, the status line
// and the clipboard preview on the screen, right of the grid, for the
// current icon size and squares.
bool LayoutOnScreen(const Settings& settings);
