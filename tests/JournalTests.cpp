// The key journal and recovery from it: runs journaled headless
// (dorvex-replay --journal) stop at a key, are killed, or lose the end of
// their journal; `dorvex-replay --recover` must then give the files of a run
// that went on uninterrupted to the last journaled key and saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "Journal.h"
#include "Replay.h"

namespace {

using testing_support::Folder;
using testing_support::Program;
using testing_support::ProgramResult;
using testing_support::RunProgram;
namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state folder of a test folder's runs, beside it.
fs::path StateOf(const Folder& folder) { return folder.Path().string() + ".out/state"; }

// The journal folder of `folder`, as the programs name it.
fs::path JournalOf(const Folder& folder) {
  return StateOf(folder) / "dorvex/journal" / platform::journal::FolderName(fs::canonical(folder.Path()).string());
}

// A journal's text without the running digests that end its lines.
std::string Plain(const std::string& journal) {
  std::string plain;
  std::istringstream lines(journal);
  const size_t suffix = std::strlen(platform::journal::kDigestMark) + platform::journal::kChainDigits;
  for (std::string line; std::getline(lines, line);) {
    const size_t mark = line.size() >= suffix ? line.size() - suffix : std::string::npos;
    if (mark != std::string::npos && line.compare(mark, 3, platform::journal::kDigestMark) == 0) line.resize(mark);
    plain += line + "\n";
  }
  return plain;
}

// The journal `journal` with its header's folder changed from `from` to
// `to`, its lines' digests made again to follow from the new header.
std::string Moved(const std::string& journal, const std::string& from, const std::string& to) {
  using platform::journal::ChainedDigest;
  std::string plain = Plain(journal), moved;
  plain.replace(plain.find(from), from.size(), to);
  const std::string end = std::string("\n") + platform::journal::kHeaderEnd + "\n";
  const size_t body = plain.find(end) + end.size();
  moved = plain.substr(0, body);
  std::string chain = ChainedDigest("", moved);
  std::istringstream lines(plain.substr(body));
  for (std::string line; std::getline(lines, line);) {
    chain = ChainedDigest(chain, line);
    moved += line + platform::journal::kDigestMark + chain + "\n";
  }
  return moved;
}

Program ReplayIn(const Folder& folder, std::vector<std::string> arguments) {
  Program program;
  arguments.insert(arguments.begin(), testing_support::ReplayProgram());
  program.arguments = arguments;
  program.folder = folder.Path().string();
  program.environment = {"XDG_STATE_HOME=" + StateOf(folder).string(),
                         "XDG_DATA_HOME=" + folder.Path().string() + ".out/data"};
  return program;
}

// Runs the replay program in `folder` on `script` with `options`.
ProgramResult Replay(const Folder& folder, const std::string& script, std::vector<std::string> options,
                  const std::string& logName = "") {
  const fs::path side = folder.Path().string() + ".out";
  fs::create_directories(side);
  static int count = 0;
  const fs::path file = side / ("script-" + std::to_string(++count) + ".keys");
  { std::ofstream(file, std::ios::binary) << script; }
  options.insert(options.begin(), file.string());
  if (!logName.empty()) {
    fs::remove(side / logName);
    options.insert(options.end(), {"--log", (side / logName).string()});
  }
  return RunProgram(ReplayIn(folder, options));
}

ProgramResult Recover(const Folder& folder, bool discard = false) {
  return RunProgram(ReplayIn(folder, discard ? std::vector<std::string>{"--recover", "--discard"}
                                             : std::vector<std::string>{"--recover"}));
}

// The editor's files of a folder, by name.
std::map<std::string, std::string> Files(const Folder& folder) {
  std::map<std::string, std::string> files;
  for (const auto& name : folder.List()) {
    if (platform::journal::IsEditorFile(name.c_str())) files[name] = Slurp(folder / name);
  }
  return files;
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// What the window says at a start in `folder` of the journal it finds.
std::string OfferIn(const Folder& folder) {
  const fs::path here = fs::current_path();
  setenv("XDG_STATE_HOME", StateOf(folder).c_str(), 1);
  fs::current_path(folder.Path());
  const std::string offer = platform::journal::RecoveryOffer("dorvex");
  fs::current_path(here);
  unsetenv("XDG_STATE_HOME");
  return offer;
}

// The journals set aside for `folder`, oldest first.
std::vector<fs::path> SetAside(const Folder& folder) {
  std::vector<fs::path> found;
  const std::string prefix = JournalOf(folder).filename().string() + platform::journal::kAsideEnding;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(JournalOf(folder).parent_path(), error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// ---- Key storms ----------------------------------------------------------------

// A storm is a list of keys, each with the shift changes and waits that come
// before it. Every key is read on its own, so the journal holds one line per
// key and a journal of N lines is the storm's first N keys.
const char* const kKeys[] = {
    "Backspace", "Tab",    "Enter",   "Space",   "\"-\"",  "\"2\"",  "\"4\"",  "\"6\"",   "\"8\"", "\"B\"",
    "\"C\"",     "\"G\"",  "\"R\"",   "\"[\"",   "\"`\"",  "\"b\"",  "\"c\"",  "\"g\"",   "\"r\"", "\"D\"",
    "\"x\"",     "F1",     "F2",      "F5",      "F8",     "F9",     "F10",    "Up",      "Down",  "Left",
    "Right",     "PgUp",   "End",     "Del",     "Home",   "byte:200", "Up",   "Right",   "Space", "Space",
    "\"A\"",     "\"Z\"",  "Enter",   "\"2\"",   "\"6\"",
};

std::vector<std::string> Storm(uint32_t seed, int length) {
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  bool right = false, left = false, ctrl = false;
  for (int i = 0; i < length; ++i) {
    std::string before;
    const uint32_t roll = random() % 100;
    if (roll < 4) {
      // A mirror hold of up to two seconds, in steps of a millisecond.
      before = "down:rshift wait:" + std::to_string(random() % 2000 / 1000.0) + " up:rshift ";
    } else if (roll < 6) {
      before = (right = !right) ? "down:rshift " : "up:rshift ";
    } else if (roll < 9) {
      before = (left = !left) ? "down:lshift " : "up:lshift ";
    } else if (roll < 11) {
      before = (ctrl = !ctrl) ? "down:ctrl " : "up:ctrl ";
    } else if (roll < 13) {
      before = "scrolllock ";
    } else if (roll < 15) {
      before = "wait:0." + std::to_string(random() % 1000) + " ";
    }
    keys.push_back(before + kKeys[random() % std::size(kKeys)]);
  }
  return keys;
}

std::string Join(const std::vector<std::string>& keys, size_t count) {
  std::string script;
  for (size_t i = 0; i < count && i < keys.size(); ++i) script += keys[i] + "\n";
  return script;
}

// The key lines of a journal (the ones that are neither comments nor typed
// ahead).
size_t KeyLines(const std::string& journal) {
  size_t count = 0;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    if (platform::journal::IsKeyLine(line)) ++count;
  }
  return count;
}

// The mirror steps a journal holds after its last key (written before the
// key they come before), as the hold of right Shift that makes them.
std::string MirrorStepsAfterLastKey(const std::string& journal) {
  long steps = 0;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    if (platform::journal::IsKeyLine(line)) steps = 0;
    const size_t hold = line.find("down:rshift wait:");
    if (line.empty() || line[0] == '#' || hold == std::string::npos) continue;
    steps += (std::lround(std::stod(line.substr(hold + 17)) * 1000) + 100) / 201;
  }
  if (steps == 0) return "";
  const long milliseconds = 201 * steps - 100;
  return "down:rshift wait:" + std::to_string(milliseconds / 1000) + "." + std::to_string(1000 + milliseconds % 1000).substr(1) +
         " up:rshift";
}

// The keys of the run before its journal began again at a save.
size_t KeysBefore(const std::string& journal) {
  const size_t at = journal.find("\n# after ");
  return at == std::string::npos ? 0 : std::stoul(journal.substr(at + 9));
}

// The files of an uninterrupted run of the storm's first `count` keys,
// saved as a close request saves.
std::map<std::string, std::string> Uninterrupted(const std::vector<std::string>& keys, size_t count) {
  Folder folder(true);
  const auto run = Replay(folder, Join(keys, count), {"--save-at-end"});
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  return Files(folder);
}

// ---- Recording -------------------------------------------------------------------

TEST(JournalTests, RecordsEveryKeyInAFileOfItsOwnAndLeavesWithTheUser) {
  Folder folder(true), other(true);
  const auto run = Replay(folder, "Space Right Space F1 Down Space { Up Up } \"`\"", {"--journal"});
  ASSERT_EQ(run.status, 3) << run.errors;
  const fs::path journal = JournalOf(folder);
  const std::string text = Slurp(journal / "keys");
  EXPECT_NE(text.find("# folder " + fs::canonical(folder.Path()).string() + "\n"), std::string::npos) << text;
  for (const char* base : {"dorvex.cfg", "dorvex.pal", "artist.fon"}) {
    EXPECT_NE(text.find(std::string("# base ") + base + " "), std::string::npos) << base;
    EXPECT_TRUE(fs::exists(journal / "base" / base)) << base;
  }
  // One line a key, the typed-ahead keys with the key they were typed
  // behind. The save began the journal again from the saved files and the
  // editor's memory, at the key after it.
  const std::string plain = Plain(text);
  EXPECT_EQ(plain.find("\nSpace\nRight\n"), std::string::npos) << text;
  EXPECT_NE(plain.find("\n# memory "), std::string::npos) << text;
  EXPECT_NE(plain.find("\n# after 4 keys\n"), std::string::npos) << text;
  EXPECT_NE(plain.find("\n# keys follow\n# at "), std::string::npos) << text;
  EXPECT_NE(plain.find("\nDown\nSpace\n{ Up Up }\n\"`\"\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(journal / "base" / "dorvex.dvx"));
  // Until that key, a mark where the work was saved.
  Folder saved(true);
  ASSERT_EQ(Replay(saved, "Space Right Space F1", {"--journal"}).status, 3);
  EXPECT_NE(Plain(Slurp(JournalOf(saved) / "keys")).find("\nSpace\nRight\nSpace\nF1\n# saved "), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat((journal / "keys").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(journal.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The journal is itself a script: replayed on its base it does the same.
  EXPECT_NE(JournalOf(other), journal);

  // Leaving, with or without saving, leaves nothing to recover; a fatal
  // stop keeps the journal.
  for (const char* leave : {"Esc", "\"Q\""}) {
    const auto left = Replay(folder, std::string("Space ") + leave, {"--journal"});
    EXPECT_EQ(left.status, 0) << left.errors;
    EXPECT_FALSE(fs::exists(JournalOf(folder))) << leave;
  }
  folder.Write("BAD.dvx", {1});
  const auto fatal = Replay(folder, "Space F2 \"BAD\" Enter", {"--journal"});
  EXPECT_EQ(fatal.status, 1);
  EXPECT_TRUE(fs::exists(JournalOf(folder) / "keys"));
}

// A held right Shift mirrors the icon every 0.2 s: the journal's replay
// must make exactly as many steps, whatever the length of the hold and
// whatever came before it.
TEST(JournalTests, MirrorHoldsReplayWithTheSameNumberOfSteps) {
  const char* const holds[] = {"0.001", "0.05", "0.199", "0.2", "0.201", "0.202", "0.4", "0.403", "1", "2.345", "7"};
  const char* const before[] = {"", "Space ", "Space { Right Right } ", "down:lshift Down ", "F8 \"B\" "};
  for (const char* lead : before) {
    for (const char* hold : holds) {
      SCOPED_TRACE(std::string("'") + lead + "' hold " + hold);
      Folder live(true), again(true);
      const std::string script = std::string(lead) + "down:rshift wait:" + hold + " up:rshift Right Space";
      const auto run = Replay(live, script, {"--journal"}, "live.log");
      ASSERT_EQ(run.status, 3) << run.errors;
      const std::string journal = Slurp(JournalOf(live) / "keys");
      const auto replay = Replay(again, journal, {}, "again.log");
      ASSERT_EQ(replay.status, 3) << replay.errors;
      // Every step and every key shows a frame once.
      EXPECT_EQ(Count(Slurp(live.Path().string() + ".out/live.log"), "present"),
                Count(Slurp(again.Path().string() + ".out/again.log"), "present"))
          << journal;
    }
  }
}

// ---- Recovery --------------------------------------------------------------------

// Runs stopped at a random key of a storm with every command, its modes,
// set switches, mirror holds and pen keys recover to the files of the run
// that went on to that key and saved.
TEST(JournalTests, RecoveryGivesTheFilesOfTheUninterruptedRun) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto keys = Storm(seed, 1500);
    const size_t stop = 200 + std::mt19937(seed)() % 1300;
    Folder folder(true);
    const auto run = Replay(folder, Join(keys, stop), {"--journal"});
    if (run.status != 3) continue;  // the storm hit a fatal stop of its own
    const std::string journal = Slurp(JournalOf(folder) / "keys");
    // The journal starts again at the first key after each save between
    // commands: it holds the keys since, and recovery replays only those.
    ASSERT_GT(KeyLines(journal), 0u);
    ASSERT_LE(KeyLines(journal), stop);
    const auto recovered = Recover(folder);
    const size_t saved = journal.rfind("# saved");
    if (saved != std::string::npos && saved > journal.rfind("\n", journal.size() - 2)) {
      // Stopped at a save (F1, or F2 before its prompt): nothing to recover.
      EXPECT_EQ(recovered.output, "dorvex: no journaled keys to recover in this folder\n");
      continue;
    }
    ASSERT_EQ(recovered.status, 0) << recovered.output << recovered.errors;
    EXPECT_NE(recovered.output.find("recovered and saved"), std::string::npos) << recovered.output;
    EXPECT_EQ(Files(folder), Uninterrupted(keys, stop));
    EXPECT_FALSE(fs::exists(JournalOf(folder))) << "a recovered journal is done with";
  }
}

// A kill -9 at a random moment, saves included: whatever the journal holds
// by then, recovery gives the files of the run up to its last key.
TEST(JournalTests, RecoveryAfterAKillAtARandomMoment) {
  const auto keys = Storm(77, 10000);
  std::mt19937 random(2027);
  int recovered = 0;
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Folder folder(true);
    const int delay = 20 + static_cast<int>(random() % 300);
    const fs::path script = folder.Path().string() + ".storm";
    { std::ofstream(script, std::ios::binary) << Join(keys, keys.size()); }
    const auto run = RunProgram(ReplayIn(folder, {script.string(), "--journal"}), [&](pid_t child) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      kill(child, SIGKILL);
    });
    fs::remove(script);
    if (run.status != 128 + SIGKILL) continue;  // it ended before the kill
    const std::string journal = Slurp(JournalOf(folder) / "keys");
    const size_t journaled = KeysBefore(journal) + KeyLines(journal.substr(0, journal.rfind('\n') + 1));
    if (journaled == 0) continue;
    const auto recovery = Recover(folder);
    const size_t saved = journal.rfind("# saved");
    if ((saved != std::string::npos && saved > journal.rfind("\n", journal.size() - 2)) ||
        KeyLines(journal.substr(0, journal.rfind('\n') + 1)) == 0) {
      // Killed at a save, or as the journal began again after one.
      EXPECT_EQ(recovery.output, "dorvex: no journaled keys to recover in this folder\n");
      continue;
    }
    ASSERT_EQ(recovery.status, 0) << recovery.output << recovery.errors;
    // The run went as far as its last journaled key and the mirror steps
    // after it.
    std::vector<std::string> ran(keys.begin(), keys.begin() + static_cast<long>(journaled));
    // (A right Shift the storm left held is let go first: the journal
    // writes its steps as holds of their own.)
    const std::string steps = MirrorStepsAfterLastKey(journal.substr(0, journal.rfind('\n') + 1));
    if (!steps.empty()) ran.push_back("up:rshift " + steps);
    EXPECT_EQ(Files(folder), Uninterrupted(ran, ran.size())) << journaled << " keys";
    ++recovered;
  }
  EXPECT_GT(recovered, 0) << "no run was killed while it ran";
}

// A power cut may end the journal anywhere: cut at every byte of its last
// lines, recovery gives the files of some key's state, never a damaged file.
TEST(JournalTests, AJournalCutAtEveryByteOfItsTailRecoversToAKey) {
  const auto keys = Storm(5, 120);
  Folder live(true);
  ASSERT_EQ(Replay(live, Join(keys, keys.size()), {"--journal"}).status, 3);
  const std::string journal = Slurp(JournalOf(live) / "keys");
  // Back to the last six keys, with no save among them.
  size_t from = journal.size() - 1;
  for (int lines = 0; lines < 7; ++lines) from = journal.rfind('\n', from - 1);
  ASSERT_EQ(journal.find("# saved", from), std::string::npos) << "pick a storm without a save in its tail";
  std::map<size_t, std::map<std::string, std::string>> expected;
  for (size_t cut = from; cut <= journal.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Folder folder(true);
    for (const auto& [name, bytes] : Files(live)) {
      std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    const fs::path copy = JournalOf(folder);
    fs::create_directories(copy.parent_path());
    fs::copy(JournalOf(live), copy, fs::copy_options::recursive);
    // The journal names its folder (of a name as long as the live one's).
    const std::string liveName = fs::canonical(live.Path()).string();
    const std::string cutJournal = Moved(journal, liveName, fs::canonical(folder.Path()).string()).substr(0, cut);
    { std::ofstream(copy / "keys", std::ios::binary | std::ios::trunc) << cutJournal; }
    const size_t journaled = KeyLines(cutJournal.substr(0, cutJournal.rfind('\n') + 1));
    const auto recovery = Recover(folder);
    if (recovery.output == "dorvex: no journaled keys to recover in this folder\n") continue;
    ASSERT_EQ(recovery.status, 0) << recovery.output;
    if (!expected.count(journaled)) expected[journaled] = Uninterrupted(keys, journaled);
    EXPECT_EQ(Files(folder), expected[journaled]) << journaled << " keys";
  }
}

// A journal that ends inside a mode or the set-name prompt: with --resume,
// recovery saves the files as they were before the command began and hands
// its keys back, so that typing them again (as the window does) and going
// on gives what the uninterrupted run gives.
TEST(JournalTests, RecoveryCanResumeInsideTheModeItStoppedIn) {
  struct Case {
    std::vector<std::string> keys;
    size_t commandAt;  // the key that began the unfinished command
    std::string resume;
  };
  const Case cases[] = {
      {{"Space", "Right", "F8", "Up", "Up"}, 2, std::string("\0B\0H\0H", 6)},
      {{"Space", "down:lshift Down", "F10", "Right"}, 2, std::string("\0D\0M", 4)},
      {{"Space", "F2", "\"AB\""}, 1, std::string("\0<AB", 4)},
      {{"Space", "F8", "Up", "\"B\"", "Right"}, 5, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(Join(test.keys, test.keys.size()));
    Folder folder(true);
    ASSERT_EQ(Replay(folder, Join(test.keys, test.keys.size()), {"--journal"}).status, 3);
    const fs::path resume = folder.Path().string() + ".resume";
    const auto recovery =
        RunProgram(ReplayIn(folder, {"--recover", "--resume", resume.string()}));
    ASSERT_EQ(recovery.status, 0) << recovery.output;
    EXPECT_EQ(Slurp(resume), test.resume);
    EXPECT_EQ(Files(folder), Uninterrupted(test.keys, test.commandAt));
    // The command again, then on to the end.
    std::string again;
    for (unsigned char byte : test.resume) again += "byte:" + std::to_string(byte) + " ";
    ASSERT_EQ(Replay(folder, again + "\"BCD\" Enter Esc", {}).status, 0);
    Folder straight(true);
    ASSERT_EQ(Replay(straight, Join(test.keys, test.keys.size()) + "\"BCD\" Enter Esc", {}).status, 0);
    EXPECT_EQ(Files(folder), Files(straight));
  }
}

// `dorvex-replay SCRIPT --recover` plays the journal in the editor itself,
// as `dorvex --recover` does before the window reads live keys: its first
// frame is the one the lost run showed at its last journaled key (status
// line and clipboard included), and what it then does with the undo
// snapshot, the clipboard or the mode it was in is what that run would have
// done. The journal goes on, so a second loss is recovered as well.
TEST(JournalTests, RecoveryInTheEditorGoesOnAsTheLostRunWould) {
  struct Case {
    const char* name;
    std::string keys;
  };
  const Case cases[] = {
      {"the clipboard and the undo snapshot", "Space Right Space Enter \"c\" Right Down \"2\" Space\n"},
      {"inside the grid mode", "Space Right F8 Up Up\n"},
      {"inside the set-name prompt", "Space F2 \"AB\"\n"},
      {"a save, pen keys and a mirror hold", "Space F1 down:lshift Right up:lshift down:rshift wait:0.5 up:rshift \"c\"\n"},
      {"a storm", Join(Storm(11, 600), 600)},
  };
  const std::string goOn = "frame:first \"`\" Right F5 Enter \"3\" Space Down frame:later\n";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Folder lost(true), straight(true);
    ASSERT_EQ(Replay(lost, test.keys, {"--journal"}).status, 3);
    const std::string journal = Slurp(JournalOf(lost) / "keys");
    const fs::path lostFrames = lost.Path().string() + ".out", straightFrames = straight.Path().string() + ".out";
    fs::create_directories(straightFrames);
    const auto recovery = Replay(lost, goOn, {"--recover", "--frames", lostFrames.string()});
    ASSERT_EQ(recovery.status, 3) << recovery.output << recovery.errors;
    const size_t saved = journal.rfind("# saved");
    const size_t unsaved = KeyLines(saved == std::string::npos ? journal : journal.substr(saved));
    EXPECT_NE(recovery.output.find("dorvex-replay: " + std::to_string(unsaved) + (unsaved == 1 ? " key" : " keys") +
                                          " recovered and saved"),
              std::string::npos)
        << recovery.output;
    ASSERT_EQ(Replay(straight, test.keys + goOn, {"--frames", straightFrames.string()}).status, 3);
    for (const char* frame : {"first.png", "later.png"}) {
      ASSERT_TRUE(fs::exists(lostFrames / frame)) << frame;
      EXPECT_TRUE(Slurp(lostFrames / frame) == Slurp(straightFrames / frame)) << frame;
    }
    // The journal went on from where it was: lost again, it recovers to
    // the run that never stopped.
    // (Its recovery saved, so it began again there, with the keys after.)
    const std::string goneOn = Slurp(JournalOf(lost) / "keys");
    EXPECT_GE(KeyLines(goneOn), 7u) << goneOn;
    const auto again = Recover(lost);
    ASSERT_EQ(again.status, 0) << again.output;
    Folder whole(true);
    ASSERT_EQ(Replay(whole, test.keys + goOn, {"--save-at-end"}).status, 0);
    EXPECT_TRUE(Files(lost) == Files(whole));
  }
}

TEST(JournalTests, RecoveryRefusesWhatItCannotTrustAndWritesNothing) {
  struct Case {
    const char* name;
    void (*spoil)(const Folder& folder, const fs::path& journal);
    const char* says;
  };
  const Case cases[] = {
      {"a file written by another program",
       [](const Folder& folder, const fs::path&) { folder.Write("dorvex.pal", std::vector<uint8_t>(768, 7)); },
       "dorvex.pal was changed since the journal began; nothing recovered, the journal is kept"},
      {"a damaged copy of the files it began from",
       [](const Folder&, const fs::path& journal) { std::ofstream(journal / "base" / "dorvex.cfg") << "x"; },
       "the journal's copy of dorvex.cfg is damaged; nothing recovered"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Folder folder(true);
    ASSERT_EQ(Replay(folder, "Space Right Space F1 Right Space", {"--journal"}).status, 3);
    test.spoil(folder, JournalOf(folder));
    const auto files = Files(folder);
    const std::string journal = Slurp(JournalOf(folder) / "keys");
    const auto recovery = Recover(folder);
    EXPECT_EQ(recovery.status, 1);
    EXPECT_NE(recovery.output.find(test.says), std::string::npos) << recovery.output;
    EXPECT_EQ(Count(recovery.output, "\n"), 1) << recovery.output;
    EXPECT_EQ(Files(folder), files);
    EXPECT_EQ(Slurp(JournalOf(folder) / "keys"), journal);
    // Nothing of the recovery's scratch copies is left.
    for (const auto& entry : fs::directory_iterator(JournalOf(folder).parent_path())) {
      EXPECT_NE(entry.path().filename().string().rfind(".recover-", 0), 0u) << entry.path();
    }
  }
}

// Every line carries a running digest of the lines before it: a line changed,
// added or taken out by hand ends the replay at the last good line, and the
// recovery says where.
TEST(JournalTests, AChangedOrInjectedLineEndsTheReplayAtTheLastGoodLine) {
  const std::vector<std::string> keys = {"Space", "Right", "Space", "Right", "Space"};
  struct Case {
    const char* name;
    std::string (*spoil)(const std::string& journal);
    size_t keysKept;
  };
  // The journal's key lines, in order, are the five keys.
  auto keyLine = [](const std::string& journal, int n) {
    size_t at = journal.find(std::string("\n") + platform::journal::kHeaderEnd + "\n");
    for (int seen = -1; seen < n;) {
      at = journal.find('\n', at + 1);
      if (journal[at + 1] != '#') ++seen;
    }
    return at + 1;
  };
  static decltype(keyLine)* line = &keyLine;
  const Case cases[] = {
      {"keys added by hand", [](const std::string& journal) { return journal + "Space\nDown Space\n"; }, 5},
      {"a key changed",
       [](const std::string& journal) {
         std::string changed = journal;
         const size_t at = (*line)(journal, 2);
         changed.replace(at, 5, "Enter");
         return changed;
       },
       2},
      {"a key taken out",
       [](const std::string& journal) {
         std::string cut = journal;
         const size_t at = (*line)(journal, 1);
         cut.erase(at, journal.find('\n', at) + 1 - at);
         return cut;
       },
       1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Folder folder(true);
    ASSERT_EQ(Replay(folder, Join(keys, keys.size()), {"--journal"}).status, 3);
    const fs::path journal = JournalOf(folder);
    const std::string spoilt = test.spoil(Slurp(journal / "keys"));
    { std::ofstream(journal / "keys", std::ios::binary | std::ios::trunc) << spoilt; }
    const auto recovery = Recover(folder);
    EXPECT_EQ(recovery.status, 0) << recovery.output;
    EXPECT_NE(recovery.output.find("of the key journal"), std::string::npos) << recovery.output;
    EXPECT_NE(recovery.output.find("does not follow from the lines before it"), std::string::npos) << recovery.output;
    EXPECT_EQ(Count(recovery.output, "\n"), 2) << recovery.output;
    EXPECT_EQ(Files(folder), Uninterrupted(keys, test.keysKept));
  }
}

TEST(JournalTests, DiscardSetsTheJournalAsideAndAnOfferNamesTheUnsavedKeys) {
  Folder folder(true);
  ASSERT_EQ(Replay(folder, "Space F1 Right Space Right", {"--journal"}).status, 3);
  const std::string real = fs::canonical(folder.Path()).string();
  {
    const std::string offer = OfferIn(folder);
    const std::string head = "dorvex: 3 keys since the last save (", tail = ") can be restored: dorvex --recover";
    EXPECT_EQ(offer.rfind(head, 0), 0u) << offer;
    ASSERT_GT(offer.size(), head.size() + tail.size()) << offer;
    EXPECT_EQ(offer.substr(offer.size() - tail.size()), tail) << offer;
  }
  const auto files = Files(folder);
  const auto discarded = Recover(folder, true);
  EXPECT_EQ(discarded.status, 0);
  EXPECT_NE(discarded.output.find("set aside in "), std::string::npos) << discarded.output;
  EXPECT_FALSE(fs::exists(JournalOf(folder)));
  EXPECT_EQ(SetAside(folder).size(), 1u);
  EXPECT_EQ(Files(folder), files);
  const auto nothing = Recover(folder);
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.output, "dorvex: no journaled keys to recover in this folder\n");

  // A later run keeps an unsaved journal beside its own, and recovery still
  // finds it.
  Folder twin(true);
  for (const auto& [name, bytes] : Files(folder)) std::ofstream(twin / name, std::ios::binary) << bytes;
  ASSERT_EQ(Replay(twin, "Space Right Space", {"--save-at-end"}).status, 0);
  const auto after = Files(twin);
  ASSERT_EQ(Replay(folder, "Space Right Space", {"--journal"}).status, 3);
  ASSERT_EQ(Replay(folder, "\"Q\"", {"--journal"}).status, 0);
  EXPECT_EQ(Recover(folder).status, 0);
  EXPECT_EQ(Files(folder), after);
}

// A journal that cannot be written (here past a file size limit) costs
// nothing but the journal: the editor goes on, saves, and says so once.
TEST(JournalTests, AJournalThatCannotBeWrittenIsReportedOnceAndTheEditorGoesOn) {
  Folder folder(true);
  std::string script;
  for (int i = 0; i < 3000; ++i) script += "Space Right ";
  Program program = ReplayIn(folder, {});
  const fs::path file = folder.Path().string() + ".keys";
  { std::ofstream(file) << script + "Esc"; }
  program.arguments = {testing_support::ReplayProgram(), file.string(), "--journal"};
  program.fileSizeLimit = 20000;
  const auto run = RunProgram(program);
  fs::remove(file);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Count(run.errors, "the key journal cannot be written"), 1) << run.errors;
  EXPECT_EQ(Count(run.errors, "\n"), 1) << run.errors;
  EXPECT_TRUE(folder.Has("dorvex.dvx"));

  // Lost before it saved, the journal's offer and its recovery say that it
  // stopped: the keys after that are not in it.
  Folder lost(true);
  Program stopped = ReplayIn(lost, {});
  const fs::path keys = lost.Path().string() + ".keys";
  { std::ofstream(keys) << script; }
  stopped.arguments = {testing_support::ReplayProgram(), keys.string(), "--journal"};
  stopped.fileSizeLimit = 20000;
  EXPECT_EQ(RunProgram(stopped).status, 3);
  fs::remove(keys);
  const std::string offer = OfferIn(lost);
  EXPECT_NE(offer.find(" can be restored (the journal stopped at "), std::string::npos) << offer;
  const auto recovery = Recover(lost);
  EXPECT_EQ(recovery.status, 0) << recovery.output;
  EXPECT_NE(recovery.output.find("dorvex: the journal stopped at "), std::string::npos) << recovery.output;
}

// The journal of a folder is found after the folder is renamed: by its
// device and inode.
TEST(JournalTests, AJournalIsFoundAfterItsFolderIsRenamed) {
  Folder folder(true);
  ASSERT_EQ(Replay(folder, "Space Right Space", {"--journal"}).status, 3);
  const fs::path moved = folder.Path().string() + "-moved";
  fs::rename(folder.Path(), moved);
  Program recover = ReplayIn(folder, {"--recover"});
  recover.folder = moved.string();
  const auto recovery = RunProgram(recover);
  fs::rename(moved, folder.Path());
  EXPECT_EQ(recovery.status, 0) << recovery.output;
  EXPECT_EQ(Files(folder), Uninterrupted({"Space Right Space"}, 1));
}

}  // namespace

// ---- What the journal keeps, whatever ended the run ---------------------------------

namespace {

// `journal` with `lines` after it, each with the digest that follows from
// the lines before it, as the recorder would have written them.
std::string Appended(const std::string& journal, const std::vector<std::string>& lines) {
  std::string chain = journal.substr(journal.size() - 1 - platform::journal::kChainDigits,
                                     platform::journal::kChainDigits);
  std::string text = journal;
  for (const std::string& line : lines) {
    chain = platform::journal::ChainedDigest(chain, line);
    text += line + platform::journal::kDigestMark + chain + "\n";
  }
  return text;
}

}  // namespace

// Keys the backend received and the editor never read, a save cut short by
// a kill (the journal ends in Esc), and a session left with Q: each one's
// keys come back.
TEST(JournalTests, NoKeyIsThrownAwayWhateverEndedTheRun) {
  const std::string typed = "Space Right Space";
  struct Case {
    const char* name;
    std::vector<std::string> tail;  // lines added to the journal of `typed`
    const char* recovered;          // the keys whose files recovery gives
  };
  const Case cases[] = {
      {"keys received and never read", {"#> 1 Space", "#> 3 Down"}, "Space Right Space Space Down"},
      {"a key read halfway", {"#> 2 Down", "#> 3 Up"}, "Space Right Space Down Up"},
      {"a save killed by Esc", {"Esc"}, "Space Right Space"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (const bool inTheEditor : {false, true}) {
      SCOPED_TRACE(inTheEditor ? "in the editor" : "headless");
      Folder folder(true);
      ASSERT_EQ(Replay(folder, typed, {"--journal"}).status, 3);
      const fs::path keys = JournalOf(folder) / "keys";
      const std::string journal = Appended(Slurp(keys), test.tail);
      { std::ofstream(keys, std::ios::binary | std::ios::trunc) << journal; }
      // In the editor, as the window recovers: the journal's keys, then the
      // user's.
      const auto recovery = inTheEditor ? Replay(folder, "Left", {"--recover", "--save-at-end"}) : Recover(folder);
      EXPECT_EQ(recovery.status, 0) << recovery.output << recovery.errors;
      EXPECT_NE(recovery.output.find("recovered and saved"), std::string::npos) << recovery.output;
      EXPECT_EQ(Files(folder), Uninterrupted({std::string(test.recovered) + (inTheEditor ? " Left" : "")}, 1));
      EXPECT_FALSE(fs::exists(keys));
    }
  }

  // Q sets the session's keys aside; --recover --last brings them back, and
  // a later --discard keeps what was set aside before it.
  Folder folder(true);
  ASSERT_EQ(Replay(folder, typed + " \"Q\"", {"--journal"}).status, 0);
  EXPECT_FALSE(fs::exists(JournalOf(folder)));
  ASSERT_EQ(SetAside(folder).size(), 1u);
  ASSERT_EQ(Replay(folder, "Down", {"--journal"}).status, 3);
  EXPECT_EQ(Recover(folder, true).status, 0);
  EXPECT_EQ(SetAside(folder).size(), 2u);
  const auto last = RunProgram(ReplayIn(folder, {"--recover", "--last"}));
  EXPECT_EQ(last.status, 0) << last.output;
  // The newest is the discarded one: Down on the files Q left.
  EXPECT_EQ(Files(folder), Uninterrupted({"Down"}, 1));
  EXPECT_EQ(SetAside(folder).size(), 1u);
}

// Another user who can write in a shared state folder plants links where
// the journals go: nothing outside the journal's own folders is touched,
// and a root or journal folder that is not the user's own is refused (the
// editor goes on without a journal).
TEST(JournalTests, LinksPlantedWhereTheJournalsGoTouchNothingOutside) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& root, const fs::path& journal, const fs::path& victim);
    bool journaled;
  };
  const Case cases[] = {
      {"the root is a link",
       [](const fs::path& root, const fs::path&, const fs::path& victim) {
         fs::create_directories(root.parent_path());
         fs::create_symlink(victim, root);
       },
       false},
      {"the root may be written by others",
       [](const fs::path& root, const fs::path& journal, const fs::path& victim) {
         fs::create_directories(journal.string() + ".new");
         fs::create_symlink(victim, journal.string() + ".new/base");
         fs::permissions(root, fs::perms::all);
       },
       false},
      {"a journal folder may be written by others",
       [](const fs::path&, const fs::path& journal, const fs::path& victim) {
         fs::create_directories(journal);
         fs::create_symlink(victim, journal / "base");
         fs::permissions(journal, fs::perms::all);
       },
       false},
      {"a journal's base is a link",
       [](const fs::path&, const fs::path& journal, const fs::path& victim) {
         fs::create_directories(journal);
         fs::permissions(journal, fs::perms::owner_all);
         fs::create_symlink(victim, journal / "base");
       },
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Folder folder(true), victim(true);
    victim.Write("KEEP.dvx", {1, 2, 2, 7, 7, 7, 7});
    victim.Write("dorvex.cfg", std::vector<uint8_t>(38, 1));
    const auto victims = Files(victim);
    const fs::path journal = JournalOf(folder);
    fs::create_directories(journal.parent_path().parent_path());
    test.plant(journal.parent_path(), journal, victim.Path());
    const auto run = Replay(folder, "Space Right Space", {"--journal"});
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_EQ(Files(victim), victims);
    EXPECT_EQ(fs::exists(victim / "KEEP.dvx"), true);
    EXPECT_EQ(run.errors.find("no key journal for this run") == std::string::npos, test.journaled) << run.errors;
    if (test.journaled) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(journal / "base")));
      EXPECT_EQ(Recover(folder).status, 0);
    }
    EXPECT_EQ(Files(victim), victims);
  }
}

// A set file with bytes after its last icon: recovery's save leaves them
// out, as the editor's first save does, and keeps the file as it was where
// the editor would, and says so.
TEST(JournalTests, RecoveryKeepsASetFileWithBytesAfterItsIcons) {
  Folder folder(true);
  std::vector<uint8_t> damaged = testing_support::IconSet(7, 24, 24, 5);
  damaged[0] = 3;  // seven icons, counted as three
  folder.Write("dorvex.dvx", damaged);
  ASSERT_EQ(Replay(folder, "Space Right", {"--journal"}).status, 3);
  EXPECT_TRUE(folder.RescueCopies().empty());
  const auto recovery = Recover(folder);
  ASSERT_EQ(recovery.status, 0) << recovery.output;
  EXPECT_NE(recovery.output.find("dorvex: dorvex.dvx held 2304 bytes after icon 3"), std::string::npos)
      << recovery.output;
  const auto copies = folder.RescueCopies();
  ASSERT_EQ(copies.size(), 1u) << recovery.output;
  EXPECT_EQ(Slurp(copies[0] / "dorvex.dvx"), std::string(damaged.begin(), damaged.end()));
  EXPECT_NE(recovery.output.find(copies[0].string()), std::string::npos) << recovery.output;
}
