#include "ToolSupport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Files.h"

namespace dvxtool {

void Fail(int status, const std::string& message) { throw Failure{status, message}; }

namespace {
bool notesShown = true;
}  // namespace

void Note(const std::string& message) {
  if (notesShown) std::fprintf(stderr, "dvxtool: %s\n", message.c_str());
}

void SetNotesShown(bool shown) { notesShown = shown; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) Fail(kBadInput, path + ": is a folder, not a file");
  std::ifstream in(ResolvePath(path), std::ios::binary);
  if (!in) Fail(kBadInput, path + ": cannot be read");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::FileReplacement out;
  if (!out.Begin(ResolvePath(path)) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
    Fail(kBadInput, path + ": cannot be written");
  }
}

std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = base.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string FindInFolder(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::path exact = folder == "." ? fs::path(name) : fs::path(folder) / name;
  if (fs::is_regular_file(exact, code)) return exact.string();
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string entry = it->path().filename().string();
    if (SameNameIgnoringCase(entry, name) && fs::is_regular_file(it->path(), code)) {
      return folder == "." ? entry : it->path().string();
    }
  }
  return "";
}

std::string ResolvePath(const std::string& path) {
  std::error_code code;
  if (path.empty() || std::filesystem::exists(path, code)) return path;
  const std::string found = FindInFolder(FolderOf(path), BaseName(path));
  if (found.empty()) return path;
  return path.find('/') == std::string::npos ? BaseName(found) : FolderOf(path) + "/" + BaseName(found);
}

int ParseCount(const std::string& option, const std::string& value, int low, int high) {
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || number < low || number > high) {
    Fail(kUsage, option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(number);
}

}  // namespace dvxtool
