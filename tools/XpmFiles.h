// X11 pixmaps (.xpm), XPM 3: a C array of strings naming the colours the
// picture uses and then its pixels, one or two characters a pixel.
#pragma once

#include <cstdint>
#include <string>

namespace dvxtool {

// The file for `pixels` (one index a pixel, row by row from the top) in
// `palette768`'s colours (8-bit red, green, blue), as the array `name`. Only
// the entries the pixels use are listed; with `transparentZero` colour 0 is
// None.
std::string EncodeXpm(int width, int height, const uint8_t* pixels, const uint8_t* palette768,
                      const std::string& name, bool transparentZero);

}  // namespace dvxtool
