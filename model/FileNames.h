// The names of the editor's files in its folder: the one palette, and each
// set's record and icons, named after the set.
#pragma once

#include <string>

// The palette every set of the folder shares.
constexpr const char* kPaletteFileName = "dorvex.pal";

// The font the editor's text is drawn in.
constexpr const char* kFontFileName = "artist.fon";

// The set a new folder starts with. Its record is also the program's own,
// a copy of the record of the set last open, so a start reopens that set.
constexpr const char* kDefaultSetName = "dorvex";

// A set's record (its size, brush, colours and where it was left) and its
// icons: the set's name with these endings.
constexpr const char* kRecordEnding = ".cfg";
constexpr const char* kIconsEnding = ".dvx";

inline std::string RecordFileOf(const std::string& setName) { return setName + kRecordEnding; }
inline std::string IconsFileOf(const std::string& setName) { return setName + kIconsEnding; }
