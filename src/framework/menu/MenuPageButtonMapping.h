// A page's eight on-screen buttons taken from a "Framework_Menu_ButtonMapping" row.
#pragma once

class CFEntityClass;
class EventChannel;

namespace tarsktech::framework::menu
{
class MenuPage;

// Apply copies every button of the row into the page's data (with honourKeep, not one the page keeps);
// Add copies the buttons the row shows and the page does not; Remove clears those both show with the
// same text and button number. A channel, when given, hears ButtonMappingChangedEvent. A row of
// another type, or no page, changes nothing.
void ApplyButtonMapping(MenuPage* page, CFEntityClass* row, bool honourKeep, EventChannel* notify);
void AddButtonMapping(MenuPage* page, CFEntityClass* row, EventChannel* notify);
void RemoveButtonMapping(MenuPage* page, CFEntityClass* row, EventChannel* notify);
} // namespace tarsktech::framework::menu
