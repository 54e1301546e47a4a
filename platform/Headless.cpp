#include "Headless.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "Backend.h"
#include "Colors.h"
#include "Files.h"
#include "IndexedPng.h"
#include "Keys.h"
#include "Platform.h"

namespace platform::headless {

namespace {

// ---- Script parsing ----------------------------------------------------------

struct Token {
  std::string text;
  bool quoted = false;
  int line = 1;
};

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
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{' || c == '}') {
      tokens->push_back({std::string(1, c), false, line});
      ++i;
    } else if (c == '"') {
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
      while (i < text.size() && !std::strchr(" \t\r\n#{}\"", text[i])) token.text.push_back(text[i++]);
      tokens->push_back(token);
    }
  }
  return true;
}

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
    if (token.text.size() > 5 && *end == '\0' && value >= 0 && value <= 255) {
      out->push_back({static_cast<uint8_t>(value)});
      return true;
    }
  }
  return false;
}

uint8_t ShiftMaskOf(const std::string& name) {
  if (name == "rshift") return kRightShift;
  if (name == "lshift") return kLeftShift;
  if (name == "ctrl") return kCtrl;
  return 0;
}

// ---- Backend state -----------------------------------------------------------

struct State {
  std::vector<ScriptItem> items;
  size_t next = 0;
  std::deque<uint8_t> available;
  // How many more times the program must find no key waiting before the
  // next scripted key is offered: once after a key is read, so a flush never
  // eats the next key, and twice after a shift change, so the idle loop sees
  // the new shift state before the key comes.
  int emptyChecksOwed = 0;
  uint8_t shift = 0;
  uint64_t clock = 0;
  bool waiting = false;
  uint64_t waitUntil = 0;
  uint64_t presents = 0;
  bool graphics = false;
  std::string frameFolder = ".";
  std::string logPath;
};

State& S() {
  static State state;
  return state;
}

void Log(const std::string& line) {
  if (S().logPath.empty()) return;
  if (FILE* log = std::fopen(S().logPath.c_str(), "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// Ends the run at once, through the exit hook when a harness set one.
[[noreturn]] void EndWithoutCleanup(int status) {
  if (ExitHook hook = CurrentExitHook()) hook(status);
  std::_Exit(status);
}

[[noreturn]] void ScriptUsedUp() {
  std::fflush(stdout);
  std::fprintf(stderr, "dorvex-replay: the script ended while the editor waits for a key\n");
  Log("script used up");
  EndWithoutCleanup(3);
}

void WriteFrame(const std::string& name) {
  uint8_t palette[kPaletteBytes];
  ExpandPalette(ColorRegisters(), palette);
  std::string path = S().frameFolder + "/" + name + ".png";
  std::string error;
  if (!WriteIndexedPng(path, kScreenWidth, kScreenHeight, DisplayMemory(), palette, &error)) {
    std::fprintf(stderr, "dorvex-replay: %s\n", error.c_str());
  }
}

bool AtKey() {
  State& s = S();
  return s.next < s.items.size() && (s.items[s.next].kind == ScriptItem::Kind::Key ||
                                     s.items[s.next].kind == ScriptItem::Kind::Group);
}

// Carries out the directives before the next key. With `blocking`, a wait is
// over at once (the clock jumps), since the program sleeps in its read.
// Returns false while a wait is still running.
bool RunDirectives(bool blocking) {
  State& s = S();
  while (s.next < s.items.size() && !AtKey()) {
    const ScriptItem& item = s.items[s.next];
    // A change of the shift keys is seen by the program before the next key
    // arrives: it must first find no key waiting once more.
    switch (item.kind) {
      case ScriptItem::Kind::ShiftDown: s.shift |= item.shiftMask, s.emptyChecksOwed = 2; break;
      case ScriptItem::Kind::ShiftUp: s.shift &= static_cast<uint8_t>(~item.shiftMask), s.emptyChecksOwed = 2; break;
      case ScriptItem::Kind::ScrollLock: s.shift ^= kScrollLock, s.emptyChecksOwed = 2; break;
      case ScriptItem::Kind::Frame: WriteFrame(item.name); break;
      case ScriptItem::Kind::Wait:
        if (!s.waiting) {
          s.waiting = true;
          s.waitUntil = s.clock + item.microseconds;
        }
        if (blocking && s.clock < s.waitUntil) s.clock = s.waitUntil;
        if (s.clock < s.waitUntil) return false;
        s.waiting = false;
        break;
      default: break;
    }
    ++s.next;
  }
  return true;
}

// Offers the next scripted key, and with it the keys of a group that follows
// it: those are typed ahead while its command runs.
void OfferNextKey() {
  State& s = S();
  const ScriptItem& key = s.items[s.next++];
  s.available.insert(s.available.end(), key.bytes.begin(), key.bytes.end());
  if (key.kind == ScriptItem::Kind::Key && AtKey() && s.items[s.next].kind == ScriptItem::Kind::Group) {
    const ScriptItem& group = s.items[s.next++];
    s.available.insert(s.available.end(), group.bytes.begin(), group.bytes.end());
  }
}

}  // namespace

const char* ScriptHelp() {
  return "Script: words separated by white space; # starts a comment up to the line's end.\n"
         "  \"TEXT\"            each character typed as its byte (\\\" and \\\\ inside quotes)\n"
         "  Esc Enter Tab Backspace Space        bytes 27, 13, 9, 8, 32\n"
         "  F1 ... F10 Up Down Left Right Home End PgUp PgDn Ins Del\n"
         "                    byte 0, then the key's PC scan code\n"
         "  byte:N            one raw byte, 0 to 255\n"
         "  down:KEY up:KEY   hold or release rshift, lshift or ctrl from that point\n"
         "  scrolllock        toggles Scroll Lock\n"
         "  wait:SECONDS      the next key comes only after that much virtual time\n"
         "  { ... }           keys typed ahead: waiting while the key before runs\n"
         "  frame:NAME        write the frame last presented to DIR/NAME.png\n"
         "Keys arrive one at a time; each check that finds no key waiting takes 1 ms of\n"
         "virtual time, and waits take their own time; nothing sleeps for real. When the\n"
         "script is used up while the editor waits for a key, the run ends with status 3.\n";
}

bool ParseScript(const std::string& text, std::vector<ScriptItem>* items, std::string* error) {
  std::vector<Token> tokens;
  if (!Tokenize(text, &tokens, error)) return false;
  bool inGroup = false;
  int groupLine = 0;
  ScriptItem group;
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
      if (!group.bytes.empty()) items->push_back(group);
      continue;
    }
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
      if (*end != '\0' || !(seconds >= 0) || seconds > 1e6) return fail(token, "bad wait '" + t + "'");
      item.kind = ScriptItem::Kind::Wait;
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

void UseScript(std::vector<ScriptItem> items) {
  State& s = S();
  std::string folder = s.frameFolder;
  std::string log = s.logPath;
  s = State{};
  s.items = std::move(items);
  s.frameFolder = folder;
  s.logPath = log;
}

void SetFrameFolder(const std::string& folder) { S().frameFolder = folder; }
void SetLogFile(const std::string& path) { S().logPath = path; }
uint64_t PresentCount() { return S().presents; }
uint64_t VirtualMicroseconds() { return S().clock; }
bool InGraphicsMode() { return S().graphics; }

}  // namespace platform::headless

namespace platform {

using namespace headless;

void StartBackend(int argc, char** argv) {
  // A write beyond the process's file size limit fails like a full disk
  // instead of killing the editor.
  signal(SIGXFSZ, SIG_IGN);
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: dorvex-replay SCRIPT [--frames DIR] [--log FILE]\n"
                  "Runs dorvex in the current folder with keys from SCRIPT, headless.\n"
                  "  --frames DIR   folder for frame:NAME pictures (default: .)\n"
                  "  --log FILE     append a line for every presented frame\n\n%s",
                  ScriptHelp());
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("dorvex-replay %s\n", DORVEX_VERSION);
      std::exit(0);
    } else if ((arg == "--frames" || arg == "--log") && i + 1 < argc) {
      if (arg == "--frames") SetFrameFolder(argv[++i]);
      else SetLogFile(argv[++i]);
    } else if (!arg.empty() && arg[0] != '-' && scriptPath.empty()) {
      scriptPath = arg;
    } else {
      std::fprintf(stderr, "dorvex-replay: unexpected argument '%s' (see --help)\n", arg.c_str());
      std::exit(2);
    }
  }
  if (scriptPath.empty()) {
    std::fprintf(stderr, "usage: dorvex-replay SCRIPT [--frames DIR] [--log FILE]\n");
    std::exit(2);
  }
  FILE* file = std::fopen(scriptPath.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "dorvex-replay: cannot open script %s\n", scriptPath.c_str());
    std::exit(2);
  }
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
  UseScript(std::move(items));
}

bool KeyWaiting() {
  State& s = S();
  if (!s.available.empty()) return true;
  const bool ready = RunDirectives(false);
  if (ready && s.emptyChecksOwed == 0) {
    if (!AtKey()) ScriptUsedUp();
    OfferNextKey();
    return true;
  }
  if (s.emptyChecksOwed > 0) --s.emptyChecksOwed;
  s.clock += 1000;
  return false;
}

uint8_t ReadKeyByte() {
  State& s = S();
  if (s.available.empty()) {
    RunDirectives(true);
    if (!AtKey()) ScriptUsedUp();
    OfferNextKey();
  }
  uint8_t byte = s.available.front();
  s.available.pop_front();
  s.emptyChecksOwed = 1;
  return byte;
}

void EnterGraphicsMode() {
  S().graphics = true;
  ClearDisplayMemory();
}

void EnterTextMode() { S().graphics = false; }

void PresentDisplay() {
  State& s = S();
  ++s.presents;
  Log("present " + std::to_string(s.presents));
}

uint8_t ShiftState() { return S().shift; }

void Wait(uint32_t microseconds) { S().clock += microseconds; }

}  // namespace platform
