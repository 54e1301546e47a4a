// Costs of the editor's commands on the headless backend, each as a ratio
// against a baseline measured in the same run: copying one 64000-byte frame,
// or, for the commands that touch files, the same file work done the
// cheapest honest way, timed in turn with the command.
//
// A command is timed by running the whole editor twice, once with the
// command repeated N times and once without it, and dividing the difference
// by N; start-up and shutdown cancel out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "IconSet.h"
#include "InProcess.h"
#include "Layout.h"
#include "Screen.h"
#include "Settings.h"

namespace {

namespace fs = std::filesystem;

// ---- Workspaces --------------------------------------------------------------

struct Workspace {
  const char* name;
  int gridLeft, gridTop, cellSize, width, height, count;
};

const Workspace kDefault = {"default", 3, 3, 5, 24, 24, 10};
// The smallest icons give the most thumbnails a page.
const Workspace kManyThumbnails = {"most thumbnails", 1, 1, 3, 2, 2, 255};
// The largest grid the size limits allow: 69 x 52 squares of 3 pixels would
// be larger, but icons stay within a thumbnail row of 48.
const Workspace kLargestGrid = {"largest grid", 1, 1, 3, 69, 48, 20};
// A full set of the largest icons the editor opens.
const Workspace kFullSet = {"full set", 1, 1, 1, 151, 48, 255};

void WriteWorkspace(const Workspace& w) {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  Settings s = {};
  SetDefaultWorkspace(s, "dorvex");
  s.gridLeft = static_cast<uint8_t>(w.gridLeft);
  s.gridTop = static_cast<uint8_t>(w.gridTop);
  s.cellSize = static_cast<uint8_t>(w.cellSize);
  s.iconCount = static_cast<uint8_t>(w.count);
  s.iconWidth = static_cast<uint8_t>(w.width);
  s.iconHeight = static_cast<uint8_t>(w.height);
  s.iconBytes = static_cast<uint16_t>(w.width * w.height);
  ComputeLayout(s);
  uint8_t record[kSettingsBytes];
  EncodeSettings(s, record);
  std::ofstream(std::string("dorvex.cfg"), std::ios::binary).write(reinterpret_cast<char*>(record), sizeof record);
  const IconSetHeader header{static_cast<uint8_t>(w.count), static_cast<uint8_t>(w.width),
                             static_cast<uint8_t>(w.height)};
  std::vector<uint8_t> pixels(header.PixelBytes());
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i + kIconSetHeaderBytes) * 7 % 251);
  const std::vector<uint8_t> set = EncodeIconSet(header, pixels);
  std::ofstream(std::string("dorvex.dvx"), std::ios::binary)
      .write(reinterpret_cast<const char*>(set.data()), static_cast<std::streamsize>(set.size()));
  std::vector<char> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<char>(i % 64);
  std::ofstream(std::string("dorvex.pal"), std::ios::binary).write(palette.data(), 768);
  fs::copy_file(DORVEX_FONT, "artist.fon");
}

double Seconds(const std::string& script) {
  const auto start = std::chrono::steady_clock::now();
  const int status = harness::RunEditor(script);
  const auto end = std::chrono::steady_clock::now();
  if (status != 0) {
    std::fprintf(stderr, "bench: the editor ended with %d\n", status);
    std::abort();
  }
  return std::chrono::duration<double>(end - start).count();
}

// Runs `measure` in a child process of its own, so that whatever it
// allocates is memory the process never touched before, and returns what
// it measured.
template <typename Measure>
double InFreshProcess(Measure measure) {
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(channel[0]);
    const double value = measure();
    const bool sent = write(channel[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  double value = 0;
  const bool got = read(channel[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return value;
}

double FreshSeconds(const std::string& script) {
  return InFreshProcess([&] { return Seconds(script); });
}

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key + " ";
  return keys;
}

// A baseline timed in turn with a command: what one command's file work
// costs done the cheapest honest way, in seconds.
using Baseline = double (*)();

// Times `key` (a script fragment of `commands` commands) in workspace `w`,
// after `setup`; the time is per command. With a `baseline`, each round also
// times it once a command, right after the command's runs, and the mean is
// the counter "baseline".
void Command(benchmark::State& state, const Workspace& w, std::string setup, std::string key, int times, int commands,
             std::string quit = "\"q\"", Baseline baseline = nullptr) {
  WriteWorkspace(w);
  double baselineTotal = 0;
  for (auto _ : state) {
    const double without = Seconds(setup + " " + quit);
    const double with = Seconds(setup + " " + Repeat(key, times) + quit);
    state.SetIterationTime(std::max(0.0, with - without) / (times * commands));
    if (baseline != nullptr) {
      state.PauseTiming();
      for (int i = 0; i < times * commands; ++i) baselineTotal += baseline();
      state.ResumeTiming();
    }
  }
  if (baseline != nullptr) state.counters["baseline"] = baselineTotal / (state.iterations() * times * commands);
}

// ---- Baselines ---------------------------------------------------------------

void FrameCopy(benchmark::State& state) {
  std::vector<uint8_t> from(64000, 7), to(64000);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    from[to[100] % 64000] ^= 1;
  }
}

void FrameLookup(benchmark::State& state) {
  std::vector<uint8_t> frame(64000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
  std::vector<uint32_t> pixels(64000);
  for (auto _ : state) {
    for (size_t i = 0; i < frame.size(); ++i) pixels[i] = table[frame[i]];
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}

// Show on the headless backend: the frame into display memory, presented.
void ShowFrame(benchmark::State& state) {
  static Screen screen;
  for (auto _ : state) {
    screen.buffer[state.iterations() % 64000] ^= 1;
    screen.Show();
  }
}

// Replacing files safely the cheapest honest way, as a save must: each
// written under a temporary name in one write, flushed to disk, renamed over
// the old one, and the folder flushed so the rename lasts.
double ReplaceFiles(const std::vector<const char*>& names) {
  static std::map<std::string, std::vector<char>> contents;
  for (const char* name : names) {
    if (contents.count(name) == 0) {
      std::ifstream in(name, std::ios::binary);
      contents[name].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const int folder = open(".", O_RDONLY | O_DIRECTORY);
  for (const char* name : names) {
    const std::vector<char>& bytes = contents[name];
    const int fd = openat(folder, "baseline.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0 ||
        close(fd) != 0 || renameat(folder, "baseline.tmp", folder, name) != 0 || fsync(folder) != 0) {
      std::abort();
    }
  }
  close(folder);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three files F1 writes, and the one an icon size step writes.
double ReplaceSavedFiles() { return ReplaceFiles({"dorvex.pal", "dorvex.cfg", "dorvex.dvx"}); }
double ReplaceSetFile() { return ReplaceFiles({"dorvex.dvx"}); }

// The set file read whole in one read into memory the process never used,
// in a process of its own, as the editor's load is: what a load cannot do
// better than.
double ReadSetFresh() {
  return InFreshProcess([] {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open("dorvex.dvx", O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) std::abort();
    const size_t size = static_cast<size_t>(info.st_size);
    char* bytes = static_cast<char*>(std::malloc(size));
    if (bytes == nullptr || read(fd, bytes, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
    benchmark::DoNotOptimize(bytes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::free(bytes);
    return seconds;
  });
}

// ---- The table ---------------------------------------------------------------

// A row's baseline is the frame copy, or its own, timed in turn with it.
constexpr const char* kOwn = "";

struct Row {
  std::string name;
  std::string baseline;
  double budget;  // in units of the baseline; 0: reported only
  std::string unit = "copy";
};

const std::vector<Row> kRows = {
    {"Redraw, default workspace", "FrameCopy", 0},
    {"Redraw, most thumbnails", "FrameCopy", 40},
    {"Redraw, largest grid", "FrameCopy", 40},
    {"Draw", "FrameCopy", 10},
    {"Fill row", "FrameCopy", 10},
    {"Fill column", "FrameCopy", 10},
    {"Clear icon", "FrameCopy", 10},
    {"Copy", "FrameCopy", 10},
    {"Mirror (one flip)", "FrameCopy", 10},
    {"Cursor move, pen down", "FrameCopy", 10},
    {"Select colour", "FrameCopy", 10},
    {"Adjust colour", "FrameCopy", 10},
    {"Paste", "FrameCopy", 10},
    {"Show (headless)", "FrameCopy", 0},
    {"Icon size step, full set", kOwn, 0},
    {"Save (F1), full set", kOwn, 2, "write"},
    {"Load, full set", kOwn, 2, "read"},
    {"Redraw, full set", "FrameCopy", 0},
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      const auto own = run.counters.find("baseline");
      if (own != run.counters.end()) baselines[run.run_name.function_name] = own->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintTable(FILE* out) {
    std::fprintf(out, "\n%-30s %12s %12s %10s %8s\n", "case", "time", "ratio", "budget", "");
    std::fprintf(out, "%-30s %12s %12s\n", "frame copy (memcpy 64000)", Format(seconds["FrameCopy"]).c_str(), "1.0");
    std::fprintf(out, "%-30s %12s %12.1f\n", "frame through lookup table", Format(seconds["FrameLookup"]).c_str(),
                seconds["FrameLookup"] / seconds["FrameCopy"]);
    bool all = true;
    for (const Row& row : kRows) {
      const double base = row.baseline == kOwn ? baselines[row.name] : seconds[row.baseline];
      const double ratio = seconds[row.name] / base;
      const bool ok = row.budget == 0 || ratio <= row.budget;
      all = all && ok;
      char budget[32] = "";
      if (row.budget != 0) {
        std::snprintf(budget, sizeof budget, "%.0f x %s", row.budget, row.unit.c_str());
      }
      std::fprintf(out, "%-30s %12s %12.1f %10s %8s\n", row.name.c_str(), Format(seconds[row.name]).c_str(), ratio, budget,
                  row.budget == 0 ? "" : ok ? "ok" : "OVER");
      if (row.baseline == kOwn) std::fprintf(out, "%-30s %12s\n", "  its baseline", Format(base).c_str());
    }
    std::fprintf(out, "\nratios: against one 64000-byte frame copy, except where a row has its own\n"
                "baseline, timed in turn with it: Save against replacing the same three files\n"
                "the same way (temporary file, fsync, rename, folder fsync), the icon size step\n"
                "against replacing the set file so, and Load against one read of the set file\n"
                "into fresh memory in a fresh process, as each start of the editor is (drawing\n"
                "not included). Times are per command.\n");
    if (!all) std::fprintf(out, "Some figures are over their budget.\n");
  }

 private:
  static std::string Format(double s) {
    char text[32];
    if (s < 1e-6) std::snprintf(text, sizeof text, "%.0f ns", s * 1e9);
    else if (s < 1e-3) std::snprintf(text, sizeof text, "%.1f us", s * 1e6);
    else std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
    return text;
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> baselines;
};

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/dorvex-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;
  // The editor's banner goes nowhere; the table to standard output.
  FILE* table = fdopen(dup(1), "w");
  if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;

  benchmark::RegisterBenchmark("FrameCopy", FrameCopy);
  benchmark::RegisterBenchmark("FrameLookup", FrameLookup);
  benchmark::RegisterBenchmark("Show (headless)", ShowFrame);
  // `commands`: how many commands one repeat of `key` is.
  auto command = [](const char* name, const Workspace& w, std::string setup, std::string key, int times,
                    int commands = 1, std::string quit = "\"q\"", Baseline baseline = nullptr) {
    benchmark::RegisterBenchmark(
        name, [=](benchmark::State& state) { Command(state, w, setup, key, times, commands, quit, baseline); })
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMicrosecond);
  };
  // Undo is a copy and a full Redraw.
  command("Redraw, default workspace", kDefault, "", "\"`\"", 400);
  command("Redraw, most thumbnails", kManyThumbnails, "", "\"`\"", 400);
  command("Redraw, largest grid", kLargestGrid, "", "\"`\"", 400);
  command("Draw", kDefault, "", "Space", 1000);
  command("Fill row", kDefault, "", "\"-\"", 1000);
  command("Fill column", kDefault, "", "\"[\"", 1000);
  command("Clear icon", kDefault, "", "\"c\"", 1000);
  command("Copy", kDefault, "", "Enter", 1000);
  // Each flip waits 0.2 s of virtual time, which costs nothing here.
  command("Mirror (one flip)", kDefault, "down:rshift", "wait:0.2", 500, 1, "up:rshift \"q\"");
  command("Cursor move, pen down", kDefault, "scrolllock", "Right Left", 500, 2);
  command("Select colour", kDefault, "", "End", 1000);
  command("Adjust colour", kDefault, "", "\"R\" \"r\"", 500, 2);
  command("Paste", kDefault, "", "F5", 1000);

  // Each step resizes every icon and saves the set, flushed to disk.
  command("Icon size step, full set", kFullSet, "F10", "Left Right", 4, 2, "F10 \"q\"", ReplaceSetFile);
  command("Save (F1), full set", kFullSet, "", "F1", 10, 1, "\"q\"", ReplaceSavedFiles);
  command("Redraw, full set", kFullSet, "", "\"`\"", 100);
  // A start with the full set against a start without its set file (one
  // blank icon), less what drawing the one costs more than drawing the
  // other at start-up, measured by redrawing each: what is left is the load.
  // Every start runs in a fresh process, as the editor does, with the
  // baseline read timed in turn.
  benchmark::RegisterBenchmark("Load, full set", [](benchmark::State& state) {
    const int redraws = 100;
    const std::string redraw = Repeat("\"`\"", redraws) + "\"q\"";
    double baseline = 0;
    for (auto _ : state) {
      WriteWorkspace(kFullSet);
      const double loaded = FreshSeconds("\"q\"");
      state.PauseTiming();
      baseline += ReadSetFresh();
      state.ResumeTiming();
      const double drawnFull = (FreshSeconds(redraw) - loaded) / redraws;
      fs::remove("dorvex.dvx");
      const double empty = FreshSeconds("\"q\"");
      fs::remove("dorvex.dvx");
      const double drawnEmpty = (FreshSeconds(redraw) - empty) / redraws;
      state.SetIterationTime(std::max(0.0, (loaded - empty) - (drawnFull - drawnEmpty)));
    }
    state.counters["baseline"] = baseline / static_cast<double>(state.iterations());
  })->UseManualTime()->Iterations(9)->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable(table);
  std::fclose(table);
  fs::current_path("/tmp");
  fs::remove_all(pattern);
  return 0;
}
