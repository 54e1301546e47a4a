// Icons as data a program includes: a C89 header or source, a NASM include
// of db lines, and the raw indices icon after icon. The palette goes with
// them in the 6-bit values the VGA DAC takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IconSet.h"

namespace dvxtool {

// The name a set's arrays and labels take: its name with every character but
// a letter, a digit or an underscore made an underscore, and "set_" in front
// of a name that does not start with a letter ("set" for an empty one).
std::string DataName(const std::string& setName);

// C89 that compiles as C++ too: NAME_WIDTH, NAME_HEIGHT and NAME_COUNT, then
// NAME_pixels[NAME_COUNT][NAME_HEIGHT * NAME_WIDTH] and, unless `six` is
// null, NAME_palette[768] of 6-bit values. A header (`guarded`) is wrapped in
// an include guard.
std::string CData(const IconSetData& set, const std::string& name, const uint8_t* six, bool guarded);

// The same as NASM source: NAME_WIDTH, NAME_HEIGHT and NAME_COUNT as equ,
// the labels NAME_pixels and NAME_palette, the bytes in db lines. Assembled
// it is the raw data, then the palette.
std::string AsmData(const IconSetData& set, const std::string& name, const uint8_t* six);

// The indices, icon after icon: the set file without its header.
std::vector<uint8_t> RawData(const IconSetData& set);

}  // namespace dvxtool
