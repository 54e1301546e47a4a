// Choosing the current colour and mixing palette entries.
#include <cstdio>

#include "IconEditor.h"

// Selects the drawing colour, given or taken from the pixel under the cursor, and steps one
// component of a palette entry, updating the stored palette, the colour register and the printed
// numbers together.
void IconEditor::SelectColor(TextScreen& textScreen, uint8_t entry) {
  settings.color = entry;
  DrawColorPanel(textScreen);
}

void IconEditor::PickColor(TextScreen& textScreen) { SelectColor(textScreen, PixelUnderCursor()); }

void IconEditor::AdjustColor(TextScreen& textScreen, uint8_t entry, uint8_t component, int16_t delta) {
  // Three bytes an entry: component 2 of entry 5 is byte 17.
  uint8_t& value = screen.palette[3 * entry + component];
  // Summed as int, so 0 minus 1 gives -1 and is refused below instead of wrapping to 255.
  const int v = value + delta;
  // A step past 0 or 63 changes and draws nothing.
  if (v < 0 || v > kComponentMax) return;

  const Settings& s = settings;
  const Box valueBox = ComponentBox(s, component);
  // Cleared first, or going from 10 to 9 could leave an old digit behind.
  ClearBox(valueBox);
  value = static_cast<uint8_t>(v);
  const uint8_t* rgb = screen.palette + 3 * entry;
  screen.SetColorRegister(entry, rgb[0], rgb[1], rgb[2]);

  textScreen.SetTextColor(s.gridColor);
  textScreen.GotoXY(static_cast<int16_t>(valueBox.left), static_cast<int16_t>(valueBox.top));
  std::snprintf(numberText, sizeof numberText, "%d", v);
  textScreen.PutString(numberText);

  const Box numberBox = ColorNumberBox(s);
  ClearBox(numberBox);
  textScreen.GotoXY(static_cast<int16_t>(numberBox.left), static_cast<int16_t>(numberBox.top));
  textScreen.PutNumber(s.color);
  screen.Show();
}
