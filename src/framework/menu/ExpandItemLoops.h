// Item loops in page action lists: the actions between a for-each marker and a next-item marker are
// repeated once per item of the page, each copy aimed at its item's node.
#pragma once

class CFAction;

namespace tarsktech::framework::menu
{

class MenuPage;

// Expands every loop of one list of the page (the list's head may change; an emptied list becomes null).
void ExpandItemLoops(MenuPage* page, CFAction** list);
// The same over the page's eighteen lists (the life-cycle and button lists), once the menu's defaults
// are merged into them.
void ExpandPageItemLoops(MenuPage* page);

} // namespace tarsktech::framework::menu
