// The front end's main menus in a korvo run in this process, and their active top page.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "world/CFWorldNode.h"

inline MenuSystem* KorvoMainMenus()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (MenuSystem* menus = registry->entries[i].menu; menus && std::strcmp(menus->name, "Main Menus") == 0)
            return menus;
    return nullptr;
}

// The main menus' active top page (null otherwise) and its highlighted item's name hash.
inline tarsktech::framework::menu::MenuPage* KorvoMainMenusTop(uint32_t* item)
{
    *item = 0;
    MenuSystem* menus = KorvoMainMenus();
    tarsktech::framework::menu::MenuPage* top = menus ? menus->GetTopPage() : nullptr;
    if (!top || top->state != tarsktech::framework::menu::kPageActive)
        return nullptr;
    tarsktech::framework::menu::MenuItem* highlighted = top->HighlightedItem();
    *item = highlighted && highlighted->node ? highlighted->node->NameHash() : 0;
    return top;
}
