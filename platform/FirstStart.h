// The first start's offer of a full palette, in the window: V on the key
// card that opens a new folder starts it with the shipped VGA palette.
// dvxtool writes the folder's dorvex.pal as `dvxtool palette vga -o
// dorvex.pal` writes it, and the program starts again, so that the editor
// reads the palette as it reads it at any start and shows it at once. The
// offer stands only before the editor has read a key, so nothing is lost.
#pragma once

namespace platform::first_start {

// Writes the VGA palette into the folder and starts the program again in
// it; does not return then. When dvxtool cannot be run or fails, says so in
// one line and returns, the editor as it was.
void TakeVgaPalette();

}  // namespace platform::first_start
