// Freedesktop icon themes: an application's icon as DIR/hicolor/SxS/apps/
// NAME.png for each square size S, as xdg-icon-resource and packages install
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvxtool {

// Whether `name` can name an icon's file in a theme: letters, digits, '-',
// '_', '.' and '+', not starting with '.', so that it never leaves its folder.
bool IsThemeIconName(const std::string& name);

// Where the icon of `side` x `side` pixels goes in the theme under `dir`.
std::string ThemeIconPath(const std::string& dir, int side, const std::string& name);

// The icon of width x height pixels centred on a square of its larger side,
// the rest colour 0.
std::vector<uint8_t> CentredOnSquare(const uint8_t* pixels, int width, int height);

}  // namespace dvxtool
