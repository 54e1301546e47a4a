// The palette view: the 256 colour registers as a 16 x 16 grid of swatches,
// drawn by the window and the page over the frame on F11, as the key card
// is. The arrows move a selection; Enter takes the selected colour as the
// current one by handing the editor the End or Del presses that lead there,
// so the editor, its frame, the key journal and a replay see only keys it
// knows. I shows each swatch's index; any other key closes the view.
#pragma once

#include <cstdint>
#include <vector>

#include "KeyCard.h"

namespace platform::palette {

// What the view holds while it is up.
struct View {
  int selected = 0;
  bool indices = false;  // each swatch's index drawn in it
};

// A key pressed while the view is up, as the backend reads it.
enum class Key { kLeft, kRight, kUp, kDown, kTake, kIndices, kOther };

// What a key did: the view stays up (and is drawn again), or it closes, after
// the selection was taken or not.
enum class Outcome { kStays, kCloses, kTaken };

// Opens the view on the current colour.
View Open(int current);

// Moves the selection, with the arrows wrapping at the grid's edges.
Outcome Press(View& view, Key key);

// The key presses, each two bytes (0 and the scan code of End or Del), that
// take the current colour from `current` to `wanted`: End steps up by one
// and Del down by one, both round from 255 to 0; the shorter way, End on a
// tie.
std::vector<std::vector<uint8_t>> PressesFor(int current, int wanted);

// Where the view goes in an area of width x height pixels.
struct Placement {
  int scale = 1;   // font pixels
  int cell = 1;    // a swatch's side, in pixels
  int left = 0, top = 0, width = 0, height = 0;
  int gridLeft = 0, gridTop = 0;
  int textTop = 0;  // the first line of text under the grid
  bool indicesFit = false;  // a swatch is wide enough for three digits
};
Placement Place(int width, int height);

// The lines of text under the grid: the selected colour with its index and
// red, green and blue (0 to 63), the current colour, and the keys.
std::vector<std::string> Text(const View& view, int current, const uint8_t registers[768]);

// Draws the view into a 32-bit image of width x height pixels, `pitch`
// bytes a row: the swatches in `colorTable` (each register in the image's
// pixel format), `registers` the 768 six-bit components, `current` the
// editor's colour. Nothing outside the view's rectangle is touched.
void Draw(uint32_t* pixels, int width, int height, int pitch, const card::Colors& colors,
          const uint32_t colorTable[256], const uint8_t registers[768], int current, const View& view);

}  // namespace platform::palette
