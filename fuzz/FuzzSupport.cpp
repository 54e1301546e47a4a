#include "FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The options of libFuzzer whose value names a file or folder.
bool TakesPath(const std::string& flag) {
  for (const char* name : {"artifact_prefix", "exact_artifact_path", "dict", "merge_control_file", "features_dir",
                           "data_flow_trace", "mutation_graph_file"}) {
    if (flag == name) return true;
  }
  return false;
}

std::string Absolute(const std::string& path, const std::string& folder) {
  return path.empty() || path[0] == '/' ? path : folder + "/" + path;
}

}  // namespace

// The first input moves the process into a scratch folder, after which
// libFuzzer would look for a relative corpus, dictionary or artifact path
// there. Every such path is made absolute before libFuzzer reads its
// arguments, and crash artifacts default to the folder the run started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) return 0;
  const std::string folder = here;
  std::free(here);
  bool artifactPrefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && arg[0] != '-') {
      arg = Absolute(arg, folder);
    } else if (i > 0 && arg.size() > 1 && arg.find('=') != std::string::npos) {
      const size_t equals = arg.find('=');
      const std::string flag = arg.substr(1, equals - 1);
      artifactPrefix = artifactPrefix || flag == "artifact_prefix";
      if (TakesPath(flag)) arg = arg.substr(0, equals + 1) + Absolute(arg.substr(equals + 1), folder);
    }
    arguments.push_back(arg);
  }
  if (!artifactPrefix) arguments.push_back("-artifact_prefix=" + folder + "/");
  for (std::string& arg : arguments) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
  return 0;
}

namespace fuzzing {

void EnterScratchFolder() {
  static bool entered = false;
  if (!entered) {
    char pattern[] = "/tmp/dorvex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    // Rescue copies of runs that stop land in the scratch folder too.
    setenv("XDG_DATA_HOME", (std::string(pattern) + "/.data").c_str(), 1);
    // The editor's banner and messages are of no interest here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    entered = true;
  }
  EmptyScratchFolder();
}

void EmptyScratchFolder() {
  DIR* folder = opendir(".");
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::error_code ignored;
    std::filesystem::remove_all(name, ignored);
  }
  closedir(folder);
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzzing
