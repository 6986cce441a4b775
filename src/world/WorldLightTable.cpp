// The world's light table and its hand-off to the display manager.
#include "world/WorldLightTable.h"

#include "app/managers/DisplayManager.h"
#include "kernel/services/qkLog.h"

#include <cstring>
#include <new>

namespace
{
// Null until WorldCreateLightTable succeeds, and again after WorldReleaseLightTable.
WorldLightTable* g_lightTable = nullptr;
// More slots than a world could light is a bad option value, not a request.
constexpr int32_t kMostLights = 1 << 16;
} // namespace

WorldLightTable* GetWorldLightTable()
{
    return g_lightTable;
}

void WorldCreateLightTable(int32_t size)
{
    // The old table goes first, so a refused or failed size leaves the world with no table at all.
    WorldReleaseLightTable();
    if (size <= 0)
        return;
    if (size > kMostLights)
    {
        qkLog("WorldCreateLightTable: %d lights refused\n", size);
        return;
    }
    auto* table = new (std::nothrow) WorldLightTable;
    if (!table)
        return;
    table->lights = new (std::nothrow) CFBehaviour*[size];
    // The () zero-initialises the keys, and the lights are zeroed by the memset below.
    table->keys = new (std::nothrow) float[size]();
    // Frees whichever of the two arrays did get allocated; delete[] on a null pointer does
    // nothing.
    if (!table->lights || !table->keys)
    {
        delete[] table->lights;
        delete[] table->keys;
        delete table;
        return;
    }
    std::memset(table->lights, 0, sizeof(CFBehaviour*) * size_t(size));
    table->capacity = uint32_t(size);
    g_lightTable = table;
}

void WorldReleaseLightTable()
{
    if (!g_lightTable)
        return;
    delete[] g_lightTable->lights;
    delete[] g_lightTable->keys;
    delete g_lightTable;
    g_lightTable = nullptr;
}

bool WorldLightTableAdd(CFBehaviour* light)
{
    WorldLightTable* t = g_lightTable;
    // A null light is refused, and count never passes capacity.
    if (!t || !light || t->count >= t->capacity)
        return false;
    t->lights[t->count++] = light;
    return true;
}

bool WorldLightTableRemove(CFBehaviour* light)
{
    WorldLightTable* t = g_lightTable;
    if (!t)
        return false;
    for (uint32_t i = 0; i < t->count; ++i)
        if (t->lights[i] == light)
        {
            // Shifts the later entries down by one. For example, removing index 0 of 3 moves 2
            // pointers and then nulls the old last slot.
            std::memmove(t->lights + i, t->lights + i + 1, sizeof(CFBehaviour*) * (t->count - i - 1));
            t->lights[--t->count] = nullptr;
            return true;
        }
    return false;
}

void WorldInstallLightTableHooks()
{
    // Passes create and release to the display manager, which sizes the table when it starts.
    SetDisplayWorldHooks({WorldCreateLightTable, WorldReleaseLightTable});
}
