// Create and placement-create callbacks of the framework's registered classes, one pair per registry
// kind. Both construct the same thing; create allocates the entry's size with its alignment.
#pragma once

#include <new>

#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "world/CFBehaviour.h"

// Behaviours: (owner node, source name, ignored, descriptor or null, entry); null descriptor: "Class
// Factory".
template <class T>
CFBehaviour* CreateFrameworkBehaviour(CFWorldNode* node, const char*, void*, const AllocDesc* desc,
                                      const ClassFactoryEntry* entry)
{
    void* memory = FactoryAllocate(entry ? entry->size : uint32_t(sizeof(T)),
                                   entry ? entry->alignment : uint32_t(alignof(T)), desc);
    return memory ? new (memory) T(node) : nullptr; // the object's start, so freeing it frees the block
}
template <class T> CFBehaviour* PlaceFrameworkBehaviour(CFWorldNode* node, void* memory)
{
    return memory ? new (memory) T(node) : nullptr;
}

// Modes record the entry that made them.
template <class T>
void* CreateFrameworkMode(uint32_t, uint32_t, const AllocDesc* desc, const ClassFactoryEntry* entry)
{
    void* memory = FactoryAllocate(entry ? entry->size : uint32_t(sizeof(T)),
                                   entry ? entry->alignment : uint32_t(alignof(T)), desc);
    if (!memory)
        return nullptr;
    T* mode = new (memory) T();
    mode->factoryEntry = entry;
    return mode;
}
template <class T> void* PlaceFrameworkMode(void* memory, int32_t, const ClassFactoryEntry* entry)
{
    if (!memory)
        return nullptr;
    T* mode = new (memory) T();
    mode->factoryEntry = entry;
    return mode;
}

// Objects: the application core's stock callbacks (FactoryCreateOf, FactoryPlacementOf) serve as they are.
