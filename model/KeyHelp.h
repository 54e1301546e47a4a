// What every key does, one line each: the key card the window and the page
// show on F12 is built from this table and nothing else.
//
// Rows follow the order of the card. Rows next to each other with the same
// place and the same text share one line of the card, their keys side by
// side ("C c  clear the icon"), as far as the key column (kLabelWidth) has
// room. A key is named as kNamedKeys names it, or by its own character;
// `label` stands instead for keys the editor never reads as bytes (shift
// keys, the window's own keys), for ranges, and for groups ("arrows", which
// the rows of the four cursor keys share). Labels and texts are kept short
// enough for two columns of the card in a window of the default size.
#pragma once

#include <cstdint>
#include <string>

#include "Keys.h"

namespace keys {

// Where a key does what its row says.
enum class Where : uint8_t {
  kEditing,     // the command loop
  kHeld,        // held down or locked while the editor is idle (shift state)
  kAnyMode,     // in each of the three adjustment modes
  kGridMode,    // only in the mode F8 starts
  kSquareMode,  // only in the mode F9 starts
  kSizeMode,    // only in the mode F10 starts
  kSetName,     // while F2 asks for a set name
  kWindow,      // taken by the window or the page, never seen by the editor
};

struct KeyHelp {
  Where where;
  Key key;
  const char* label;  // null: the key's name or its character
  const char* what;
};

// The widest key column and text of a line, in characters.
constexpr int kLabelWidth = 10;
constexpr int kTextWidth = 24;

// A key with no bytes: shift keys, F12, Alt+Enter; always with a label.
constexpr Key kNoKey = Key{0, 0};

inline constexpr KeyHelp kKeyHelp[] = {
    {Where::kEditing, Character(kSpace), nullptr, "draw"},
    {Where::kEditing, Character(kBackspace), nullptr, "erase (colour 0)"},
    {Where::kEditing, Extended(kUp), "arrows", "move the cursor"},
    {Where::kEditing, Extended(kDown), "arrows", "move the cursor"},
    {Where::kEditing, Extended(kLeft), "arrows", "move the cursor"},
    {Where::kEditing, Extended(kRight), "arrows", "move the cursor"},
    {Where::kEditing, Character('-'), nullptr, "fill the row"},
    {Where::kEditing, Character('['), nullptr, "fill the column"},
    {Where::kEditing, Character('C'), nullptr, "clear the icon"},
    {Where::kEditing, Character('c'), nullptr, "clear the icon"},
    {Where::kEditing, Character('`'), "backquote", "undo (the ` key)"},
    {Where::kEditing, Character(kEnter), nullptr, "copy the icon"},
    {Where::kEditing, Extended(kF5), nullptr, "paste it"},
    {Where::kEditing, Character('8'), nullptr, "icon up/down/left/right"},
    {Where::kEditing, Character('2'), nullptr, "icon up/down/left/right"},
    {Where::kEditing, Character('4'), nullptr, "icon up/down/left/right"},
    {Where::kEditing, Character('6'), nullptr, "icon up/down/left/right"},
    {Where::kEditing, Extended(kPgUp), nullptr, "add a blank icon"},
    {Where::kEditing, Extended(kEnd), nullptr, "next colour"},
    {Where::kEditing, Extended(kDel), nullptr, "previous colour"},
    {Where::kEditing, Character(kTab), nullptr, "pick colour at cursor"},
    {Where::kEditing, Character('R'), nullptr, "more / less red"},
    {Where::kEditing, Character('r'), nullptr, "more / less red"},
    {Where::kEditing, Character('G'), nullptr, "more / less green"},
    {Where::kEditing, Character('g'), nullptr, "more / less green"},
    {Where::kEditing, Character('B'), nullptr, "more / less blue"},
    {Where::kEditing, Character('b'), nullptr, "more / less blue"},
    {Where::kEditing, Extended(kF8), nullptr, "mode: move the grid"},
    {Where::kEditing, Extended(kF9), nullptr, "mode: square size"},
    {Where::kEditing, Extended(kF10), nullptr, "mode: icon size"},
    {Where::kEditing, Extended(kF1), nullptr, "save"},
    {Where::kEditing, Extended(kF2), nullptr, "save, open another set"},
    {Where::kEditing, Character(kEsc), nullptr, "save and leave"},
    {Where::kEditing, Character('Q'), nullptr, "leave without saving"},
    {Where::kEditing, Character('q'), nullptr, "leave without saving"},
    {Where::kHeld, kNoKey, "Shift (L)", "hold: pen down"},
    {Where::kHeld, kNoKey, "Ctrl", "hold: pen down"},
    {Where::kHeld, kNoKey, "ScrollLock", "on: pen down"},
    {Where::kHeld, kNoKey, "Shift (R)", "hold: mirror the icon"},
    {Where::kAnyMode, Extended(kUp), "arrows", "one step; Up, Left: less"},
    {Where::kAnyMode, Extended(kDown), "arrows", "one step; Up, Left: less"},
    {Where::kAnyMode, Extended(kLeft), "arrows", "one step; Up, Left: less"},
    {Where::kAnyMode, Extended(kRight), "arrows", "one step; Up, Left: less"},
    {Where::kAnyMode, Character('H'), nullptr, "as Up Down Left Right"},
    {Where::kAnyMode, Character('P'), nullptr, "as Up Down Left Right"},
    {Where::kAnyMode, Character('K'), nullptr, "as Up Down Left Right"},
    {Where::kAnyMode, Character('M'), nullptr, "as Up Down Left Right"},
    {Where::kGridMode, Extended(kF8), nullptr, "end the grid mode"},
    {Where::kGridMode, Character('B'), nullptr, "end the grid mode"},
    {Where::kSquareMode, Extended(kF9), nullptr, "end the square mode"},
    {Where::kSquareMode, Character('C'), nullptr, "end the square mode"},
    {Where::kSizeMode, Extended(kF10), nullptr, "end the icon size mode"},
    {Where::kSizeMode, Character('D'), nullptr, "end the icon size mode"},
    {Where::kSetName, kNoKey, "A-Z 0-9", "the name, 8 at most"},
    {Where::kSetName, Character(kBackspace), nullptr, "rub out a letter"},
    {Where::kSetName, Character(kEnter), nullptr, "open it; alone: stay"},
    {Where::kWindow, kNoKey, "F12", "this card; a key ends it"},
    {Where::kWindow, kNoKey, "Alt+Enter", "full screen"},
};

// The heading of the card's section for `where`; the three single-mode
// places share their section with kAnyMode.
const char* SectionTitle(Where where);

// How the card names the key of `row`.
std::string KeyLabel(const KeyHelp& row);

}  // namespace keys
