// Settings files: "%s.cfg", one 38-byte record each.
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "Files.h"
#include "IconEditor.h"

std::string IconEditor::FileMessage(const char* format, const std::string& fileName) {
  char text[160];
  std::snprintf(text, sizeof text, format, fileName.c_str());
  return text;
}

std::string IconEditor::FailedSave(const char* message, const std::string& fileName,
                                   const platform::FileReplacement& out) {
  // A message that names the file already only needs the cause.
  if (std::strstr(message, "%s") != nullptr) return FileMessage(message, fileName) + " " + out.Cause();
  return std::string(message) + ": " + fileName + ": " + out.Cause();
}

void IconEditor::LoadSettings(const char* name) {
  char requested[9] = {};
  std::memcpy(requested, name, strnlen(name, 8));
  const std::string fileName = RecordFileOf(requested);

  // Something there that cannot be read is not taken for a missing file.
  StopIfUnusable(fileName, false);
  platform::OwnedFile file = platform::OpenForUpdate(fileName);
  if (file != nullptr) {
    uint8_t bytes[kSettingsBytes] = {};
    ioCount = static_cast<int16_t>(std::fread(bytes, 1, kSettingsBytes, file.get()));
    if (ioCount < static_cast<int16_t>(kSettingsBytes)) {
      Fatal(FileMessage("The file %s is the wrong size!", fileName).c_str());
    }
    settings = DecodeSettings(bytes);
    file.reset();
    if (starting == 0) {
      // A set's file always opens under the name it was asked for; the bytes
      // behind the terminator keep what the file held.
      std::memcpy(settings.setName, requested, std::strlen(requested) + 1);
    }
    RepairSettings(settings);
    // The program settings file names the set to open. A name that cannot
    // be a file of this folder falls back to the default set.
    if (!IsUsableSetName(settings.setName)) FillSetName(settings, kDefaultSetName);
    // Everything from here on takes the record as repaired.
    assert(IsRepaired(settings));
    return;
  }

  SetDefaultWorkspace(settings, requested);
  ComputeLayout();

  WriteSettingsFile(fileName, "Could not write configuration file to disk! (lc01)",
                    "The file %s was not written correctly!");
}

void IconEditor::SaveSettings(const char* name) {
  char requested[9] = {};
  std::memcpy(requested, name, strnlen(name, 8));
  const std::string fileName = RecordFileOf(requested);

  // A record that did not reach the disk whole is not "the wrong size": the
  // message says it was not written, and why.
  WriteSettingsFile(fileName, "Could not write configuration file to disk! (sn01)",
                    "The file %s was not written correctly!");
}

void IconEditor::WriteSettingsFile(const std::string& fileName, const char* cannotCreate, const char* notWhole) {
  platform::FileReplacement out;
  if (!out.Begin(fileName)) Fatal(FailedSave(cannotCreate, fileName, out).c_str());
  uint8_t bytes[kSettingsBytes];
  EncodeSettings(settings, bytes);
  ioCount = static_cast<int16_t>(kSettingsBytes);
  if (!out.Write(bytes, kSettingsBytes) || !out.Commit()) Fatal(FailedSave(notWhole, fileName, out).c_str());
}
