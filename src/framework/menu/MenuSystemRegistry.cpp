// The menu system registry: registration in priority order and the pausing of lower priorities.
#include "framework/menu/MenuSystemRegistry.h"

#include <new>

#include "framework/actions/FrameworkPools.h"
#include "framework/menu/MenuSystem.h"
#include "kernel/qkMemory.h"

namespace
{
// The one table every function here shares. It is null until the first successful registration
// creates it, and null again once the last entry is unregistered.
MenuSystemRegistry* g_registry = nullptr;

// A stable insertion sort, highest priority first. An entry moves up only past strictly lower
// priorities, so among equal priorities the earlier registration stays ahead. Example: entries
// with priorities 5 and 3, plus a new 5, end as 5 (old), 5 (new), 3.
void SortByPriority(MenuSystemRegistry* r)
{
    for (uint32_t i = 1; i < r->count; ++i)
    {
        const MenuSystemRegistryEntry e = r->entries[i];
        uint32_t j = i;
        for (; j > 0 && r->entries[j - 1].priority < e.priority; --j)
            r->entries[j] = r->entries[j - 1];
        r->entries[j] = e;
    }
}
} // namespace

MenuSystemRegistry* GetMenuSystemRegistry()
{
    return g_registry;
}

bool RegisterMenuSystem(MenuSystem* menu, int32_t priority, bool exclusive, int32_t pool)
{
    if (!menu)
        return false;
    if (!g_registry)
    {
        // The table comes from the pool given on the first registration and is recorded in its
        // pool field. The pool argument of later calls is not used.
        void* memory = FrameworkPoolAllocate(GetFrameworkPoolIndex(pool), uint32_t(sizeof(MenuSystemRegistry)));
        if (!memory)
            return false;
        g_registry = new (memory) MenuSystemRegistry{};
        g_registry->pool = pool;
    }
    MenuSystemRegistry* r = g_registry;
    // The duplicate check comes before the capacity check, so a menu already present gets false
    // even from a full table.
    for (uint32_t i = 0; i < r->count; ++i)
        if (r->entries[i].menu == menu)
            return false;
    if (r->count >= kMenuSystemRegistryCapacity)
        return false;
    // A new entry never starts active: only the exclusive bit can be set here, so it blocks
    // nothing until SetMenuSystemActive marks it.
    r->entries[r->count++] = MenuSystemRegistryEntry{menu, priority, uint8_t(exclusive ? MENU_ENTRY_EXCLUSIVE : 0)};
    SortByPriority(r);
    return true;
}

void UnregisterMenuSystem(MenuSystem* menu)
{
    MenuSystemRegistry* r = g_registry;
    if (!r)
        return;
    for (uint32_t i = 0; i < r->count; ++i)
        if (r->entries[i].menu == menu)
        {
            for (uint32_t k = i + 1; k < r->count; ++k)
                r->entries[k - 1] = r->entries[k];
            --r->count;
            break;
        }
    // This runs even when the menu was not found. It runs before the table can be freed, so the
    // remaining entries lose a pause that a removed exclusive entry gave them.
    ReevaluateMenuSystems();
    if (r->count == 0)
    {
        g_registry = nullptr;
        // The table holds only plain values, so its memory is released directly.
        qkFree(r);
    }
}

// Only the flags change here; the other entries' paused bits follow on the next
// ReevaluateMenuSystems.
void SetMenuSystemActive(MenuSystem* menu, bool active)
{
    MenuSystemRegistry* r = g_registry;
    if (!r)
        return;
    for (uint32_t i = 0; i < r->count; ++i)
        if (r->entries[i].menu == menu)
        {
            if (active)
                r->entries[i].flags |= MENU_ENTRY_ACTIVE;
            else
                r->entries[i].flags &= uint8_t(~MENU_ENTRY_ACTIVE);
        }
}

void ReevaluateMenuSystems()
{
    MenuSystemRegistry* r = g_registry;
    if (!r)
        return;
    // Entries are walked in priority order. Each gets the blocked value of the entries above it,
    // and then its own flags may block everything below. Example: A active and exclusive, then B,
    // then C gives A 0, B 1 and C 1. An exclusive entry that is not active blocks nothing.
    uint8_t blocked = 0;
    for (uint32_t i = 0; i < r->count; ++i)
    {
        MenuSystemRegistryEntry& e = r->entries[i];
        if (e.menu)
            e.menu->SetPaused(blocked);
        if ((e.flags & MENU_ENTRY_ACTIVE) && (e.flags & MENU_ENTRY_EXCLUSIVE))
            blocked = 1;
    }
}
