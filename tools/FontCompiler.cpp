// Builds artist.fon from the font's text source: dorvex-fontc SOURCE OUTPUT.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Files.h"
#include "FontSource.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dorvex-fontc SOURCE OUTPUT\n");
    // Status 2 marks a wrong command line; 1 marks a failure to read, compile or write.
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dorvex-fontc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> font;
  std::string error;
  // The output is opened only after the whole source has compiled, so a rejected source leaves the
  // output path untouched.
  if (!fontsource::CompileFont(text.str(), &font, &error)) {
    std::fprintf(stderr, "dorvex-fontc: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  platform::FileReplacement out;
  if (!out.Begin(argv[2]) || !out.Write(font.data(), font.size()) || !out.Commit()) {
    std::fprintf(stderr, "dorvex-fontc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
