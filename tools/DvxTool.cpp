// dvxtool: dorvex's files exchanged with today's tools.
//
//   export   an icon set as an indexed PNG sprite sheet, or an animated GIF
//   import   a sprite sheet back into an icon set
//   palette  the 6-bit VGA palette to and from other palette formats, or
//            made from an image
//   check    whether the editor will open a file as it is
//
// Errors go to standard error as one line naming the file. Status: 0 done,
// 1 bad or damaged input (or an output that could not be written, or too
// little memory for the work), 2 usage.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "AnimatedGif.h"
#include "Colors.h"
#include "ColourReduction.h"
#include "Files.h"
#include "FontFile.h"
#include "FontSource.h"
#include "Layout.h"
#include "PaletteFile.h"
#include "PngFiles.h"
#include "PaletteFiles.h"
#include "PaletteFromImage.h"
#include "Settings.h"
#include "ShippedPalettes.h"
#include "SpriteSheets.h"
#include "ToolSupport.h"

namespace dvxtool {
namespace {

// ---- Arguments -----------------------------------------------------------------

// Options after the command word: options with one value each, flags without
// one, and operands.
struct Arguments {
  std::vector<std::string> operands;
  // Flags sit here beside the valued options, with an empty string as their value, in command-line
  // order. Repeats are kept, and Get settles which one counts.
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;

  // Searches from the front, so the first of a repeated option wins: "--scale 2 --scale 3" gives
  // 2. An empty result means the option was not given, which differs from a given but empty value.
  std::optional<std::string> Get(const std::string& name) const {
    for (const auto& [key, value] : options) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
  // Serves flags as well as options: a flag's stored value is the empty string, but the optional
  // holding it still has a value.
  bool Has(const std::string& name) const { return Get(name).has_value(); }
};

// Sorts the arguments from index `first` on into flags, valued options and operands, in one pass
// from left to right. `known` holds the options that take a value and `flags` those that do not.
// An unknown option ends the parse where it stands, even if --help follows it; values themselves
// are left for the commands to judge.
Arguments Parse(int argc, char** argv, int first, const std::vector<std::string>& known,
                const std::vector<std::string>& flags) {
  Arguments args;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      args.options.emplace_back(arg, "");
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      // A lone "-" does not come here; it counts as an operand. A name that starts with a dash can
      // be given as an operand with a folder in front, such as ./-walk.dvx.
      if (std::find(known.begin(), known.end(), arg) == known.end()) Fail(kUsage, "unknown option " + arg);
      if (i + 1 >= argc) Fail(kUsage, arg + " needs a value");
      // Takes the next argument whatever it looks like and steps over it, so "--count -3" hands
      // "-3" to the count's own check, and "-o --help" names a file rather than asking for help.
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
  PaletteRead read;
  if (auto path = args.Get("--palette")) {
    read = ReadPaletteFile(*path);
    // A palette file may hold fewer than 256 colours. The missing 6-bit entries are filled in
    // here, before the loop below expands them into `given`; the other order would expand unfilled
    // entries.
    KeepRestFromCurrent(read.six, read.entries, FolderOf(setPath), *path);
  } else {
    read.six = CurrentPalette(FolderOf(setPath), nullptr);
    // No entry came from a named file, so the loop below starts at byte 0 and makes the whole of
    // `given` from the 6-bit colours.
    read.entries = 0;
  }
  read.given.resize(kPaletteBytes);
  // Starts at the first byte after the file's own colours, three bytes an entry: with 16 entries
  // read, bytes 0 to 47 stay as the file gave them and bytes 48 to 767 are expanded from `six`.
  for (int i = 3 * read.entries; i < kPaletteBytes; ++i) read.given[i] = ExpandColor(read.six[i]);
  return read;
}

// ---- export --------------------------------------------------------------------

// "A-B" or "A", icons counted from 1, within a set of `count`.
std::pair<int, int> ParseRange(const std::string& value, int count) {
  int first = 0, last = 0;
  // Converts only if something follows the second number: "5-8" makes sscanf return 2, but "5-8x"
  // returns 3 and is refused below.
  char tail = 0;
  const int got = std::sscanf(value.c_str(), "%d-%d%c", &first, &last, &tail);
  // A single number is a range of one icon. This must come before the checks, which would
  // otherwise see `last` still 0 and refuse it.
  if (got == 1) last = first;
  if ((got != 1 && got != 2) || first < 1 || last < first || last > count) {
    Fail(kUsage, "--icons takes A-B, icons counted from 1 to " + std::to_string(count) + " (for example 1-4)");
  }
  // Callers get indices from 0, both ends included: "5-8" becomes {4, 7}.
  return {first - 1, last - 1};
}

// Draws the chosen icons one by one as sheets holding a single icon, collects them as frames and
// encodes them together. The size check comes before any frame is drawn, so an oversized request
// costs no memory for pixels.
int ExportAnimation(const Arguments& args, const IconSetData& set, const std::vector<uint8_t>& palette,
                    const std::string& out, int scale) {
  // Without --icons the range is the whole set, in the same form that ParseRange returns: from 0,
  // with the last icon included.
  const auto [first, last] = args.Get("--icons") ? ParseRange(*args.Get("--icons"), set.header.count)
                                                 : std::pair<int, int>{0, set.header.count - 1};
  Animation animation;
  animation.width = set.header.width * scale;
  animation.height = set.header.height * scale;
  // In hundredths of a second, so the default of 10 shows each icon for a tenth of a second. The
  // upper bound is the largest value of a GIF's 16-bit delay field.
  animation.delay = args.Get("--delay") ? ParseCount("--delay", *args.Get("--delay"), 1, 65535) : 10;
  animation.transparentZero = args.Has("--transparent");
  // The cast on the first factor makes the whole product size_t. The limit is on all frames
  // together: 48 x 48 icons at scale 16 are 768 x 768, or 589824 pixels a frame, so 28 frames fit
  // into 16777216 pixels and 29 do not.
  const size_t pixels = static_cast<size_t>(last - first + 1) * animation.width * animation.height;
  if (pixels > kMaxSheetPixels) {
    Fail(kBadInput, out + ": " + std::to_string(last - first + 1) + " frames of " + std::to_string(animation.width) +
                        " x " + std::to_string(animation.height) + " are more than " +
                        std::to_string(kMaxSheetPixels) + " pixels; give a smaller --scale or fewer --icons");
  }
  // The animation refers to this array rather than owning its colours, so the array has to stay in
  // scope until EncodeAnimatedGif is done.
  uint8_t colours[kPaletteBytes];
  ExpandPalette(palette.data(), colours);
  animation.palette768 = colours;
  SheetLayout frame;
  // A sheet of one column and one row is exactly one icon, so DrawSheet can make the frames with
  // the same scaling as a full sheet. The layout is shared by the frames; only the icon index
  // changes from call to call.
  frame.columns = frame.rows = 1;
  frame.scale = scale;
  frame.width = animation.width;
  frame.height = animation.height;
  for (int i = first; i <= last; ++i) animation.frames.push_back(DrawSheet(set, frame, i, i));
  const std::vector<uint8_t> gif = EncodeAnimatedGif(animation);
  // An empty result is the encoder's sign of failure. It is tested before WriteAll so that no
  // empty file is written in place of an animation.
  if (gif.empty()) Fail(kBadInput, out + ": the animation cannot be encoded");
  WriteAll(out, gif);
  return kOk;
}

// Reads the set and its palette, then either hands over to ExportAnimation or lays out and writes
// one sheet. Options that belong to the other kind of output are refused instead of being silently
// ignored. The output's kind depends on --animate alone, not on the extension given with -o.
int Export(const Arguments& args) {
  if (args.operands.size() != 1) Fail(kUsage, "export takes one icon set file");
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, args.Has("--animate") ? "export --animate needs -o PREVIEW.gif" : "export needs -o SHEET.png");
  const std::string setPath = args.operands[0];
  const IconSetData set = ReadIconSet(setPath);
  // Only the 6-bit colours are used, expanded again before writing, so the picture has the colours
  // the editor shows and not the 8-bit ones a palette file may have given.
  const std::vector<uint8_t> palette = PaletteFor(args, setPath).six;
  const int scale = args.Get("--scale") ? ParseCount("--scale", *args.Get("--scale"), 1, kMaxScale) : 1;
  if (args.Has("--animate")) {
    if (args.Has("--columns")) Fail(kUsage, "--columns is for sheets; an animation shows one icon a frame");
    return ExportAnimation(args, set, palette, *out, scale);
  }
  for (const char* animationOnly : {"--icons", "--delay"}) {
    if (args.Has(animationOnly)) Fail(kUsage, std::string(animationOnly) + " is for animations: add --animate");
  }
  // The default is one row for up to 16 icons, and rows of 16 beyond that.
  const int columns = args.Get("--columns") ? ParseCount("--columns", *args.Get("--columns"), 1, kIconMaxCount)
                                            : std::min<int>(set.header.count, 16);
  // The column count is cut to the number of icons, so that a sheet has no columns without icons:
  // --columns 20 with 6 icons gives 6 columns.
  const SheetLayout layout = LayOut(set, std::min<int>(columns, set.header.count), scale, *out);
  const std::vector<uint8_t> sheet = DrawSheet(set, layout, 0, set.header.count - 1);
  uint8_t colours[kPaletteBytes];
  ExpandPalette(palette.data(), colours);
  std::string error;
  // These notes travel inside the PNG. The count matters when the last row is not full: 40 icons
  // at 16 a row leave 8 places empty, which the picture alone cannot tell from blank icons.
  const png::PngText text = {{"dorvex-icons", std::to_string(set.header.count)},
                                  {"dorvex-scale", std::to_string(scale)}};
  if (!png::WriteIndexedPng(ResolvePath(*out), layout.width, layout.height, sheet.data(), colours, &error, text,
                                 args.Has("--transparent"))) {
    Fail(kBadInput, *out + ": cannot be written");
  }
  return kOk;
}

// ---- import --------------------------------------------------------------------

int Import(const Arguments& args) {
  // Options are checked first, then the image and the palette are read, and the set is written
  // last. An import that fails on the way therefore leaves an existing output file as it was.
  if (args.operands.size() != 1) Fail(kUsage, "import takes one PNG sheet");
  const auto out = args.Get("-o");
  if (!out) Fail(kUsage, "import needs -o SET.dvx");
  const auto size = args.Get("--size");
  if (!size) Fail(kUsage, "import needs --size WxH");
  // The scale and count are set below only when the options give them. Otherwise the request keeps
  // its defaults, and ImportSheet finds them out from the sheet.
  GeometryRequest request;
  char tail = 0;
  // Exactly two conversions are wanted: "24x24" gives 2, "24" gives 1, and "24x24px" gives 3
  // because `tail` picks up the "p".
  if (std::sscanf(size->c_str(), "%dx%d%c", &request.iconWidth, &request.iconHeight, &tail) != 2) {
    Fail(kUsage, "--size takes WxH, for example 24x24");
  }
  const std::string sheetPath = args.operands[0];
  // The number of icons is not known yet, so a count of 1 stands in for it and only the width and
  // height are really tested. A bad size is found before the image is read.
  const std::string problem = SizeProblem(1, request.iconWidth, request.iconHeight);
  if (!problem.empty()) Fail(kBadInput, sheetPath + ": " + problem + " (--size " + *size + ")");
  if (auto given = args.Get("--scale")) request.scale = ParseCount("--scale", *given, 1, kMaxScale);
  if (auto given = args.Get("--count")) request.count = ParseCount("--count", *given, 1, kIconMaxCount);
  ColourChoice choice;
  choice.keepIndices = args.Has("--keep-indices");
  choice.reduce = args.Has("--reduce");
  if (auto dither = args.Get("--dither")) {
    // Dithering spreads the error of replaced colours, and without --reduce no colour is replaced,
    // so the option would have no effect.
    if (!choice.reduce) Fail(kUsage, "--dither goes with --reduce");
    if (!ParseDither(*dither, &choice.dither)) Fail(kUsage, "--dither takes none, floyd-steinberg or ordered");
  }
  // The two ask for opposite things: one takes the image's indices without looking at colours, the
  // other picks indices by colour.
  if (choice.keepIndices && choice.reduce) Fail(kUsage, "--keep-indices and --reduce exclude each other");

  png::PngImage image;
  std::string error;
  // Passing the pixel limit lets the reader refuse an oversized image itself, before ImportSheet
  // has to deal with it. It is the limit export keeps to, so an exported sheet is not too large to
  // come back.
  if (!png::ReadPng(ResolvePath(sheetPath), &image, &error, kMaxSheetPixels)) Fail(kBadInput, error);
  if (choice.keepIndices && !image.indexed) {
    Fail(kBadInput, sheetPath + ": --keep-indices needs an indexed PNG; this one is true colour");
  }
  // The palette is looked for beside the output, not beside the sheet, because the set will be
  // used with the palette in its own folder.
  const PaletteRead read = PaletteFor(args, *out);
  const std::string shared = SharedSixBitColour(read);
  // This is a note and not an error, and the import goes on. Colours that differ in 8 bits can
  // still be told apart by their given values, though the editor will show them alike.
  if (!shared.empty()) {
    Note(*args.Get("--palette") + ": " + shared + " are one colour in the editor's 6 bits; each pixel takes " +
         "the entry whose own colour it has, else the lower one");
  }
  // The order of the two palettes counts: the given 8-bit colours come first, then the 6-bit ones.
  // Exact tries the given colours before the shown ones, so a sheet painted with the palette
  // file's own values finds its entries even where 6 bits merge two colours.
  const IconSetData set = ImportSheet(image, PaletteColours(read.given, read.six), choice, request, sheetPath);
  WriteAll(*out, EncodeIconSet(set.header, set.pixels));
  return kOk;
}

// ---- palette -------------------------------------------------------------------

PaletteFormat OutputFormat(const Arguments& args, const std::string& out, PaletteFormat inputFormat) {
  // Decides in a fixed order: the editor's palette name, then --format, then the extension. RIFF
  // can be had only through --format, as no extension leads to it.
  const std::string ext = Extension(out);
  if (IsEditorPaletteName(out)) {
    // "--format vga" with the editor's file name is accepted, since it asks for what is done
    // anyway; any other kind is a contradiction and is refused.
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
  // Nothing is returned after this call, so the function relies on Fail not coming back.
  Fail(kUsage, out + ": name the output .gpl, .act, .hex or .pal, or give --format");
}

// The palettes that ship with dorvex, one a line: name, colours, title.
int ListPalettes(const Arguments& args) {
  // The one option allowed is --list itself, which Parse has stored among the options.
  if (!args.operands.empty() || args.options.size() != 1) Fail(kUsage, "--list goes alone");
  const std::vector<ShippedPalette> palettes = ShippedPalettes();
  if (palettes.empty()) Fail(kBadInput, "no shipped palettes found (share/dorvex/palettes)");
  for (const ShippedPalette& palette : palettes) {
    // The number of colours is not part of the ShippedPalette fields used here, so each file is
    // read to count them.
    const PaletteRead read = ReadPaletteFile(palette.path);
    std::printf("%-8s %3d colours  %s\n", palette.name.c_str(), read.entries, palette.title.c_str());
  }
  return kOk;
}

// "#RRGGBB" or "RRGGBB" as the nearest 6-bit colour.
void ParseBackground(const std::string& value, uint8_t* six) {
  // The "#" may be left out, which helps in shells where it starts a comment.
  const std::string digits = !value.empty() && value[0] == '#' ? value.substr(1) : value;
  // Length and digits are checked before strtoul, which alone would accept a sign, leading spaces
  // or "0x" and would stop quietly at the first bad character.
  bool ok = digits.size() == 6;
  // The cast is needed because isxdigit is undefined for negative values, which a plain char can
  // have for bytes above 127.
  for (char c : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
  if (!ok) Fail(kUsage, "--background takes a colour as #RRGGBB, for example #000000");
  const unsigned long rgb = std::strtoul(digits.c_str(), nullptr, 16);
  // Shifts by 16, 8 and 0 pick red, green and blue in turn: FF8000 gives 255, 128 and 0. The shift
  // binds tighter than the &, so no brackets are needed.
  for (int c = 0; c < 3; ++c) six[c] = ReduceColor(static_cast<int>(rgb >> (16 - 8 * c) & 255));
}

// A palette made for an image: its colours into the entries from colour 1
// (from 0 with --include-background) to 253 (255 with --frame-entries); the
// others as they are in the current palette of the output's folder, and
// known to the quantizer, so that it spends no entry on a colour the
// palette already holds.
PaletteRead PaletteForImage(const Arguments& args, const std::string& image, const std::string& folder) {
  // Starts from the complete current palette and overwrites entries from `first` upwards with the
  // image's colours. What is not overwritten is thus already right, and the caller has nothing
  // left to fill in.
  if (args.Has("--background") && args.Has("--include-background")) {
    Fail(kUsage, "--background and --include-background exclude each other");
  }
  PaletteRead read;
  std::string current;
  read.six = CurrentPalette(folder, &current);
  // Counts as a full palette even if few colours are chosen, because the current palette supplies
  // the others.
  read.entries = kColorCount;
  read.format = PaletteFormat::Gimp;  // not the editor's: a .pal output is the editor's
  const int first = args.Has("--include-background") ? 0 : 1;
  const int last = args.Has("--frame-entries") ? kCursorColor : kGridColor - 1;
  // By default entries 1 to 253 give 253 colours; --include-background adds entry 0, and
  // --frame-entries adds 254 and 255, so both together allow 256. The range of --colors follows
  // from this.
  const int most = last - first + 1;
  const int colours = args.Get("--colors") ? ParseCount("--colors", *args.Get("--colors"), 1, most) : most;
  // Has to come before the fixed colours are collected below, so that the quantizer is told about
  // the new background and not the old one.
  if (auto background = args.Get("--background")) ParseBackground(*background, read.six.data());

  png::PngImage png;
  std::string error;
  if (!png::ReadPng(ResolvePath(image), &png, &error)) Fail(kBadInput, error);
  // Holds entry 0 unless --include-background is given, and 254 and 255 unless --frame-entries is
  // given.
  std::vector<int> kept;  // entries not chosen
  for (int i = 0; i < kColorCount; ++i) {
    if (i < first || i > last) kept.push_back(i);
  }
  // Packs an entry as 0xRRGGBB in its expanded 8-bit form, so that it can be compared with image
  // pixels, which are 8-bit too.
  auto shown = [&](int i) {
    return static_cast<uint32_t>(ExpandColor(read.six[3 * i])) << 16 | ExpandColor(read.six[3 * i + 1]) << 8 |
           ExpandColor(read.six[3 * i + 2]);
  };
  std::vector<uint32_t> fixed;
  for (int i : kept) {
    if (i == 0 || i >= kGridColor) fixed.push_back(shown(i));
  }
  const std::vector<uint8_t> chosen = ColoursForImage(png, colours, fixed, image);
  // Into the entries, each colour once: two chosen colours may be one in
  // 6 bits, or one the palette keeps.
  int entry = first;
  // Takes three bytes a colour. An empty result runs the loop not at all and leaves the palette as
  // it was, which the note below reports as nothing filled.
  for (size_t c = 0; c + 2 < chosen.size(); c += 3) {
    const uint8_t six[3] = {ReduceColor(chosen[c]), ReduceColor(chosen[c + 1]), ReduceColor(chosen[c + 2])};
    bool repeated = false;
    // Compares in 6 bits, since colours that differ in 8 bits may round alike: red values 250 and
    // 251 both become 62, so only the first of two such colours needs an entry.
    auto same = [&](int i) { return std::memcmp(&read.six[3 * i], six, 3) == 0; };
    // Looks only at entries filled so far. Those from `entry` on still hold the old palette's
    // colours and may yet be overwritten, so a match there would not keep the colour.
    for (int i = first; i < entry && !repeated; ++i) repeated = same(i);
    for (int i : kept) repeated = repeated || ((i == 0 || i >= kGridColor) && same(i));
    if (repeated) continue;
    // `entry` moves on only when a colour is stored, so repeats leave no gaps and the filled
    // entries are always `first` to `entry` - 1. The counts and ranges in the note depend on this.
    std::memcpy(&read.six[3 * entry], six, 3);
    ++entry;
  }
  const int filled = entry - first;
  std::string note = image + ": " +
                     (filled == 0   ? std::string("its colours are all in the palette already")
                      : filled == 1 ? "1 colour into entry " + std::to_string(first)
                                    : std::to_string(filled) + " colours into entries " + std::to_string(first) +
                                          " to " + std::to_string(entry - 1));
  std::string keptText;
  if (first == 1 && !args.Has("--background")) keptText = "entry 0 (the background)";
  // `entry` is now the first one not filled: after 16 colours from entry 1 it is 17, and entries
  // 17 to 255 are reported as kept. It reaches 256 when the palette is filled to its end, and then
  // there is nothing to report.
  if (entry < kColorCount) {
    // Inside this block the name `last` is the text of the palette's final index and hides the int
    // above, which is the last entry open to choice.
    const std::string last = std::to_string(kColorCount - 1);
    keptText += keptText.empty() ? "" : " and ";
    keptText += entry == kColorCount - 1 ? "entry " + last : "entries " + std::to_string(entry) + " to " + last;
  }
  if (!keptText.empty()) note += "; " + keptText + " kept from " + current;
  if (auto background = args.Get("--background")) note += "; entry 0 (the background) set to " + *background;
  Note(note);
  return read;
}

// Both sources, a palette file and an image, end in one PaletteRead with a full set of 6-bit
// colours, and share the steps after that: choose the format, protect the frame's colours, write.
int Palette(const Arguments& args) {
  // Comes before the other checks because a listing needs neither an input nor -o.
  if (args.Has("--list")) return ListPalettes(args);
  const auto out = args.Get("-o");
  const auto from = args.Get("--from");
  // With --from the image is the input and no operand may be given; without it there must be
  // exactly one operand. The code below relies on this when it uses operands[0].
  if (from ? !args.operands.empty() : args.operands.size() != 1) {
    Fail(kUsage, "palette takes one input palette, or --from IMAGE.png");
  }
  if (!out) Fail(kUsage, "palette needs -o OUTPUT");
  // A plain name with no file of that name here is a shipped palette.
  std::optional<ShippedPalette> shipped;
  // A file on disk thus wins over a shipped palette of the same name. If neither is found,
  // `shipped` stays empty and the operand is read as a path, so the error comes from the reader.
  if (!from && !platform::EntryExists(args.operands[0])) shipped = FindShippedPalette(args.operands[0]);
  if (!from) {
    // --frame-entries is left out of this list because it also has a meaning for a plain
    // conversion.
    for (const char* imageOnly : {"--colors", "--background", "--include-background"}) {
      if (args.Has(imageOnly)) Fail(kUsage, std::string(imageOnly) + " goes with --from IMAGE.png");
    }
  }
  PaletteRead read;
  std::string source;
  if (from) {
    source = *from;
    read = PaletteForImage(args, *from, FolderOf(*out));
  } else {
    source = args.operands[0];
    read = ReadPaletteFile(shipped ? shipped->path : source);
    // Entries are filled from the output's folder, where the new palette will be used. `source` is
    // the name as typed, also for a shipped palette, so messages do not show its full path.
    KeepRestFromCurrent(read.six, read.entries, FolderOf(*out), source);
  }
  // Can be decided only after reading, because the meaning of a .pal name depends on the input's
  // format. It still comes before writing, so an unusable name leaves no file behind.
  const PaletteFormat format = OutputFormat(args, *out, read.format);
  // Entries 254 and 255 draw the editor's frame, grid, cursor and text on
  // colour 0; they stay visible unless asked for as they are.
  if (!args.Has("--frame-entries")) KeepFrameVisible(read.six, FolderOf(*out), source);
  // Comes after the frame check, which may change entries 254 and 255 in `read.six`; encoding
  // earlier would write the unprotected colours.
  WriteAll(*out, EncodePalette(read.six, format));
  return kOk;
}

// ---- check -------------------------------------------------------------------

bool CheckOne(const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    // Failures to read are caught here and not left to main, so that one unreadable file does not
    // stop the check of those after it.
    bytes = ReadAll(path);
  } catch (const Failure& failure) {
    std::printf("%s\n", failure.message.c_str());
    return false;
  }
  const std::string ext = Extension(path);
  // Prints the line for this file and passes `ok` through, so each case below can give its text
  // and its verdict in a single return.
  auto report = [&](bool ok, const std::string& what) {
    std::printf("%s: %s\n", path.c_str(), what.c_str());
    return ok;
  };
  if (ext == "cfg") {
    // DecodeSettings gets a bare pointer with no length, so the size has to be checked first.
    // Longer files are let through.
    if (bytes.size() < kSettingsBytes) return report(false, "damaged: a settings file holds 38 bytes, this one " + std::to_string(bytes.size()));
    Settings s = DecodeSettings(bytes.data());
    // The repair works on a copy, so the summary can still show the grid and icon numbers as the
    // file holds them. The set name is taken from the repaired copy.
    Settings repaired = s;
    const char* repair = RepairSettings(repaired);
    // One byte more than the 8 copied, and zeroed, so the name ends properly even when it uses all
    // 8 characters.
    char name[9] = {};
    std::memcpy(name, repaired.setName, 8);
    char summary[200];
    std::snprintf(summary, sizeof summary, "settings for set \"%s\", grid at (%d, %d) with %d-pixel squares, icons %d x %d",
                  name, s.gridLeft, s.gridTop, s.cellSize, s.iconWidth, s.iconHeight);
    // A null `repair` means that nothing had to be changed. A repair is reported ahead of an
    // unusable name, so a file with both shows the repair.
    if (repair != nullptr) return report(false, std::string(summary) + "; damaged: " + repair + " (the editor repairs it)");
    if (!IsUsableSetName(repaired.setName)) return report(false, std::string(summary) + "; damaged: the set name cannot name a file (the editor opens \"dorvex\")");
    return report(true, std::string(summary) + "; opens as it is");
  }
  if (ext == "dvx") {
    try {
      const IconSetData set = ReadIconSet(path);
      const std::string summary = "icon set of " + std::to_string(set.header.count) + (set.header.count == 1 ? " icon, " : " icons, ") +
                                  std::to_string(set.header.width) + " x " + std::to_string(set.header.height);
      // The icons themselves were read without trouble here, so the summary still holds; the extra
      // bytes only keep the file from counting as undamaged.
      if (set.bytesAfterIcons > 0) {
        return report(false, summary + "; damaged: " + std::to_string(set.bytesAfterIcons) + " bytes after icon " +
                                 std::to_string(set.header.count) +
                                 " (the editor ignores them, and keeps a copy of the file at its first save)");
      }
      return report(true, summary + "; opens as it is");
    } catch (const Failure& failure) {
      // The failure's text begins with the path and ": ". Dropping the path and the colon keeps
      // the space: for "a.dvx: too short" 6 characters go, and "damaged:" is followed by " too
      // short". The path is not lost, as `report` prints it again.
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
      // Drops the path, the colon and the space as well, since the text this is joined to already
      // ends in a space.
      problem = failure.message.substr(path.size() + 2);
    }
    // The verdict is false although the file is not called damaged, because the exit status
    // answers whether the editor opens the file as it is.
    if (read && read->format != PaletteFormat::Vga) {
      return report(false, std::string(PaletteFormatName(read->format)) + " of " + std::to_string(read->entries) +
                               (read->entries == 1 ? " colour" : " colours") +
                               ", not the editor's own; \"dvxtool palette " + path + " -o dorvex.pal\" makes it one");
    }
    // From here on a `read` that holds something is a VGA palette, as other formats have returned
    // above. A .pal file goes on to the byte checks below whether or not it could be decoded.
    if (ext != "pal") {
      if (read) return report(true, "VGA palette; opens as it is when named dorvex.pal");
      return report(false, "damaged: " + problem);
    }
    // As the editor reads it: the bytes it takes, and those it leaves out.
    const size_t given = PaletteBytesGiven(bytes.size());
    if (given < kPaletteFileBytes) return report(false, "palette of " + std::to_string(bytes.size()) + " bytes: the rest of the 768 stay black");
    const std::string sixBits = SixBitProblem(bytes.data(), given);
    if (!sixBits.empty()) return report(false, "damaged: " + sixBits);
    // Fewer bytes taken than the file has means a tail that is left out; this does not count
    // against the file.
    return report(true, given == bytes.size() ? "VGA palette; opens as it is" : "VGA palette with extra bytes, which are ignored");
  }
  if (ext == "fon") {
    std::string error;
    // The length is settled first, so the limits check below sees a font with all its bytes.
    // Either finding makes the verdict false.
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
  // CheckOne stands to the left of && so that it runs for every file. With the operands swapped,
  // the first bad file would end the checking and later ones would go unreported.
  for (const std::string& path : args.operands) all = CheckOne(path) && all;
  return all ? kOk : kBadInput;
}

// ---- Commands ----------------------------------------------------------------

struct Command {
  const char* name;
  // May hold several forms, the later ones on lines indented by 7 spaces to line up behind "usage:
  // ". PrintUsage looks for exactly that indent.
  const char* usage;
  const char* help;
  // These two lists are what Parse accepts: names here take a value, names in `flags` do not. An
  // option missing from both is refused as unknown before the command runs.
  std::vector<std::string> options;
  std::vector<std::string> flags;
  // Returns the exit status. Errors leave as a Failure instead, which main prints with the
  // command's name.
  int (*run)(const Arguments&);
};

// The table drives the dispatch, the parsing and the help, and its order is the order of the usage
// listing. A new option needs its name in the right list as well as its help text; the lists and
// the text are not checked against each other.
const Command kCommands[] = {
    {"export",
     "dvxtool export SET.dvx -o SHEET.png [OPTIONS]\n"
     "       dvxtool export SET.dvx --animate -o PREVIEW.gif [OPTIONS]",
     "Writes the icons of a set as one sprite sheet, an 8-bit indexed PNG whose\n"
     "palette is the editor's, so every pixel keeps its colour index. The sheet\n"
     "notes its icon count and scale, so import reads it back as it was. With\n"
     "--animate, writes a looping animated GIF instead, one icon a frame.\n"
     "\n"
     "  --palette FILE  the palette, in any format that palette reads (default:\n"
     "                  dorvex.pal beside the set, found in any case, else the\n"
     "                  editor's default palette)\n"
     "                    dvxtool export walk.dvx --palette ../DORVEX.PAL -o w.png\n"
     "  --columns N     icons a row, 1 to 255 (default: up to 16)\n"
     "                    dvxtool export walk.dvx --columns 4 -o walk.png\n"
     "  --scale N       draw every pixel as N x N, 1 to 16 (default 1); a sheet of\n"
     "                  more than 16777216 pixels is refused, as import could not\n"
     "                  read it\n"
     "                    dvxtool export walk.dvx --scale 3 -o walk-x3.png\n"
     "  --animate       an animated GIF of the icons instead of a sheet\n"
     "                    dvxtool export walk.dvx --animate -o walk.gif\n"
     "  --icons A-B     with --animate: icons A to B only, counted from 1\n"
     "                    dvxtool export hero.dvx --animate --icons 5-8 -o left.gif\n"
     "  --delay CS      with --animate: hundredths of a second a frame, 1 to 65535\n"
     "                  (default 10)\n"
     "                    dvxtool export walk.dvx --animate --delay 15 -o walk.gif\n"
     "  --transparent   colour 0 is transparent, in the sheet or the animation\n"
     "                    dvxtool export walk.dvx --transparent -o walk.png\n"
     "  -o FILE         the sheet or animation to write\n",
     {"--palette", "--columns", "--scale", "--icons", "--delay", "-o"}, {"--animate", "--transparent"}, Export},
    {"import",
     "dvxtool import SHEET.png --size WxH -o SET.dvx [OPTIONS]",
     "Reads a sprite sheet of WxH icons, left to right and top to bottom, into an\n"
     "icon set of 1 to 255 icons, each from 2 x 2 to 151 x 48. Each pixel takes\n"
     "the index of its exact colour in the palette: a colour as the palette file\n"
     "gives it, or as the editor shows a 6-bit value v, round(v x 255 / 63). An\n"
     "indexed PNG's pixels go through its own palette; fully transparent pixels\n"
     "are colour 0; a colour the palette lacks is refused, naming the first such\n"
     "pixel. The scale is the one given, else the one the sheet's dorvex text\n"
     "notes, else the largest at which every block of pixels is one colour; at\n"
     "any scale above 1 every block must be one colour, so an edited sheet never\n"
     "loses its edits. Where a doubt is left, the message names the option to\n"
     "give. Images of more than 16777216 pixels are refused.\n"
     "\n"
     "  --size WxH      the size of one icon (required)\n"
     "                    dvxtool import walk.png --size 24x24 -o walk.dvx\n"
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
     "                  (in OKLab); a palette colour stays its own entry; pixels\n"
     "                  less than half opaque become colour 0\n"
     "                    dvxtool import photo.png --size 32x32 --reduce -o p.dvx\n"
     "  --dither MODE   with --reduce: none (default), floyd-steinberg or ordered\n"
     "                    dvxtool import sky.png --size 32x32 --reduce\n"
     "                            --dither floyd-steinberg -o sky.dvx\n"
     "  -o SET.dvx      the icon set to write\n",
     {"--size", "--count", "--palette", "--scale", "--dither", "-o"}, {"--keep-indices", "--reduce"}, Import},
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
     "in colours 254 and 255 on colour 0: where a palette would make either look\n"
     "like colour 0, that entry is kept from there too, and a line says so.\n"
     "IN may also name a palette that ships with dorvex (--list).\n"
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
     "                    dvxtool palette --list\n",
     {"-o", "--format", "--from", "--colors", "--background"}, {"--frame-entries", "--include-background", "--list"},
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

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: dvxtool COMMAND ...   (dvxtool COMMAND --help for each)\n");
  for (const Command& command : kCommands) {
    // Each usage line, the second form's indent dropped.
    std::string usage = command.usage;
    // Replaces the newline and 7 spaces, 8 characters, by a newline and 2 spaces. The search
    // starts over each time, and it ends because the replacement no longer matches.
    for (size_t at; (at = usage.find("\n       ")) != std::string::npos;) usage.replace(at, 8, "\n  ");
    std::fprintf(to, "  %s\n", usage.c_str());
  }
}

}  // namespace
}  // namespace dvxtool

int main(int argc, char** argv) {
  using namespace dvxtool;
  // The argument count is tested first, so argv[1] is not looked at when there is none. The same
  // test then picks the stream and the status: no command is an error, --help is not.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : kOk;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("dvxtool %s\n", DORVEX_VERSION);
    return kOk;
  }
  for (const Command& command : kCommands) {
    // Making a std::string of the argument compares the characters; comparing the two pointers
    // would not.
    if (command.name != std::string(argv[1])) continue;
    try {
      // Inside the try, so that a wrong option is reported with the command's name like errors
      // from the command itself. Index 2 is the first argument after the command word.
      const Arguments args = Parse(argc, argv, 2, command.options, command.flags);
      // Tested before the command runs, so help is given without the operands or -o that the
      // command requires.
      if (args.help) {
        std::printf("usage: %s\n%s", command.usage, command.help);
        return kOk;
      }
      return command.run(args);
    } catch (const Failure& failure) {
      // Written in up to three parts that make one line. The hint at --help is added for usage
      // errors alone, as it would not help with a damaged file.
      std::fprintf(stderr, "dvxtool %s: %s", command.name, failure.message.c_str());
      if (failure.status == kUsage) std::fprintf(stderr, " (see dvxtool %s --help)", command.name);
      std::fprintf(stderr, "\n");
      return failure.status;
    } catch (const std::bad_alloc&) {
      // Uses only fixed text and the command's name, so the report itself builds no strings when
      // memory has run out.
      std::fprintf(stderr, "dvxtool %s: not enough memory for this input\n", command.name);
      return kBadInput;
    }
  }
  // Reached only when no name in the table matched, since a matching command returns from inside
  // the loop on each path.
  std::fprintf(stderr, "dvxtool: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kUsage;
}
