// Costs of the editor's commands on the headless backend, each as a ratio
// against copying one 64000-byte frame, measured in the same run.
//
// A command is timed by running the whole editor twice, once with the
// command repeated N times and once without it, and dividing the difference
// by N; start-up and shutdown cancel out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key + " ";
  return keys;
}

// Times `key` (a script fragment of `commands` commands) in workspace `w`,
// after `setup`; the time is per command.
void Command(benchmark::State& state, const Workspace& w, std::string setup, std::string key, int times, int commands,
             std::string quit = "\"q\"") {
  WriteWorkspace(w);
  for (auto _ : state) {
    const double without = Seconds(setup + " " + quit);
    const double with = Seconds(setup + " " + Repeat(key, times) + quit);
    state.SetIterationTime(std::max(0.0, with - without) / (times * commands));
  }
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

// Writing the bytes of a full set to a new file and flushing it to disk: what
// a save cannot do better than.
void WriteAndFlush(benchmark::State& state) {
  WriteWorkspace(kFullSet);
  std::ifstream in("dorvex.dvx", std::ios::binary);
  std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<char> settings(38), palette(768);
  for (auto _ : state) {
    // The same three files F1 writes.
    for (const std::vector<char>* data : {&palette, &settings, &bytes}) {
      const int fd = open("copy.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (write(fd, data->data(), data->size()) != static_cast<ssize_t>(data->size())) std::abort();
      fsync(fd);
      close(fd);
    }
  }
}

// One fread of the whole set file: what a load cannot do better than.
void ReadSet(benchmark::State& state) {
  WriteWorkspace(kFullSet);
  std::vector<char> bytes(static_cast<size_t>(fs::file_size("dorvex.dvx")));
  for (auto _ : state) {
    FILE* in = std::fopen("dorvex.dvx", "rb");
    if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::abort();
    std::fclose(in);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// ---- The table ---------------------------------------------------------------

struct Row {
  std::string name;
  std::string baseline;
  double budget;  // in units of the baseline; 0: reported only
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
    {"Icon size step, full set", "WriteAndFlush", 0},
    {"Save (F1), full set", "WriteAndFlush", 2},
    {"Load, full set", "ReadSet", 0},
    {"Redraw, full set", "FrameCopy", 0},
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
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
      const double ratio = seconds[row.name] / seconds[row.baseline];
      const bool ok = row.budget == 0 || ratio <= row.budget;
      all = all && ok;
      char budget[32] = "";
      if (row.budget != 0) {
        std::snprintf(budget, sizeof budget, "%.0f x %s", row.budget, row.baseline == "FrameCopy" ? "copy" : "write");
      }
      std::fprintf(out, "%-30s %12s %12.1f %10s %8s\n", row.name.c_str(), Format(seconds[row.name]).c_str(), ratio, budget,
                  row.budget == 0 ? "" : ok ? "ok" : "OVER");
    }
    std::fprintf(out, "\nratios: against one 64000-byte frame copy, except Save and the icon size step\n"
                "(against writing and flushing the same three files) and Load (against one\n"
                "fread of the set file; drawing not included). Times are per command.\n");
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
  benchmark::RegisterBenchmark("WriteAndFlush", WriteAndFlush)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadSet", ReadSet)->Unit(benchmark::kMillisecond);
  // `commands`: how many commands one repeat of `key` is.
  auto command = [](const char* name, const Workspace& w, std::string setup, std::string key, int times,
                    int commands = 1, std::string quit = "\"q\"") {
    benchmark::RegisterBenchmark(name,
                                 [=](benchmark::State& state) { Command(state, w, setup, key, times, commands, quit); })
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
  command("Icon size step, full set", kFullSet, "F10", "Left Right", 4, 2, "F10 \"q\"");
  command("Save (F1), full set", kFullSet, "", "F1", 10);
  command("Redraw, full set", kFullSet, "", "\"`\"", 100);
  // A start with the full set against a start without its set file (one
  // blank icon), less what drawing the one costs more than drawing the
  // other at start-up, measured by redrawing each: what is left is the load.
  benchmark::RegisterBenchmark("Load, full set", [](benchmark::State& state) {
    const int redraws = 100;
    const std::string redraw = Repeat("\"`\"", redraws) + "\"q\"";
    for (auto _ : state) {
      WriteWorkspace(kFullSet);
      const double loaded = Seconds("\"q\"");
      const double drawnFull = (Seconds(redraw) - loaded) / redraws;
      fs::remove("dorvex.dvx");
      const double empty = Seconds("\"q\"");
      fs::remove("dorvex.dvx");
      const double drawnEmpty = (Seconds(redraw) - empty) / redraws;
      state.SetIterationTime(std::max(0.0, (loaded - empty) - (drawnFull - drawnEmpty)));
    }
  })->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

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
