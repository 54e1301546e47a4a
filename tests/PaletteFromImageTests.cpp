// dvxtool palette from an image: the colours of a picture as the editor's
// palette, around the background and frame entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Colors.h"
#include "FontSource.h"
#include "Frames.h"
#include "IndexedPng.h"
#include "Replay.h"
#include "ToolRuns.h"

namespace {

using namespace tool_runs;

// Each case gives the tool a picture of five colours and an existing palette, then compares the
// chosen entries as a set and the entries after them byte for byte. The second half looks only at
// exit statuses: 0 for an accepted choice of options, 2 for a refused one.
TEST(PaletteFromImageTests, APaletteFromAnImageLeavesTheBackgroundAndFrameEntriesAlone) {
  // Five colours, each a 6-bit colour exactly.
  const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {ExpandColor(20), ExpandColor(40), ExpandColor(60)}};
  PngFile file;
  file.width = 10;
  file.height = 10;
  // The pattern (x + y) % 5 gives each colour 20 of the 100 pixels, so none stands out by being
  // more common.
  for (int y = 0; y < 10; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 10; ++x) row.insert(row.end(), colours[(x + y) % 5], colours[(x + y) % 5] + 3);
    file.rows.push_back(row);
  }
  auto key = [](int r, int g, int b) { return r << 16 | g << 8 | b; };
  // A current palette whose 0, 254 and 255 are none of the image's colours.
  std::vector<uint8_t> current = DistinctPalette();
  // An entry takes three bytes, so 762 is 3 * 254, the red of entry 254. Entry 0 gets a value the
  // picture lacks because the set comparison below recognises a kept background by 10, 10, 10.
  for (int i : {0, 1, 2}) current[i] = 10, current[762 + i] = 37;
  current[765] = 0, current[766] = 18, current[767] = 33;
  struct Case {
    const char* what;
    std::string options;
    // Empty when entry 0 is itself open to choice: any of the five colours may land there, so only
    // the set comparison covers it.
    std::vector<uint8_t> zero;  // entry 0 as written
    int first, count;           // the entries chosen
    const char* message;
  };
  const Case cases[] = {
      {"the background kept", "", {10, 10, 10}, 1, 5,
       "5 colours into entries 1 to 5; entry 0 (the background) and entries 6 to 255 kept from dorvex.pal"},
      {"the background chosen too", " --include-background", {}, 0, 5, "entries 5 to 255 kept from dorvex.pal"},
      {"a background given, one of the image's", " --background #ff0000", {63, 0, 0}, 1, 4,
       "entry 0 (the background) set to #ff0000"},
  };
  for (const Case& c : cases) {
    Folder folder;
    // The same file is the source of the kept entries and the output, so each case needs a fresh
    // folder and a fresh copy.
    folder.Write("dorvex.pal", current);
    folder.Write("art.png", file.Bytes());
    const auto run = Tool(folder, " palette --from art.png" + c.options + " -o dorvex.pal");
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    const std::vector<uint8_t> made = folder.Read("dorvex.pal");
    ASSERT_EQ(made.size(), 768u);
    if (!c.zero.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(made.begin(), made.begin() + 3), c.zero) << c.what;
    }
    // Every colour of the image is in the palette once, the rest kept.
    std::set<int> chosen, wanted;
    for (int i = c.first; i < c.first + c.count; ++i) chosen.insert(key(made[3 * i], made[3 * i + 1], made[3 * i + 2]));
    for (const auto& colour : colours) wanted.insert(key(ReduceColor(colour[0]), ReduceColor(colour[1]), ReduceColor(colour[2])));
    if (!c.zero.empty()) chosen.insert(key(made[0], made[1], made[2]));
    // With the background kept, entry 0 adds 10, 10, 10, which is not in the picture and must go
    // before comparing. With #ff0000 given, entry 0 supplies red and entries 1 to 4 the other
    // four, so it stays.
    if (c.zero.empty() || c.count == 5) chosen.erase(key(10, 10, 10));
    EXPECT_EQ(chosen, wanted) << c.what;
    // First byte after the chosen entries: 3 * (1 + 5) = 18 in the first case, the start of entry
    // 6.
    const long end = 3 * (c.first + c.count);
    EXPECT_EQ(std::vector<uint8_t>(made.begin() + end, made.end()), std::vector<uint8_t>(current.begin() + end, current.end()))
        << c.what;
  }
  // The entries an option lets be chosen bound --colors.
  Folder folder;
  folder.Write("art.png", file.Bytes());
  folder.Write("in.hex", Bytes({'f', 'f', '0', '0', '0', '0', '\n'}));
  // Of 256 entries, 0, 254 and 255 are held back, which leaves 253. The background option frees
  // one more and the frame option two.
  const std::pair<const char*, int> usage[] = {
      {"--colors 253", 0}, {"--colors 254", 2}, {"--colors 254 --include-background", 0},
      {"--colors 255 --frame-entries", 0}, {"--colors 256 --frame-entries", 2},
      {"--colors 256 --frame-entries --include-background", 0}, {"--colors 0", 2},
      {"--background #000000 --include-background", 2}, {"--background red", 2},
  };
  for (const auto& [options, status] : usage) {
    const auto run = Tool(folder, std::string(" palette --from art.png ") + options + " -o x.gpl");
    EXPECT_EQ(run.status, status) << options << ": " << run.output;
  }
  // Four is a valid count for a picture, so the refusal comes from the input being a list of
  // colours.
  EXPECT_EQ(Tool(folder, " palette in.hex --colors 4 -o x.gpl").status, 2);
  EXPECT_EQ(Tool(folder, " palette in.hex --include-background -o x.gpl").status, 2);
}

}  // namespace
