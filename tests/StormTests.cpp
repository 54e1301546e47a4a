// Random key storms: seeded streams of every key the editor knows, in and
// out of its modes and its prompt, with shift and Scroll Lock changes. The
// editor must end with status 0 or with a message of its own and status 1,
// and whatever it saved must open again.
#include <gtest/gtest.h>

#include <random>

#include "Replay.h"

namespace {

using testing_support::Folder;

const char* const kKeys[] = {
    "Backspace", "Tab",   "Enter",  "Space", "\"-\"", "\"2\"", "\"4\"",  "\"6\"",  "\"8\"", "\"B\"", "\"C\"",
    "\"G\"",     "\"R\"", "\"[\"",  "\"`\"", "\"b\"", "\"c\"", "\"g\"",  "\"r\"",  "\"D\"", "\"H\"", "\"K\"",
    "\"M\"",     "\"P\"", "\"x\"",  "\"7\"", "F1",    "F2",    "F5",     "F8",     "F9",    "F10",   "Up",
    "Down",      "Left",  "Right",  "PgUp",  "End",   "Del",   "Home",   "PgDn",   "Ins",   "F3",    "byte:200",
    "Up",        "Down",  "Left",   "Right", "Space", "Space", "\"2\"",  "\"6\"",
};
const char* const kShifts[] = {"down:rshift", "up:rshift", "down:lshift", "up:lshift",
                               "down:ctrl",   "up:ctrl",   "scrolllock",  "wait:0.3"};

std::string Storm(uint32_t seed, int length) {
  std::mt19937 random(seed);
  std::string script;
  for (int i = 0; i < length; ++i) {
    const uint32_t roll = random() % 100;
    if (roll < 6) {
      script += kShifts[random() % std::size(kShifts)];
    } else if (roll < 8) {
      script += "{ " + std::string(kKeys[random() % std::size(kKeys)]) + " " + kKeys[random() % std::size(kKeys)] + " }";
    } else {
      script += kKeys[random() % std::size(kKeys)];
    }
    script += " ";
  }
  // Leave whatever mode or prompt the storm ended in, then save and quit:
  // B, C and D end the three modes, eight characters or Enter the prompt.
  return script + "up:rshift \"BCD\" Enter Esc";
}

TEST(StormTests, RandomKeysNeverCrashHangOrDamageFiles) {
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Folder folder(true);
    const auto run = folder.Run(Storm(seed, 400));
    ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << ": " << run.errors;
    if (run.status == 1) {
      EXPECT_FALSE(run.output.empty()) << "a fatal stop names its reason";
      continue;
    }
    EXPECT_NE(run.output.find("DORVEX.DOC"), std::string::npos);
    // What was saved opens again.
    const auto again = folder.Run("Esc");
    EXPECT_EQ(again.status, 0) << again.output;
    for (const auto& name : folder.List()) EXPECT_NE(name.rfind(".dorvex-save", 0), 0u) << name;
  }
}

}  // namespace
