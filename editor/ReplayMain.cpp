// dorvex-replay: the editor on the headless backend, with keys from a
// script. Its command line is read here; the backend gets the script.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "Headless.h"
#include "IconEditor.h"
#include "Journal.h"
#include "Platform.h"
#include "Recovery.h"
#include "Resumption.h"

namespace {

constexpr char kUsage[] =
    "usage: dorvex-replay SCRIPT [--frames DIR] [--log FILE] [--journal]\n"
    "                     [--save-at-end] [--recover]\n"
    "       dorvex-replay --recover [--last]\n"
    "                     [--discard | --resume FILE | --hand-over FILE]\n";

// Reads the command line and hands the script to the backend. On --help
// prints the usage and ends with status 0; on a usage error, a script that
// cannot be read, does not parse or does not fit in memory, prints one line
// and ends with status 2.
void ReadCommandLine(int argc, char** argv) {
  using namespace platform::headless;
  using script::ParseScript, script::ScriptHelp, script::ScriptItem;
  std::string scriptPath;
  bool recover = false, discard = false, last = false;
  const char* resumeFile = nullptr;
  const char* handOverFile = nullptr;
  bool journaled = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s"
                  "Runs dorvex in the current folder with keys from SCRIPT, headless.\n"
                  "  --frames DIR   folder for frame:NAME pictures (default: .)\n"
                  "  --log FILE     append a line for every presented frame\n"
                  "  --journal      journal the keys as the window program does\n"
                  "  --save-at-end  when the script is used up, save and leave (status 0)\n"
                  "  --recover      replay the folder's key journal onto its files and save;\n"
                  "                 with SCRIPT: play it in the editor, save, go on with SCRIPT\n"
                  "  --discard      with --recover: set the journal aside instead\n"
                  "  --last         with --recover: the journal last set aside (by Q or --discard)\n"
                  "  --resume FILE  with --recover: save as before a mode the journal ends in,\n"
                  "                 and write that mode's keys to FILE\n"
                  "  --hand-over FILE  with --recover: only check, and write the journal to FILE\n"
                  "                 for the editor to play (as dorvex --recover does)\n\n%s",
                  kUsage, ScriptHelp());
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("dorvex-replay %s\n", DORVEX_VERSION);
      std::exit(0);
    } else if (arg == "--journal") {
      journaled = true;
    } else if (arg == "--save-at-end") {
      SaveAtEnd(true);
    } else if (arg == "--recover" || arg == "--discard") {
      (arg == "--recover" ? recover : discard) = true;
    } else if (arg == "--last") {
      last = true;
    } else if (arg == "--resume" && i + 1 < argc) {
      resumeFile = argv[++i];
    } else if (arg == "--hand-over" && i + 1 < argc) {
      handOverFile = argv[++i];
    } else if ((arg == "--frames" || arg == "--log") && i + 1 < argc) {
      // Absolute, since a recovery plays the journal in another folder.
      const std::string path = std::filesystem::absolute(argv[++i]).string();
      if (arg == "--frames") SetFrameFolder(path);
      else SetLogFile(path);
    } else if (!arg.empty() && arg[0] != '-' && scriptPath.empty()) {
      scriptPath = arg;
    } else {
      std::fprintf(stderr, "dorvex-replay: unexpected argument '%s' (see --help)\n", arg.c_str());
      std::exit(2);
    }
  }
  const int recoverOptions = (discard ? 1 : 0) + (resumeFile != nullptr ? 1 : 0) + (handOverFile != nullptr ? 1 : 0);
  if (last && (!recover || !scriptPath.empty() || discard)) {
    std::fprintf(stderr, "%s", kUsage);
    std::exit(2);
  }
  if (recover && scriptPath.empty() && recoverOptions <= 1) RecoverFolder(discard, resumeFile, handOverFile, last);
  const bool resume = recover && recoverOptions == 0;
  // A recovery goes on with the journal it plays.
  if (journaled && !resume) platform::journal::Arm("dorvex-replay");
  if (scriptPath.empty() || (recover && !resume) || (!recover && recoverOptions > 0)) {
    std::fprintf(stderr, "%s", kUsage);
    std::exit(2);
  }
  FILE* file = std::fopen(scriptPath.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "dorvex-replay: cannot open script %s\n", scriptPath.c_str());
    std::exit(2);
  }
  try {
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    std::vector<ScriptItem> items;
    std::string error;
    if (!ParseScript(text, &items, &error)) {
      std::fprintf(stderr, "dorvex-replay: %s: %s\n", scriptPath.c_str(), error.c_str());
      std::exit(2);
    }
    if (resume) {
      // The journal's keys first, in the editor itself, then the script's.
      static platform::journal::Resumption resumption;
      resumption.Prepare("dorvex-replay");
      items.insert(items.begin(), resumption.items.begin(), resumption.items.end());
      ResumeWith(&resumption);
    }
    UseScript(std::move(items));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "dorvex-replay: %s: not enough memory for the script\n", scriptPath.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ReadCommandLine(argc, argv);
  platform::StartBackend(argc, argv);
  IconEditor editor;
  return 0;
}
