/*
 * Supplies the key card's wording: section headings, and a name for each row's key.
 */
#include "KeyHelp.h"

namespace keys {

const char* SectionTitle(Where where) {
  switch (where) {
    case Where::kEditing: return "Editing";
    case Where::kHeld: return "Held down";
    case Where::kAnyMode:
    case Where::kGridMode:
    case Where::kSquareMode:
    case Where::kSizeMode: return "In a mode (F8 F9 F10)";
    case Where::kSetName: return "Typing a set name (F2)";
    case Where::kWindow: return "Window";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

std::string KeyLabel(const KeyHelp& row) {
  // The label comes first because kNoKey rows have no character to fall back on.
  if (row.label != nullptr) return row.label;
  if (const char* name = KeyName(row.key)) return name;
  return std::string(1, static_cast<char>(row.key.character));
}

}  // namespace keys
