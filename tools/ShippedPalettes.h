// The palettes that ship with dorvex (data/palettes/, installed under
// share/dorvex/palettes/), found by name: "vga", "ega".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dvxtool {

struct ShippedPalette {
  std::string name;   // what --list shows and the palette command takes
  std::string path;   // the file
  std::string title;  // its Name: line
};

// Every shipped palette, by name, from the first folder that has any: the
// palettes/ folder beside the program (a build folder), then
// ../share/dorvex/palettes from the program's folder, then the installed
// data folder.
std::vector<ShippedPalette> ShippedPalettes();

// The shipped palette called `name`, or nothing. Only a plain name (letters,
// digits, '-' and '_') is looked up: anything else names a file.
std::optional<ShippedPalette> FindShippedPalette(const std::string& name);

}  // namespace dvxtool
