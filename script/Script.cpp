// The script language of the headless backend: keys by name, typed text,
// raw bytes, shift changes, waits, typed-ahead groups and frame dumps.
#include "Script.h"

#include <cstdlib>
#include <cstring>

#include "Keys.h"

namespace script {

namespace {

// A word, a brace or a quoted string. quoted keeps a typed "{" apart from the brace that opens a
// group, and line is where the token starts.
struct Token {
  std::string text;
  bool quoted = false;
  int line = 1;
};

// One pass from left to right that appends to tokens. On an error the tokens found before it stay
// there, and ParseScript gives up without looking at them.
bool Tokenize(const std::string& text, std::vector<Token>* tokens, std::string* error) {
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '\0') {
      // Outside quotes a NUL byte is no part of any word (byte:0 types one).
      *error = "line " + std::to_string(line) + ": a NUL byte outside quotes";
      return false;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{' || c == '}') {
      tokens->push_back({std::string(1, c), false, line});
      ++i;
    } else if (c == '"') {
      // The token keeps the line of its opening quote while line goes on counting newlines inside
      // the string, so an unterminated string is reported where it began.
      Token token{"", true, line};
      ++i;
      while (true) {
        if (i >= text.size()) {
          *error = "line " + std::to_string(token.line) + ": unterminated string";
          return false;
        }
        char q = text[i++];
        if (q == '"') break;
        if (q == '\\') {
          if (i >= text.size() || (text[i] != '"' && text[i] != '\\')) {
            *error = "line " + std::to_string(line) + ": only \\\" and \\\\ may follow a backslash";
            return false;
          }
          q = text[i++];
        }
        if (q == '\n') ++line;
        token.text.push_back(q);
      }
      tokens->push_back(token);
    } else {
      Token token{"", false, line};
      // Braces, quotes and # end a word without any white space: {Up} gives three tokens. A NUL
      // ends it too, and the main loop then reports it.
      auto endsWord = [](char c) { return c == '\0' || std::strchr(" \t\r\n#{}\"", c) != nullptr; };
      while (i < text.size() && !endsWord(text[i])) token.text.push_back(text[i++]);
      tokens->push_back(token);
    }
  }
  return true;
}

// Appends one byte vector per key, so "ab" gives two keys, and an empty string gives none but
// still counts as parsed. False means the token is no key and nothing was appended.
bool ParseKey(const Token& token, std::vector<std::vector<uint8_t>>* out) {
  if (token.quoted) {
    for (unsigned char c : token.text) out->push_back({c});
    return true;
  }
  if (const ::keys::NamedKey* named = ::keys::FindKey(token.text)) {
    const ::keys::Key key = named->key;
    if (key.Extended()) out->push_back({0, key.scanCode});
    else out->push_back({key.character});
    return true;
  }
  if (token.text.rfind("byte:", 0) == 0) {
    char* end = nullptr;
    long value = std::strtol(token.text.c_str() + 5, &end, 10);
    // The size test refuses a bare byte: where strtol converts nothing and end already stands on
    // the terminator. byte:256 fails the range test and so is no key.
    if (token.text.size() > 5 && *end == '\0' && value >= 0 && value <= 255) {
      out->push_back({static_cast<uint8_t>(value)});
      return true;
    }
  }
  return false;
}

// Gives 0 for any other name, which ParseScript takes to mean that down: or up: names no shift
// key.
uint8_t ShiftMaskOf(const std::string& name) {
  if (name == "rshift") return keys::kRightShift;
  if (name == "lshift") return keys::kLeftShift;
  if (name == "ctrl") return keys::kCtrl;
  return 0;
}

}  // namespace

// The limit of 3600 seconds stands here as text, apart from kMostWaiting and the error message in
// ParseScript, so a change to one needs the others.
const char* ScriptHelp() {
  return "Script: words separated by white space; # starts a comment up to the line's end.\n"
         "  \"TEXT\"            each character typed as its byte (\\\" and \\\\ inside quotes)\n"
         "  Esc Enter Tab Backspace Space        bytes 27, 13, 9, 8, 32\n"
         "  F1 ... F10 Up Down Left Right Home End PgUp PgDn Ins Del\n"
         "                    byte 0, then the key's PC scan code\n"
         "  byte:N            one raw byte, 0 to 255\n"
         "  down:KEY up:KEY   hold or release rshift, lshift or ctrl from that point\n"
         "  scrolllock        toggles Scroll Lock\n"
         "  wait:SECONDS      the next key comes only after that much virtual time; the\n"
         "                    waits of a script add up to 3600 seconds at most\n"
         "  { ... }           keys typed ahead: waiting while the key before runs\n"
         "  frame:NAME        write the frame last presented to DIR/NAME.png\n"
         "Keys arrive one at a time; each check that finds no key waiting takes 1 ms of\n"
         "virtual time, and waits take their own time; nothing sleeps for real. When the\n"
         "script is used up while the editor waits for a key, the run ends with status 3.\n";
}

// Takes each token first as a brace, then as a key, and only then as a directive. Items are
// appended as they are parsed, so after an error the ones before it remain in items.
bool ParseScript(const std::string& text, std::vector<ScriptItem>* items, std::string* error) {
  std::vector<Token> tokens;
  if (!Tokenize(text, &tokens, error)) return false;
  bool inGroup = false;
  int groupLine = 0;
  ScriptItem group;
  // Every millisecond of waiting is a round of the editor's idle loop, so
  // the waits are bounded: an absurd one would only burn time.
  constexpr double kMostWaiting = 3600;
  double waited = 0;
  auto fail = [&](const Token& token, const std::string& why) {
    *error = "line " + std::to_string(token.line) + ": " + why;
    return false;
  };
  for (const Token& token : tokens) {
    const std::string& t = token.text;
    std::vector<std::vector<uint8_t>> keys;
    if (!token.quoted && t == "{") {
      if (inGroup) return fail(token, "groups do not nest");
      inGroup = true;
      groupLine = token.line;
      group = ScriptItem{};
      group.kind = ScriptItem::Kind::Group;
      continue;
    }
    if (!token.quoted && t == "}") {
      if (!inGroup) return fail(token, "'}' without '{'");
      inGroup = false;
      // An empty group is dropped: ScriptPlayer::ReadKey takes a byte straight after offering an
      // item, so an item without bytes would leave it nothing to take.
      if (!group.bytes.empty()) items->push_back(group);
      continue;
    }
    // ParseKey accepts each quoted token, so "wait:1" in quotes types six characters and is no
    // directive.
    if (ParseKey(token, &keys)) {
      for (auto& key : keys) {
        if (inGroup) {
          group.bytes.insert(group.bytes.end(), key.begin(), key.end());
        } else {
          ScriptItem item;
          item.kind = ScriptItem::Kind::Key;
          item.bytes = key;
          items->push_back(item);
        }
      }
      continue;
    }
    if (inGroup) return fail(token, "only keys may stand inside { }: '" + t + "'");
    ScriptItem item;
    size_t colon = t.find(':');
    std::string head = colon == std::string::npos ? t : t.substr(0, colon);
    std::string tail = colon == std::string::npos ? "" : t.substr(colon + 1);
    if ((head == "down" || head == "up") && ShiftMaskOf(tail) != 0) {
      item.kind = head == "down" ? ScriptItem::Kind::ShiftDown : ScriptItem::Kind::ShiftUp;
      item.shiftMask = ShiftMaskOf(tail);
    } else if (t == "scrolllock") {
      item.kind = ScriptItem::Kind::ScrollLock;
    } else if (head == "wait" && !tail.empty()) {
      char* end = nullptr;
      double seconds = std::strtod(tail.c_str(), &end);
      // Written as !(seconds >= 0) so that the NaN strtod makes of wait:nan is refused along with
      // negative numbers; wait:inf fails the upper limit.
      if (*end != '\0' || !(seconds >= 0) || seconds > kMostWaiting) return fail(token, "bad wait '" + t + "'");
      waited += seconds;
      // Two waits of 2000 seconds each pass the test above, but the second brings the sum to 4000
      // and fails here.
      if (waited > kMostWaiting) return fail(token, "the waits add up to more than 3600 seconds");
      item.kind = ScriptItem::Kind::Wait;
      // Adding 0.5 makes the cast round to the nearest microsecond: 0.0000007 seconds is 0.7,
      // becomes 1.2 and is stored as 1.
      item.microseconds = static_cast<uint64_t>(seconds * 1e6 + 0.5);
    } else if (head == "frame" && !tail.empty() && tail.find('/') == std::string::npos) {
      item.kind = ScriptItem::Kind::Frame;
      item.name = tail;
    } else {
      return fail(token, "unknown word '" + t + "'");
    }
    items->push_back(item);
  }
  if (inGroup) {
    *error = "line " + std::to_string(groupLine) + ": '{' without '}'";
    return false;
  }
  return true;
}

}  // namespace script
