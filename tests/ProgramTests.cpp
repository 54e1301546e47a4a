// What every program and install file owes a user before any editing:
// --version and --help that fit a terminal, and desktop files that the
// desktop's own validators accept.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Replay.h"

namespace {

using testing_support::ProgramResult;

// Runs a command, standard output and error together.
ProgramResult RunProgram(const std::vector<std::string>& command) {
  // The type needs its namespace here because Program below is a function that builds a path.
  testing_support::Program program;
  program.arguments = command;
  program.errorsWithOutput = true;
  return testing_support::RunProgram(program);
}

std::string Program(const std::string& name) { return testing_support::BuildFolder() + "/" + name; }

TEST(ProgramTests, EveryProgramTellsItsVersion) {
  for (const char* name : {"dorvex", "dorvex-replay", "dvxtool"}) {
    const ProgramResult out = RunProgram({Program(name), "--version"});
    EXPECT_EQ(out.status, 0) << name;
    // Standard error is merged into the output, so an exact match also rules out stray warnings.
    EXPECT_EQ(out.output, std::string(name) + " " + DORVEX_VERSION + "\n");
  }
}

// Every help a program gives, and the manual page that describes it.
struct Help {
  // The first word is a bare program name; the tests put the build folder before it on their own
  // copy just before running.
  std::vector<std::string> command;
  const char* page;
};
const Help kHelps[] = {{{"dorvex", "--help"}, "dorvex"},
                       {{"dorvex-replay", "--help"}, "dorvex-replay"},
                       {{"dvxtool", "--help"}, "dvxtool"},
                       {{"dvxtool", "export", "--help"}, "dvxtool"},
                       {{"dvxtool", "import", "--help"}, "dvxtool"},
                       {{"dvxtool", "palette", "--help"}, "dvxtool"},
                       {{"dvxtool", "check", "--help"}, "dvxtool"}};

TEST(ProgramTests, EveryHelpFitsEightyColumns) {
  for (const Help& help : kHelps) {
    std::vector<std::string> command = help.command;
    // The label is taken before the name becomes a path. Three words give "dvxtool export", two
    // give just "dorvex".
    const std::string what = command[0] + (command.size() > 2 ? " " + command[1] : "");
    command[0] = Program(command[0]);
    const ProgramResult out = RunProgram(command);
    EXPECT_EQ(out.status, 0) << what;
    EXPECT_FALSE(out.output.empty()) << what;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
      // The line end is already removed, so exactly 80 passes. size() counts bytes, so a character
      // outside ASCII counts more than once.
      EXPECT_LE(line.size(), 80u) << what << ": " << line;
    }
  }
}

// The manual page as plain words: roff's escaped hyphens and font changes
// taken out.
std::string ManualPageText(const std::string& page) {
  // A page that cannot be opened yields an empty string, which the caller's assertion turns into a
  // failure.
  std::ifstream in(std::string(DORVEX_SOURCE) + "/data/man/" + page + ".1");
  std::stringstream raw;
  raw << in.rdbuf();
  std::string text;
  const std::string source = raw.str();
  for (size_t i = 0; i < source.size(); ++i) {
    // Only the backslash is dropped; the hyphen is added on the next turn, so \-\-help becomes
    // --help.
    if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '-') continue;
    if (source[i] == '\\' && i + 2 < source.size() && source[i + 1] == 'f') {
      // Together with the loop's own step this passes three characters, so \fBname\fR becomes
      // name.
      i += 2;
      continue;
    }
    text += source[i];
  }
  return text;
}

TEST(ProgramTests, EveryOptionInAHelpIsInTheManualPage) {
  for (Help c : kHelps) {
    const std::string page = ManualPageText(c.page);
    ASSERT_FALSE(page.empty()) << c.page;
    c.command[0] = Program(c.command[0]);
    std::istringstream words(RunProgram(c.command).output);
    for (std::string word; words >> word;) {
      if (word.rfind("--", 0) != 0 || word.size() < 3) continue;
      // Cuts the word at the first character that is neither a lower-case letter nor a hyphen, so
      // "--colors," is looked up as "--colors". The search starts at 2, past the leading hyphens.
      // With nothing to cut, npos keeps the whole word.
      word = word.substr(0, word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2));
      EXPECT_NE(page.find(word), std::string::npos) << c.page << "(1) lacks " << word;
    }
  }
}

TEST(ProgramTests, TheDesktopEntryAndTheMetainfoPassTheirValidators) {
  const std::string data = std::string(DORVEX_SOURCE) + "/data/";
  // The validators are named without the build folder, so they must be installed on the machine
  // that runs the tests.
  const ProgramResult entry = RunProgram({"desktop-file-validate", data + "dorvex.desktop"});
  EXPECT_EQ(entry.status, 0) << entry.output;
  // The validator can print warnings and still exit with 0, so silence is required as well.
  EXPECT_EQ(entry.output, "");
  // --no-net keeps the result independent of a connection. Only the status is compared, since this
  // tool also prints a report on success.
  const ProgramResult metainfo = RunProgram({"appstreamcli", "validate", "--no-net", data + "org.dorvex.dorvex.metainfo.xml"});
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

}  // namespace
