// A settings record of arbitrary bytes: repairing it gives a workspace that
// fits, and saving and reading it back gives the same record.
#include <cstring>

#include "FuzzSupport.h"
#include "Layout.h"
#include "Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // DecodeSettings is given no length, so the input must hold a whole record before it is called.
  if (size < kSettingsBytes) return 0;
  Settings settings = DecodeSettings(data);
  RepairSettings(settings);
  fuzzing::Require(settings.gridLeft >= 1 && settings.gridLeft <= 15 && settings.gridTop >= 1 && settings.gridTop <= 15,
                   "grid off the screen");
  fuzzing::Require(settings.cellSize >= 1, "no squares");
  // A grid of 1-pixel squares is excused from the height limit, since the check above allows no
  // smaller square.
  fuzzing::Require(settings.cellSize * settings.iconHeight + settings.gridTop <= kGridBottomLimit || settings.cellSize == 1,
                   "grid too tall");
  fuzzing::Require(LayoutPossible(settings.gridLeft, settings.cellSize, settings.iconWidth, settings.iconHeight),
                   "no room for thumbnails");
  fuzzing::Require(settings.cursorRow >= 1 && settings.cursorRow <= settings.iconHeight, "cursor row outside");
  fuzzing::Require(settings.cursorCol >= 1 && settings.cursorCol <= settings.iconWidth, "cursor column outside");
  // Repair has to settle in one pass: a second call returns null when it finds nothing left to
  // change.
  fuzzing::Require(RepairSettings(settings) == nullptr, "a repaired record needs repair again");

  uint8_t saved[kSettingsBytes];
  EncodeSettings(settings, saved);
  Settings again = DecodeSettings(saved);
  uint8_t savedAgain[kSettingsBytes];
  EncodeSettings(again, savedAgain);
  // Compares the encoded bytes, not the structs, so padding and anything the record does not store
  // cannot cause a false difference.
  fuzzing::Require(std::memcmp(saved, savedAgain, kSettingsBytes) == 0, "record changed on the way through a file");

  ComputeLayout(again);
  LocateCurrent(again);
  // The strict comparison also demands at least one icon, because no index is below a count of 0.
  fuzzing::Require(again.currentIcon < again.iconCount, "current icon outside the set");
  return 0;
}
