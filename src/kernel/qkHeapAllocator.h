// The allocation descriptor every container carries, and the allocation calls of the containers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qkMemory.h"

struct AllocResult
{
    void* pointer; // null on failure
    size_t size;   // bytes granted, 0 on failure
};

// A copy of a descriptor; without one, blocks come from the default heap under the current category.
struct HeapAllocator
{
    AllocDesc desc = {};
    bool hasDesc = false;

    HeapAllocator() = default;
    explicit HeapAllocator(const AllocDesc* d)
    {
        if (d)
        {
            desc = *d;
            hasDesc = true;
        }
    }

    // Kind 4, alignment 16.
    AllocResult Allocate(size_t size) const;
    // The same with the given alignment (the arrays use 4).
    AllocResult AllocateAligned(size_t size, uint32_t alignment) const;
    static void Free(void* pointer);
};

// Default heap, 16-byte alignment: for containers without a descriptor.
struct ContainerAllocator
{
    static AllocResult Allocate(size_t size);
    // The descriptor of the default heap under its current category, with flags 19 (lock, no region,
    // through new).
    static AllocDesc DefaultDesc();
    // The caller's descriptor; none gives the default one with flags 17 (regions allowed).
    static AllocDesc CallerDesc(const AllocDesc* desc);
    // size bytes at alignment 16 through DefaultDesc into *out, which it answers; {null, 0} when memory
    // runs out, and size 0 means no storage, whatever the pointer.
    static AllocResult* Allocate(AllocResult* out, size_t size);
    // The same through CallerDesc(desc).
    static AllocResult* Allocate(AllocResult* out, size_t size, const AllocDesc* desc);
};

// Returns *offsetWord and adds size to it: a linear reservation.
uint32_t qkBumpOffset(uint32_t size, uint32_t* offsetWord);

// A buffer that may or may not belong to its holder.
struct OwnedBuffer
{
    void* buffer;
    uint32_t ownsBuffer;
};
// Frees the buffer (and clears the pointer) when owned; with bit 0 of flags also frees the record itself,
// which must then come from qkAllocate.
void qkOwnedBufferDestroy(OwnedBuffer* owned, uint32_t flags);
