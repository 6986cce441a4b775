// Class-factory tables: registration, sorting by name hash and look-up.
#include "app/ClassFactory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

namespace
{
// One table per kind of class. Each starts empty with capacity 0, so registering before its Create
// call fails with the table-full log line.
ClassFactoryTable g_refCounted, g_entityData, g_modes;

// Any earlier entries are freed and the table reset before allocating, so calling this again
// discards every registration; capacity 0 (as DestroyFactoryTables uses) only empties the table.
ClassFactoryTable* CreateTable(ClassFactoryTable& t, uint32_t capacity)
{
    qkFree(t.entries);
    t = ClassFactoryTable{};
    // The bound keeps capacity times entry size within 32 bits; a larger request, like 0, leaves
    // the table empty.
    if (capacity && capacity <= UINT32_MAX / sizeof(ClassFactoryEntry))
    {
        size_t bytes = size_t(capacity) * sizeof(ClassFactoryEntry);
        t.entries = static_cast<ClassFactoryEntry*>(qkAllocate(bytes, qkAllocDesc(QK_AD_CLASS_FACTORY), QK_KIND_OBJECT,
                                                               alignof(ClassFactoryEntry), "Unknown", 0, 0));
        if (t.entries)
        {
            // Zeroed so slots past count hold no stray hashes or pointers.
            std::memset(static_cast<void*>(t.entries), 0, bytes);
            t.capacity = capacity; // a failed allocation leaves an empty table
        }
    }
    return &t;
}

// Starts at 0; NextTypeId answers the incremented value.
std::atomic<uint32_t> g_nextTypeId{0};
} // namespace

ClassFactoryTable* CreateRefCountedFactoryTable(uint32_t capacity)
{
    return CreateTable(g_refCounted, capacity);
}

ClassFactoryTable* CreateEntityDataFactoryTable(uint32_t capacity)
{
    return CreateTable(g_entityData, capacity);
}

ClassFactoryTable* CreateModeFactoryTable(uint32_t capacity)
{
    return CreateTable(g_modes, capacity);
}

ClassFactoryTable* GetRefCountedFactoryTable()
{
    return &g_refCounted;
}

ClassFactoryTable* GetEntityDataFactoryTable()
{
    return &g_entityData;
}

ClassFactoryTable* GetModeFactoryTable()
{
    return &g_modes;
}

void DestroyFactoryTables()
{
    CreateTable(g_refCounted, 0);
    CreateTable(g_entityData, 0);
    CreateTable(g_modes, 0);
}

ClassFactoryEntry* RegisterFactory(ClassFactoryTable* table, const char* name, uint32_t alignment,
                                   bool sortNow, uint32_t flags, uint32_t size, FactoryCreateFn create,
                                   FactoryPlacementFn placementCreate)
{
    if (!table || !name)
        return nullptr;
    // A null table or name answers null before any hashing; otherwise the name's own hash is the
    // key.
    return RegisterFactoryWithHash(table, qkNameHash(name), name, alignment, sortNow, flags, size, create,
                                   placementCreate);
}

ClassFactoryEntry* RegisterFactoryWithHash(ClassFactoryTable* table, uint32_t hash, const char* name,
                                           uint32_t alignment, bool sortNow, uint32_t flags, uint32_t size,
                                           FactoryCreateFn create, FactoryPlacementFn placementCreate)
{
    if (!table || !name)
        return nullptr;
    // An existing hash is overwritten in place, keeping its name and position, so re-registering
    // never uses a new slot; a different name with the same hash also lands here.
    if (ClassFactoryEntry* e = FindFactory(table, hash))
    {
        e->size = size;
        e->create = create;
        e->placementCreate = placementCreate;
        e->alignment = alignment;
        e->flags = flags;
        return e;
    }
    if (table->count >= table->capacity)
    {
        qkLog("RegisterFactory: table full (%u), %s not registered\n", table->capacity, name);
        return nullptr;
    }
    ClassFactoryEntry* e = &table->entries[table->count++];
    *e = ClassFactoryEntry{hash, size, name, flags, alignment, create, placementCreate};
    // A new entry goes at the end, out of order, so look-ups scan linearly until a registration
    // with sortNow sorts the whole table.
    table->unsorted = true;
    if (sortNow)
    {
        // Sorting can move the new entry, so its pointer is found again. Example: hashes 5 and 9,
        // then 7 added in slot 2; sorted to 5, 7, 9, and e moves to slot 1.
        std::stable_sort(table->entries, table->entries + table->count,
                         [](const ClassFactoryEntry& a, const ClassFactoryEntry& b)
                         { return a.nameHash < b.nameHash; });
        table->unsorted = false;
        e = FindFactory(table, hash);
    }
    return e;
}

ClassFactoryEntry* RegisterRefCountedFactory(const char* name, uint32_t alignment, bool sortNow,
                                             uint32_t flags, uint32_t size, FactoryCreateFn create,
                                             FactoryPlacementFn placement)
{
    return RegisterFactory(&g_refCounted, name, alignment, sortNow, flags, size, create, placement);
}

ClassFactoryEntry* RegisterModeFactory(const char* name, uint32_t alignment, bool sortNow, uint32_t flags,
                                       uint32_t size, FactoryCreateFn create, FactoryPlacementFn placement)
{
    return RegisterFactory(&g_modes, name, alignment, sortNow, flags, size, create, placement);
}

ClassFactoryEntry* RegisterEntityDataFactory(const char* name, uint32_t alignment, bool sortNow,
                                             uint32_t flags, uint32_t size, FactoryCreateFn create,
                                             FactoryPlacementFn placement)
{
    return RegisterFactory(&g_entityData, name, alignment, sortNow, flags, size, create, placement);
}

ClassFactoryEntry* FindFactory(const ClassFactoryTable* table, uint32_t nameHash)
{
    if (!table || !table->entries)
        return nullptr;
    // An unsorted table is scanned from the start, and the first matching entry wins; a sorted one
    // uses binary search.
    if (table->unsorted)
    {
        for (uint32_t i = 0; i < table->count; ++i)
            if (table->entries[i].nameHash == nameHash)
                return &table->entries[i];
        return nullptr;
    }
    ClassFactoryEntry* end = table->entries + table->count;
    // lower_bound gives the first entry whose hash is not below nameHash, which counts only on an
    // exact match. Example: hashes 3, 8, 12: searching 8 finds slot 1; searching 9 stops at 12 and
    // answers null.
    ClassFactoryEntry* it = std::lower_bound(
        table->entries, end, nameHash, [](const ClassFactoryEntry& e, uint32_t h) { return e.nameHash < h; });
    return (it != end && it->nameHash == nameHash) ? it : nullptr;
}

ClassFactoryEntry* FindRefCountedFactory(uint32_t nameHash)
{
    return FindFactory(&g_refCounted, nameHash);
}

ClassFactoryEntry* FindModeFactory(uint32_t nameHash)
{
    return FindFactory(&g_modes, nameHash);
}

ClassFactoryEntry* FindEntityDataFactory(uint32_t nameHash)
{
    return FindFactory(&g_entityData, nameHash);
}

void GetFactoryAllocDesc(const AllocDesc* caller, AllocDesc* out)
{
    // A null out is ignored; a null caller falls back to the Class Factory descriptor.
    if (!out)
        return;
    *out = caller ? *caller : *qkAllocDesc(QK_AD_CLASS_FACTORY);
}

void* FactoryAllocate(uint32_t size, uint32_t alignment, const AllocDesc* desc)
{
    // Every form of operator delete hands the block back to qkFree, so objects made here are deleted
    // as any other.
    AllocDesc chosen;
    GetFactoryAllocDesc(desc, &chosen);
    // A size of 0 is raised to 1 so the allocator is never asked for zero bytes.
    return qkAllocate(size ? size : 1, &chosen, QK_KIND_OBJECT, alignment, "Unknown", 0, 0);
}

void FactoryFree(void* memory)
{
    qkFree(memory, 1, nullptr, 0, 1);
}

uint32_t NextTypeId()
{
    // fetch_add returns the value before the increment, so the first call answers 1 and 0 is never
    // handed out by the first call.
    return g_nextTypeId.fetch_add(1) + 1;
}
