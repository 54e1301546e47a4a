// dvxtool: dorvex's files exchanged with today's tools.
//
//   export   an icon set as an indexed PNG sprite sheet
//   import   a sprite sheet back into an icon set
//   palette  the 6-bit VGA palette to and from GIMP, JASC-PAL and Adobe files
//   check    whether the editor will open a file as it is
//
// Errors go to standard error as one line naming the file. Status: 0 done,
// 1 bad or damaged input (or an output that could not be written), 2 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Colors.h"
#include "Files.h"
#include "FontSource.h"
#include "IconSet.h"
#include "IndexedPng.h"
#include "Layout.h"
#include "Settings.h"

namespace {

constexpr int kOk = 0, kBadInput = 1, kUsage = 2;

// ---- Small helpers -------------------------------------------------------------

struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void Fail(int status, const std::string& message) { throw Failure{status, message}; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(kBadInput, path + ": cannot be read");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::FileReplacement out;
  if (!out.Begin(path) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
    Fail(kBadInput, path + ": cannot be written");
  }
}

std::string Extension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

int ParseCount(const std::string& option, const std::string& value, int low, int high) {
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || number < low || number > high) {
    Fail(kUsage, option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(number);
}

// Options after the command word: flags with one value each, and operands.
struct Arguments {
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;

  std::optional<std::string> Get(const std::string& name) const {
    for (const auto& [key, value] : options) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

Arguments Parse(int argc, char** argv, int first, const std::vector<std::string>& known) {
  Arguments args;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      bool found = false;
      for (const std::string& name : known) found = found || name == arg;
      if (!found) Fail(kUsage, "unknown option " + arg);
      if (i + 1 >= argc) Fail(kUsage, arg + " needs a value");
      args.options.emplace_back(arg, argv[++i]);
    } else {
      args.operands.push_back(arg);
    }
  }
  return args;
}

// ---- Palettes ----------------------------------------------------------------

std::vector<uint8_t> EditorDefaultPalette() {
  std::vector<uint8_t> palette(768);
  DefaultPalette(palette.data());
  return palette;
}

// A raw palette file as the editor reads it: 768 six-bit components.
std::vector<uint8_t> ReadVgaPalette(const std::string& path) {
  std::vector<uint8_t> bytes = ReadAll(path);
  if (bytes.size() != 768) Fail(kBadInput, path + ": a VGA palette holds 768 bytes, not " + std::to_string(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] > 63) {
      Fail(kBadInput, path + ": not a 6-bit VGA palette (byte " + std::to_string(i) + " is " +
                          std::to_string(bytes[i]) + ")");
    }
  }
  return bytes;
}

// The palette for a set: the one named, else dorvex.pal beside the set, else
// the editor's default palette.
std::vector<uint8_t> PaletteFor(const Arguments& args, const std::string& setPath) {
  if (auto path = args.Get("--palette")) return ReadVgaPalette(*path);
  const std::string beside = FolderOf(setPath) + "/dorvex.pal";
  std::ifstream probe(beside, std::ios::binary);
  if (probe) return ReadVgaPalette(beside);
  return EditorDefaultPalette();
}

enum class PaletteFormat { Vga, Gimp, Jasc, Adobe };

std::vector<uint8_t> ReadPaletteAnyFormat(const std::string& path, PaletteFormat* format) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<uint8_t> six(768, 0);
  auto fromLines = [&](std::istringstream& lines, int skip, int maxEntries) {
    std::string line;
    int entry = 0;
    int lineNumber = skip;
    while (std::getline(lines, line)) {
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0) continue;
      std::istringstream words(line);
      int r, g, b;
      if (!(words >> r >> g >> b) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
        Fail(kBadInput, path + ": line " + std::to_string(lineNumber) + " is not a colour");
      }
      if (entry >= maxEntries) Fail(kBadInput, path + ": more than 256 colours");
      six[3 * entry] = ReduceColor(r);
      six[3 * entry + 1] = ReduceColor(g);
      six[3 * entry + 2] = ReduceColor(b);
      ++entry;
    }
    if (entry == 0) Fail(kBadInput, path + ": holds no colours");
  };
  if (text.rfind("GIMP Palette", 0) == 0) {
    *format = PaletteFormat::Gimp;
    std::istringstream lines(text);
    std::string header;
    std::getline(lines, header);
    fromLines(lines, 1, 256);
    return six;
  }
  if (text.rfind("JASC-PAL", 0) == 0) {
    *format = PaletteFormat::Jasc;
    std::istringstream lines(text);
    std::string header, version, count;
    std::getline(lines, header);
    std::getline(lines, version);  // any version
    std::getline(lines, count);
    const int declared = std::atoi(count.c_str());
    if (declared < 1 || declared > 256) Fail(kBadInput, path + ": bad colour count in JASC-PAL header");
    fromLines(lines, 3, declared);
    return six;
  }
  if (Extension(path) == "act" && (bytes.size() == 768 || bytes.size() == 772)) {
    *format = PaletteFormat::Adobe;
    for (int i = 0; i < 768; ++i) six[i] = ReduceColor(bytes[i]);
    return six;
  }
  *format = PaletteFormat::Vga;
  return ReadVgaPalette(path);
}

std::vector<uint8_t> WritePaletteFormat(const std::vector<uint8_t>& six, PaletteFormat format) {
  std::string text;
  switch (format) {
    case PaletteFormat::Vga: return six;
    case PaletteFormat::Adobe: {
      std::vector<uint8_t> bytes(768);
      for (int i = 0; i < 768; ++i) bytes[i] = ExpandColor(six[i]);
      return bytes;
    }
    case PaletteFormat::Gimp:
      text = "GIMP Palette\nName: dorvex\nColumns: 16\n#\n";
      for (int i = 0; i < 256; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", ExpandColor(six[3 * i]), ExpandColor(six[3 * i + 1]),
                      ExpandColor(six[3 * i + 2]), i);
        text += line;
      }
      break;
    case PaletteFormat::Jasc:
      text = "JASC-PAL\r\n0100\r\n256\r\n";
      for (int i = 0; i < 256; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%d %d %d\r\n", ExpandColor(six[3 * i]), ExpandColor(six[3 * i + 1]),
                      ExpandColor(six[3 * i + 2]));
        text += line;
      }
      break;
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// ---- Icon sets ---------------------------------------------------------------

// The icon sizes the editor opens, with the grid as far up and left as it goes.
std::string SizeProblem(int count, int width, int height) {
  const char* problem = IconSetProblem(count, width, height, kGridOriginMin, kGridOriginMin);
  return problem ? problem : "";
}

struct IconSetFile {
  int count = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // icon after icon
};

IconSetFile ReadIconSet(const std::string& path) {
  IconSetData set;
  std::string problem;
  if (!DecodeIconSet(ReadAll(path), &set, &problem)) Fail(kBadInput, path + ": " + problem);
  return {set.header.count, set.header.width, set.header.height, std::move(set.pixels)};
}

int Export(const Arguments& args) {
  if (args.operands.size() != 1) Fail(kUsage, "export takes one icon set file");
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, "export needs -o SHEET.png");
  const std::string setPath = args.operands[0];
  const IconSetFile set = ReadIconSet(setPath);
  const std::vector<uint8_t> palette = PaletteFor(args, setPath);
  const int columns = args.Get("--columns") ? ParseCount("--columns", *args.Get("--columns"), 1, 255)
                                            : std::min(set.count, 16);
  const int scale = args.Get("--scale") ? ParseCount("--scale", *args.Get("--scale"), 1, 16) : 1;
  const int rows = (set.count + columns - 1) / columns;
  const int width = columns * set.width * scale, height = rows * set.height * scale;
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * height, 0);
  const int iconBytes = set.width * set.height;
  for (int i = 0; i < set.count; ++i) {
    const int left = (i % columns) * set.width * scale, top = (i / columns) * set.height * scale;
    for (int y = 0; y < set.height * scale; ++y) {
      for (int x = 0; x < set.width * scale; ++x) {
        sheet[static_cast<size_t>(top + y) * width + left + x] =
            set.pixels[static_cast<size_t>(i) * iconBytes + (y / scale) * set.width + x / scale];
      }
    }
  }
  uint8_t colors[kPaletteBytes];
  ExpandPalette(palette.data(), colors);
  std::string error;
  const platform::PngText text = {{"dorvex-icons", std::to_string(set.count)},
                                  {"dorvex-scale", std::to_string(scale)}};
  if (!platform::WriteIndexedPng(*out, width, height, sheet.data(), colors, &error, text)) Fail(kBadInput, error);
  return kOk;
}

int Import(const Arguments& args) {
  if (args.operands.size() != 1) Fail(kUsage, "import takes one PNG sheet");
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, "import needs -o SET.dvx");
  const auto size = args.Get("--size");
  if (!size) Fail(kUsage, "import needs --size WxH");
  int iconWidth = 0, iconHeight = 0;
  char tail = 0;
  if (std::sscanf(size->c_str(), "%dx%d%c", &iconWidth, &iconHeight, &tail) != 2) Fail(kUsage, "--size takes WxH, for example 24x24");
  const std::string sheetPath = args.operands[0];
  const std::string problem = SizeProblem(1, iconWidth, iconHeight);
  if (!problem.empty()) Fail(kBadInput, sheetPath + ": " + problem + " (--size " + *size + ")");

  platform::PngImage image;
  std::string error;
  if (!platform::ReadPng(sheetPath, &image, &error)) Fail(kBadInput, error);
  int scale = 1;
  std::optional<int> storedCount;
  for (const auto& [key, value] : image.text) {
    if (key == "dorvex-scale") scale = std::max(1, std::atoi(value.c_str()));
    if (key == "dorvex-icons") storedCount = std::atoi(value.c_str());
  }
  if (auto given = args.Get("--scale")) scale = ParseCount("--scale", *given, 1, 16);
  const int cellWidth = iconWidth * scale, cellHeight = iconHeight * scale;
  if (image.width % cellWidth != 0 || image.height % cellHeight != 0) {
    Fail(kBadInput, sheetPath + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                        " is not a whole number of " + std::to_string(cellWidth) + " x " + std::to_string(cellHeight) +
                        " icons");
  }
  const int columns = image.width / cellWidth, rows = image.height / cellHeight;
  int count = columns * rows;
  if (storedCount && *storedCount >= 1 && *storedCount <= count) count = *storedCount;
  if (auto given = args.Get("--count")) count = ParseCount("--count", *given, 1, 255);
  if (count > 255) Fail(kBadInput, sheetPath + ": holds " + std::to_string(count) + " icons; a set holds 1 to 255 (use --count)");
  if (count > columns * rows) Fail(kBadInput, sheetPath + ": holds only " + std::to_string(columns * rows) + " icons");

  // Colour indices for every pixel of the sheet.
  std::vector<uint8_t> indices(static_cast<size_t>(image.width) * image.height);
  if (image.indexed) {
    indices = image.pixels;
  } else {
    const std::vector<uint8_t> palette = PaletteFor(args, *out);
    for (size_t p = 0; p < indices.size(); ++p) {
      const uint8_t* rgba = &image.pixels[p * 4];
      int found = -1;
      if (rgba[3] == 0) found = 0;
      for (int i = 0; i < 256 && found < 0 && rgba[3] == 255; ++i) {
        if (ExpandColor(palette[3 * i]) == rgba[0] && ExpandColor(palette[3 * i + 1]) == rgba[1] &&
            ExpandColor(palette[3 * i + 2]) == rgba[2]) {
          found = i;
        }
      }
      if (found < 0) {
        char colour[32];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", rgba[0], rgba[1], rgba[2]);
        Fail(kBadInput, sheetPath + ": pixel (" + std::to_string(p % image.width) + ", " +
                            std::to_string(p / image.width) + ") has colour " + colour +
                            (rgba[3] != 255 ? " partly transparent" : "") + ", which is not in the palette");
      }
      indices[p] = static_cast<uint8_t>(found);
    }
  }

  std::vector<uint8_t> pixels;
  for (int i = 0; i < count; ++i) {
    const int left = (i % columns) * cellWidth, top = (i / columns) * cellHeight;
    for (int y = 0; y < iconHeight; ++y) {
      for (int x = 0; x < iconWidth; ++x) {
        pixels.push_back(indices[static_cast<size_t>(top + y * scale) * image.width + left + x * scale]);
      }
    }
  }
  const IconSetHeader header{static_cast<uint8_t>(count), static_cast<uint8_t>(iconWidth),
                             static_cast<uint8_t>(iconHeight)};
  WriteAll(*out, EncodeIconSet(header, pixels));
  return kOk;
}

int Palette(const Arguments& args) {
  if (args.operands.size() != 1) Fail(kUsage, "palette takes one input palette");
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, "palette needs -o OUTPUT");
  PaletteFormat inputFormat;
  const std::vector<uint8_t> six = ReadPaletteAnyFormat(args.operands[0], &inputFormat);
  PaletteFormat outputFormat;
  const std::string ext = Extension(*out);
  if (auto format = args.Get("--format")) {
    if (*format == "vga") outputFormat = PaletteFormat::Vga;
    else if (*format == "gpl") outputFormat = PaletteFormat::Gimp;
    else if (*format == "jasc") outputFormat = PaletteFormat::Jasc;
    else if (*format == "act") outputFormat = PaletteFormat::Adobe;
    else Fail(kUsage, "--format takes vga, gpl, jasc or act");
  } else if (ext == "gpl") {
    outputFormat = PaletteFormat::Gimp;
  } else if (ext == "act") {
    outputFormat = PaletteFormat::Adobe;
  } else if (ext == "pal") {
    // A .pal is the editor's own file when converting into the editor, and
    // JASC-PAL, the common .pal of paint programs, when converting out of it.
    outputFormat = inputFormat == PaletteFormat::Vga ? PaletteFormat::Jasc : PaletteFormat::Vga;
  } else {
    Fail(kUsage, *out + ": name the output .gpl, .act or .pal, or give --format");
  }
  WriteAll(*out, WritePaletteFormat(six, outputFormat));
  return kOk;
}

// ---- check -------------------------------------------------------------------

bool CheckOne(const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadAll(path);
  } catch (const Failure& failure) {
    std::printf("%s\n", failure.message.c_str());
    return false;
  }
  const std::string ext = Extension(path);
  auto report = [&](bool ok, const std::string& what) {
    std::printf("%s: %s\n", path.c_str(), what.c_str());
    return ok;
  };
  if (ext == "cfg") {
    if (bytes.size() < kSettingsBytes) return report(false, "damaged: a settings file holds 38 bytes, this one " + std::to_string(bytes.size()));
    Settings s = DecodeSettings(bytes.data());
    Settings repaired = s;
    const char* repair = RepairSettings(repaired);
    char name[9] = {};
    std::memcpy(name, repaired.setName, 8);
    char summary[200];
    std::snprintf(summary, sizeof summary, "settings for set \"%s\", grid at (%d, %d) with %d-pixel squares, icons %d x %d",
                  name, s.gridLeft, s.gridTop, s.cellSize, s.iconWidth, s.iconHeight);
    if (repair != nullptr) return report(false, std::string(summary) + "; damaged: " + repair + " (the editor repairs it)");
    if (!IsUsableSetName(repaired.setName)) return report(false, std::string(summary) + "; damaged: the set name cannot name a file (the editor opens \"dorvex\")");
    return report(true, std::string(summary) + "; opens as it is");
  }
  if (ext == "dvx") {
    try {
      const IconSetFile set = ReadIconSet(path);
      return report(true, "icon set of " + std::to_string(set.count) + (set.count == 1 ? " icon, " : " icons, ") + std::to_string(set.width) + " x " +
                              std::to_string(set.height) + "; opens as it is");
    } catch (const Failure& failure) {
      return report(false, "damaged:" + failure.message.substr(path.size() + 1) + " (the editor refuses it)");
    }
  }
  if (ext == "pal") {
    if (bytes.size() < 768) return report(false, "palette of " + std::to_string(bytes.size()) + " bytes: the rest of the 768 stay black");
    for (size_t i = 0; i < 768; ++i) {
      if (bytes[i] > 63) return report(false, "damaged: not a 6-bit VGA palette (byte " + std::to_string(i) + " is " + std::to_string(bytes[i]) + ")");
    }
    return report(true, bytes.size() == 768 ? "VGA palette; opens as it is" : "VGA palette with extra bytes, which are ignored");
  }
  if (ext == "fon") {
    std::string error;
    if (bytes.size() < static_cast<size_t>(fontfile::kFileBytes)) {
      return report(false, "font of " + std::to_string(bytes.size()) + " bytes: glyphs past the end stay blank");
    }
    if (!fontsource::CheckFontLimits(bytes, &error)) return report(false, "font; text may be cut off: " + error);
    return report(true, "font of 36 glyphs; opens as it is");
  }
  return report(false, "not a dorvex file (.cfg, .dvx, .pal or .fon)");
}

int Check(const Arguments& args) {
  if (args.operands.empty()) Fail(kUsage, "check takes one or more files");
  bool all = true;
  for (const std::string& path : args.operands) all = CheckOne(path) && all;
  return all ? kOk : kBadInput;
}

// ---- Commands ----------------------------------------------------------------

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  std::vector<std::string> options;
  int (*run)(const Arguments&);
};

const Command kCommands[] = {
    {"export", "dvxtool export SET.dvx -o SHEET.png [OPTIONS]",
     "Writes the icons of a set as one sprite sheet, an 8-bit indexed PNG whose\n"
     "palette is the editor's, so every pixel keeps its colour index.\n"
     "  --palette FILE  the palette (default: dorvex.pal beside the set)\n"
     "  --columns N     icons a row (default: up to 16)\n"
     "  --scale N       enlarge every pixel to N x N\n",
     {"--palette", "--columns", "--scale", "-o"}, Export},
    {"import", "dvxtool import SHEET.png --size WxH -o SET.dvx [OPTIONS]",
     "Reads a sprite sheet of WxH icons, left to right and top to bottom, into an\n"
     "icon set. Indexed PNGs give their indices as they are; RGB and RGBA sheets\n"
     "must use only the palette's colours. A sheet written by export knows its icon\n"
     "count and scale.\n"
     "  --count N       how many icons to take (default: every cell of the sheet)\n"
     "  --scale N       the sheet's pixels are N x N blocks\n"
     "  --palette FILE  the palette (default: dorvex.pal beside the output)\n",
     {"--size", "--count", "--palette", "--scale", "-o"}, Import},
    {"palette", "dvxtool palette IN -o OUT [--format vga|gpl|jasc|act]",
     "Converts between the editor's 768-byte 6-bit palette and GIMP .gpl, JASC-PAL\n"
     "and Adobe .act. The input's kind is read from its content, the output's from\n"
     "its extension: a .pal output is JASC-PAL when the input is the editor's\n"
     "palette, else the editor's palette. --format names the output's kind.\n",
     {"-o", "--format"}, Palette},
    {"check", "dvxtool check FILE...",
     "Tells for each settings (.cfg), icon set (.dvx), palette (.pal) or font (.fon)\n"
     "file what it holds and whether the editor opens it as it is.\n",
     {}, Check},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: dvxtool COMMAND ...   (dvxtool COMMAND --help for each)\n");
  for (const Command& command : kCommands) std::fprintf(to, "  %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("dvxtool %s\n", DORVEX_VERSION);
    return kOk;
  }
  for (const Command& command : kCommands) {
    if (command.name != std::string(argv[1])) continue;
    try {
      const Arguments args = Parse(argc, argv, 2, command.options);
      if (args.help) {
        std::printf("usage: %s\n%s", command.usage, command.help);
        return kOk;
      }
      return command.run(args);
    } catch (const Failure& failure) {
      std::fprintf(stderr, "dvxtool %s: %s%s\n", command.name, failure.message.c_str(),
                   failure.status == kUsage ? (std::string(" (see dvxtool ") + command.name + " --help)").c_str() : "");
      return failure.status;
    }
  }
  std::fprintf(stderr, "dvxtool: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kUsage;
}
