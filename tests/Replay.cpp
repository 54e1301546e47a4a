#include "Replay.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ChildProcess.h"
#include "IconSet.h"
#include "Layout.h"
#include "Settings.h"

namespace testing_support {

namespace {

// Programs and code run by the tests in this process write their rescue
// copies into the build folder, never into the user's own data.
const bool kDataHomeSet = setenv("XDG_DATA_HOME", DORVEX_BUILD "/tests/data-home", 1) == 0;
// And their key journals the same way.
const bool kStateHomeSet = setenv("XDG_STATE_HOME", DORVEX_BUILD "/tests/state-home", 1) == 0;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


}  // namespace

int RunResult::Presents() const {
  return static_cast<int>(std::count_if(log.begin(), log.end(),
                                        [](const std::string& line) { return line.rfind("present", 0) == 0; }));
}

std::string ReplayProgram() { return DORVEX_REPLAY; }
std::string FontFile() { return DORVEX_FONT; }
std::string BuildFolder() { return DORVEX_BUILD; }

Folder::Folder(bool withFont) {
  std::string pattern = (fs::temp_directory_path() / "dorvex-test-XXXXXX").string();
  path = mkdtemp(pattern.data());
  if (withFont) fs::copy_file(FontFile(), path / "artist.fon");
}

Folder::~Folder() {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
  fs::remove_all(path.string() + ".out", ignored);
}

void Folder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Folder::Read(const std::string& name) const {
  std::ifstream in(path / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Folder::Has(const std::string& name) const { return fs::exists(path / name); }

std::vector<std::string> Folder::List() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult Folder::Run(const std::string& script, const Limits& limits) const {
  // Script, output and log live beside the folder, so the folder holds only
  // what the editor wrote.
  fs::path side = path.string() + ".out";
  fs::create_directories(side);
  fs::permissions(side, fs::perms::all);
  { std::ofstream(side / "script.txt", std::ios::binary) << script; }
  fs::permissions(side / "script.txt", fs::perms::all);
  fs::remove(side / "log.txt");
  // Standard output and error come through pipes, so a file size limit given
  // to the editor does not also cut off its messages. Rescue copies go beside
  // the folder too, never into the user's own data.
  Program program;
  program.arguments = {replay, (side / "script.txt").string(), "--frames", side.string(), "--log",
                       (side / "log.txt").string()};
  program.folder = path.string();
  fs::create_directories(side / "runtime");
  program.environment = {"XDG_DATA_HOME=" + (side / "data").string(), "XDG_RUNTIME_DIR=" + (side / "runtime").string(),
                         "XDG_STATE_HOME=" + (side / "state").string()};
  program.environment.insert(program.environment.end(), limits.environment.begin(), limits.environment.end());
  program.fileSizeLimit = limits.fileSizeLimit;
  program.userId = limits.userId;
  const ProgramResult ran = RunProgram(program);
  RunResult result;
  result.status = ran.status;
  result.output = ran.output;
  result.errors = ran.errors;
  std::istringstream lines(Slurp(side / "log.txt"));
  for (std::string line; std::getline(lines, line);) result.log.push_back(line);
  return result;
}

std::vector<fs::path> Folder::RescueCopies() const {
  std::vector<fs::path> copies;
  const fs::path rescue = path.string() + ".out/data/dorvex/rescue";
  std::error_code missing;
  // Hidden entries are the space a run holds for its copy, not copies.
  for (const auto& entry : fs::directory_iterator(rescue, missing)) {
    if (entry.path().filename().string()[0] != '.') copies.push_back(entry.path());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::string WithoutRescueNote(const std::string& output) {
  std::string line = output;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  for (const char* note : {" The unsaved work is in ", " No rescue copy could be written: "}) {
    const size_t at = line.find(note);
    if (at == std::string::npos) continue;
    line.resize(at);
    // The note's own full stop after a message that ends without one.
    if (!line.empty() && line.back() == '.') line.pop_back();
    break;
  }
  return line;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

std::vector<uint8_t> DefaultRecord(const std::string& name) {
  Settings s = {};
  SetDefaultWorkspace(s, name.c_str());
  ComputeLayout(s);
  std::vector<uint8_t> bytes(kSettingsBytes);
  EncodeSettings(s, bytes.data());
  return bytes;
}

Settings SavedSettings(const Folder& folder, const std::string& name) {
  return DecodeSettings(folder.Read(name).data());
}

std::vector<uint8_t> IconSet(int count, int width, int height, uint8_t fill) {
  const IconSetHeader header{static_cast<uint8_t>(count), static_cast<uint8_t>(width), static_cast<uint8_t>(height)};
  return EncodeIconSet(header, std::vector<uint8_t>(header.PixelBytes(), fill));
}

}  // namespace testing_support
