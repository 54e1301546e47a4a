// Fatal stops. A stop while a set is open would take the unsaved work with
// it, so the set, its record and the palette are first copied to a rescue
// folder outside the working folder (which may be the very thing that
// failed: full, read-only, gone). Nothing here allocates memory, so the copy
// is written even when memory has run out.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "IconEditor.h"
#include "IconSet.h"

namespace {

// Writes one file of the rescue copy, from its pieces.
bool WriteRescueFile(const char* folder, const char* name, const iovec* pieces, int count) {
  platform::FileReplacement out;
  return out.BeginIn(folder, name) && out.Write(pieces, count) && out.Commit();
}

}  // namespace

void IconEditor::Fatal(const char* message) {
  if (!iconsLoaded || rescuing) screen.Fatal(message);
  rescuing = true;
  char folder[PATH_MAX];
  char text[PATH_MAX + 512];
  if (WriteRescueCopy(folder, sizeof folder)) {
    std::snprintf(text, sizeof text, "%s; the unsaved work is in %s", message, folder);
  } else {
    std::snprintf(text, sizeof text, "%s; no rescue copy could be written (%s)", message, std::strerror(errno));
  }
  screen.Fatal(text);
}

bool IconEditor::WriteRescueCopy(char* folder, size_t size) {
  if (!platform::MakeRescueFolder(folder, size)) return false;
  const size_t setBytes = kIconSetHeaderBytes + static_cast<size_t>(settings.iconCount) * settings.iconBytes;
  platform::AllowFileSize(std::max(setBytes, sizeof screen.palette));
  char name[16];

  uint8_t header[kIconSetHeaderBytes];
  EncodeIconSetHeader({settings.iconCount, settings.iconWidth, settings.iconHeight}, header);
  iovec pieces[1 + 256];
  pieces[0] = {header, sizeof header};
  for (int i = 0; i < settings.iconCount; ++i) pieces[1 + i] = {icons[i].get(), settings.iconBytes};
  // Each file is worth having even when another cannot be written.
  int failure = 0;
  std::snprintf(name, sizeof name, "%s.dvx", settings.setName);
  if (!WriteRescueFile(folder, name, pieces, 1 + settings.iconCount)) failure = errno;

  uint8_t record[kSettingsBytes];
  EncodeSettings(settings, record);
  const iovec recordPiece = {record, sizeof record};
  std::snprintf(name, sizeof name, "%s.cfg", settings.setName);
  if (!WriteRescueFile(folder, name, &recordPiece, 1) && failure == 0) failure = errno;

  const iovec palettePiece = {screen.palette, sizeof screen.palette};
  if (!WriteRescueFile(folder, "dorvex.pal", &palettePiece, 1) && failure == 0) failure = errno;
  if (failure == 0) return true;
  rmdir(folder);  // only when nothing could be written into it
  errno = failure;
  return false;
}

void IconEditor::PaletteNotSaved() {
  const char* problem = platform::WriteProblem("dorvex.pal");
  char text[96];
  std::snprintf(text, sizeof text, "The file dorvex.pal %s!", problem != nullptr ? problem : "could not be written");
  Fatal(text);
}
