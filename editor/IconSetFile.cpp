// Icon set files: "%s.dvx", a header of count, width and height, then the
// pixel arrays back to back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "IconEditor.h"
#include "IconSet.h"

void IconEditor::LoadIcons() {
  const std::string fileName = std::string(settings.setName) + ".dvx";
  FILE* in = platform::OpenForUpdate(fileName);

  if (in == nullptr) {
    // A set without a file starts with one blank icon.
    RecreateUndoAndClipboard("An unexpected error occurred! (mf01)");
    icons[0] = NewPixels("Insufficient memory to run program!");
    if (settings.iconCount != 1) {
      settings.iconCount = 1;
      settings.page = 1;
      settings.pageSlot = 0;
      settings.currentIcon = 0;
    }
    iconsLoaded = true;
    return;
  }

  uint8_t bytes[kIconSetHeaderBytes];
  ioCount = static_cast<int16_t>(std::fread(bytes, 1, kIconSetHeaderBytes, in));
  if (ioCount < static_cast<int16_t>(kIconSetHeaderBytes)) screen.Fatal("Error reading graphic from file (as01)");
  const IconSetHeader header = DecodeIconSetHeader(bytes);
  const uint8_t count = header.count, width = header.width, height = header.height;

  // Sets the editor could never have written, or could not show, are refused
  // before anything of the open workspace changes.
  if (const char* problem = IconSetProblem(count, width, height, settings.gridLeft, settings.gridTop)) {
    screen.Fatal(("The file " + fileName + " " + problem + "!").c_str());
  }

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

  for (int i = 0; i < settings.iconCount; ++i) {
    icons[i] = NewPixels("Insufficient memory to run program!");
    ioCount = static_cast<int16_t>(std::fread(icons[i].get(), 1, settings.iconBytes, in));
    if (ioCount < static_cast<int16_t>(settings.iconBytes)) {
      screen.Fatal("Error reading graphic from file (as02)");
    }
  }
  std::fclose(in);
  RecreateUndoAndClipboard("An unexpected error occurred! (mf01)");
  if (settings.cursorRow > settings.iconHeight) settings.cursorRow = settings.iconHeight;
  if (settings.cursorCol > settings.iconWidth) settings.cursorCol = settings.iconWidth;
  iconsLoaded = true;
}

void IconEditor::SaveIcons() {
  const std::string fileName = std::string(settings.setName) + ".dvx";
  platform::FileReplacement out;
  if (!out.Begin(fileName)) screen.Fatal("Could not write graphics to file (sa01)");
  // The whole file goes out in one write: many small writes cost the disk
  // more than the copy does. How far it got tells which part failed.
  const IconSetHeader header{settings.iconCount, settings.iconWidth, settings.iconHeight};
  const std::vector<uint8_t> bytes = EncodeIconSet(header, [this](int i) { return icons[i].get(); });
  if (!out.Write(bytes.data(), bytes.size())) {
    screen.Fatal(out.Written() < kIconSetHeaderBytes ? "Error writing graphic to file (sa02)"
                                                     : "Error writing graphic to file (sa03)");
  }
  if (!out.Commit()) screen.Fatal("Error writing graphic to file (sa03)");
}

void IconEditor::FreeIcons() {
  for (int i = 0; i < settings.iconCount; ++i) FreeIcon(i);
  iconsLoaded = false;
}

void IconEditor::FreeIcon(int index) { icons[index].reset(); }
