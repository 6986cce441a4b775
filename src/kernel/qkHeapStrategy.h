// Heap allocator strategies: the 9-operation table a heap carves its memory through.
#pragma once

#include <cstddef>
#include <cstdint>

struct KernelHeap;
struct AllocDesc;

// Tables 0 (size-class tree) and 1 (address-ordered list) share operations 3 to 8. A caller may
// pass its own table to qkInitHeap (strategies 2-9); its data word sits in the heap's strategy state.
struct HeapStrategyOps
{
    void (*init)(KernelHeap* heap);
    uint32_t (*freeSpace)(KernelHeap* heap, uint32_t alignment, uint32_t* largest);
    void* (*allocate)(KernelHeap* heap, uint32_t size, uint32_t requested, uint32_t alignment,
                      int32_t placement, int kind, const AllocDesc* desc);
    void (*free)(void* pointer, KernelHeap* heap);
    int (*freeCategory)(const char* name, KernelHeap* heap);
    void* (*reallocate)(void* pointer, uint32_t size, const AllocDesc* desc, int kind, uint32_t alignment,
                        KernelHeap* heap);
    uint32_t (*blockSize)(const void* pointer, int onlyAllocated);
    void (*mark)(void* pointer);
    void (*unmark)(void* pointer);
};

extern const HeapStrategyOps qkTreeHeapOps;
extern const HeapStrategyOps qkListHeapOps;

void qkTreeHeapInit(KernelHeap* heap);
uint32_t qkTreeHeapFreeSpace(KernelHeap* heap, uint32_t alignment, uint32_t* largest);
void* qkTreeHeapAllocate(KernelHeap* heap, uint32_t size, uint32_t requested, uint32_t alignment,
                         int32_t placement, int kind, const AllocDesc* desc);
void qkListHeapInit(KernelHeap* heap);
uint32_t qkListHeapFreeSpace(KernelHeap* heap, uint32_t alignment, uint32_t* largest);
void* qkListHeapAllocate(KernelHeap* heap, uint32_t size, uint32_t requested, uint32_t alignment,
                         int32_t placement, int kind, const AllocDesc* desc);

void qkHeapStrategyFree(void* pointer, KernelHeap* heap);
int qkHeapStrategyFreeCategory(const char* name, KernelHeap* heap);
void* qkHeapStrategyReallocate(void* pointer, uint32_t size, const AllocDesc* desc, int kind,
                               uint32_t alignment, KernelHeap* heap);
uint32_t qkHeapStrategyBlockSize(const void* pointer, int onlyAllocated);
void qkHeapStrategyMark(void* pointer);
void qkHeapStrategyUnmark(void* pointer);
