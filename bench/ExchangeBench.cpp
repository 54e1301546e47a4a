// dvxtool's writers and readers of other programs' formats beside
// ImageMagick's convert doing the same conversion, both run as commands in
// one run, in turn, on the largest set: 255 icons of the largest size. Each
// figure is the median of the rounds; the ratio is dvxtool's time over
// convert's.
//
//   dvxtool-exchange-bench DVXTOOL [ROUNDS]
//
// Without convert on PATH only dvxtool's times are shown.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Colors.h"
#include "IconSet.h"
#include "Layout.h"

// Builds a synthetic icon set and palette in a scratch folder, prepares the input files from them,
// then times pairs of command lines and prints a table row for each pair. The inputs must all
// exist before the timing starts, because the rows name them by paths relative to that folder,
// which Run enters for each command. Run's seconds, or its negative mark for failure, go through
// Median and decide whether a row shows figures or "failed". The folder is removed once the table
// is printed.
extern char** environ;

namespace {

constexpr int kCount = 255, kWidth = MaxIconWidth(kGridOriginMin), kHeight = kThumbRowHeight;

// Runs `arguments` in `folder`, its output thrown away; seconds it took, or
// a negative number when it failed.
double Run(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  // The pointers borrow the strings' own storage, so `arguments` has to stay unchanged until the
  // spawn; the cast is there because posix_spawnp takes char* entries.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string previous = std::filesystem::current_path().string();
  // The child inherits this process's working folder, so the move comes before the spawn and is
  // undone after the wait. The working folder belongs to the whole process, so two calls must not
  // overlap.
  std::filesystem::current_path(folder);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // A name without a slash is looked up on PATH, which is how plain "convert" is found. The result
  // is an error number, 0 on success, and `pid` is only worth waiting for then.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  // Taken after the wait, so the figure covers process start-up and exit as well as the
  // conversion.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // Walks the colon-separated entries: "/bin:/usr/bin" gives 0 to 4, then 5 to 13. Empty entries
  // are skipped, and an unset PATH finds nothing.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start && access((folders.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct Row {
  const char* name;
  std::vector<std::string> dvxtool, convert;
};

// Takes a copy so that sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: of 4, the third smallest. No values give 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dvxtool-exchange-bench DVXTOOL [ROUNDS]\n");
    return 2;
  }
  // Made absolute because Run changes folder before it spawns, which would break a relative path.
  const std::string dvxtool = std::filesystem::absolute(argv[1]).string();
  // At least one round: atoi gives 0 for text that is not a number, and max raises that to 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const bool withConvert = OnPath("convert");
  // The process id keeps runs going on at the same time in separate folders.
  const std::string folder = (std::filesystem::temp_directory_path() / ("exchange-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);

  // The set: pixels of many colours, and a palette of 256 different ones.
  IconSetHeader header{static_cast<uint8_t>(kCount), static_cast<uint8_t>(kWidth), static_cast<uint8_t>(kHeight)};
  std::vector<uint8_t> pixels(header.PixelBytes());
  // 37 shares no factor with 256, so neighbouring pixels differ, and i / 151 shifts the pattern by
  // one every 151 pixels: pixel 150 is 174 and pixel 151 is 212.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 37 + i / 151) % 256);
  const std::vector<uint8_t> set = EncodeIconSet(header, pixels);
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command reads it.
  std::ofstream(folder + "/set.dvx", std::ios::binary).write(reinterpret_cast<const char*>(set.data()),
                                                              static_cast<std::streamsize>(set.size()));
  std::vector<uint8_t> palette(kPaletteBytes);
  // Components stay within 0 to 63. The remainder and quotient by 64 together fix i, so no two
  // entries match: entry 200 is 8, 63, 55.
  for (int i = 0; i < kColorCount; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i % 64);
    palette[3 * i + 1] = static_cast<uint8_t>(i / 64 * 21);
    palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  std::ofstream(folder + "/dorvex.pal", std::ios::binary).write(reinterpret_cast<const char*>(palette.data()),
                                                                 kPaletteBytes);
  // The inputs: the sheet for convert, one PNG an icon for its icon file,
  // and each format once for the readers.
  bool ready = Run({dvxtool, "export", "set.dvx", "-o", "sheet.png"}, folder) >= 0;
  for (const char* format : {"bmp", "pcx", "ico"}) {
    ready = ready && Run({dvxtool, "export", "set.dvx", "-o", std::string("in.") + format}, folder) >= 0;
  }
  if (withConvert) {
    // A crop size without an offset cuts the whole sheet into tiles, and +repage drops each tile's
    // position on the sheet. The numbering starts at 000, as the list of pages below expects.
    ready = ready && Run({"convert", "sheet.png", "-crop", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                          "+repage", "page-%03d.png"}, folder) >= 0;
  }
  if (!ready) {
    std::fprintf(stderr, "dvxtool-exchange-bench: the inputs could not be made in %s\n", folder.c_str());
    return 1;
  }
  std::vector<std::string> pages = {"convert"};
  for (int i = 0; i < kCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.png", i);
    pages.push_back(name);
  }
  pages.push_back("out.ico");
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  // convert counts pages from 0, so in.ico[254] is the page that dvxtool is asked for as 255.
  const std::vector<Row> rows = {
      {"write .bmp", {dvxtool, "export", "set.dvx", "-o", "out.bmp"}, {"convert", "sheet.png", "out.bmp"}},
      {"write .pcx", {dvxtool, "export", "set.dvx", "-o", "out.pcx"}, {"convert", "sheet.png", "out.pcx"}},
      {"write .xpm", {dvxtool, "export", "set.dvx", "-o", "out.xpm"}, {"convert", "sheet.png", "out.xpm"}},
      {"write .ico (255 pages)", {dvxtool, "export", "set.dvx", "-o", "out.ico"}, pages},
      {"write .h", {dvxtool, "export", "set.dvx", "-o", "out.h"}, {"convert", "sheet.png", "out.h"}},
      {"write .inc", {dvxtool, "export", "set.dvx", "-o", "out.inc"}, {"convert", "sheet.png", "out.h"}},
      {"write .bin", {dvxtool, "export", "set.dvx", "-o", "out.bin"}, {"convert", "sheet.png", "-depth", "8", "gray:out.bin"}},
      {"read .bmp", {dvxtool, "import", "in.bmp", "--size", size, "--count", "255", "-o", "back.dvx"},
       {"convert", "in.bmp", "back.png"}},
      {"read .pcx", {dvxtool, "import", "in.pcx", "--size", size, "--count", "255", "-o", "back.dvx"},
       {"convert", "in.pcx", "back.png"}},
      {"read .ico (page 255)", {dvxtool, "import", "in.ico", "--page", "255", "-o", "back.dvx"},
       {"convert", "in.ico[254]", "back.png"}},
  };
  std::printf("\ndvxtool beside ImageMagick's convert, as commands: %d icons of %d x %d, median of %d rounds\n", kCount,
              kWidth, kHeight, rounds);
  std::printf("%-24s %12s %12s %8s\n", "case", "dvxtool", "convert", "ratio");
  for (const Row& row : rows) {
    std::vector<double> ours, theirs;
    // The two commands alternate within a round, so a slow spell of the machine falls on both.
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(Run(row.dvxtool, folder));
      if (withConvert) theirs.push_back(Run(row.convert, folder));
    }
    const double mine = Median(ours), baseline = Median(theirs);
    // Without convert its list is empty and its median 0, so that side is tested, and divided by,
    // only when convert ran.
    if (mine < 0 || (withConvert && baseline < 0)) {
      std::printf("%-24s %12s\n", row.name, "failed");
      continue;
    }
    if (withConvert) {
      std::printf("%-24s %10.1f ms %10.1f ms %8.2f\n", row.name, mine * 1000, baseline * 1000, mine / baseline);
    } else {
      std::printf("%-24s %10.1f ms %12s\n", row.name, mine * 1000, "-");
    }
  }
  std::printf("ratio: dvxtool's time over convert's for the same conversion; .inc against convert's C header\n");
  std::filesystem::remove_all(folder);
  return 0;
}
