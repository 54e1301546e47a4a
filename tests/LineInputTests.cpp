/*
 * Feeds scripted key presses to the line prompt and checks the text it stores, where the cursor
 * ends and what stays on the screen. UseKeys parses a script and queues it in the headless
 * platform; Type then runs Input from a fixed cursor position, so the end positions of two runs
 * can be compared. Each script ends the input by Enter, by an extended code that acts as Enter, or
 * by reaching the limit of eight characters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Headless.h"
#include "Platform.h"
#include "Replay.h"
#include "Screen.h"
#include "TextScreen.h"

namespace {

// Types `script` into Input with the shipped font and returns what arrived.
struct Typed {
  std::string text;
  int16_t x = 0;
  uint64_t presents = 0;
};

void UseKeys(const std::string& script) {
  std::vector<script::ScriptItem> items;
  std::string error;
  // ASSERT_TRUE can only stand in a function that returns void, as this one does and Type does
  // not.
  ASSERT_TRUE(script::ParseScript(script, &items, &error)) << error;
  platform::headless::UseScript(std::move(items));
}

struct InputFixture {
  Screen screen;
  TextScreen text{&screen};
  InputFixture() { text.LoadFont(testing_support::FontFile().c_str()); }

  Typed Type(const std::string& script, int16_t limit = 8) {
    UseKeys(script);
    char destination[130] = {};
    text.GotoXY(100, 180);
    text.Input(destination, limit);
    return {destination, text.GetX(), platform::headless::PresentCount()};
  }
};

TEST(LineInputTests, EnterFirstGivesAnEmptyName) {
  InputFixture f;
  EXPECT_EQ(f.Type("Enter").text, "");
}

TEST(LineInputTests, TheEighthCharacterEndsTheInput) {
  InputFixture f;
  // There is no Enter here: the eighth letter has to end the input, and the X must not reach the
  // text.
  Typed typed = f.Type("\"abcdefgh\" \"X\"");
  EXPECT_EQ(typed.text, "ABCDEFGH");
  EXPECT_EQ(typed.presents, 8u) << "each accepted character is shown";
}

TEST(LineInputTests, OnlyLettersDigitsAndSpacesAreKept) {
  InputFixture f;
  // Punctuation, Esc, Tab and extended keys leave no trace; an extended key
  // takes both its bytes, so F1's scan code 59 (';') is not typed either.
  EXPECT_EQ(f.Type("\"a1 .,!\" Esc Tab F1 Up \"z\" Enter").text, "A1 Z");
}

TEST(LineInputTests, BackspaceErasesTheLastCharacterAndStepsBack) {
  InputFixture f;
  Typed afterA = f.Type("\"A\" Enter");
  Typed erased = f.Type("\"AB\" Backspace Enter");
  EXPECT_EQ(erased.text, "A");
  EXPECT_EQ(erased.x, afterA.x);
  EXPECT_EQ(f.Type("Backspace Backspace \"Q\" Enter").text, "Q") << "Backspace with nothing typed";
}

TEST(LineInputTests, ErasingInOpaqueModeClearsTheGlyphBox) {
  for (int16_t opaque : {0, 1}) {
    InputFixture f;
    f.text.SetOpaque(opaque);
    f.text.SetTextColor(5);
    f.Type("\"W\" Backspace Enter");
    int ink = 0;
    for (int y = 180; y < 201 && y < 200; ++y) {
      for (int x = 100; x < 116; ++x) ink += f.screen.GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) == 5;
    }
    if (opaque == 1) EXPECT_EQ(ink, 0) << "the erased glyph vanishes";
    else EXPECT_GT(ink, 0) << "transparent erasing leaves the glyph";
  }
}

TEST(LineInputTests, ExtendedBackspaceAndEnterCodesAct) {
  InputFixture f;
  // An extended key whose second byte is 8 or 13 acts as Backspace or Enter.
  EXPECT_EQ(f.Type("\"AB\" byte:0 byte:8 byte:0 byte:13").text, "A");
}

TEST(LineInputTests, BackUpAcrossTheLineStartGoesUpTwentyPixels) {
  Screen screen;
  TextScreen text(&screen);
  text.GotoXY(10, 30);
  text.BackUp(5);
  EXPECT_EQ(text.GetX(), 4);
  text.BackUp(5);
  // A width of 5 steps back 6 pixels, as 10 to 4 shows. From 4 that gives -2, which becomes 318 on
  // the line above, y 30 - 20 = 10. Below, y 5 - 20 would be negative and stops at 0.
  EXPECT_EQ(text.GetX(), 4 - 6 + 320);
  EXPECT_EQ(text.GetY(), 10);
  text.GotoXY(2, 5);
  text.BackUp(5);
  EXPECT_EQ(text.GetY(), 0);
}

}  // namespace
