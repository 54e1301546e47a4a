// dvxtool's colour reduction beside Pillow's quantize, in one run: a
// 1-megapixel picture with the grain of a photo reduced to the same
// palettes with the same dither, and a palette of 254 colours made for it,
// each timed (median of the rounds) and judged by the mean and the 95th
// percentile of CIEDE2000 against the original, as it is and blurred (as
// the eye takes a dither in).
//
//   dvxtool-bench [PILLOW_SCRIPT PYTHON]
//
// Without the script and an interpreter whose Pillow loads, only dvxtool's
// figures are shown.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ColourDifference.h"
#include "ColourReduction.h"
#include "Colors.h"
#include "PngFiles.h"
#include "PaletteFromImage.h"
#include "ToolSupport.h"

extern char** environ;

namespace {

// The picture's side in pixels. The horizon and lake scale with it, but the sun, the hill waves
// and the noise cells are fixed in pixels, so another size gives a different scene.
constexpr int kSide = 1024;
// Odd, so that Median finds a true middle value. The script gets the same number as an argument.
constexpr int kRounds = 5;

// Rows follow each other without padding: pixel (x, y) starts at byte 3 * (y * width + x), and rgb
// holds 3 * width * height bytes.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue a pixel
};

// Value noise: smooth random hills of about `cell` pixels.
double Noise(double x, double y, int cell, unsigned seed) {
  // A hash of the corner and the seed alone, from 0 to 1: neighbouring cells agree on the corners
  // they share, and each run gets the same picture. The arithmetic is unsigned because it is meant
  // to wrap.
  auto lattice = [seed](int i, int j) {
    unsigned h = static_cast<unsigned>(i) * 374761393u + static_cast<unsigned>(j) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
  };
  const double fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  // Smoothstep weights: 0.25 becomes 0.0625 * 2.5 = 0.156. The slope is zero at both ends, so no
  // creases show along the cell borders.
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * sx;
  const double bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// The weights add up to 1, which keeps the sum within 0 to 1. Each call uses four seeds from
// `seed` on, so base seeds must lie at least four apart to keep layers from sharing a lattice.
double Octaves(double x, double y, unsigned seed) {
  return 0.5 * Noise(x, y, 96, seed) + 0.25 * Noise(x, y, 32, seed + 1) + 0.15 * Noise(x, y, 9, seed + 2) +
         0.1 * Noise(x, y, 3, seed + 3);
}

// A landscape: a sky that darkens upwards with a sun and clouds, hills of
// grass and rock, a lake that mirrors the sky, and sensor noise.
Picture Landscape() {
  Picture p;
  p.width = p.height = kSide;
  p.rgb.resize(static_cast<size_t>(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double r, g, b;
      // Depends on x alone, so it is one height per column. It stays between about 401 and 561,
      // above the lake's edge at 798.72, which keeps lake - horizon positive for the shading
      // below.
      const double horizon = 0.45 * kSide + 60 * std::sin(x / 140.0) + 40 * Octaves(x, 0, 7);
      const double lake = 0.78 * kSide;
      auto sky = [&](double yy) {
        const double t = yy / horizon;
        double sr = 40 + 150 * t, sg = 90 + 120 * t, sb = 190 + 50 * t;
        // Noise up to 0.45 is clear sky; 0.55 gives a cloud of 0.3, and from about 0.78 on the min
        // below caps it at full cover. Scaling yy three times as much as x stretches the clouds
        // sideways.
        const double cloud = std::max(0.0, Octaves(x * 0.6, yy * 1.8, 11) - 0.45) * 3;
        sr += (235 - sr) * std::min(1.0, cloud);
        sg += (235 - sg) * std::min(1.0, cloud);
        sb += (240 - sb) * std::min(1.0, cloud);
        const double sun = std::hypot(x - 760.0, yy - 180.0);
        if (sun < 50) sr = 255, sg = 240, sb = 200;
        else if (sun < 160) {
          // Falls from 1 at the disc's edge to 0 at 160 pixels: at 105 it is 55 / 110 = 0.5. The
          // smaller factors for green and blue make the halo warm.
          const double glow = (160 - sun) / 110;
          sr += (255 - sr) * glow * 0.6, sg += (220 - sg) * glow * 0.5, sb += (170 - sb) * glow * 0.3;
        }
        return std::array<double, 3>{sr, sg, sb};
      };
      if (y < horizon) {
        const auto c = sky(y);
        r = c[0], g = c[1], b = c[2];
      } else if (y < lake) {
        const double grass = Octaves(x, y, 23);
        const double rock = Octaves(x * 2, y * 2, 31);
        const double shade = 0.6 + 0.4 * (y - horizon) / (lake - horizon);
        r = (60 + 80 * grass) * shade, g = (90 + 110 * grass) * shade, b = (30 + 40 * grass) * shade;
        // Starts at a grey of 90 where the noise passes the threshold and brightens from there: at
        // 0.72 it is 90 + 36 * shade.
        if (rock > 0.62) r = g = b = 90 + 120 * (rock - 0.62) * 3 * shade;
      } else {
        // Rows further down the lake read the sky further up, which turns the reflection over. The
        // shore reads the height midway between horizon and shore, so t exceeds 1 there and the
        // colours run past the sky's own range; the factors below darken them again.
        const auto c = sky(2 * lake - y - (lake - horizon) * 0.5);
        const double ripple = 0.85 + 0.15 * Noise(x * 0.3, y * 4.0, 5, 41);
        r = c[0] * 0.7 * ripple, g = c[1] * 0.75 * ripple, b = c[2] * 0.8 * ripple;
      }
      // With a cell of 1 and whole coordinates the interpolation drops out, so each pixel gets its
      // own value from -5 to 5. All three components share it, which varies brightness and not
      // hue.
      const double grain = (Noise(x, y, 1, 97) - 0.5) * 10;
      uint8_t* out = &p.rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      // Clamped before the cast, since converting a double outside the range of uint8_t is
      // undefined.
      out[0] = static_cast<uint8_t>(std::clamp(r + grain, 0.0, 255.0));
      out[1] = static_cast<uint8_t>(std::clamp(g + grain, 0.0, 255.0));
      out[2] = static_cast<uint8_t>(std::clamp(b + grain, 0.0, 255.0));
    }
  }
  return p;
}

// Sorts its own copy. `values` must not be empty; an even count gives the upper of the two middle
// values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs `work` kRounds times, so it must overwrite its output rather than add to it; the caller is
// left with the last round's result.
double Seconds(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return Median(times);
}

// A 3 x 3 box blur, as the eye at a distance.
Picture Blurred(const Picture& p) {
  // The sums read from p and the results go to the copy, so pixels already blurred don't feed into
  // their neighbours.
  Picture out = p;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0, n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            // Neighbours outside the picture are left out and not counted: n is 9 inside, 6 on an
            // edge and 4 in a corner, so borders don't darken.
            if (xx < 0 || yy < 0 || xx >= p.width || yy >= p.height) continue;
            sum += p.rgb[(static_cast<size_t>(yy) * p.width + xx) * 3 + c];
            ++n;
          }
        }
        // Adding n / 2 rounds to the nearest: a sum of 14 over 9 pixels gives 18 / 9 = 2, where
        // plain division gives 1.
        out.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// mean and p95 compare the pixels as they are; only blurredMean is taken after the blur.
struct Difference {
  double mean = 0, p95 = 0, blurredMean = 0;
};

// Both pictures must have the same size: the loop runs over the first one's pixels and reads the
// second at the same places. The original is blurred too, so the detail lost to the blur itself
// isn't held against the reduction.
Difference Judge(const Picture& original, const Picture& reduced) {
  auto measure = [](const Picture& a, const Picture& b, double* p95) {
    std::vector<double> d(static_cast<size_t>(a.width) * a.height);
    double sum = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      const uint8_t* x = &a.rgb[3 * i];
      const uint8_t* y = &b.rgb[3 * i];
      d[i] = bench::DeltaE2000(bench::LabFromSrgb(x[0], x[1], x[2]), bench::LabFromSrgb(y[0], y[1], y[2]));
      sum += d[i];
    }
    if (p95) {
      // Puts just the one element in its sorted place, cheaper than a full sort. For 1,048,576
      // pixels that is index 996,147.
      std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() * 95 / 100), d.end());
      *p95 = d[d.size() * 95 / 100];
    }
    return sum / static_cast<double>(d.size());
  };
  Difference result;
  result.mean = measure(original, reduced, &result.p95);
  result.blurredMean = measure(Blurred(original), Blurred(reduced), nullptr);
  return result;
}

// A template so that it takes both dvxtool's indices and the pixels of a PNG. `palette` has 8 bits
// a component and must cover the highest index used.
template <typename Bytes>
Picture FromIndices(const Bytes& indices, const uint8_t* palette, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(indices.size() * 3);
  for (size_t i = 0; i < indices.size(); ++i) std::copy_n(&palette[3 * indices[i]], 3, &p.rgb[3 * i]);
  return p;
}

// Returns false, with *out untouched, if the file can't be read or isn't indexed; callers then go
// on without Pillow's figures. A PNG palette may have fewer than 256 entries, so it is padded with
// black.
bool ReadPillowPicture(const std::string& path, Picture* out) {
  png::PngImage image;
  std::string error;
  if (!png::ReadPng(path, &image, &error) || !image.indexed) return false;
  std::vector<uint8_t> palette(768, 0);
  std::copy(image.palette.begin(), image.palette.end(), palette.begin());
  *out = FromIndices(image.pixels, palette.data(), image.width, image.height);
  return true;
}

// Times are in seconds. theirs and theirsDiff count only when theirsKnown is set. note is printed,
// but its text also decides which ratio the table uses.
struct Row {
  std::string name;
  double ours = 0, theirs = -1;
  Difference oursDiff, theirsDiff;
  bool theirsKnown = false;
  std::string note;
};

}  // namespace

int main(int argc, char** argv) {
  for (const bench::PublishedPair& pair : bench::kPublishedPairs) {
    // Half a unit in the fourth decimal, the precision of the published values. A wrong formula
    // would spoil every score, so this comes before any work.
    if (std::fabs(bench::DeltaE2000(pair.x, pair.y) - pair.deltaE) > 0.00005) {
      std::fprintf(stderr, "dvxtool-bench: CIEDE2000 disagrees with the published test data\n");
      return 1;
    }
  }
  dvxtool::SetNotesShown(false);
  const Picture photo = Landscape();
  // Filled with 255 so that alpha stays opaque: the loop below copies only red, green and blue.
  std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4, 255);
  for (size_t i = 0; i < photo.rgb.size() / 3; ++i) std::copy_n(&photo.rgb[3 * i], 3, &rgba[4 * i]);
  png::PngImage png;
  png.width = png.height = kSide;
  png.pixels = rgba;

  // The palettes: the picture's own 254 colours (as palette --from
  // --include-background makes them), and a 6 x 7 x 6 colour cube.
  std::map<std::string, std::vector<uint8_t>> palettes;  // 6-bit
  {
    const std::vector<uint8_t> chosen = dvxtool::ColoursForImage(png, 254, {}, "photo");
    std::vector<uint8_t> six(768, 0);
    DefaultPalette(six.data());
    // Written over the default palette from the front, 254 colours taking 762 bytes; entries after
    // the chosen ones keep their default.
    for (size_t i = 0; i < chosen.size(); ++i) six[i] = ReduceColor(chosen[i]);
    palettes["own"] = six;
    std::vector<uint8_t> cube(768, 0);
    int n = 0;
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 7; ++g) {
        // n runs on across all three loops to 252, leaving the last four entries black. The
        // integer steps are 0, 12, 25, 37, 50, 63 for red and blue, and 0, 10, 21, 31, 42, 52, 63
        // for green.
        for (int b = 0; b < 6; ++b, ++n) {
          cube[3 * n] = static_cast<uint8_t>(r * 63 / 5);
          cube[3 * n + 1] = static_cast<uint8_t>(g * 63 / 6);
          cube[3 * n + 2] = static_cast<uint8_t>(b * 63 / 5);
        }
      }
    }
    palettes["cube"] = cube;
  }

  // Pillow's side first, from files, while the machine is quiet.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("dvxtool-bench-" + std::to_string(getpid()));
  // The process id in the name keeps runs at the same time out of each other's files.
  std::filesystem::create_directories(folder);
  std::map<std::string, double> pillowTimes;
  std::string pillowNote = "Pillow not asked for (give its script and an interpreter)";
  if (argc == 3) {
    {
      // The inner block closes the stream, so the whole picture is on disk before the child
      // starts.
      std::ofstream ppm(folder / "photo.ppm", std::ios::binary);
      ppm << "P6\n" << kSide << " " << kSide << "\n255\n";
      ppm.write(reinterpret_cast<const char*>(photo.rgb.data()), static_cast<std::streamsize>(photo.rgb.size()));
    }
    for (const auto& [name, six] : palettes) {
      std::vector<uint8_t> eight(768);
      ExpandPalette(six.data(), eight.data());
      std::ofstream(folder / (name + ".rgb"), std::ios::binary)
          .write(reinterpret_cast<const char*>(eight.data()), 768);
    }
    const std::string times = (folder / "times.txt").string();
    // The interpreter comes before its script, the reverse of the command line. posix_spawn
    // doesn't search PATH, so the interpreter must be given as a path.
    std::vector<std::string> words = {argv[2], argv[1], folder.string(), std::to_string(kRounds)};
    for (const auto& [name, six] : palettes) words.push_back(name);
    std::vector<char*> args;
    // Taken only once `words` is complete, as a later push_back could move the strings and leave
    // these pointers dangling.
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes times.txt, which is read back below as pairs of a name
    // and seconds.
    posix_spawn_file_actions_addopen(&actions, 1, times.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Stays -1 if the spawn fails, which doesn't count as a normal exit below, so the note reports
    // the failure.
    int status = -1;
    if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(times);
    std::string name;
    // Stops at the first pair that doesn't parse; a missing file gives no times. Times read are
    // kept even if the script then failed.
    for (double seconds; in >> name >> seconds;) pillowTimes[name] = seconds;
    pillowNote = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "Pillow could not be run (python3-pil missing?)";
  }

  std::vector<Row> rows;
  for (const auto& [name, six] : palettes) {
    std::vector<uint8_t> eight(768);
    ExpandPalette(six.data(), eight.data());
    const dvxtool::PaletteColours colours(eight, six);
    for (dvxtool::Dither dither : {dvxtool::Dither::None, dvxtool::Dither::FloydSteinberg, dvxtool::Dither::Ordered}) {
      const char* ditherName = dither == dvxtool::Dither::None ? "none"
                               : dither == dvxtool::Dither::Ordered ? "ordered"
                                                                    : "floyd-steinberg";
      Row row;
      row.name = name + ", " + ditherName;
      dvxtool::Indices indices;
      // `colours` is built outside the timed work, so only the reduction counts here. The indices
      // judged next are those of the last round.
      row.ours = Seconds([&] { indices = dvxtool::ReduceColours(rgba.data(), kSide, kSide, colours, dither); });
      row.oursDiff = Judge(photo, FromIndices(indices, eight.data(), kSide, kSide));
      // Pillow has no ordered dither to a given palette: beside its none.
      const std::string theirs = name + "-" + (dither == dvxtool::Dither::FloydSteinberg ? "floyd-steinberg" : "none");
      if (dither == dvxtool::Dither::Ordered) row.note = "Pillow: none";
      Picture pillow;
      // Needs both a time and a picture, such as "cube-none" and pillow-cube-none.png. count comes
      // first because operator[] would insert a time of 0.
      if (pillowTimes.count(theirs) && ReadPillowPicture((folder / ("pillow-" + theirs + ".png")).string(), &pillow)) {
        row.theirs = pillowTimes[theirs];
        row.theirsDiff = Judge(photo, pillow);
        row.theirsKnown = true;
      }
      rows.push_back(row);
    }
  }
  {
    Row row;
    row.name = "palette --from, 254";
    dvxtool::Indices indices;
    std::vector<uint8_t> eight(768);
    // Times the whole chain, from choosing the colours through rounding them to 6 bits and
    // building PaletteColours to the reduction. `eight` and `indices` live outside so that the
    // last round can be judged.
    row.ours = Seconds([&] {
      const std::vector<uint8_t> chosen = dvxtool::ColoursForImage(png, 254, {}, "photo");
      std::vector<uint8_t> six(768, 0);
      for (size_t i = 0; i < chosen.size(); ++i) six[i] = ReduceColor(chosen[i]);
      ExpandPalette(six.data(), eight.data());
      indices = dvxtool::ReduceColours(rgba.data(), kSide, kSide, dvxtool::PaletteColours(eight, six),
                                       dvxtool::Dither::None);
    });
    row.oursDiff = Judge(photo, FromIndices(indices, eight.data(), kSide, kSide));
    row.note = "and reduced, none";
    Picture pillow;
    if (pillowTimes.count("own254") && ReadPillowPicture((folder / "pillow-own254.png").string(), &pillow)) {
      row.theirs = pillowTimes["own254"];
      row.theirsDiff = Judge(photo, pillow);
      row.theirsKnown = true;
    }
    rows.push_back(row);
  }
  // Pillow's palette keeps 8 bits a component, the editor's 6: the same
  // palette rounded to 6 bits, for comparison, with no budget.
  Picture pillowSix;
  std::string sixNote;
  // Needs no entry in times.txt and adds no row, so it can't affect the verdict; without the file
  // the note stays empty and isn't printed.
  if (ReadPillowPicture((folder / "pillow-own254-six.png").string(), &pillowSix)) {
    const Difference d = Judge(photo, pillowSix);
    char line[160];
    std::snprintf(line, sizeof line, "Pillow's quantize(254) palette kept in 6 bits, as the editor keeps it: %.2f/%.2f/%.2f",
                  d.mean, d.p95, d.blurredMean);
    sixNote = line;
  }
  // Only after the last picture is read. The early return above comes before the folder is made.
  std::filesystem::remove_all(folder);

  std::printf("\ncolour reduction of a %d x %d picture, median of %d runs; CIEDE2000 mean / 95th percentile / "
              "mean blurred\n",
              kSide, kSide, kRounds);
  // The column widths must match those of the row format below, or the headings drift from their
  // figures.
  std::printf("%-26s %9s %9s %6s  %-20s %-20s %6s %s\n", "case", "dvxtool", "Pillow", "ratio", "dvxtool dE00",
              "Pillow dE00", "ratio", "");
  bool over = false;
  for (const Row& row : rows) {
    char ours[32], theirs[32], oursDiff[32], theirsDiff[32], timeRatio[16] = "-", diffRatio[16] = "-";
    std::snprintf(ours, sizeof ours, "%.1f ms", row.ours * 1000);
    std::snprintf(oursDiff, sizeof oursDiff, "%.2f/%.2f/%.2f", row.oursDiff.mean, row.oursDiff.p95,
                  row.oursDiff.blurredMean);
    std::snprintf(theirs, sizeof theirs, "-");
    std::snprintf(theirsDiff, sizeof theirsDiff, "-");
    std::string verdict;
    if (row.theirsKnown) {
      std::snprintf(theirs, sizeof theirs, "%.1f ms", row.theirs * 1000);
      std::snprintf(theirsDiff, sizeof theirsDiff, "%.2f/%.2f/%.2f", row.theirsDiff.mean, row.theirsDiff.p95,
                    row.theirsDiff.blurredMean);
      // Below 1 means dvxtool is faster: 40 ms against 50 ms gives 0.80.
      const double t = row.ours / row.theirs;
      // An ordered dither is judged as it is seen, blurred.
      const bool ordered = row.note == "Pillow: none";
      const double d = ordered ? row.oursDiff.blurredMean / row.theirsDiff.blurredMean
                               : row.oursDiff.mean / row.theirsDiff.mean;
      std::snprintf(timeRatio, sizeof timeRatio, "%.2f", t);
      std::snprintf(diffRatio, sizeof diffRatio, "%.2f", d);
      // Compares the unrounded ratios, so 1.004 is printed as 1.00 and still counts as OVER. Rows
      // without Pillow's figures never get here and have no verdict.
      const bool ok = t <= 1.0 && d <= 1.0;
      verdict = ok ? "ok" : "OVER";
      over = over || !ok;
    }
    std::printf("%-26s %9s %9s %6s  %-20s %-20s %6s %s%s\n", row.name.c_str(), ours, theirs, timeRatio, oursDiff,
                theirsDiff, diffRatio, verdict.c_str(), row.note.empty() ? "" : ("  (" + row.note + ")").c_str());
  }
  std::printf("ratios: dvxtool against Pillow's quantize with the same palette and dither (time, mean CIEDE2000;\n"
              "for ordered the blurred mean); budget 1.0 for both. Palettes: the picture's own 254 colours from\n"
              "libimagequant in 6 bits, and a 6 x 7 x 6 cube. \"palette --from\": the palette made and the picture\n"
              "reduced to it, beside Pillow's quantize(254). quantize keeps the nearest colours it finds in\n"
              "the palette image for its next call: each of its rounds gets a new one, as each run of a program.\n");
  if (!sixNote.empty()) std::printf("%s\n", sixNote.c_str());
  if (!pillowNote.empty()) std::printf("%s\n", pillowNote.c_str());
  if (over) std::printf("Some figures are over their budget.\n");
  return 0;
}
