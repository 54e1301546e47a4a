// A fresh empty folder under the system's temporary folder for one test,
// removed with everything in it at the end of the test.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

// Programs and code run by the tests keep their key journals under the
// system's temporary folder, never in the user's own state.
inline const bool kStateHomeSet =
    setenv("XDG_STATE_HOME", (std::filesystem::temp_directory_path() / "dorvex-test-state").c_str(), 1) == 0;

struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const std::string& prefix = "dorvex-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace testing_support
