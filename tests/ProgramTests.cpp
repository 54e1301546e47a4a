// What every program and install file owes a user before any editing:
// --version and --help that fit a terminal, and desktop files that the
// desktop's own validators accept.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Replay.h"

extern char** environ;

namespace {

struct Output {
  int status = -1;
  std::string text;  // standard output and error together
};

// Runs a program with its arguments, without a shell.
Output RunProgram(const std::vector<std::string>& command) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  Output out;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.text.append(buffer, got);
  close(pipeFds[0]);
  int raw = 0;
  if (spawned != 0) return {127, "cannot start " + command[0]};
  waitpid(child, &raw, 0);
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string Program(const std::string& name) { return testing_support::BuildFolder() + "/" + name; }

TEST(ProgramTests, EveryProgramTellsItsVersion) {
  for (const char* name : {"dorvex", "dorvex-replay", "dvxtool"}) {
    const Output out = RunProgram({Program(name), "--version"});
    EXPECT_EQ(out.status, 0) << name;
    EXPECT_EQ(out.text, std::string(name) + " " + DORVEX_VERSION + "\n");
  }
}

TEST(ProgramTests, EveryHelpFitsEightyColumns) {
  const std::vector<std::vector<std::string>> helps = {
      {"dorvex", "--help"},          {"dorvex-replay", "--help"},   {"dvxtool", "--help"},
      {"dvxtool", "export", "--help"}, {"dvxtool", "import", "--help"}, {"dvxtool", "palette", "--help"},
      {"dvxtool", "check", "--help"}};
  for (std::vector<std::string> command : helps) {
    const std::string what = command[0] + (command.size() > 2 ? " " + command[1] : "");
    command[0] = Program(command[0]);
    const Output out = RunProgram(command);
    EXPECT_EQ(out.status, 0) << what;
    EXPECT_FALSE(out.text.empty()) << what;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << what << ": " << line;
    }
  }
}

// The manual page as plain words: roff's escaped hyphens and font changes
// taken out.
std::string ManualPageText(const std::string& page) {
  std::ifstream in(std::string(DORVEX_SOURCE) + "/data/man/" + page + ".1");
  std::stringstream raw;
  raw << in.rdbuf();
  std::string text;
  const std::string source = raw.str();
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '-') continue;
    if (source[i] == '\\' && i + 2 < source.size() && source[i + 1] == 'f') {
      i += 2;
      continue;
    }
    text += source[i];
  }
  return text;
}

TEST(ProgramTests, EveryOptionInAHelpIsInTheManualPage) {
  struct Case {
    std::vector<std::string> command;
    const char* page;
  };
  const Case cases[] = {{{"dorvex", "--help"}, "dorvex"},
                        {{"dorvex-replay", "--help"}, "dorvex-replay"},
                        {{"dvxtool", "export", "--help"}, "dvxtool"},
                        {{"dvxtool", "import", "--help"}, "dvxtool"},
                        {{"dvxtool", "palette", "--help"}, "dvxtool"},
                        {{"dvxtool", "check", "--help"}, "dvxtool"}};
  for (Case c : cases) {
    const std::string page = ManualPageText(c.page);
    ASSERT_FALSE(page.empty()) << c.page;
    c.command[0] = Program(c.command[0]);
    std::istringstream words(RunProgram(c.command).text);
    for (std::string word; words >> word;) {
      if (word.rfind("--", 0) != 0 || word.size() < 3) continue;
      word = word.substr(0, word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2));
      EXPECT_NE(page.find(word), std::string::npos) << c.page << "(1) lacks " << word;
    }
  }
}

TEST(ProgramTests, TheDesktopEntryAndTheMetainfoPassTheirValidators) {
  const std::string data = std::string(DORVEX_SOURCE) + "/data/";
  const Output entry = RunProgram({"desktop-file-validate", data + "dorvex.desktop"});
  EXPECT_EQ(entry.status, 0) << entry.text;
  EXPECT_EQ(entry.text, "");
  const Output metainfo = RunProgram({"appstreamcli", "validate", "--no-net", data + "org.dorvex.dorvex.metainfo.xml"});
  EXPECT_EQ(metainfo.status, 0) << metainfo.text;
}

}  // namespace
