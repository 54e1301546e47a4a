// Fatal stops. A stop while a set is open would take the unsaved work with
// it, so the set, its record and the palette are first copied to a rescue
// folder outside the working folder (which may be the very thing that
// failed: full, read-only, gone). The space for the copy is held while the
// set is open, so a disk that fills up cannot stop it. Nothing here
// allocates memory, so the copy is written even when memory has run out.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Files.h"
#include "Platform.h"
#include "IconEditor.h"
#include "Journal.h"
#include "IconSet.h"
#include "PaletteFile.h"

void IconEditor::Fatal(const char* message) {
  // This is the rescuing stop: the screen's Fatal does not come back here.
  Screen::SetRescuingStop(nullptr);
  if (!iconsLoaded || rescuing) {
    // Nothing to rescue: the held space goes back.
    platform::ReleaseRescueSpace();
    screen.Stop(message);
  }
  rescuing = true;
  char folder[PATH_MAX];
  char text[PATH_MAX + 512];
  // The note is a sentence of its own after the message.
  const size_t length = std::strlen(message);
  const char* gap = length > 0 && (message[length - 1] == '!' || message[length - 1] == '.') ? " " : ". ";
  switch (WriteRescueCopy(folder, sizeof folder)) {
    case platform::RescuePlace::kDataHome:
      std::snprintf(text, sizeof text, "%s%sThe unsaved work is in %s", message, gap, folder);
      break;
    case platform::RescuePlace::kRuntime:
      std::snprintf(text, sizeof text, "%s%sThe unsaved work is in %s until you log out", message, gap, folder);
      break;
    case platform::RescuePlace::kNowhere:
      // The journal may still hold every key: the message says so, or the
      // user would take the work for lost.
      if (platform::journal::WhereKeysAre()[0] != '\0') {
        std::snprintf(text, sizeof text, "%s%sNo rescue copy could be written (%s), but %s", message, gap,
                      std::strerror(errno), platform::journal::WhereKeysAre());
      } else {
        std::snprintf(text, sizeof text, "%s%sNo rescue copy could be written: %s", message, gap, std::strerror(errno));
      }
      break;
  }
  screen.Stop(text);
}

void IconEditor::ReserveRescueSpace() {
  const size_t sizes[platform::kRescueFiles] = {
      IconSetHeader{settings.iconCount, settings.iconWidth, settings.iconHeight}.FileBytes(), kSettingsBytes,
      kPaletteFileBytes};
  platform::ReserveRescueSpace(sizes, platform::kRescueFiles);
}

platform::RescuePlace IconEditor::WriteRescueCopy(char* folder, size_t size) {
  char setFile[16], recordFile[16];
  // No std::string here: a rescue copy is written when memory ran out.
  std::snprintf(setFile, sizeof setFile, "%s%s", settings.setName, kIconsEnding);
  std::snprintf(recordFile, sizeof recordFile, "%s%s", settings.setName, kRecordEnding);

  uint8_t header[kIconSetHeaderBytes];
  iovec pieces[1 + kIconSlots];
  const int pieceCount = SetFilePieces(header, pieces);
  uint8_t record[kSettingsBytes];
  EncodeSettings(settings, record);
  const iovec recordPiece = {record, sizeof record};
  uint8_t palette[kPaletteFileBytes];
  EncodePaletteFile(screen.palette, palette);
  const iovec palettePiece = {palette, sizeof palette};

  // In the order of the sizes held for them.
  const platform::RescueFile files[platform::kRescueFiles] = {
      {setFile, pieces, pieceCount}, {recordFile, &recordPiece, 1}, {kPaletteFileName, &palettePiece, 1}};
  return platform::WriteRescueFiles(files, platform::kRescueFiles, folder, size);
}

void IconEditor::KeepSetFileAsItWas(const std::string& fileName) {
  const size_t extra = bytesAfterIcons;
  bytesAfterIcons = 0;
  std::vector<uint8_t> original;
  if (const platform::OwnedFile in = platform::OpenForReading(fileName)) {
    uint8_t block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, in.get())) > 0;) {
      original.insert(original.end(), block, block + got);
    }
  }
  char folder[PATH_MAX];
  const iovec piece = {original.data(), original.size()};
  const platform::RescueFile file = {fileName.c_str(), &piece, 1};
  if (original.empty() || !platform::WriteRescueFolder(&file, 1, folder, sizeof folder)) {
    const char* cause = original.empty() ? "it cannot be read" : std::strerror(errno);
    Fatal((FileMessage("The file %s holds bytes after its last icon and could not be kept before a save", fileName) +
           ": " + cause)
              .c_str());
  }
  char line[PATH_MAX + 160];
  std::snprintf(line, sizeof line, "dorvex: %s held %zu bytes after icon %d, which it no longer keeps; the file as it was is in %s\n",
                fileName.c_str(), extra, original[0], folder);
  platform::WriteOutput(line);
}

void IconEditor::PaletteNotSaved() {
  const char* problem = platform::WriteProblem(kPaletteFileName);
  char text[96];
  std::snprintf(text, sizeof text, "The file %s %s!", kPaletteFileName, problem != nullptr ? problem : "could not be written");
  Fatal(text);
}
