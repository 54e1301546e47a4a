// Runs dorvex-replay in a fresh temporary folder, the way a user runs the
// editor, and looks at what it left: files, output, status, frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Settings.h"

namespace testing_support {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
  std::vector<std::string> log;  // one line per presented frame
  int Presents() const;
};

// The program under test, the shipped font and the build folder.
std::string ReplayProgram();
std::string FontFile();
std::string BuildFolder();

class Folder {
 public:
  // A new empty folder; `withFont` copies the shipped artist.fon into it.
  explicit Folder(bool withFont = false);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const fs::path& Path() const { return path; }
  fs::path operator/(const std::string& name) const { return path / name; }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Read(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Names of the entries in the folder, sorted.
  std::vector<std::string> List() const;

  // What a run may do: the largest file it may write in bytes (-1: no
  // limit), and the user to run it as (-1: as we are).
  struct Limits {
    long long fileSizeLimit = -1;
    int userId = -1;
    // More changes to the environment ("NAME=VALUE", "NAME"), after those
    // that keep rescue copies beside the folder.
    std::vector<std::string> environment = {};
  };

  // Runs the editor here with the given script, within `limits`.
  RunResult Run(const std::string& script, const Limits& limits) const;
  RunResult Run(const std::string& script) const { return Run(script, Limits{}); }

  // The rescue folders that runs in this folder left, oldest first.
  std::vector<fs::path> RescueCopies() const;

  // Runs this copy of the replay program instead of the one in the build.
  void UseProgram(const std::string& program) { replay = program; }

 private:
  fs::path path;
  std::string replay = ReplayProgram();
};


// A fatal message without its line end and without what it says of the
// rescue copy ("The unsaved work is in ..." or "No rescue copy could be
// written: ...").
std::string WithoutRescueNote(const std::string& output);

// Bytes from a list of values, for small fixtures.
std::vector<uint8_t> Bytes(std::initializer_list<int> values);

// A settings record with the defaults of a first start for the set `name`,
// its layout computed.
std::vector<uint8_t> DefaultRecord(const std::string& name);

// The settings record in a folder's settings file.
Settings SavedSettings(const Folder& folder, const std::string& name = "dorvex.cfg");

// An icon set file: header and pixel arrays.
std::vector<uint8_t> IconSet(int count, int width, int height, uint8_t fill = 0);

}  // namespace testing_support
