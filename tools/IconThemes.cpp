/*
 * Builds and checks the pieces needed to put an icon into a theme folder: the file name, the path
 * and the square pixel image. The three functions share no state, and ThemeIconPath doesn't check
 * the name itself.
 */
#include "IconThemes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace dvxtool {

namespace {
constexpr size_t kLongestName = 200;
}  // namespace

bool IsThemeIconName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > kLongestName) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '+') return false;
  }
  return true;
}

std::string ThemeIconPath(const std::string& dir, int side, const std::string& name) {
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  return (std::filesystem::path(dir) / "hicolor" / size / "apps" / (name + ".png")).string();
}

std::vector<uint8_t> CentredOnSquare(const uint8_t* pixels, int width, int height) {
  const int side = std::max(width, height);
  std::vector<uint8_t> square(static_cast<size_t>(side) * side, 0);
  // An odd remainder goes below or to the right: 5 x 2 pixels get side 5 and top 1, one empty row
  // above and two below.
  const int left = (side - width) / 2, top = (side - height) / 2;
  for (int y = 0; y < height; ++y) {
    std::copy_n(pixels + static_cast<size_t>(y) * width, width, &square[static_cast<size_t>(top + y) * side + left]);
  }
  return square;
}

}  // namespace dvxtool
