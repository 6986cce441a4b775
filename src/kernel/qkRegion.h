// Memory regions: per-thread bump-pointer arenas inside a heap, rewound when emptied.
#pragma once

#include <cstddef>
#include <cstdint>

struct KernelHeap;
struct HeapRegion;

// Null when size is 0, the heap has regions disabled, every slot is taken or the memory cannot be
// allocated. memory non-null: the region uses it and never frees it. heap null: the current heap.
HeapRegion* qkCreateRegion(uint32_t size, void* memory, void* unused = nullptr, KernelHeap* heap = nullptr);
// Makes the region the heap's current region, owned by the calling thread.
void qkBeginRegion(HeapRegion* region);
// Detaches the region from its heap; with shrink gives back the unused tail. Returns the bytes given back.
uint32_t qkCloseRegion(HeapRegion* region, int shrink);
// Closes the region and releases it now, or through the deferred calls while the display may read it.
void qkDestroyRegion(HeapRegion* region);

// Figures of a region for statistics and tests.
struct HeapRegionInfo
{
    uint8_t* base;
    uint8_t* cursor;
    uint8_t* end;
    uint32_t liveAllocations;
    uint32_t failedBytes;
    int closed;
};
int qkGetRegionInfo(const HeapRegion* region, HeapRegionInfo* info);
// 1 when the region is its heap's current region.
int qkIsCurrentRegion(const HeapRegion* region);
