// Choosing the current colour and mixing palette entries.
#include <cstdio>

#include "IconEditor.h"

void IconEditor::SelectColor(TextScreen& textScreen, uint8_t entry) {
  settings.color = entry;
  DrawColorPanel(textScreen);
}

void IconEditor::PickColor(TextScreen& textScreen) { SelectColor(textScreen, PixelUnderCursor()); }

void IconEditor::AdjustColor(TextScreen& textScreen, uint8_t entry, uint8_t component, int16_t delta) {
  uint8_t& value = screen.palette[3 * entry + component];
  const int v = value + delta;
  // A step past 0 or 63 changes and draws nothing.
  if (v < 0 || v > 63) return;

  const Settings& s = settings;
  const int x = s.thumbLeft - s.thumbGapX / 2;
  const int y = s.thumbTop + 2 * (s.iconHeight + s.thumbGapY);
  const int valueX = x + 48 + 22 * component;
  for (int i = 0; i < 15; ++i) {
    screen.Line(static_cast<int16_t>(valueX), static_cast<int16_t>(y + i), static_cast<int16_t>(valueX + 14),
                static_cast<int16_t>(y + i), 0);
  }
  value = static_cast<uint8_t>(v);
  const uint8_t* rgb = screen.palette + 3 * entry;
  screen.SetColorRegister(entry, rgb[0], rgb[1], rgb[2]);

  textScreen.SetTextColor(s.gridColor);
  textScreen.GotoXY(static_cast<int16_t>(valueX), static_cast<int16_t>(y));
  std::snprintf(numberText, sizeof numberText, "%d", v);
  textScreen.PutString(numberText);

  for (int i = 0; i < 15; ++i) {
    screen.Line(static_cast<int16_t>(x + 22), static_cast<int16_t>(y + i), static_cast<int16_t>(x + 42),
                static_cast<int16_t>(y + i), 0);
  }
  textScreen.GotoXY(static_cast<int16_t>(x + 22), static_cast<int16_t>(y));
  textScreen.PutNumber(s.color);
  screen.Show();
}
