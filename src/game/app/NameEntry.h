// The player's name typed on the host's keyboard, where a console would show its on-screen keyboard: the
// script action "korvo_show_software_keyboard" opens the entry over the page that runs it, shows the name as
// it is typed on the item's label, and on Return keeps it as the profile's name (which the certificates
// carry); Escape leaves the name as it was. The page's menu takes no keys while the entry is open.
#pragma once

#include <cstdint>
#include <string>

// Units a profile's name holds.
constexpr int32_t kNameEntryMostUnits = 63;

// Whether the front end's fonts have a glyph for the unit: printable ASCII and Latin-1.
bool NameEntryHasGlyph(char16_t unit);

// The text being typed and how the entry ended.
struct NameEntryText
{
    std::u16string text;
    bool accepted = false;  // Return
    bool cancelled = false; // Escape
};

// Applies typed units (the host's queue): a unit the fonts have is added while there is room, 8 takes the
// last one off, 13 accepts and 27 cancels (units after either are left alone); any other unit is refused
// with a log line. Leading blanks are not taken, and an accepted name loses those at its end.
void NameEntryApply(NameEntryText* entry, const char16_t* units, int32_t count);

// Registers the keyboard action's handler.
void RegisterNameEntryScripts();
