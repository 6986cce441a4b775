// The table of menu systems: at most 10, highest priority first. A started exclusive menu system pauses
// every one of lower priority until it has stopped and its page flow has settled.
#pragma once

#include <cstdint>

class MenuSystem;

constexpr uint32_t kMenuSystemRegistryCapacity = 10;

enum : uint8_t
{
    MENU_ENTRY_ACTIVE = 0x1,
    MENU_ENTRY_EXCLUSIVE = 0x2,
};

struct MenuSystemRegistryEntry
{
    MenuSystem* menu;
    int32_t priority;
    uint8_t flags;
};

struct MenuSystemRegistry
{
    MenuSystemRegistryEntry entries[kMenuSystemRegistryCapacity];
    uint32_t count;
    int32_t pool;
};

// The table, or null while no menu system is registered.
MenuSystemRegistry* GetMenuSystemRegistry();
// Creates the table from the pool when missing; false (nothing changed) for a menu system already
// present or a full table.
bool RegisterMenuSystem(MenuSystem* menu, int32_t priority, bool exclusive, int32_t pool);
// Removes the entry and re-evaluates; the table is freed once empty.
void UnregisterMenuSystem(MenuSystem* menu);
void SetMenuSystemActive(MenuSystem* menu, bool active);
// Passes each menu system the paused bit the entries above it give (Broadcast to its pages on change).
void ReevaluateMenuSystems();
