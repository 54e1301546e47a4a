#include <gtest/gtest.h>

#include "Headless.h"
#include "Platform.h"

namespace {

using platform::headless::ParseScript;
using platform::headless::ScriptItem;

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
  for (const char* script : {"\"open", "Bogus", "{ Space", "}", "{ wait:1 }", "byte:256", "down:alt", "frame:a/b"}) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(ParseScript(std::string("Space\n") + script, &items, &error)) << script;
    EXPECT_NE(error.find("line"), std::string::npos) << script << ": " << error;
  }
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
  EXPECT_GE(checks, 1999);
  platform::Wait(500000);
  EXPECT_GE(platform::headless::VirtualMicroseconds() - start, 2500000u);
  // A blocking read does not wait for virtual time to pass.
  Use("wait:100 \"b\"");
  EXPECT_EQ(platform::ReadKeyByte(), 'b');
}

TEST(HeadlessScriptTests, ShiftChangesAreSeenBeforeTheNextKey) {
  Use("down:lshift scrolllock \"a\" up:lshift");
  EXPECT_FALSE(platform::KeyWaiting());
  EXPECT_EQ(platform::ShiftState(), platform::kLeftShift | platform::kScrollLock);
  while (!platform::KeyWaiting()) {
  }
  EXPECT_EQ(platform::ReadKeyByte(), 'a');
  EXPECT_FALSE(platform::KeyWaiting());
  EXPECT_EQ(platform::ShiftState(), platform::kScrollLock);
}

}  // namespace
