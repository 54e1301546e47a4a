/*
 * Checks the scripts that stand in for a keyboard: ParseScript turns text into items, and
 * UseScript hands them to the platform's key, shift and clock calls. A test loads its script first
 * and then polls as the editor would, because calls to KeyWaiting are what move the script and the
 * virtual time along.
 */
#include <gtest/gtest.h>

#include "Headless.h"
#include "Platform.h"

namespace {

using script::ParseScript;
using script::ScriptItem;

// Uses EXPECT because ASSERT works only in functions returning void; after a failure the caller
// gets whatever was parsed.
std::vector<ScriptItem> Parse(const std::string& text) {
  std::vector<ScriptItem> items;
  std::string error;
  EXPECT_TRUE(ParseScript(text, &items, &error)) << error;
  return items;
}

void Use(const std::string& text) { platform::headless::UseScript(Parse(text)); }

TEST(HeadlessScriptTests, WordsBecomeKeyBytes) {
  struct Case {
    const char* script;
    std::vector<uint8_t> bytes;
  };
  // Function and cursor keys give two bytes, a zero and then a code, so F1 is 0, 59. In the last
  // case the comment swallows "x" but ends with its line, so "y" is typed.
  const Case cases[] = {
      {"\"a\\\"b\\\\\"", {'a', '"', 'b', '\\'}},
      {"Esc Enter Tab Backspace Space", {27, 13, 9, 8, 32}},
      {"F1 F10 Up Down Left Right", {0, 59, 0, 68, 0, 72, 0, 80, 0, 75, 0, 77}},
      {"Home End PgUp PgDn Ins Del", {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
      {"byte:0 byte:255 # a comment \"x\"\n\"y\"", {0, 255, 'y'}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    for (const ScriptItem& item : Parse(c.script)) bytes.insert(bytes.end(), item.bytes.begin(), item.bytes.end());
    EXPECT_EQ(bytes, c.bytes) << c.script;
  }
}

TEST(HeadlessScriptTests, MistakesAreReportedWithTheirLine) {
  using namespace std::string_literals;
  // The s suffix keeps the text after an embedded NUL, where a plain literal would be cut short.
  // The last script breaks the limit only in sum: 2000 + 1601 is 3601 seconds.
  const std::string scripts[] = {"\"open", "Bogus", "{ Space", "}", "{ wait:1 }", "byte:256", "down:alt", "frame:a/b",
                                 "Space\0Esc"s, "\0"s, "wait:3601", "wait:1e300", "wait:2000 wait:1601"};
  for (const std::string& script : scripts) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(ParseScript("Space\n" + script, &items, &error)) << script;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << script << ": " << error;
  }
  // Inside quotes a NUL byte is typed like any other; waits up to an hour in all.
  EXPECT_EQ(Parse("\"a\0b\""s).size(), 3u);
  EXPECT_EQ(Parse("wait:1800 wait:1800").size(), 2u);
}

TEST(HeadlessScriptTests, KeysComeOneAtATimeAndGroupsAreTypedAhead) {
  Use("\"a\" { \"b\" \"c\" } \"d\"");
  EXPECT_TRUE(platform::KeyWaiting());
  EXPECT_EQ(platform::ReadKeyByte(), 'a');
  // The group arrived with the key before it.
  EXPECT_TRUE(platform::KeyWaiting());
  EXPECT_EQ(platform::ReadKeyByte(), 'b');
  EXPECT_EQ(platform::ReadKeyByte(), 'c');
  // The next key waits until the program has once found nothing waiting.
  EXPECT_FALSE(platform::KeyWaiting());
  EXPECT_TRUE(platform::KeyWaiting());
  EXPECT_EQ(platform::ReadKeyByte(), 'd');
}

TEST(HeadlessScriptTests, TimeIsVirtual) {
  Use("wait:2 \"a\"");
  const uint64_t start = platform::headless::VirtualMicroseconds();
  int checks = 0;
  while (!platform::KeyWaiting()) ++checks;
  EXPECT_GE(platform::headless::VirtualMicroseconds() - start, 2000000u);
  // Two virtual seconds over at least 1999 failed checks means that a check moves the clock by
  // about a millisecond at most.
  EXPECT_GE(checks, 1999);
  platform::Wait(500000);
  EXPECT_GE(platform::headless::VirtualMicroseconds() - start, 2500000u);
  // A blocking read does not wait for virtual time to pass.
  Use("wait:100 \"b\"");
  EXPECT_EQ(platform::ReadKeyByte(), 'b');
}

TEST(HeadlessScriptTests, ShiftChangesAreSeenBeforeTheNextKey) {
  Use("down:lshift scrolllock \"a\" up:lshift");
  // This empty poll is what lets the shift changes take effect ahead of the key.
  EXPECT_FALSE(platform::KeyWaiting());
  EXPECT_EQ(platform::ShiftState(), platform::kLeftShift | platform::kScrollLock);
  while (!platform::KeyWaiting()) {
  }
  EXPECT_EQ(platform::ReadKeyByte(), 'a');
  EXPECT_FALSE(platform::KeyWaiting());
  // Only the shift key was released; scrolllock is a toggle and stays on.
  EXPECT_EQ(platform::ShiftState(), platform::kScrollLock);
}

}  // namespace
