// A palette file of arbitrary bytes, under each name dvxtool tells formats
// by: read, it gives 256 six-bit colours that survive every output format.
#include <cstring>

#include "FuzzSupport.h"
#include "PaletteFiles.h"
#include "ToolSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  for (const char* name : {"in.pal", "in.act", "in.hex", "in.gpl"}) {
    dvxtool::PaletteRead read;
    try {
      read = dvxtool::DecodePalette(bytes, name);
    } catch (const dvxtool::Failure& failure) {
      // rfind with position 0 matches only at the very start, so this is a prefix test.
      fuzzing::Require(failure.message.rfind(std::string(name) + ": ", 0) == 0, "a refusal does not name the file");
      // A refusal ends the check for this name only; the same bytes are still tried under the
      // remaining names.
      continue;
    }
    // The table is full size however few colours the file held: 16 entries still come with 768
    // bytes.
    fuzzing::Require(read.six.size() == 768 && read.entries >= 1 && read.entries <= 256, "a palette of odd size");
    for (uint8_t v : read.six) fuzzing::Require(v <= 63, "a value beyond 6 bits");
    using dvxtool::PaletteFormat;
    for (PaletteFormat format : {PaletteFormat::Vga, PaletteFormat::Gimp, PaletteFormat::Jasc, PaletteFormat::Adobe,
                                 PaletteFormat::Riff, PaletteFormat::Hex}) {
      // Four of the six formats go out as "out.pal", so for them the name alone cannot tell the
      // decoder which one it is reading.
      const char* out = format == PaletteFormat::Adobe ? "out.act" : format == PaletteFormat::Hex ? "out.hex" : "out.pal";
      const dvxtool::PaletteRead back = dvxtool::DecodePalette(dvxtool::EncodePalette(read.six, format), out);
      fuzzing::Require(back.entries == 256, "a written palette is not 256 colours");
      fuzzing::Require(back.six == read.six, "a palette changed through a format");
    }
  }
  return 0;
}
