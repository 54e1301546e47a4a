// Icon set files: "%s.dvx", a header of count, width and height, then the
// pixel arrays back to back.
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files.h"
#include "IconEditor.h"
#include "IconSet.h"

namespace {

// Fills `pieces` from `fd` and returns how many bytes it read: fewer than
// the pieces hold at the end of the file or on an error. For a whole file
// one readv fills them all.
size_t ReadFully(int fd, iovec* pieces, int count) {
  size_t total = 0;
  while (count > 0) {
    const ssize_t got = readv(fd, pieces, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
    size_t left = static_cast<size_t>(got);
    for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
    if (count > 0) {
      pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return total;
}

}  // namespace

void IconEditor::LoadIcons() {
  const std::string fileName = IconsFileOf(settings.setName);
  // A set file that is there but cannot be read, or could never be saved
  // back, is not shown as a blank set whose first save would replace it.
  StopIfUnusable(fileName, true);
  platform::OwnedFile in = platform::OpenForUpdate(fileName);
  bytesAfterIcons = 0;
  if (in == nullptr && platform::EntryExists(fileName)) {
    Fatal(FileMessage("The file %s cannot be opened!", fileName).c_str());
  }

  if (in == nullptr) {
    // A set without a file starts with one blank icon.
    RecreateUndoAndClipboard();
    icons[0] = NewPixels(kNoMemoryForIcon);
    if (settings.iconCount != 1) {
      settings.iconCount = 1;
      settings.page = 1;
      settings.pageSlot = 0;
      settings.currentIcon = 0;
    }
    iconsLoaded = true;
    ReserveRescueSpace();
    return;
  }

  // Unbuffered, so the header is read alone and the pixels after it are
  // all still in the file for the one read below.
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  uint8_t bytes[kIconSetHeaderBytes];
  ioCount = static_cast<int16_t>(std::fread(bytes, 1, kIconSetHeaderBytes, in.get()));
  // How far the header takes the reading: the pixels are still in the file.
  auto readingWith = [&](size_t available) {
    return ReadIconSetSteps(bytes, available, settings.gridLeft, settings.gridTop);
  };
  const IconSetReading reading = readingWith(static_cast<size_t>(ioCount));
  if (reading.fault == IconSetFault::kShortHeader) {
    Fatal(FileMessage("Error reading graphic from file %s (as01)", fileName).c_str());
  }
  // Sets the editor could never have written, or could not show, are refused
  // before anything of the open workspace changes.
  if (reading.fault == IconSetFault::kUnshowable) {
    Fatal(("The file " + fileName + " " + reading.problem + "!").c_str());
  }
  const IconSetHeader header = reading.header;
  const uint8_t count = header.count, width = header.width, height = header.height;

  settings.iconCount = count;
  settings.iconWidth = width;
  settings.iconHeight = height;
  if (settings.currentIcon >= settings.iconCount) {
    settings.page = 1;
    settings.pageSlot = 0;
    settings.currentIcon = 0;
  }
  settings.cellSize = SquaresThatFit(settings.gridLeft, settings.gridTop, settings.cellSize, width, height);
  settings.iconBytes = static_cast<uint16_t>(settings.iconHeight * settings.iconWidth);

  // The pixels in one scattering read, straight into the icons: they start
  // where the header read stopped and follow each other back to back.
  assert(static_cast<size_t>(ioCount) == header.IconStart(0));
  iovec pieces[kIconSlots];
  for (int i = 0; i < settings.iconCount; ++i) {
    icons[i] = NewPixels(kNoMemoryForIcon);
    pieces[i] = {icons[i].get(), header.IconBytes()};
  }
  const size_t pixelsRead = ReadFully(fileno(in.get()), pieces, settings.iconCount);
  if (readingWith(kIconSetHeaderBytes + pixelsRead).fault == IconSetFault::kPixelsCutShort) {
    Fatal(FileMessage("Error reading graphic from file %s (as02)", fileName).c_str());
  }
  // Bytes after the last icon are not part of the set (a damaged count, most
  // likely); the first save, which leaves them out, keeps the file first.
  struct stat info;
  if (fstat(fileno(in.get()), &info) == 0) {
    bytesAfterIcons = readingWith(static_cast<size_t>(info.st_size)).bytesAfterIcons;
  }
  in.reset();
  RecreateUndoAndClipboard();
  if (settings.cursorRow > settings.iconHeight) settings.cursorRow = settings.iconHeight;
  if (settings.cursorCol > settings.iconWidth) settings.cursorCol = settings.iconWidth;
  iconsLoaded = true;
  ReserveRescueSpace();
}

void IconEditor::SaveIcons() {
  const std::string fileName = IconsFileOf(settings.setName);
  if (bytesAfterIcons > 0) KeepSetFileAsItWas(fileName);
  platform::FileReplacement out;
  if (!out.Begin(fileName)) Fatal(FailedSave("Could not write graphics to file (sa01)", fileName, out).c_str());
  // The header and the icons go out in one gathering write, straight from
  // the icons: many small writes cost the disk more, and a copy of the whole
  // set could fail for want of memory. How far it got tells which part
  // failed.
  uint8_t header[kIconSetHeaderBytes];
  iovec pieces[1 + kIconSlots];
  if (!out.Write(pieces, SetFilePieces(header, pieces))) {
    Fatal(FailedSave(out.Written() < kIconSetHeaderBytes ? "Error writing graphic to file (sa02)"
                                                         : "Error writing graphic to file (sa03)",
                     fileName, out)
              .c_str());
  }
  if (!out.Commit()) Fatal(FailedSave("Error writing graphic to file (sa03)", fileName, out).c_str());
}

int IconEditor::SetFilePieces(uint8_t header[kIconSetHeaderBytes], iovec pieces[1 + kIconSlots]) const {
  EncodeIconSetHeader({settings.iconCount, settings.iconWidth, settings.iconHeight}, header);
  pieces[0] = {header, kIconSetHeaderBytes};
  for (int i = 0; i < settings.iconCount; ++i) pieces[1 + i] = {icons[i].get(), settings.iconBytes};
  return 1 + settings.iconCount;
}

void IconEditor::FreeIcons() {
  for (int i = 0; i < settings.iconCount; ++i) FreeIcon(i);
  iconsLoaded = false;
}

void IconEditor::FreeIcon(int index) { icons[index].reset(); }
