/*
 * Palette bytes are followed from the file into the editor's table, on to the colour registers and
 * back to a file. Some tests replay keystrokes in a temporary folder and inspect what is left
 * there, while others call the screen and the codec directly. Throughout, a palette is 256 entries
 * of three bytes, and values above 6 bits survive in the table although the registers mask them. A
 * file of another length is accepted, but a save writes 768 bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform.h"
#include "Frames.h"
#include "PaletteFile.h"
#include "Replay.h"
#include "Screen.h"

namespace {

using testing_support::Bytes;
using testing_support::Folder;
using testing_support::SameBytes;

// Offsets are 3 * entry + component: byte 3 is the red of entry 1, bytes 762 to 764 are entry 254,
// and 766 and 767 are the green and blue of entry 255.
std::vector<uint8_t> DefaultPaletteFile() {
  std::vector<uint8_t> bytes(768, 0);
  bytes[3] = 31;
  bytes[762] = bytes[763] = bytes[764] = 37;
  bytes[766] = 18;
  bytes[767] = 33;
  return bytes;
}

TEST(PaletteTests, FirstStartWritesTheDefaultPalette) {
  Folder folder;
  ASSERT_EQ(folder.Run("\"q\"").status, 0);
  EXPECT_THAT(folder.Read("dorvex.pal"), SameBytes(DefaultPaletteFile()));
}

TEST(PaletteTests, AnExistingPaletteIsReadAndNeverRewrittenAtStart) {
  struct Case {
    const char* what;
    size_t size;
  };
  for (Case c : {Case{"exact", 768}, Case{"short", 300}, Case{"long", 800}}) {
    Folder folder;
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 64);
    folder.Write("dorvex.pal", bytes);
    // Leaving with q does not save, so a short or long file must keep its own length here; Esc
    // below does save.
    ASSERT_EQ(folder.Run("\"q\"").status, 0);
    EXPECT_THAT(folder.Read("dorvex.pal"), SameBytes(bytes)) << c.what;
    // The next save writes exactly the 768 bytes of the table.
    folder.Run("Esc");
    std::vector<uint8_t> saved = folder.Read("dorvex.pal");
    ASSERT_EQ(saved.size(), 768u) << c.what;
    // Only bytes present in both are compared: 300 for the short file, and 768 for the long one,
    // whose last 32 bytes the save drops.
    for (size_t i = 0; i < std::min<size_t>(c.size, 768); ++i) ASSERT_EQ(saved[i], bytes[i]) << c.what << " byte " << i;
  }
}

TEST(PaletteTests, LoadPaletteProgramsEveryRegisterAndSaveRoundTrips) {
  Folder folder;
  std::vector<uint8_t> bytes(768);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7) % 64);
  bytes[5] = 200;  // above 63: kept in the table, the register keeps 6 bits
  folder.Write("in.pal", bytes);
  Screen screen;
  ASSERT_EQ(screen.LoadPalette((folder / "in.pal").c_str()), 1);
  EXPECT_EQ(screen.palette[5], 200);
  // 200 & 63 is 8. The saved file must still hold 200, which shows that saving takes the table and
  // not the registers.
  EXPECT_EQ(platform::ColorRegisters()[5], 200 & 63);
  EXPECT_EQ(platform::ColorRegisters()[700], bytes[700]);
  screen.SavePalette((folder / "out.pal").c_str());
  EXPECT_THAT(folder.Read("out.pal"), SameBytes(bytes));
  EXPECT_EQ(screen.LoadPalette((folder / "missing.pal").c_str()), 0);
}

}  // namespace

namespace {

TEST(PaletteTests, AFileGivesTheStartOfTheTableAsItStandsAndNothingPastIt) {
  for (size_t size : {size_t{0}, size_t{5}, size_t{767}, size_t{768}, size_t{800}}) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 64);
    if (size > 4) bytes[4] = 200;  // above 6 bits: the codec passes it on as it is
    // The filler 0xEE matches no input byte, as those are at most 63 or exactly 200, so a write
    // past the given bytes shows up.
    std::vector<uint8_t> table(kPaletteBytes, 0xEE);
    const size_t given = DecodePaletteFile(bytes.data(), size, table.data());
    EXPECT_EQ(given, std::min<size_t>(size, kPaletteBytes)) << size << " bytes";
    for (size_t i = 0; i < table.size(); ++i) {
      ASSERT_EQ(table[i], i < given ? bytes[i] : 0xEE) << size << " bytes, table byte " << i;
    }
    std::vector<uint8_t> file(kPaletteFileBytes);
    EncodePaletteFile(table.data(), file.data());
    EXPECT_THAT(file, SameBytes(table)) << size << " bytes: the file is the table";
  }
  // The second argument bounds the scan: 64 at index 2 is reported when three bytes are checked
  // and ignored when two are. 63 is the highest value accepted.
  EXPECT_EQ(SixBitProblem(Bytes({0, 63, 64}).data(), 3), "not a 6-bit VGA palette (byte 2 is 64)");
  EXPECT_EQ(SixBitProblem(Bytes({0, 63, 64}).data(), 2), "");
}

TEST(PaletteTests, APipeUnderThePalettesNameIsNotOpenedAndStopsTheEditor) {
  // Reading it would wait forever, and replacing it with the default palette
  // would lose whatever was meant to be there.
  testing_support::Folder folder;
  ASSERT_EQ(mkfifo((folder / "dorvex.pal").c_str(), 0644), 0);
  const auto run = folder.Run("\"q\"");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "The file dorvex.pal is not a regular file!\n");
  // The replay's script and log live beside the folder, so the listing would reveal a file the
  // editor had added.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"dorvex.pal"});
}

}  // namespace
