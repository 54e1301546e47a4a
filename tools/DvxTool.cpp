// dvxtool: dorvex's files exchanged with today's tools.
//
//   export   an icon set as an indexed PNG, BMP, PCX or XPM sprite sheet, an
//            animated GIF, a Windows icon or cursor, an icon theme, or data a
//            program includes (C, NASM, raw)
//   import   a sprite sheet (PNG, BMP, PCX) or a page of a Windows icon or
//            cursor back into an icon set
//   palette  the 6-bit VGA palette to and from other palette formats, or
//            made from an image
//   check    whether the editor will open a file as it is
//
// No command writes over a file it reads, by any name, nor takes an option
// twice. Errors go to standard error as one line naming the file. Status:
// 0 done, 1 bad or damaged input (or an output that could not be written,
// or too little memory for the work), 2 usage.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AnimatedGif.h"
#include "BmpFiles.h"
#include "Colors.h"
#include "ColourReduction.h"
#include "Files.h"
#include "FileNames.h"
#include "FontFile.h"
#include "FontSource.h"
#include "IconThemes.h"
#include "Layout.h"
#include "PaletteFile.h"
#include "PngFiles.h"
#include "ProgramData.h"
#include "PaletteFiles.h"
#include "PaletteFromImage.h"
#include "PcxFiles.h"
#include "Settings.h"
#include "ShippedPalettes.h"
#include "SpriteSheets.h"
#include "ToolSupport.h"
#include "WindowsIcons.h"
#include "XpmFiles.h"

namespace dvxtool {
namespace {

// ---- Arguments -----------------------------------------------------------------

// Options after the command word: options with one value each, flags without
// one, and operands.
struct Arguments {
  // Arguments that are neither options nor the values of one, in the order given. A lone "-" and
  // an empty argument land here too.
  std::vector<std::string> operands;
  // A flag adds one entry with an empty value, an option one entry with its value, and an option
  // of two values two entries in a row under the same name.
  std::vector<std::pair<std::string, std::string>> options;
  // Set by --help or -h where an option could stand; main then prints the command's help and does
  // not run it.
  bool help = false;

  // Gives the first entry under the name. For an option of two values that is only the first of
  // them, so such options are read with GetAll. An absent option gives nullopt, which keeps it
  // apart from a flag, whose value is "".
  std::optional<std::string> Get(const std::string& name) const {
    for (const auto& [key, value] : options) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
  bool Has(const std::string& name) const { return Get(name).has_value(); }
  // Every value given to `name`, in order (both of an option of two values).
  std::vector<std::string> GetAll(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : options) {
      if (key == name) values.push_back(value);
    }
    return values;
  }
};

// Walks the words from `first` on and sorts each by the first test that fits: help, a flag, an
// option of two values, an option of one value, else an operand. The three name lists come from
// the command's row in kCommands, so a word one command takes is an unknown option to another. Bad
// usage ends in Fail before the command has run.
Arguments Parse(int argc, char** argv, int first, const std::vector<std::string>& known,
                const std::vector<std::string>& flags, const std::vector<std::string>& pairs) {
  Arguments args;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help does not stop the walk: a later unknown option or missing value still fails, and main
    // reaches the help text only when Parse returns.
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      // The empty value is a placeholder: commands ask for a flag with Has, which looks at the
      // name alone.
      args.options.emplace_back(arg, "");
    } else if (std::find(pairs.begin(), pairs.end(), arg) != pairs.end()) {
      if (args.Has(arg)) Fail(kUsage, arg + " given twice");
      // Both values must still be in argv. In "dvxtool export --theme icons" argc is 4 and i is 2,
      // so i + 2 is 4 and the option is refused; one more word makes argc 5 and it passes.
      if (i + 2 >= argc) Fail(kUsage, arg + " needs two values");
      // The two values go in as separate entries, DIR before NAME for --theme, and GetAll returns
      // them in that order. Stepping i here keeps them from being read as operands.
      args.options.emplace_back(arg, argv[++i]);
      args.options.emplace_back(arg, argv[++i]);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      // Only words that begin with '-' get here, so a mistyped option is refused and not taken for
      // a file name. A file whose name begins with '-' has to be written with a folder, such as
      // ./-x.dvx.
      if (std::find(known.begin(), known.end(), arg) == known.end()) Fail(kUsage, "unknown option " + arg);
      // Each option holds one value: a second would leave the first, or
      // itself, silently unused.
      if (args.Has(arg)) Fail(kUsage, arg + " given twice");
      // The value is whatever word follows, even one that begins with '-': in "-o --force" the
      // output is named "--force" and no flag is set. Only the end of the line counts as a missing
      // value.
      if (i + 1 >= argc) Fail(kUsage, arg + " needs a value");
      args.options.emplace_back(arg, argv[++i]);
    } else {
      args.operands.push_back(arg);
    }
  }
  return args;
}

// The palette for a set: the one named (in any format; a short one filled
// from the current palette), else dorvex.pal beside the set (in any case),
// else the editor's default palette. `given` holds the colours as the file
// gave them (the rest as the editor shows them).
PaletteRead PaletteFor(const Arguments& args, const std::string& setPath) {
  // Fills both forms of the palette: `six`, the 6-bit values the editor works with, and `given`,
  // the 8-bit colours that import compares pixels with. `entries` says how many leading entries
  // came from a file named with --palette.
  PaletteRead read;
  if (auto path = args.Get("--palette")) {
    read = ReadPaletteFile(*path);
    // A file of, say, 16 colours sets entries 0 to 15 only; the others come from the current
    // palette of the set's folder, so the fill has to follow the read, which sets `entries`.
    KeepRestFromCurrent(read.six, read.entries, FolderOf(setPath), *path);
    read.source = *path;
  } else {
    read.six = CurrentPalette(FolderOf(setPath), &read.source);
    // With no entry counted as the file's own, the loop below derives every given colour from
    // `six`.
    read.entries = 0;
  }
  read.given.resize(kPaletteBytes);
  // Starts after the last byte the file gave: for 16 entries at byte 48, for 256 entries past the
  // end, so that nothing is overwritten. It needs `six` complete, which the branches above see to.
  for (int i = 3 * read.entries; i < kPaletteBytes; ++i) read.given[i] = ExpandColor(read.six[i]);
  return read;
}

// ---- export --------------------------------------------------------------------

// The formats export writes, each under the extensions of its names; the
// output's name picks one, and --format, which takes a name or an extension,
// must agree with it.
enum class ExportFormat {
  Sheet, BmpSheet, PcxSheet, XpmSheet, Animation, WindowsIcon, WindowsCursor, CData, AsmData, RawData
};

// One row of the table below: `name` is listed in the message for a wrong --format, and
// `extensions` decides which file names and --format values pick the row. The first extension is
// the one suggested when name and format disagree.
struct ExportFormatName {
  ExportFormat format;
  const char* name;
  std::vector<std::string> extensions;
};

// Each row's `name` is also among its own extensions. That has to stay so for a new row, as
// --format is looked up by extension only and a name missing there would be refused. The order of
// the rows is the order in messages.
const ExportFormatName kExportFormats[] = {
    {ExportFormat::Sheet, "png", {"png"}},
    {ExportFormat::BmpSheet, "bmp", {"bmp"}},
    {ExportFormat::PcxSheet, "pcx", {"pcx"}},
    {ExportFormat::XpmSheet, "xpm", {"xpm"}},
    {ExportFormat::Animation, "gif", {"gif"}},
    {ExportFormat::WindowsIcon, "ico", {"ico"}},
    {ExportFormat::WindowsCursor, "cur", {"cur"}},
    {ExportFormat::CData, "c", {"h", "c"}},
    {ExportFormat::AsmData, "asm", {"asm", "inc"}},
    {ExportFormat::RawData, "bin", {"bin"}},
};

// ".png, .gif, ... or .bin"
std::string ExportExtensions() {
  // Built from the table, so that messages follow it when a row is added. Only the first item goes
  // without a comma, as the list is empty just then.
  std::string list;
  for (const ExportFormatName& known : kExportFormats) {
    for (const std::string& ext : known.extensions) list += (list.empty() ? "." : ", .") + ext;
  }
  return list;
}

// Returns a pointer into the static table, or null for an unknown extension. Two extensions of one
// format give the same pointer, which lets ExportFormatFor compare rows by address. `ext` comes
// without its dot.
const ExportFormatName* FormatOfExtension(const std::string& ext) {
  for (const ExportFormatName& known : kExportFormats) {
    if (std::find(known.extensions.begin(), known.extensions.end(), ext) != known.extensions.end()) return &known;
  }
  return nullptr;
}

// Settles the format from the output's name, --format and --animate before a file is read. The
// editor's own endings are refused first, whatever --format says; then --format and the name must
// agree; then --animate overrides; last --format goes before the name.
ExportFormat ExportFormatFor(const Arguments& args, const std::string& out) {
  const std::string ext = Extension(out);
  // Extension gives an ending without its dot, so the first character of the two ending constants
  // is skipped to compare like with like.
  for (const std::string& editorFile : {std::string(kIconsEnding + 1), std::string(kRecordEnding + 1),
                                         Extension(kPaletteFileName), Extension(kFontFileName)}) {
    if (ext == editorFile) {
      Fail(kUsage, out + ": a ." + ext + " name is for the editor's own files; name the output " + ExportExtensions());
    }
  }
  // Null when the ending is in no row, as for "walk.txt" or a name without one. That is an error
  // only if neither --format nor --animate settles the matter.
  const ExportFormatName* named = FormatOfExtension(ext);
  const ExportFormatName* given = nullptr;
  if (auto format = args.Get("--format")) {
    given = FormatOfExtension(*format);
    if (given == nullptr) {
      std::string names;
      for (const ExportFormatName& known : kExportFormats) {
        names += (names.empty() ? "" : ", ") + std::string(known.name);
      }
      Fail(kUsage, "--format takes " + names + " (or an extension: " + ExportExtensions() + ")");
    }
    // "walk.h" with --format c passes, as "h" and "c" lie in one row. "walk.txt" passes because
    // its ending names no format. "walk.png" is refused, and the message suggests .h, the first
    // extension of the C row.
    if (named != nullptr && named != given) {
      Fail(kUsage, out + ": a ." + ext + " name is not for --format " + *format + "; name the output ." +
                       given->extensions[0] + " or leave --format out");
    }
  }
  // --animate is enough by itself for a name without a known ending. If --format or else the name
  // picks a format, that one has to be the animation, so --animate with "walk.png" is refused and
  // not written as a sheet.
  if (args.Has("--animate")) {
    if ((given ? given : named) != nullptr && (given ? given : named)->format != ExportFormat::Animation) {
      Fail(kUsage, out + ": --animate writes an animated GIF; name the output .gif");
    }
    return ExportFormat::Animation;
  }
  if (given != nullptr) return given->format;
  if (named != nullptr) return named->format;
  Fail(kUsage, out + ": name the output " + ExportExtensions() + ", or give --format");
}

// Options that only some formats take, and those formats.
struct FormatOption {
  const char* option;
  std::vector<ExportFormat> formats;
  const char* forWhat;  // ends "--X is for ..."
};

// Called once the format is settled and before anything is read, so that an option without effect
// is refused and not silently dropped. Later code counts on it: Export reads --scale without
// asking again whether the format takes one.
void RefuseOptionsNotFor(const Arguments& args, ExportFormat format) {
  using F = ExportFormat;
  // Options missing from this table pass for every format, so a new option for some formats only
  // needs a row here. --animate needs none, as ExportFormatFor has already checked it against the
  // format.
  const FormatOption options[] = {
      {"--columns", {F::Sheet, F::BmpSheet, F::PcxSheet, F::XpmSheet}, "sheets (.png, .bmp, .pcx, .xpm)"},
      {"--scale", {F::Sheet, F::BmpSheet, F::PcxSheet, F::XpmSheet, F::Animation},
       "sheets (.png, .bmp, .pcx, .xpm) and animations (.gif)"},
      {"--icons", {F::Animation}, "animations: add --animate"},
      {"--delay", {F::Animation}, "animations: add --animate"},
      {"--transparent", {F::Sheet, F::XpmSheet, F::Animation, F::WindowsIcon, F::WindowsCursor},
       "PNG and XPM sheets, animations, icons and cursors (.png, .xpm, .gif, .ico, .cur)"},
      {"--hotspot", {F::WindowsCursor}, "cursors (.cur)"},
      {"--no-palette", {F::CData, F::AsmData, F::RawData}, "program data (.h, .c, .asm, .inc, .bin)"},
  };
  for (const FormatOption& option : options) {
    // Having the option is tested first: a row matters only when its option was given and the
    // chosen format is not in its list.
    if (args.Has(option.option) &&
        std::find(option.formats.begin(), option.formats.end(), format) == option.formats.end()) {
      Fail(kUsage, std::string(option.option) + " is for " + option.forWhat);
    }
  }
}

// An output that is one of the command's own inputs (the same file under any
// name) is never written: the input would be lost.
void RefuseOutputOverInput(const std::string& out, const std::vector<std::string>& inputs) {
  // equivalent compares the files themselves, so a link or another spelling of the path is found
  // too. When the output does not exist yet it reports an error through `code` and returns false,
  // which is the wanted answer: a new file overwrites nothing. Callers must run this before the
  // first write.
  for (const std::string& input : inputs) {
    std::error_code code;
    // An empty input stands for a palette that was not given or not found, and is skipped. The
    // error code variant keeps a missing file from throwing.
    if (!input.empty() && std::filesystem::equivalent(ResolvePath(out), ResolvePath(input), code)) {
      Fail(kUsage, out + ": is " + (input == out ? std::string("an input") : "the same file as " + input) +
                       " of this command; name another output");
    }
  }
}

// The palette files a set's export reads: --palette, else the dorvex.pal
// beside the set.
std::string PaletteInputFor(const Arguments& args, const std::string& setPath) {
  // Mirrors the choice PaletteFor makes, so the file protected is the file read. The result is
  // empty when the folder has no palette file: the built-in default is then used and there is no
  // file to protect.
  if (auto path = args.Get("--palette")) return *path;
  return FindInFolder(FolderOf(setPath), kPaletteFileName);
}

// "A-B" or "A", icons counted from 1, within a set of `count`.
std::pair<int, int> ParseRange(const std::string& value, int count) {
  // The %c catches text after the second number: "1-4" fills two values and "1-4x" three, which is
  // refused. A single number fills one and becomes a range of one icon.
  int first = 0, last = 0;
  char tail = 0;
  const int got = std::sscanf(value.c_str(), "%d-%d%c", &first, &last, &tail);
  if (got == 1) last = first;
  if ((got != 1 && got != 2) || first < 1 || last < first || last > count) {
    Fail(kUsage, "--icons takes A-B, icons counted from 1 to " + std::to_string(count) + " (for example 1-4)");
  }
  // From counting at 1 to indices from 0, both ends included: "5-8" in a set of 8 gives 4 and 7,
  // and DrawSheet is then called for icons 4 to 7.
  return {first - 1, last - 1};
}

// Draws each icon of the range as a sheet of its own and hands the frames to the GIF encoder. The
// pixel total is checked before a frame is drawn, as all frames are in memory together until the
// file is encoded.
int ExportAnimation(const Arguments& args, const IconSetData& set, const std::vector<uint8_t>& palette,
                    const std::string& out, int scale) {
  // Both ends are indices from 0. Without --icons the range is the whole set, 0 to count - 1.
  const auto [first, last] = args.Get("--icons") ? ParseRange(*args.Get("--icons"), set.header.count)
                                                 : std::pair<int, int>{0, set.header.count - 1};
  Animation animation;
  animation.width = set.header.width * scale;
  animation.height = set.header.height * scale;
  animation.delay = args.Get("--delay") ? ParseCount("--delay", *args.Get("--delay"), 1, 65535) : 10;
  animation.transparentZero = args.Has("--transparent");
  // The cast comes first so that the whole product is computed as size_t and not as int. Eight
  // icons of 24 x 24 at scale 3 make 8 x 72 x 72 = 41472 pixels.
  const size_t pixels = static_cast<size_t>(last - first + 1) * animation.width * animation.height;
  if (pixels > kMaxSheetPixels) {
    Fail(kBadInput, out + ": " + std::to_string(last - first + 1) + " frames of " + std::to_string(animation.width) +
                        " x " + std::to_string(animation.height) + " are more than " +
                        std::to_string(kMaxSheetPixels) + " pixels; give a smaller --scale or fewer --icons");
  }
  // `animation` only refers to this local array, so the array has to live until EncodeAnimatedGif
  // has returned.
  uint8_t colours[kPaletteBytes];
  ExpandPalette(palette.data(), colours);
  animation.palette768 = colours;
  // A layout of one column and one row, exactly as large as a scaled icon, so that the sheet
  // drawer can serve as the frame drawer. It is filled in by hand here, while ExportSheet gets its
  // layout from LayOut.
  SheetLayout frame;
  frame.columns = frame.rows = 1;
  frame.scale = scale;
  frame.width = animation.width;
  frame.height = animation.height;
  // First and last icon are the same, so each call gives a single icon; the frames follow the
  // order of the set.
  for (int i = first; i <= last; ++i) animation.frames.push_back(DrawSheet(set, frame, i, i));
  const std::vector<uint8_t> gif = EncodeAnimatedGif(animation);
  // The encoder tells failure by an empty result. Testing it before WriteAll keeps an existing
  // output from being replaced by an empty file.
  if (gif.empty()) Fail(kBadInput, out + ": the animation cannot be encoded");
  WriteAll(out, gif);
  return kOk;
}

// A set's name: its file's without the .dvx.
std::string SetNameOf(const std::string& setPath) {
  std::string name = BaseName(setPath);
  // Four characters go: the dot and the three letters. "walk.dvx" becomes "walk", while a name
  // with another ending, such as "walk.bak", stays whole.
  if (Extension(name) == "dvx") name.resize(name.size() - 4);
  return name;
}

// Draws the whole set into one picture of palette indices, then encodes it by format. The BMP, PCX
// and XPM encoders return their data for WriteAll; the PNG writer writes the file itself, so its
// failure is reported here.
int ExportSheet(const Arguments& args, ExportFormat format, const IconSetData& set, const std::string& setPath,
                const std::vector<uint8_t>& palette, const std::string& out, int scale) {
  // The cap of 16 is only the default: 40 icons get 16 columns, while --columns 40 puts them all
  // in one row.
  const int columns = args.Get("--columns") ? ParseCount("--columns", *args.Get("--columns"), 1, kIconMaxCount)
                                            : std::min<int>(set.header.count, 16);
  // Columns are cut to the number of icons, so 6 icons with --columns 16 make a sheet 6 icons wide
  // and not one with 10 empty places in its row.
  const SheetLayout layout = LayOut(set, std::min<int>(columns, set.header.count), scale, out);
  const std::vector<uint8_t> sheet = DrawSheet(set, layout, 0, set.header.count - 1);
  uint8_t colours[kPaletteBytes];
  // The palette is held in 6-bit values, and the sheet formats want 8-bit colours. The pixels need
  // no change: they are indices already.
  ExpandPalette(palette.data(), colours);
  if (format == ExportFormat::BmpSheet) {
    WriteAll(out, EncodeBmp(layout.width, layout.height, sheet.data(), colours));
    return kOk;
  }
  if (format == ExportFormat::PcxSheet) {
    WriteAll(out, EncodePcx(layout.width, layout.height, sheet.data(), colours));
    return kOk;
  }
  if (format == ExportFormat::XpmSheet) {
    // The picture in an XPM has a C identifier, so the set's name goes through DataName before
    // "_xpm" is added.
    const std::string text = EncodeXpm(layout.width, layout.height, sheet.data(), colours,
                                       DataName(SetNameOf(setPath)) + "_xpm", args.Has("--transparent"));
    WriteAll(out, std::vector<uint8_t>(text.begin(), text.end()));
    return kOk;
  }
  std::string error;
  // The icon count and scale travel as text inside the PNG, so that import can split the sheet
  // without --count and --scale. This text goes into the PNG only; the other sheet formats return
  // above.
  const png::PngText text = {{"dorvex-icons", std::to_string(set.header.count)},
                             {"dorvex-scale", std::to_string(scale)}};
  if (!png::WriteIndexedPng(ResolvePath(out), layout.width, layout.height, sheet.data(), colours, &error, text,
                            args.Has("--transparent"))) {
    Fail(kBadInput, out + ": cannot be written (" + CauseOfWrite(out, error) + ")");
  }
  return kOk;
}

// A picture named where an icon set is wanted (the two names of export
// swapped, say) is refused with the command that reads it.
void RefusePictureAsSet(const std::string& path) {
  // Judged by the name alone, before the file is opened, so a picture gets an answer that names
  // the right command and not a complaint about a damaged set.
  const std::string ext = Extension(path);
  if (ext == "png" || ext == "bmp" || ext == "pcx" || ext == "ico" || ext == "cur") {
    Fail(kUsage, path + ": is a picture, not an icon set (SET.dvx); import makes a set of it: dvxtool import " + path +
                     (ext == "ico" || ext == "cur" ? "" : " --size WxH") + " -o SET.dvx");
  }
  if (ext == "gif" || ext == "xpm") {
    Fail(kUsage, path + ": is a picture, not an icon set (SET.dvx); dvxtool writes ." + ext +
                     " but does not read it: import takes PNG, BMP and PCX sheets and .ico and .cur files");
  }
}

// A set operand of an icon or cursor file: "SET.dvx" for all its icons,
// "SET.dvx:N" for icon N, counted from 1.
struct SetOperand {
  std::string path;
  std::string icon;  // the digits after the colon; "" for all icons
};

SetOperand ParseSetOperand(const std::string& operand) {
  // Splits only where digits and nothing else follow the last colon. "walk.dvx:3" gives "walk.dvx"
  // and "3"; "C:walk.dvx" and "walk.dvx:" stay whole as paths. Whether the icon exists is checked
  // in ReadIconSources, once the set's count is known.
  const size_t colon = operand.rfind(':');
  if (colon == std::string::npos || colon + 1 == operand.size() ||
      operand.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
    return {operand, ""};
  }
  return {operand.substr(0, colon), operand.substr(colon + 1)};
}

// "X,Y", each from 0 to 255.
std::pair<int, int> ParseHotspot(const std::string& value) {
  int x = -1, y = -1;
  char tail = 0;
  // Exactly two values must be read: "1" gives one and "1,1x" three, and both are refused. The
  // limit of 255 is only the first check; ExportWindowsIcons compares the hotspot with the size of
  // each set's icons.
  if (std::sscanf(value.c_str(), "%d,%d%c", &x, &y, &tail) != 2 || x < 0 || y < 0 || x > 255 || y > 255) {
    Fail(kUsage, "--hotspot takes X,Y, a pixel of every page counted from 0 (for example 0,0)");
  }
  return {x, y};
}

// Icons of several sets, each with its own palette: the pages of an icon or
// cursor file, or the sizes of an icon theme.
struct IconSource {
  // The operand as typed, with its ":N" if it has one, for messages.
  std::string operand;
  IconSetData set;
  // The set's palette in 8 bits. Pages and squares built later point into this vector and into the
  // set's pixels, so the sources must outlive them.
  std::vector<uint8_t> palette768;
  // Indices from 0, both included; equal when the operand names a single icon.
  int first = 0, last = 0;
};

// Reads each operand's set and palette and keeps the order of the operands. It also adds every
// file it depends on to `inputs`, which the callers pass to RefuseOutputOverInput before they
// write.
std::vector<IconSource> ReadIconSources(const Arguments& args, std::vector<std::string>* inputs) {
  std::vector<IconSource> sources;
  for (const std::string& operand : args.operands) {
    const SetOperand named = ParseSetOperand(operand);
    IconSource source;
    source.operand = operand;
    RefusePictureAsSet(named.path);
    source.set = ReadIconSet(named.path);
    const int count = source.set.header.count;
    source.last = count - 1;
    if (!named.icon.empty()) {
      // A set holds at most 255 icons, so a number of more than three digits cannot name one. It
      // becomes 0 and fails the range test below, which also spares atol a number too large for a
      // long.
      const long icon = named.icon.size() > 3 ? 0 : std::atol(named.icon.c_str());
      if (icon < 1 || icon > count) {
        Fail(kUsage, operand + ": " + named.path + " holds icons 1 to " + std::to_string(count));
      }
      source.first = source.last = static_cast<int>(icon - 1);
    }
    source.palette768.resize(kPaletteBytes);
    // The palette is looked up for each operand: without --palette, sets in different folders
    // bring the dorvex.pal beside each of them.
    ExpandPalette(PaletteFor(args, named.path).six.data(), source.palette768.data());
    inputs->push_back(named.path);
    // May add an empty name when the set's folder has no palette file; RefuseOutputOverInput skips
    // those.
    inputs->push_back(PaletteInputFor(args, named.path));
    sources.push_back(std::move(source));
  }
  return sources;
}

// Turns the chosen icons of all sets into the pages of one file, in the order of the operands and,
// within a set, of its icons. All checks come before the single write at the end, so a refusal
// leaves an existing output as it was.
int ExportWindowsIcons(const Arguments& args, const std::string& out, bool cursor) {
  const auto [hotspotX, hotspotY] = args.Get("--hotspot") ? ParseHotspot(*args.Get("--hotspot")) : std::pair{0, 0};
  std::vector<std::string> inputs;
  const std::vector<IconSource> sources = ReadIconSources(args, &inputs);
  RefuseOutputOverInput(out, inputs);
  // Counted over all sources before a page is built: "a.dvx b.dvx:2" with 10 icons in the first
  // set makes 11 pages.
  size_t pageCount = 0;
  for (const IconSource& source : sources) pageCount += static_cast<size_t>(source.last - source.first + 1);
  if (pageCount > static_cast<size_t>(kMostIconPages)) {
    Fail(kBadInput, out + ": " + std::to_string(pageCount) + " pages are more than an icon file counts (" +
                        std::to_string(kMostIconPages) + ")");
  }
  std::vector<IconPage> pages;
  for (const IconSource& source : sources) {
    const IconSetHeader& header = source.set.header;
    // A set's icons have sides of one byte, below kMostIconPageSide: every
    // one fits a page.
    if (cursor && (hotspotX >= header.width || hotspotY >= header.height)) {
      Fail(kUsage, "--hotspot " + std::to_string(hotspotX) + "," + std::to_string(hotspotY) + " lies outside the " +
                       std::to_string(header.width) + " x " + std::to_string(header.height) + " icons of " +
                       source.operand);
    }
    for (int i = source.first; i <= source.last; ++i) {
      IconPage page;
      page.width = header.width;
      page.height = header.height;
      // Icon i begins i times IconBytes() into the set's pixels. The page borrows this memory and
      // the palette's from `sources`, which stays unchanged until the pages are encoded.
      page.pixels = &source.set.pixels[i * header.IconBytes()];
      page.palette768 = source.palette768.data();
      page.hotspotX = hotspotX;
      page.hotspotY = hotspotY;
      pages.push_back(page);
    }
  }
  WriteAll(out, EncodeWindowsIcons(pages, cursor, args.Has("--transparent")));
  return kOk;
}

// An icon theme's tree: each icon of the sets at its size, on a square of its
// larger side. Colour 0, and the square around an icon, is transparent. One
// icon a size; the tree's other files are left as they are.
int ExportTheme(const Arguments& args) {
  // Parse stored --theme as two entries or not at all, so both elements exist whenever Export
  // calls this.
  const std::vector<std::string> theme = args.GetAll("--theme");
  const std::string& dir = theme[0];
  const std::string& name = theme[1];
  // Checked first, as the name becomes part of every path that is written.
  if (!IsThemeIconName(name)) {
    Fail(kUsage, "--theme DIR NAME: NAME names the icon's file, in letters, digits, '-', '_', '.' and '+' (not "
                 "first), for example dorvex");
  }
  if (args.operands.empty()) Fail(kUsage, "export --theme takes one or more icon set files, each SET.dvx or SET.dvx:N");
  std::vector<std::string> inputs;
  const std::vector<IconSource> sources = ReadIconSources(args, &inputs);
  // One icon ready to be written: its pixels are a copy, centred on the square, while the palette
  // still belongs to the source.
  struct Square {
    int side;
    // "SET.dvx:N" of the icon, so that a clash of sizes can name both icons.
    std::string from;
    std::vector<uint8_t> pixels;
    const uint8_t* palette768;
  };
  std::vector<Square> squares;
  for (const IconSource& source : sources) {
    const IconSetHeader& header = source.set.header;
    // A 32 x 24 icon goes on a 32 x 32 square, and so clashes with any other icon whose larger
    // side is 32.
    const int side = std::max<int>(header.width, header.height);
    for (int i = source.first; i <= source.last; ++i) {
      // The operand may carry its own ":N"; it is parsed again to get the bare path, and the
      // icon's own number is added, which also works for an operand that names a whole set.
      const std::string from = ParseSetOperand(source.operand).path + ":" + std::to_string(i + 1);
      // The side decides the file's path, so a second icon of the same side would overwrite the
      // first.
      for (const Square& square : squares) {
        if (square.side == side) {
          Fail(kUsage, from + " and " + square.from + " are both " + std::to_string(side) + " x " +
                           std::to_string(side) + "; a theme holds one icon a size");
        }
      }
      squares.push_back({side, from,
                         CentredOnSquare(&source.set.pixels[i * header.IconBytes()], header.width, header.height),
                         source.palette768.data()});
    }
  }
  // Every path is tested before the first is written, so a refusal leaves the tree as it was.
  for (const Square& square : squares) RefuseOutputOverInput(ThemeIconPath(dir, square.side, name), inputs);
  for (const Square& square : squares) {
    const std::string path = ThemeIconPath(dir, square.side, name);
    std::error_code code;
    // Folders that exist already are no error. With a real error in `code` the condition below
    // stops before it tries to write the PNG, and the message gives the folder's cause.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
    std::string error;
    if (code || !png::WriteIndexedPng(path, square.side, square.side, square.pixels.data(), square.palette768, &error,
                                      {}, true)) {
      Fail(kBadInput, path + ": cannot be written (" + (code ? code.message() : CauseOfWrite(path, error)) + ")");
    }
  }
  return kOk;
}

// The data of a program: the indices and the palette in C, in assembler, or
// raw with the palette as the dorvex.pal beside them.
int ExportProgramData(const Arguments& args, ExportFormat format, const IconSetData& set,
                      const std::vector<uint8_t>& palette, const std::string& setPath, const std::string& out) {
  // The set's name, made fit for an identifier, so the names in the data follow the set and not
  // the output file.
  const std::string name = DataName(SetNameOf(setPath));
  // Null stands for "no palette" in all three branches: the two text writers receive it as it is,
  // and the raw branch writes no palette file.
  const uint8_t* six = args.Has("--no-palette") ? nullptr : palette.data();
  if (format == ExportFormat::CData) {
    // The last argument says whether the output's own name ends in .h. It goes by the name, not by
    // the format: --format c with "walk.txt" passes false.
    const std::string text = CData(set, name, six, Extension(out) == "h");
    WriteAll(out, std::vector<uint8_t>(text.begin(), text.end()));
  } else if (format == ExportFormat::AsmData) {
    const std::string text = AsmData(set, name, six);
    WriteAll(out, std::vector<uint8_t>(text.begin(), text.end()));
  } else {
    // The palette beside the data is the folder's own palette file: one that
    // is there already is kept when it holds these colours, and never
    // replaced by others.
    std::vector<uint8_t> paletteFile(kPaletteFileBytes);
    EncodePaletteFile(palette.data(), paletteFile.data());
    // Looks in the folder of the output, not of the set, since that is where the palette file
    // would go.
    const std::string beside = FindInFolder(FolderOf(out), kPaletteFileName);
    bool writePalette = six != nullptr;
    if (writePalette && !beside.empty()) {
      // Compares the encoded bytes of the whole file. Both writes come after this test, so a
      // refusal leaves neither a new palette nor new data behind.
      if (ReadAll(beside) != paletteFile) {
        Fail(kBadInput, beside + ": holds other colours than the set's palette and is kept; give --no-palette or "
                                 "write into another folder");
      }
      writePalette = false;
    }
    if (writePalette) WriteAll(FolderOf(out) + "/" + kPaletteFileName, paletteFile);
    WriteAll(out, RawData(set));
  }
  return kOk;
}

// Chooses the kind of export and checks in an order that matters: wrong operands first, then the
// format, then options the format does not take, then inputs against the output, and only then are
// files read. Icon and cursor files and themes branch off early because they take several sets.
int Export(const Arguments& args) {
  // A theme has no single output file, so it is handled before -o is asked for. Of the export
  // options only --palette goes with it.
  if (args.Has("--theme")) {
    for (const char* other : {"-o", "--format", "--animate", "--columns", "--scale", "--icons", "--delay", "--hotspot",
                              "--no-palette", "--transparent"}) {
      if (args.Has(other)) {
        Fail(kUsage, std::string(other) + " is not for --theme, which writes PNG icons of their own size");
      }
    }
    return ExportTheme(args);
  }
  // A picture where the set goes (the two names swapped) is said first.
  for (const std::string& operand : args.operands) RefusePictureAsSet(ParseSetOperand(operand).path);
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, "export needs -o FILE, named " + ExportExtensions());
  const ExportFormat format = ExportFormatFor(args, *out);
  // Needs the settled format, and comes before the branches below so that it holds for all of
  // them.
  RefuseOptionsNotFor(args, format);
  if (format == ExportFormat::WindowsIcon || format == ExportFormat::WindowsCursor) {
    if (args.operands.empty()) Fail(kUsage, "export takes one or more icon set files, each SET.dvx or SET.dvx:N");
    return ExportWindowsIcons(args, *out, format == ExportFormat::WindowsCursor);
  }
  if (args.operands.size() != 1) {
    Fail(kUsage, "export takes one icon set file (only an .ico or a .cur takes icons of several)");
  }
  const std::string setPath = args.operands[0];
  RefusePictureAsSet(setPath);
  // Comes before the set is read, so naming the set itself as output costs neither work nor the
  // file.
  RefuseOutputOverInput(*out, {setPath, PaletteInputFor(args, setPath)});
  const IconSetData set = ReadIconSet(setPath);
  // Export uses the 6-bit values only, so pictures show the colours as the editor does and not as
  // a paint program's palette file gave them.
  const std::vector<uint8_t> palette = PaletteFor(args, setPath).six;
  const int scale = args.Get("--scale") ? ParseCount("--scale", *args.Get("--scale"), 1, kMaxScale) : 1;
  switch (format) {
    case ExportFormat::Sheet:
    case ExportFormat::BmpSheet:
    case ExportFormat::PcxSheet:
    case ExportFormat::XpmSheet: return ExportSheet(args, format, set, setPath, palette, *out, scale);
    case ExportFormat::Animation: return ExportAnimation(args, set, palette, *out, scale);
    // Icons and cursors returned above, so C, assembler and raw data are what is left. A new
    // format that is none of these needs a case of its own.
    default: return ExportProgramData(args, format, set, palette, setPath, *out);
  }
}

// A file an editor running in its folder would write over at its next save
// (its palette, its sets) is left alone unless --force says otherwise: the
// editor holds its folder's lock while it runs.
void RefuseWhileEditorRuns(const Arguments& args, const std::string& out, const char* what) {
  // --force is tested first and ends the check without a look at the folder's lock. The folder is
  // that of the output, as this is where a running editor would save.
  if (args.Has("--force") || !platform::FolderHeldByAnother(FolderOf(out))) return;
  const std::string folder = FolderOf(out) == "." ? "this folder" : FolderOf(out);
  // `what` is put into the middle of the sentence, so callers pass a phrase such as "its own
  // palette".
  Fail(kBadInput, out + ": an editor is running in " + folder + ", and its next save would write " + what +
                      " over this file; end it first (Esc saves, Q does not), or give --force to write it anyway");
}

// ---- import --------------------------------------------------------------------

// "WxH" of --size.
std::pair<int, int> ParseSize(const std::string& value) {
  int width = 0, height = 0;
  char tail = 0;
  // Both numbers and nothing after them: "24x24" reads two values, "24x24x" three. No range is
  // checked here; import puts the size to SizeProblem, and a size no page has is refused in
  // ReadIconPage.
  if (std::sscanf(value.c_str(), "%dx%d%c", &width, &height, &tail) != 2) {
    Fail(kUsage, "--size takes WxH, for example 24x24");
  }
  return {width, height};
}

// The page of an icon or cursor file that --page or --size names, as an
// image of one icon of its size.
png::PngImage ReadIconPage(const Arguments& args, const std::string& path, GeometryRequest* request) {
  // Finds a page through the file's directory, decodes it and sets `request` so that the rest of
  // import sees a sheet of a single icon. --page decides when both options are given; --size then
  // only confirms the size.
  const std::vector<uint8_t> bytes = ReadAll(path);
  std::vector<IconPageEntry> pages;
  std::string error;
  if (!ReadIconDirectory(bytes.data(), bytes.size(), path, &pages, &error)) Fail(kBadInput, error);
  const auto size = args.Get("--size");
  int page = -1;
  if (auto given = args.Get("--page")) {
    // Pages count from 1 for the user and from 0 here. The upper limit in ParseCount is that of
    // the format; the test below is that of this file.
    page = ParseCount("--page", *given, 1, kMostIconPages) - 1;
    if (page >= static_cast<int>(pages.size())) {
      Fail(kBadInput, path + ": holds pages 1 to " + std::to_string(pages.size()) + " (--page " + *given + ")");
    }
  } else if (size) {
    const auto [width, height] = ParseSize(*size);
    // The loop ends once `page` is set, so of several pages of one size, say in different colour
    // depths, the first in the directory is taken.
    for (size_t p = 0; p < pages.size() && page < 0; ++p) {
      if (pages[p].width == width && pages[p].height == height) page = static_cast<int>(p);
    }
    if (page < 0) {
      std::string sizes;
      for (const IconPageEntry& entry : pages) {
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(entry.width) + "x" + std::to_string(entry.height);
      }
      Fail(kBadInput, path + ": has no page of " + *size + " (its pages: " + sizes + ")");
    }
  } else {
    Fail(kUsage, "import of an icon or cursor file needs --page N or --size WxH");
  }
  png::PngImage image;
  if (!DecodeIconPage(bytes.data(), pages, page, path, &image, &error, kMaxSheetPixels)) Fail(kBadInput, error);
  // Compares with the picture as decoded. That matters when --page chose the page, and also when
  // the directory's entry for a page differs from the size of its picture.
  if (size && ParseSize(*size) != std::pair{image.width, image.height}) {
    Fail(kBadInput, path + ": page " + std::to_string(page + 1) + " is " + std::to_string(image.width) + "x" +
                        std::to_string(image.height) + ", not " + *size);
  }
  // Replaces whatever the request held: the size is the page's own, and scale and count are fixed
  // at 1, which is why Import refuses --scale and --count for these files.
  request->iconWidth = image.width;
  request->iconHeight = image.height;
  request->scale = 1;
  request->count = 1;
  return image;
}

// The picture to import, by its name: a PNG, BMP or PCX sheet, or a page of
// an icon or cursor file.
png::PngImage ReadPicture(const Arguments& args, const std::string& path, GeometryRequest* request) {
  // The name picks the reader. Whatever is not .ico, .cur, .bmp or .pcx goes to the PNG reader, so
  // a file with another ending is read if it is a PNG and refused by that reader if not. Only the
  // icon branch changes `request`.
  const std::string ext = Extension(path);
  if (ext == "ico" || ext == "cur") return ReadIconPage(args, path, request);
  if (args.Has("--page")) Fail(kUsage, "--page is for icon and cursor files (.ico, .cur)");
  png::PngImage image;
  std::string error;
  if (ext == "bmp" || ext == "pcx") {
    const std::vector<uint8_t> bytes = ReadAll(path);
    const bool read = ext == "bmp" ? DecodeBmp(bytes.data(), bytes.size(), path, &image, &error, kMaxSheetPixels)
                                   : DecodePcx(bytes.data(), bytes.size(), path, &image, &error, kMaxSheetPixels);
    if (!read) Fail(kBadInput, error);
  } else if (!png::ReadPng(ResolvePath(path), &image, &error, kMaxSheetPixels)) {
    Fail(kBadInput, error);
  }
  return image;
}

// Turns a picture into a set in steps: check the options, read the picture, find the palette, let
// ImportSheet match the pixels, write. The output is written as the last step, so a failure in any
// earlier one leaves an existing set untouched.
int Import(const Arguments& args) {
  if (args.operands.size() != 1) {
    Fail(kUsage, "import takes one picture: a PNG, BMP or PCX sheet, or an icon or cursor file");
  }
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, "import needs -o SET.dvx");
  const std::string sheetPath = args.operands[0];
  const std::string ext = Extension(sheetPath);
  const bool iconFile = ext == "ico" || ext == "cur";
  const auto size = args.Get("--size");
  // A page of an icon file can be chosen by --page instead, which ReadIconPage sees to.
  if (!size && !iconFile) Fail(kUsage, "import needs --size WxH");
  // Guards the picture, the palette named and the palette in the output's folder. The last is
  // guarded even when --palette names another file. Names that are empty are skipped.
  RefuseOutputOverInput(*out, {sheetPath, args.Get("--palette").value_or(""),
                               FindInFolder(FolderOf(*out), kPaletteFileName)});
  RefuseWhileEditorRuns(args, *out, "the set it has open");
  GeometryRequest request;
  if (size) {
    std::tie(request.iconWidth, request.iconHeight) = ParseSize(*size);
    // The count is passed as 1, as the number of icons is not known yet and only the size is in
    // question. Asking now refuses a bad --size before a large picture is decoded.
    const std::string problem = SizeProblem(1, request.iconWidth, request.iconHeight, *out);
    if (!problem.empty()) Fail(kBadInput, sheetPath + ": " + problem + " (--size " + *size + ")");
  }
  if (iconFile) {
    for (const char* sheetOnly : {"--scale", "--count"}) {
      if (args.Has(sheetOnly)) Fail(kUsage, std::string(sheetOnly) + " is for sheets; a page is one icon");
    }
  }
  // Without these options the request keeps its initial scale and count, which leaves them to be
  // found from the sheet.
  if (auto given = args.Get("--scale")) request.scale = ParseCount("--scale", *given, 1, kMaxScale);
  if (auto given = args.Get("--count")) request.count = ParseCount("--count", *given, 1, kIconMaxCount);
  ColourChoice choice;
  choice.keepIndices = args.Has("--keep-indices");
  choice.reduce = args.Has("--reduce");
  choice.backgroundOpaque = args.Has("--background-opaque");
  if (auto dither = args.Get("--dither")) {
    // Refused and not ignored: without --reduce a colour missing from the palette is an error, so
    // there is nothing to dither.
    if (!choice.reduce) Fail(kUsage, "--dither goes with --reduce");
    if (!ParseDither(*dither, &choice.dither)) Fail(kUsage, "--dither takes none, floyd-steinberg or ordered");
  }
  if (choice.keepIndices && choice.reduce) Fail(kUsage, "--keep-indices and --reduce exclude each other");

  const png::PngImage image = ReadPicture(args, sheetPath, &request);
  // With --page the size is known only now, from the page itself, so the check made above for
  // --size is made here for the page.
  if (iconFile) {
    const std::string problem = SizeProblem(1, request.iconWidth, request.iconHeight, *out);
    if (!problem.empty()) Fail(kBadInput, sheetPath + ": " + problem + " (the page's size)");
  }
  if (choice.keepIndices && !image.indexed) {
    Fail(kBadInput, sheetPath + ": --keep-indices needs an indexed picture; this one is true colour");
  }
  // Looked up beside the output, not beside the picture, because the set will be opened with the
  // palette of the folder it lies in.
  const PaletteRead read = PaletteFor(args, *out);
  const std::string shared = SharedSixBitColour(read);
  if (!shared.empty()) {
    Note(*args.Get("--palette") + ": " + shared + " are one colour in the editor's 6 bits; each pixel takes " +
         "the entry whose own colour it has, else the lower one");
  }
  choice.paletteName = read.source;
  // Takes the palette in both forms, since a pixel may carry a colour as the file gave it or as
  // the editor shows its 6-bit value.
  const IconSetData set = ImportSheet(image, read.given, read.six, choice, request, sheetPath);
  WriteAll(*out, EncodeIconSet(set.header, set.pixels));
  return kOk;
}

// ---- palette -------------------------------------------------------------------

PaletteFormat OutputFormat(const Arguments& args, const std::string& out, PaletteFormat inputFormat) {
  // Decides in three steps: the editor's own file name fixes the VGA format, then --format, then
  // the ending. `inputFormat` matters only for a .pal name, so the input must be read before this
  // is called. RIFF has no ending of its own and is reached by --format alone.
  const std::string ext = Extension(out);
  if (IsEditorPaletteName(out)) {
    // Only --format vga may stand beside the editor's file name. Another format is refused, as the
    // editor would not get its own kind of file under that name.
    if (auto format = args.Get("--format"); format && *format != "vga") {
      Fail(kUsage, out + " is the editor's palette file and is always written as a VGA palette");
    }
    return PaletteFormat::Vga;
  }
  if (auto format = args.Get("--format")) {
    if (*format == "vga") return PaletteFormat::Vga;
    if (*format == "gpl") return PaletteFormat::Gimp;
    if (*format == "jasc") return PaletteFormat::Jasc;
    if (*format == "act") return PaletteFormat::Adobe;
    if (*format == "riff") return PaletteFormat::Riff;
    if (*format == "hex") return PaletteFormat::Hex;
    Fail(kUsage, "--format takes vga, gpl, jasc, riff, act or hex");
  }
  if (ext == "gpl") return PaletteFormat::Gimp;
  if (ext == "act") return PaletteFormat::Adobe;
  if (ext == "hex") return PaletteFormat::Hex;
  // Any other .pal is the editor's own file when converting into the editor,
  // and JASC-PAL, the common .pal of paint programs, when converting out.
  if (ext == "pal") return inputFormat == PaletteFormat::Vga ? PaletteFormat::Jasc : PaletteFormat::Vga;
  Fail(kUsage, out + ": name the output .gpl, .act, .hex or .pal, or give --format");
}

// The palettes that ship with dorvex, one a line: name, colours, title.
int ListPalettes(const Arguments& args) {
  // --list is itself one of the options counted, so exactly one entry means that nothing else was
  // given.
  if (!args.operands.empty() || args.options.size() != 1) Fail(kUsage, "--list goes alone");
  const std::vector<ShippedPalette> palettes = ShippedPalettes();
  if (palettes.empty()) Fail(kBadInput, "no shipped palettes found (share/dorvex/palettes)");
  for (const ShippedPalette& palette : palettes) {
    // Each palette is read in full just to count its colours, so one that cannot be read ends the
    // list with its error.
    const PaletteRead read = ReadPaletteFile(palette.path);
    std::printf("%-8s %3d colours  %s\n", palette.name.c_str(), read.entries, palette.title.c_str());
  }
  return kOk;
}

// "#RRGGBB" or "RRGGBB" as the nearest 6-bit colour.
void ParseBackground(const std::string& value, uint8_t* six) {
  const std::string digits = !value.empty() && value[0] == '#' ? value.substr(1) : value;
  bool ok = digits.size() == 6;
  // Checked digit by digit because strtoul is more lenient: it takes signs, leading spaces and
  // "0x", and "0x1234" also has six characters.
  for (char c : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
  if (!ok) Fail(kUsage, "--background takes a colour as #RRGGBB, for example #000000");
  const unsigned long rgb = std::strtoul(digits.c_str(), nullptr, 16);
  // Takes red, green and blue by shifts of 16, 8 and 0 bits; the shift binds tighter than the &.
  // #FF8000 gives 255, 128 and 0, each then reduced to 6 bits.
  for (int c = 0; c < 3; ++c) six[c] = ReduceColor(static_cast<int>(rgb >> (16 - 8 * c) & 255));
}

// A palette made for an image: its colours into the entries from colour 1
// (from 0 with --include-background) to 253 (255 with --frame-entries); the
// others as they are in the current palette of the output's folder, and
// known to the quantizer, so that it spends no entry on a colour the
// palette already holds.
PaletteRead PaletteForImage(const Arguments& args, const std::string& image, const std::string& folder) {
  if (args.Has("--background") && args.Has("--include-background")) {
    Fail(kUsage, "--background and --include-background exclude each other");
  }
  PaletteRead read;
  std::string current;
  // Begins with a complete palette and overwrites entries in it, so whatever is not filled below
  // simply keeps its current colour. For the same reason all 256 entries count as given.
  read.six = CurrentPalette(folder, &current);
  read.entries = kColorCount;
  read.format = PaletteFormat::Gimp;  // not the editor's: a .pal output is the editor's
  const int first = args.Has("--include-background") ? 0 : 1;
  const int last = args.Has("--frame-entries") ? kCursorColor : kGridColor - 1;
  // 1 to 253 makes 253 entries; --include-background adds entry 0 and --frame-entries adds 254 and
  // 255, so with both there are 256. This is also the upper limit of --colors.
  const int most = last - first + 1;
  const int colours = args.Get("--colors") ? ParseCount("--colors", *args.Get("--colors"), 1, most) : most;
  // Has to come before the kept colours are collected: the new background is then what the
  // quantizer is told about and what repeated colours are compared with.
  if (auto background = args.Get("--background")) ParseBackground(*background, read.six.data());

  png::PngImage png;
  std::string error;
  if (!png::ReadPng(ResolvePath(image), &png, &error)) Fail(kBadInput, error);
  // Entry 0, 254 and 255 by default, and none when --include-background and --frame-entries are
  // both given.
  std::vector<int> kept;  // entries not chosen
  for (int i = 0; i < kColorCount; ++i) {
    if (i < first || i > last) kept.push_back(i);
  }
  // Entry i as 0xRRGGBB, expanded to 8 bits. It reads read.six when called, so it sees a
  // background set above.
  auto shown = [&](int i) {
    return static_cast<uint32_t>(ExpandColor(read.six[3 * i])) << 16 | ExpandColor(read.six[3 * i + 1]) << 8 |
           ExpandColor(read.six[3 * i + 2]);
  };
  std::vector<uint32_t> fixed;
  for (int i : kept) {
    if (i == 0 || i >= kGridColor) fixed.push_back(shown(i));
  }
  // Three bytes a colour, red, green, blue. The loop below relies on there being no more than
  // `colours` of them, which keeps `entry` within the range chosen.
  const std::vector<uint8_t> chosen = ColoursForImage(png, colours, fixed, image);
  // Into the entries, each colour once: two chosen colours may be one in
  // 6 bits, or one the palette keeps.
  int entry = first;
  for (size_t c = 0; c + 2 < chosen.size(); c += 3) {
    // Compared after rounding, as two different 8-bit colours may fall on one 6-bit value and
    // would then take two entries for the same colour.
    const uint8_t six[3] = {ReduceColor(chosen[c]), ReduceColor(chosen[c + 1]), ReduceColor(chosen[c + 2])};
    bool repeated = false;
    auto same = [&](int i) { return std::memcmp(&read.six[3 * i], six, 3) == 0; };
    // Looks only at entries filled in this run. Those from `entry` on still hold old colours that
    // later ones will replace, so a match there must not count.
    for (int i = first; i < entry && !repeated; ++i) repeated = same(i);
    for (int i : kept) repeated = repeated || ((i == 0 || i >= kGridColor) && same(i));
    if (repeated) continue;
    std::memcpy(&read.six[3 * entry], six, 3);
    // Moves on only for a colour that was stored, so the filled entries have no gaps and `entry`
    // ends one past the last of them.
    ++entry;
  }
  // The rest builds one line for the user. With 16 colours stored from entry 1, `entry` is 17, and
  // the line says entries 1 to 16 were filled and entry 0 and entries 17 to 255 kept.
  const int filled = entry - first;
  std::string note = image + ": " +
                     (filled == 0   ? std::string("its colours are all in the palette already")
                      : filled == 1 ? "1 colour into entry " + std::to_string(first)
                                    : std::to_string(filled) + " colours into entries " + std::to_string(first) +
                                          " to " + std::to_string(entry - 1));
  std::string keptText;
  // Entry 0 was kept only if it was neither open to chosen colours nor set by --background.
  if (first == 1 && !args.Has("--background")) keptText = "entry 0 (the background)";
  // Covers unfilled entries inside the chosen range as well as the frame's. When every entry up to
  // 255 was filled, `entry` is 256 and there is nothing to name.
  if (entry < kColorCount) {
    const std::string last = std::to_string(kColorCount - 1);
    keptText += keptText.empty() ? "" : " and ";
    keptText += entry == kColorCount - 1 ? "entry " + last : "entries " + std::to_string(entry) + " to " + last;
  }
  if (!keptText.empty()) note += "; " + keptText + " kept from " + current;
  if (auto background = args.Get("--background")) note += "; entry 0 (the background) set to " + *background;
  Note(note);
  return read;
}

// Two sources, one way out: a palette is read or made from an image into a complete set of 6-bit
// colours, the frame's colours are looked after, and the result is encoded in the output's format.
// The checks on the arguments stand before the first read, and the write is last.
int Palette(const Arguments& args) {
  if (args.Has("--list")) return ListPalettes(args);
  const auto out = args.Get("-o");
  const auto from = args.Get("--from");
  // With --from there must be no operand, and without it exactly one.
  if (from ? !args.operands.empty() : args.operands.size() != 1) {
    Fail(kUsage, "palette takes one input palette, or --from IMAGE.png");
  }
  if (!out) Fail(kUsage, "palette needs -o OUTPUT");
  // A plain name with no file of that name here is a shipped palette.
  std::optional<ShippedPalette> shipped;
  // A file or folder of that name goes before a shipped palette, so "vga" means the shipped one
  // only while nothing called vga exists here.
  if (!from && !platform::EntryExists(args.operands[0])) shipped = FindShippedPalette(args.operands[0]);
  if (!from) {
    // The other way round, --frame-entries is not in this list because it also has a meaning for a
    // palette that is converted.
    for (const char* imageOnly : {"--colors", "--background", "--include-background"}) {
      if (args.Has(imageOnly)) Fail(kUsage, std::string(imageOnly) + " goes with --from IMAGE.png");
    }
  }
  // The palette the output's folder holds now is read for the entries a
  // short palette leaves, and may be replaced: only the palette or image
  // named is never the output.
  RefuseOutputOverInput(*out, {from ? *from : shipped ? shipped->path : args.operands[0]});
  PaletteRead read;
  std::string source;
  if (from) {
    source = *from;
    read = PaletteForImage(args, *from, FolderOf(*out));
  } else {
    source = args.operands[0];
    // A shipped palette is read from its own path, while `source` keeps the name the user typed
    // for the messages.
    read = ReadPaletteFile(shipped ? shipped->path : source);
    KeepRestFromCurrent(read.six, read.entries, FolderOf(*out), source);
  }
  // Asked only now because a .pal output depends on the kind just read: JASC-PAL from the editor's
  // palette, the editor's own kind from any other.
  const PaletteFormat format = OutputFormat(args, *out, read.format);
  // Only the editor's palette file is at risk from its next save; an export to another name in the
  // same folder goes ahead.
  if (IsEditorPaletteName(*out)) RefuseWhileEditorRuns(args, *out, "its own palette");
  // Entries 254 and 255 draw the editor's frame, grid, cursor and text on
  // colour 0; they stay visible unless asked for as they are.
  if (!args.Has("--frame-entries")) KeepFrameVisible(read.six, FolderOf(*out), source);
  WriteAll(*out, EncodePalette(read.six, format));
  return kOk;
}

// ---- check -------------------------------------------------------------------

bool CheckOne(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A file that cannot be read counts as a failed check and not as the end of the command, so the
  // files after it are still looked at.
  try {
    bytes = ReadAll(path);
  } catch (const Failure& failure) {
    std::printf("%s\n", failure.message.c_str());
    return false;
  }
  const std::string ext = Extension(path);
  // Prints the verdict and hands `ok` back, so that each case below can end in a single return.
  auto report = [&](bool ok, const std::string& what) {
    std::printf("%s: %s\n", path.c_str(), what.c_str());
    return ok;
  };
  if (ext == "cfg") {
    if (bytes.size() < kSettingsBytes) return report(false, "damaged: a settings file holds 38 bytes, this one " + std::to_string(bytes.size()));
    // Two copies: `s` stays as the file has it and `repaired` takes the changes. The summary shows
    // the grid and icon values from `s`, but the name from `repaired`.
    Settings s = DecodeSettings(bytes.data());
    Settings repaired = s;
    const char* repair = RepairSettings(repaired);
    // One byte more than the eight copied, and zeroed, so the name is terminated even when it
    // fills all eight.
    char name[9] = {};
    std::memcpy(name, repaired.setName, 8);
    char summary[200];
    std::snprintf(summary, sizeof summary, "settings for set \"%s\", grid at (%d, %d) with %d-pixel squares, icons %d x %d",
                  name, s.gridLeft, s.gridTop, s.cellSize, s.iconWidth, s.iconHeight);
    // A null result means there was nothing to repair; otherwise it is the text that says what was
    // wrong.
    if (repair != nullptr) return report(false, std::string(summary) + "; damaged: " + repair + " (the editor repairs it)");
    if (!IsUsableSetName(repaired.setName)) return report(false, std::string(summary) + "; damaged: the set name cannot name a file (the editor opens \"dorvex\")");
    return report(true, std::string(summary) + "; opens as it is");
  }
  if (ext == "dvx") {
    try {
      const IconSetData set = ReadIconSet(path);
      const std::string summary = "icon set of " + std::to_string(set.header.count) + (set.header.count == 1 ? " icon, " : " icons, ") +
                                  std::to_string(set.header.width) + " x " + std::to_string(set.header.height);
      // A set can be read without damage and still have a size the editor does not open, so this
      // is a separate answer from the catch below.
      const std::string size = SizeProblem(set.header.count, set.header.width, set.header.height, path);
      if (!size.empty()) return report(false, summary + "; the editor refuses it: it " + size);
      if (set.bytesAfterIcons > 0) {
        return report(false, summary + "; damaged: " + std::to_string(set.bytesAfterIcons) + " bytes after icon " +
                                 std::to_string(set.header.count) +
                                 " (the editor ignores them, and keeps a copy of the file at its first save)");
      }
      return report(true, summary + "; opens as it is");
    } catch (const Failure& failure) {
      // Relies on the message beginning with the path, a colon and a space. Path and colon are cut
      // off and the space stays, which is why "damaged:" has none of its own. The path is not
      // repeated, as report prints it.
      return report(false, "damaged:" + failure.message.substr(path.size() + 1) + " (the editor refuses it)");
    }
  }
  if (ext == "pal" || ext == "gpl" || ext == "act" || ext == "hex") {
    // Another program's palette is no damaged one: say what it is and how
    // the editor gets it.
    std::optional<PaletteRead> read;
    std::string problem;
    try {
      read = DecodePalette(bytes, path);
    } catch (const Failure& failure) {
      // Cuts the space as well as the path and colon, since the text that uses `problem` brings
      // its own space.
      problem = failure.message.substr(path.size() + 2);
    }
    // Decides by content, not by ending: a .pal file may hold a JASC or RIFF palette, and it is
    // then named as such.
    if (read && read->format != PaletteFormat::Vga) {
      return report(false, std::string(PaletteFormatName(read->format)) + " of " + std::to_string(read->entries) +
                               (read->entries == 1 ? " colour" : " colours") +
                               ", not the editor's own; \"dvxtool palette " + path + " -o dorvex.pal\" makes it one");
    }
    // For the endings the editor does not use, either the content is a VGA palette under another
    // name, or it could not be decoded. A .pal that failed to decode goes on below, where it is
    // judged by its raw bytes as the editor would read them.
    if (ext != "pal") {
      if (read) return report(true, "VGA palette; opens as it is when named dorvex.pal");
      return report(false, "damaged: " + problem);
    }
    // As the editor reads it: the bytes it takes, and those it leaves out.
    const size_t given = PaletteBytesGiven(bytes.size());
    if (given < kPaletteFileBytes) return report(false, "palette of " + std::to_string(bytes.size()) + " bytes: the rest of the 768 stay black");
    const std::string sixBits = SixBitProblem(bytes.data(), given);
    if (!sixBits.empty()) return report(false, "damaged: " + sixBits);
    // The verdict is good in both cases; only the wording changes when the file is longer than
    // what the editor takes from it.
    return report(true, given == bytes.size() ? "VGA palette; opens as it is" : "VGA palette with extra bytes, which are ignored");
  }
  if (ext == "fon") {
    std::string error;
    // Size comes first: a short file gets its own answer, and CheckFontLimits is given only files
    // of at least full length.
    if (bytes.size() < static_cast<size_t>(fontfile::kFileBytes)) {
      return report(false, "font of " + std::to_string(bytes.size()) + " bytes: glyphs past the end stay blank");
    }
    if (!fontsource::CheckFontLimits(bytes, &error)) return report(false, "font; text may be cut off: " + error);
    return report(true, "font of 36 glyphs; opens as it is");
  }
  return report(false, "not a dorvex file (.cfg, .dvx, .pal or .fon) nor a palette (.gpl, .act, .hex)");
}

int Check(const Arguments& args) {
  if (args.operands.empty()) Fail(kUsage, "check takes one or more files");
  bool all = true;
  // CheckOne stands on the left of && so that it runs for every file. The other way round, the
  // first bad file would keep the rest from being reported.
  for (const std::string& path : args.operands) all = CheckOne(path) && all;
  return all ? kOk : kBadInput;
}

// ---- Commands ----------------------------------------------------------------

struct Command {
  const char* name;
  // Further forms follow on lines indented by seven spaces, to line up behind "usage: ".
  // PrintUsage looks for exactly that indent.
  const char* usage;
  const char* help;
  // Options that take one value. A name belongs in one of the three lists only, as Parse takes the
  // first list that holds it: flags, then pairs, then these.
  std::vector<std::string> options;
  std::vector<std::string> flags;
  // Returns the exit status; failures on the way leave as a Failure, which main turns into a
  // message and a status.
  int (*run)(const Arguments&);
  std::vector<std::string> pairs = {};  // options of two values
};

// Drives the lookup in main, the parsing of options and the help texts. An option must stand in
// its command's lists to be accepted at all, and limits and defaults quoted in a help text have to
// be kept in step with the code above. The order is that of the usage list.
const Command kCommands[] = {
    {"export",
     "dvxtool export SET.dvx -o FILE [OPTIONS]\n"
     "       dvxtool export SET.dvx[:N]... -o ICONS.ico|CURSORS.cur [OPTIONS]\n"
     "       dvxtool export SET.dvx[:N]... --theme DIR NAME [--palette FILE]",
     "Writes the icons of a set in the format the output's name gives:\n"
     "  .png        a sprite sheet, an 8-bit indexed PNG whose palette is the\n"
     "              editor's, so every pixel keeps its colour index; it notes its\n"
     "              icon count and scale, so import reads it back as it was\n"
     "  .bmp, .pcx  the same sheet as an 8-bit BMP or a 256-colour PCX\n"
     "  .xpm        the same sheet as an XPM 3 of the colours it uses\n"
     "  .gif        a looping animated GIF, one icon a frame\n"
     "  .ico, .cur  a Windows icon or cursor, one page an icon, each of its own\n"
     "              size: give several sets, SET.dvx for all of a set's icons or\n"
     "              SET.dvx:N for its icon N\n"
     "  .h, .c      C89 arrays NAME_pixels and NAME_palette (6-bit values, as the\n"
     "              VGA DAC takes them), NAME made from the set's name\n"
     "  .asm, .inc  the same as NASM db lines under the labels NAME_pixels and\n"
     "              NAME_palette\n"
     "  .bin        the indices, icon after icon, with the palette as the\n"
     "              dorvex.pal beside them\n"
     "An output named for another format than --format or --animate, or that is\n"
     "one of the command's inputs, is refused.\n"
     "\n"
     "  --format NAME   png, bmp, pcx, xpm, gif, ico, cur, c, asm or bin, whatever\n"
     "                  the name\n"
     "                    dvxtool export walk.dvx --format c -o walk.txt\n"
     "  --palette FILE  the palette, in any format that palette reads (default:\n"
     "                  dorvex.pal beside the set, found in any case, else the\n"
     "                  editor's default palette)\n"
     "                    dvxtool export walk.dvx --palette ../DORVEX.PAL -o w.png\n"
     "  --columns N     a sheet's icons a row, 1 to 255 (default: up to 16)\n"
     "                    dvxtool export walk.dvx --columns 4 -o walk.png\n"
     "  --scale N       a sheet's or animation's pixels drawn as N x N, 1 to 16\n"
     "                  (default 1); a sheet of more than 16777216 pixels is\n"
     "                  refused, as import could not read it\n"
     "                    dvxtool export walk.dvx --scale 3 -o walk-x3.png\n"
     "  --animate       an animated GIF of the icons (the output a .gif)\n"
     "                    dvxtool export walk.dvx --animate -o walk.gif\n"
     "  --icons A-B     an animation of icons A to B only, counted from 1\n"
     "                    dvxtool export hero.dvx --animate --icons 5-8 -o left.gif\n"
     "  --delay CS      an animation's hundredths of a second a frame, 1 to 65535\n"
     "                  (default 10)\n"
     "                    dvxtool export walk.dvx --animate --delay 15 -o walk.gif\n"
     "  --transparent   colour 0 is transparent, in a PNG or XPM sheet, an\n"
     "                  animation, an icon or a cursor\n"
     "                    dvxtool export walk.dvx --transparent -o walk.png\n"
     "  --hotspot X,Y   a cursor's hotspot on every page, from 0 (default 0,0)\n"
     "                    dvxtool export arrow.dvx --hotspot 1,1 -o arrow.cur\n"
     "  --no-palette    program data without the palette\n"
     "                    dvxtool export walk.dvx --no-palette -o walk.h\n"
     "  --theme DIR NAME\n"
     "                  instead of -o, a freedesktop icon theme: each icon as\n"
     "                  DIR/hicolor/SxS/apps/NAME.png, S its larger side, centred\n"
     "                  on a transparent square; colour 0 is transparent\n"
     "                    dvxtool export s.dvx:1 l.dvx:2 --theme icons myapp\n"
     "  -o FILE         the file to write\n",
     {"--palette", "--columns", "--scale", "--icons", "--delay", "--format", "--hotspot", "-o"},
     {"--animate", "--transparent", "--no-palette"}, Export, {"--theme"}},
    {"import",
     "dvxtool import SHEET.png|.bmp|.pcx --size WxH -o SET.dvx [OPTIONS]\n"
     "       dvxtool import ICONS.ico|CURSORS.cur --page N|--size WxH -o SET.dvx",
     "Reads a sprite sheet of WxH icons, left to right and top to bottom, into an\n"
     "icon set of 1 to 255 icons, each from 2 x 2 to 150 x 48 (as wide as the\n"
     "editor opens them with the grid where the set's record puts it, 151 at\n"
     "column 1): a PNG, a BMP (1, 4, 8 or 24 bits, bottom-up or top-down,\n"
     "uncompressed or 8-bit run-length) or a PCX (256 colours or 24 bits); or\n"
     "one page of a Windows icon or cursor\n"
     "as a set of one icon of its size. Each pixel takes the index of its exact\n"
     "colour in the palette: a colour as the palette file gives it, or as the\n"
     "editor shows a 6-bit value v, round(v x 255 / 63). An indexed picture's\n"
     "pixels go through its own palette; fully transparent pixels are colour 0;\n"
     "a colour the palette lacks is refused, naming the first such pixel.\n"
     "Colour 0 is the background: an opaque pixel takes it only as an indexed\n"
     "picture's own index 0, with --background-opaque, or (without --reduce, in\n"
     "a picture with no transparent pixel) when no other entry has its colour.\n"
     "A colour several entries hold takes the picture's own index, else the\n"
     "lowest such entry but colour 0; a line says how many pixels had a choice.\n"
     "The scale is the one given, else the one the sheet's dorvex text\n"
     "notes, else the largest at which every block of pixels is one colour; at\n"
     "any scale above 1 every block must be one colour, so an edited sheet never\n"
     "loses its edits. Where a doubt is left, the message names the option to\n"
     "give. Images of more than 16777216 pixels are refused, and so is an output\n"
     "that is the picture or the palette read.\n"
     "\n"
     "  --size WxH      the size of one icon (required for a sheet); of an icon\n"
     "                  or cursor file, the first page of that size\n"
     "                    dvxtool import walk.png --size 24x24 -o walk.dvx\n"
     "  --page N        of an icon or cursor file, page N, counted from 1\n"
     "                    dvxtool import app.ico --page 2 -o app.dvx\n"
     "  --scale N       each icon pixel is N x N sheet pixels, 1 to 16; with\n"
     "                  --reduce a block of several colours takes its most\n"
     "                  common one\n"
     "                    dvxtool import big.png --size 24x24 --scale 3 -o walk.dvx\n"
     "  --count N       take the first N icons, 1 to 255\n"
     "                    dvxtool import walk.png --size 24x24 --count 6 -o walk.dvx\n"
     "  --palette FILE  the palette, in any format that palette reads (default:\n"
     "                  dorvex.pal beside the output, found in any case, else\n"
     "                  the editor's default palette)\n"
     "                    dvxtool import a.png --size 16x16 --palette g.gpl -o a.dvx\n"
     "  --keep-indices  an indexed PNG's colour indices as they are, its own\n"
     "                  palette ignored\n"
     "                    dvxtool import w.png --size 24x24 --keep-indices -o w.dvx\n"
     "  --reduce        any colour to the nearest of the palette as the eye sees it\n"
     "                  (in OKLab) other than colour 0; a palette colour stays\n"
     "                  its own entry; pixels less than half opaque become colour 0\n"
     "                    dvxtool import photo.png --size 32x32 --reduce -o p.dvx\n"
     "  --background-opaque\n"
     "                  opaque pixels of colour 0's colour are colour 0 too\n"
     "                    dvxtool import photo.png --size 32x32 --reduce\n"
     "                            --background-opaque -o p.dvx\n"
     "  --dither MODE   with --reduce: none (default), floyd-steinberg or ordered\n"
     "                    dvxtool import sky.png --size 32x32 --reduce\n"
     "                            --dither floyd-steinberg -o sky.dvx\n"
     "  -o SET.dvx      the icon set to write; into a folder an editor is running\n"
     "                  in, whose next save would write over it, only with --force\n"
     "  --force         write the set although an editor runs in its folder\n",
     {"--size", "--page", "--count", "--palette", "--scale", "--dither", "-o"},
     {"--keep-indices", "--reduce", "--background-opaque", "--force"}, Import},
    {"palette",
     "dvxtool palette IN -o OUT [--format KIND] [--frame-entries]\n"
     "       dvxtool palette --from IMAGE.png -o OUT [OPTIONS]\n"
     "       dvxtool palette --list",
     "Converts between the editor's 768-byte 6-bit VGA palette and GIMP .gpl,\n"
     "JASC-PAL .pal, RIFF .pal, Adobe .act (768 or 772 bytes) and Lospec .hex, or\n"
     "makes a palette for an image. The input's kind is read from its content\n"
     "(.act and .hex from the name). 8-bit values round to the nearest 6-bit value;\n"
     "a palette whose values are all multiples of 4 is read as 4 x v. The output's\n"
     "kind comes from its name: dorvex.pal, in any case, is always the editor's\n"
     "palette; another .pal is JASC-PAL when the input is the editor's palette,\n"
     "else the editor's palette. A palette of fewer than 256 colours fills only its\n"
     "own entries and keeps the rest from the dorvex.pal beside the output (else\n"
     "the default palette); a line says so. The editor draws its grid and cursor\n"
     "in colours 254 and 255 on colour 0, the cursor over the grid: where a\n"
     "palette would make the grid look like colour 0, or the cursor like either\n"
     "(closer than 5 by CIEDE2000), that entry is kept from there too, and a line\n"
     "says so.\n"
     "IN may also name a palette that ships with dorvex (--list). An output that\n"
     "is IN or IMAGE, by any name, is refused.\n"
     "\n"
     "  -o OUT          the palette to write\n"
     "                    dvxtool palette vga -o dorvex.pal\n"
     "                    dvxtool palette dorvex.pal -o dorvex.gpl\n"
     "  --format KIND   the output's kind whatever its name: vga, gpl, jasc, riff,\n"
     "                  act or hex\n"
     "                    dvxtool palette dorvex.pal --format riff -o windows.pal\n"
     "  --frame-entries colours 254 and 255 as the palette gives them; with --from,\n"
     "                  they may be chosen too\n"
     "                    dvxtool palette dark.gpl --frame-entries -o dorvex.pal\n"
     "  --from IMAGE    choose the colours for a PNG image (with libimagequant),\n"
     "                  into entries 1 to 253; colour 0, the background, stays\n"
     "                    dvxtool palette --from title.png -o dorvex.pal\n"
     "  --colors N      with --from: at most N colours, 1 to 253 (default 253;\n"
     "                  one more with --include-background, two with\n"
     "                  --frame-entries)\n"
     "                    dvxtool palette --from title.png --colors 16 -o dorvex.pal\n"
     "  --background COLOR\n"
     "                  with --from: colour 0 becomes COLOR, as #RRGGBB\n"
     "                    dvxtool palette --from t.png --background #FFFFFF -o t.gpl\n"
     "  --include-background\n"
     "                  with --from: colour 0 is chosen too\n"
     "                    dvxtool palette --from t.png --include-background -o t.gpl\n"
     "  --list          the shipped palettes: name, colours, title\n"
     "                    dvxtool palette --list\n"
     "  --force         write dorvex.pal although an editor runs in its folder\n"
     "                  (its next save would write its own palette over it)\n",
     {"-o", "--format", "--from", "--colors", "--background"},
     {"--frame-entries", "--include-background", "--list", "--force"},
     Palette},
    {"check",
     "dvxtool check FILE...",
     "Tells for each settings (.cfg), icon set (.dvx), palette (.pal) or font\n"
     "(.fon) file what it holds and whether the editor opens it as it is; for\n"
     "another program's palette (.pal, .gpl, .act, .hex), its kind and how to\n"
     "make the editor's palette from it.\n"
     "\n"
     "                    dvxtool check dorvex.cfg dorvex.dvx dorvex.pal\n",
     {}, {}, Check},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: dvxtool COMMAND ...   (dvxtool COMMAND --help for each)\n");
  for (const Command& command : kCommands) {
    // Each usage line, the second form's indent dropped.
    std::string usage = command.usage;
    // Replaces eight characters, the line break and seven spaces, by a break and two. The new text
    // no longer matches the search, so the loop ends.
    for (size_t at; (at = usage.find("\n       ")) != std::string::npos;) usage.replace(at, 8, "\n  ");
    std::fprintf(to, "  %s\n", usage.c_str());
  }
}

}  // namespace
}  // namespace dvxtool

int main(int argc, char** argv) {
  using namespace dvxtool;
  // Help that was asked for goes to standard output with status 0; a call without a command gets
  // the same text on standard error with status 2.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("dvxtool %s\n", DORVEX_VERSION);
    return kOk;
  }
  for (const Command& command : kCommands) {
    // The command's name is compared whole, so an abbreviation is an unknown command.
    if (command.name != std::string(argv[1])) continue;
    try {
      // Parsing starts at 2, after the program and the command word, and inside the try block,
      // because Parse reports bad usage by the same Failure as the commands do.
      const Arguments args = Parse(argc, argv, 2, command.options, command.flags, command.pairs);
      if (args.help) {
        std::printf("usage: %s\n%s", command.usage, command.help);
        return kOk;
      }
      return command.run(args);
    } catch (const Failure& failure) {
      std::fprintf(stderr, "dvxtool %s: %s", command.name, failure.message.c_str());
      // The pointer to the help is added for usage errors only; for a damaged file the options are
      // not the problem.
      if (failure.status == kUsage) std::fprintf(stderr, " (see dvxtool %s --help)", command.name);
      std::fprintf(stderr, "\n");
      return failure.status;
    } catch (const std::bad_alloc&) {
      // Caught here for all commands, so that running out of memory ends with a message and the
      // status of bad input and does not abort the program.
      std::fprintf(stderr, "dvxtool %s: not enough memory for this input\n", command.name);
      return kBadInput;
    }
  }
  // Reached only when no row of the table matched, as a matching command returns from within the
  // loop.
  std::fprintf(stderr, "dvxtool: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kUsage;
}
