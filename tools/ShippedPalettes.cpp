/*
 * Each lookup scans the candidate folders afresh, with no cache, and stops at the first one that
 * yields a palette, so folders are not merged. The listing and the lookup share one name filter,
 * which means a name that is listed can also be found. Names are compared exactly, case included.
 */
#include "ShippedPalettes.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

namespace dvxtool {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Folders() {
  std::vector<fs::path> folders;
  char program[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. When it
  // fails, the compiled-in data folder is still searched.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    const fs::path folder = fs::path(std::string(program, static_cast<size_t>(length))).parent_path();
    folders.push_back(folder / "palettes");
    folders.push_back(folder / ".." / "share" / "dorvex" / "palettes");
  }
  folders.push_back(fs::path(DORVEX_DATA_DIR) / "palettes");
  return folders;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string TitleOf(const fs::path& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Name:", 0) == 0) {
      // Position 5 is just past "Name:", so "Name:  Web" gives "Web" and a line with nothing but
      // spaces there gives an empty title.
      const size_t start = line.find_first_not_of(' ', 5);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

}  // namespace

std::vector<ShippedPalette> ShippedPalettes() {
  for (const fs::path& folder : Folders()) {
    std::error_code error;
    std::vector<ShippedPalette> found;
    // With an error code passed, a folder that cannot be opened gives an empty range instead of
    // throwing, and the search moves on.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".gpl" || !PlainName(path.stem().string()) || !entry.is_regular_file(error)) continue;
      found.push_back({path.stem().string(), path.string(), TitleOf(path)});
    }
    if (!found.empty()) {
      std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
      return found;
    }
  }
  return {};
}

std::optional<ShippedPalette> FindShippedPalette(const std::string& name) {
  if (!PlainName(name)) return std::nullopt;
  for (const ShippedPalette& palette : ShippedPalettes()) {
    if (palette.name == name) return palette;
  }
  return std::nullopt;
}

}  // namespace dvxtool
