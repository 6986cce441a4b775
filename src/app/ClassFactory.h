// Class-factory tables: classes registered by name and created from the name's hash alone.
#pragma once

#include <cstdint>
#include <new>

#include "kernel/qkMemory.h"

struct ClassFactoryEntry;

// Create callback: two ignored words, the caller's descriptor (or null), the entry.
using FactoryCreateFn = void* (*)(uint32_t, uint32_t, const AllocDesc* desc, const ClassFactoryEntry* entry);
using FactoryPlacementFn = void* (*)(void* memory);

struct ClassFactoryEntry
{
    uint32_t nameHash;
    uint32_t size;
    const char* name;
    uint32_t flags;
    uint32_t alignment;
    FactoryCreateFn create;
    FactoryPlacementFn placementCreate;
};

struct ClassFactoryTable
{
    ClassFactoryEntry* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool unsorted = true;
};

// Tables are created once at start-up (refcounted, entity data, mode) and freed at shut-down.
ClassFactoryTable* CreateRefCountedFactoryTable(uint32_t capacity);
ClassFactoryTable* CreateEntityDataFactoryTable(uint32_t capacity);
ClassFactoryTable* CreateModeFactoryTable(uint32_t capacity);
ClassFactoryTable* GetRefCountedFactoryTable();
ClassFactoryTable* GetEntityDataFactoryTable();
ClassFactoryTable* GetModeFactoryTable();
void DestroyFactoryTables();

// Registration replaces an entry of the same name hash; a full table refuses with a log line (null).
ClassFactoryEntry* RegisterFactory(ClassFactoryTable* table, const char* name, uint32_t alignment,
                                   bool sortNow, uint32_t flags, uint32_t size, FactoryCreateFn create,
                                   FactoryPlacementFn placementCreate);
// The same under a hash given rather than the name's own hash: for classes that data names only by hash.
// The entry keeps the name for logs.
ClassFactoryEntry* RegisterFactoryWithHash(ClassFactoryTable* table, uint32_t hash, const char* name,
                                           uint32_t alignment, bool sortNow, uint32_t flags, uint32_t size,
                                           FactoryCreateFn create, FactoryPlacementFn placementCreate);
ClassFactoryEntry* RegisterRefCountedFactory(const char* name, uint32_t alignment, bool sortNow,
                                             uint32_t flags, uint32_t size, FactoryCreateFn create,
                                             FactoryPlacementFn placement);
ClassFactoryEntry* RegisterModeFactory(const char* name, uint32_t alignment, bool sortNow, uint32_t flags,
                                       uint32_t size, FactoryCreateFn create, FactoryPlacementFn placement);
ClassFactoryEntry* RegisterEntityDataFactory(const char* name, uint32_t alignment, bool sortNow,
                                             uint32_t flags, uint32_t size, FactoryCreateFn create,
                                             FactoryPlacementFn placement);
ClassFactoryEntry* FindFactory(const ClassFactoryTable* table, uint32_t nameHash);
ClassFactoryEntry* FindRefCountedFactory(uint32_t nameHash);
ClassFactoryEntry* FindModeFactory(uint32_t nameHash);
ClassFactoryEntry* FindEntityDataFactory(uint32_t nameHash);

// Copies the caller's descriptor, or the "Class Factory" one.
void GetFactoryAllocDesc(const AllocDesc* caller, AllocDesc* out);

// Object memory for factory-made objects from the caller's descriptor (null: "Class Factory"),
// released with FactoryFree or operator delete.
void* FactoryAllocate(uint32_t size, uint32_t alignment, const AllocDesc* desc = nullptr);
void FactoryFree(void* memory);

// Stock callbacks for a class T that is constructible from no arguments.
template <class T>
void* FactoryCreateOf(uint32_t, uint32_t, const AllocDesc* desc, const ClassFactoryEntry* entry)
{
    void* memory = FactoryAllocate(entry ? entry->size : uint32_t(sizeof(T)),
                                   entry ? entry->alignment : uint32_t(alignof(T)), desc);
    return memory ? static_cast<void*>(new (memory) T()) : nullptr;
}
template <class T> void* FactoryPlacementOf(void* memory)
{
    return memory ? static_cast<void*>(new (memory) T()) : nullptr;
}

// Process-wide counter of type identities: 1, 2, 3, ...
uint32_t NextTypeId();
