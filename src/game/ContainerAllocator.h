// Storage of the game's array containers: 16-byte aligned blocks from the default heap.
#pragma once

#include <cstddef>

#include "kernel/qkMemory.h"

// A block and its byte size; size 0 means no storage, whatever the pointer.
struct ContainerBlock
{
    void* pointer;
    size_t size;
};

namespace ContainerAllocator
{
// The descriptor of the default heap under its current category, with flags 19 (lock, no region,
// through new).
AllocDesc DefaultDesc();
// The caller's descriptor; none gives the default one with flags 17 (regions allowed).
AllocDesc CallerDesc(const AllocDesc* desc);
// size bytes at alignment 16 through DefaultDesc; {null, 0} when memory runs out.
ContainerBlock* Allocate(ContainerBlock* out, size_t size);
// The same through CallerDesc(desc).
ContainerBlock* Allocate(ContainerBlock* out, size_t size, const AllocDesc* desc);
} // namespace ContainerAllocator
