// Icon set files: "%s.dvx", a header of count, width and height, then the
// pixel arrays back to back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "IconEditor.h"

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

  uint8_t header[3];
  ioCount = static_cast<int16_t>(std::fread(header, 1, 3, in));
  if (ioCount < 3) screen.Fatal("Error reading graphic from file (as01)");
  const uint8_t count = header[0], width = header[1], height = header[2];

  // Sets the editor could never have written, or could not show, are refused
  // before anything of the open workspace changes.
  if (const char* problem = IconSetProblem(count, width, height, settings.gridLeft, settings.gridTop)) {
    screen.Fatal(FileMessage((std::string("The file %s ") + problem + "!").c_str(), fileName).c_str());
  }

  settings.iconCount = count;
  settings.iconWidth = width;
  settings.iconHeight = height;
  if (settings.currentIcon >= settings.iconCount) {
    settings.page = 1;
    settings.pageSlot = 0;
    settings.currentIcon = 0;
  }
  // Both bounds are inclusive: a grid ending exactly at 160 or 210 fits.
  while (settings.cellSize * settings.iconHeight + settings.gridTop > 160 ||
         settings.cellSize * settings.iconWidth + settings.gridLeft > 210 ||
         !LayoutPossible(settings.gridLeft, settings.cellSize, width, height)) {
    --settings.cellSize;
  }
  settings.iconBytes = static_cast<uint16_t>(settings.iconHeight * settings.iconWidth);

  for (int i = 0; i < settings.iconCount; ++i) {
    icons[i] = NewPixels("Insufficient memory to run program!");
    ioCount = static_cast<int16_t>(std::fread(icons[i], 1, settings.iconBytes, in));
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
  std::vector<uint8_t> bytes;
  bytes.reserve(3 + static_cast<size_t>(settings.iconCount) * settings.iconBytes);
  bytes.insert(bytes.end(), {settings.iconCount, settings.iconWidth, settings.iconHeight});
  for (int i = 0; i < settings.iconCount; ++i) bytes.insert(bytes.end(), icons[i], icons[i] + settings.iconBytes);
  if (!out.Write(bytes.data(), bytes.size())) {
    screen.Fatal(out.Written() < 3 ? "Error writing graphic to file (sa02)" : "Error writing graphic to file (sa03)");
  }
  if (!out.Commit()) screen.Fatal("Error writing graphic to file (sa03)");
}

void IconEditor::FreeIcons() {
  for (int i = 0; i < settings.iconCount; ++i) FreeIcon(i);
  iconsLoaded = false;
}

void IconEditor::FreeIcon(int index) {
  delete[] icons[index];
  icons[index] = nullptr;
}
