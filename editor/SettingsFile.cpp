// Settings files: "%s.cfg", one 38-byte record each.
#include <cstdio>
#include <cstring>
#include <string>

#include "Files.h"
#include "IconEditor.h"

namespace {

std::string Message(const char* format, const std::string& fileName) {
  char text[160];
  std::snprintf(text, sizeof text, format, fileName.c_str());
  return text;
}

}  // namespace

void IconEditor::LoadSettings(const char* name) {
  char requested[9] = {};
  std::memcpy(requested, name, strnlen(name, 8));
  const std::string fileName = std::string(requested) + ".cfg";

  file = platform::OpenForUpdate(fileName);
  if (file != nullptr) {
    uint8_t bytes[kSettingsBytes] = {};
    ioCount = static_cast<int16_t>(std::fread(bytes, 1, kSettingsBytes, file));
    if (ioCount < static_cast<int16_t>(kSettingsBytes)) {
      screen.Fatal(Message("The file %s is the wrong size!", fileName).c_str());
    }
    settings = DecodeSettings(bytes);
    std::fclose(file);
    file = nullptr;
    if (starting == 0) {
      // A set's file always opens under the name it was asked for; the bytes
      // behind the terminator keep what the file held.
      std::memcpy(settings.setName, requested, std::strlen(requested) + 1);
    }
    RepairSettings(settings);
    // The program settings file names the set to open. A name that cannot
    // be a file of this folder falls back to the default set.
    if (!IsUsableSetName(settings.setName)) FillSetName(settings, "dorvex");
    return;
  }

  settings.gridLeft = 3;
  settings.gridTop = 3;
  settings.cellSize = 5;
  settings.iconCount = 1;
  settings.iconWidth = 24;
  settings.iconHeight = 24;
  settings.pageSlot = 0;
  settings.iconBytes = static_cast<uint16_t>(settings.iconHeight * settings.iconWidth);
  FillSetName(settings, requested);
  settings.cursorRow = 1;
  settings.cursorCol = 1;
  settings.color = 1;
  settings.page = 1;
  settings.gridColor = 254;
  settings.cursorColor = 255;
  ComputeLayout();

  platform::FileReplacement out;
  if (!out.Begin(fileName)) screen.Fatal("Could not write configuration file to disk! (lc01)");
  uint8_t bytes[kSettingsBytes];
  EncodeSettings(settings, bytes);
  ioCount = static_cast<int16_t>(kSettingsBytes);
  if (!out.Write(bytes, kSettingsBytes) || !out.Commit()) {
    screen.Fatal(Message("The file %s was not written correctly!", fileName).c_str());
  }
}

void IconEditor::SaveSettings(const char* name) {
  char requested[9] = {};
  std::memcpy(requested, name, strnlen(name, 8));
  const std::string fileName = std::string(requested) + ".cfg";

  platform::FileReplacement out;
  if (!out.Begin(fileName)) screen.Fatal("Could not write configuration file to disk! (sn01)");
  uint8_t bytes[kSettingsBytes];
  EncodeSettings(settings, bytes);
  ioCount = static_cast<int16_t>(kSettingsBytes);
  if (!out.Write(bytes, kSettingsBytes) || !out.Commit()) {
    screen.Fatal(Message("The file %s is the wrong size!", fileName).c_str());
  }
}
