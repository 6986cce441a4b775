// Heap internals shared by the heap, strategy, region and deferred-call files (and their tests).
#pragma once

#include "kernel/qkMemory.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct HeapStrategyOps;

// Offsets within a heap stand in for block addresses, so headers keep their 32-bit layout.
constexpr uint32_t QK_NIL = 0xFFFFFFFFu;
constexpr uint32_t QK_BLOCK_HEADER = 28;
constexpr uint32_t QK_MIN_FREE_BLOCK = 44;
constexpr uint32_t QK_MIN_BLOCK_DATA = 16;
constexpr uint32_t QK_MIN_ALIGNMENT = 4;

// Block flags.
enum : uint8_t
{
    QK_BLOCK_ALLOCATED = 0x01,
    QK_BLOCK_DELAYED = 0x10,
    QK_BLOCK_QUEUED = 0x40,
    QK_BLOCK_MARKED = 0x80,
};

// The word in front of every heap user pointer: 'KH' in the top half, the heap index above the
// two low bits. Bit 0: region allocation; bit 1: delayed region free. Zero: process allocator block.
constexpr uint32_t QK_HEAP_WORD_MAGIC = 0x4B480000u;
constexpr uint32_t QK_HEAP_WORD_REGION = 0x1u;
constexpr uint32_t QK_HEAP_WORD_DELAYED = 0x2u;

struct BlockHeader
{
    uint32_t next;   // next block in address order (offset), QK_NIL at the last
    uint32_t prev;   // previous block (offset)
    uint32_t offset; // of this block from the heap's memory base
    uint32_t size;   // header included
    uint16_t slack;  // absorbed bytes at the end
    uint8_t flags;
    uint8_t tag;
    uint32_t category; // interned category name (qkCategoryName), 0 none
    uint32_t heapWord; // just in front of the user data
};
static_assert(sizeof(BlockHeader) == QK_BLOCK_HEADER, "block header layout");

// Free-block links after the header: tree {parent, smaller, larger, same-size next}, list {next, prev}.
struct FreeLinks
{
    uint32_t link[4];
};
constexpr uint32_t QK_CHAIN_MEMBER = 0xFFFFFFFEu; // smaller/larger of a same-size chain member

// A recursive spin-then-yield lock: heap calls hold it only briefly.
struct HeapLock
{
    std::atomic<uint32_t> flags; // 0x2 initialised, 0x20 destroyed
    uint32_t spinCount;
    std::atomic<uintptr_t> owner;   // qkThreadId() of the holder, 0 free
    uint32_t depth;                 // written by the holder only
    std::atomic<uint32_t> sleepers; // threads past their spin, asleep on releases
    std::atomic<uint32_t> releases; // moves on each release while some sleep (the futex word)
};

struct HeapRegion
{
    uint8_t* base;
    uint8_t* cursor;
    uint8_t* lastAllocation;
    uint8_t* end;
    uint32_t state; // bit 31 closed, bit 29 external memory, bits 0-28 live allocations
    uint32_t failedBytes;
    uint32_t lastDelayedFreeFrame;
    std::atomic<uintptr_t> owner;
    KernelHeap* heap;
};
constexpr uint32_t QK_REGION_CLOSED = 0x80000000u;
constexpr uint32_t QK_REGION_EXTERNAL = 0x20000000u;
constexpr uint32_t QK_REGION_COUNT_MASK = 0x1FFFFFFFu;

struct KernelHeap
{
    HeapLock* lock;
    uintptr_t strategyData; // caller-supplied strategies only
    uint32_t first;
    uint32_t last;
    uint32_t boundary;
    uint32_t roots[17][4]; // strategy 0
    uint32_t freeHead;     // strategy 1
    uint32_t freeTail;
    const HeapStrategyOps* ops;
    uint8_t* memory;
    HeapRegion* currentRegion;
    int32_t forcedPlacement;
    uint32_t strategy;
    uint32_t nameHash;
    uint32_t placementThreshold;
    uint32_t flags;
    uint32_t size;
    uint8_t* regionOrder;
    HeapRegion* regions;
    uint32_t lastDelayedFreeFrame;
    int32_t lastFoundRegion;
    uint32_t openRegions;
    uint32_t regionCapacity;
    uint32_t freeBlocks;
    uint32_t used;
    uint32_t allocations;
    uint32_t leadingSlack;
    const char* categories[32];
    uint32_t categoryDepth;
    char name[32];
    uint32_t reserved;
    size_t mappedSize; // bytes mmap gave this heap (0 when the caller supplied the memory)
};

constexpr uint32_t QK_HEAP_IN_USE = 0x1;

// Heap table access.
extern KernelHeap qkHeapTable[QK_MAX_HEAPS];
inline int qkHeapIndex(const KernelHeap* heap)
{
    return int(heap - qkHeapTable);
}
inline uint32_t qkHeapWord(const KernelHeap* heap)
{
    return QK_HEAP_WORD_MAGIC | (uint32_t(qkHeapIndex(heap)) << 2);
}
// The heap a word names, or null when it names no heap in use.
KernelHeap* qkHeapFromWord(uint32_t word);

inline BlockHeader* qkBlockAt(const KernelHeap* heap, uint32_t offset)
{
    return reinterpret_cast<BlockHeader*>(heap->memory + offset);
}
inline BlockHeader* qkBlockFromUser(const void* user)
{
    return reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(user)) -
                                          QK_BLOCK_HEADER);
}
inline FreeLinks* qkLinksOf(BlockHeader* block)
{
    return reinterpret_cast<FreeLinks*>(reinterpret_cast<uint8_t*>(block) + QK_BLOCK_HEADER);
}
inline uint32_t qkUserWord(const void* user)
{
    uint32_t word;
    __builtin_memcpy(&word, static_cast<const uint8_t*>(user) - 4, 4);
    return word;
}
inline void qkSetUserWord(void* user, uint32_t word)
{
    __builtin_memcpy(static_cast<uint8_t*>(user) - 4, &word, 4);
}

// Category names are interned so the block header keeps a 32-bit slot for them (id = slot + 1, 0 none).
// The kernel keeps its own copy of each name, cut to QK_CATEGORY_NAME_MAX characters: the string a
// category was made from (a package's name) may be freed while its blocks live on. Names are found by
// text; a name that already is one of the copies is found from its address.
constexpr uint32_t QK_CATEGORY_SLOTS = 4096;
constexpr uint32_t QK_CATEGORY_NAME_MAX = 31;
struct QkCategoryName
{
    std::atomic<uint32_t> state; // empty, being written, ready
    uint32_t hash;
    char text[QK_CATEGORY_NAME_MAX + 1];
};
extern QkCategoryName qkCategoryNames[QK_CATEGORY_SLOTS];
inline uint32_t qkOwnedCategoryId(const char* name)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(name) - reinterpret_cast<uintptr_t>(qkCategoryNames);
    if (at >= sizeof(qkCategoryNames) || at % sizeof(QkCategoryName) != offsetof(QkCategoryName, text))
        return 0;
    return uint32_t(at / sizeof(QkCategoryName)) + 1;
}
uint32_t qkInternCategoryByText(const char* name);
// The id of a name, added when new; 0 for null or a full table.
inline uint32_t qkInternCategory(const char* name)
{
    if (uint32_t owned = qkOwnedCategoryId(name))
        return owned;
    return qkInternCategoryByText(name);
}
// The id of a name already interned, else 0; adds nothing.
uint32_t qkFindCategory(const char* name);
// The kernel's copy of a category name; null for 0 or an unused id.
const char* qkCategoryName(uint32_t id);
// The kernel's copy of name (interned when new); null for null or a full table.
const char* qkKeepCategoryName(const char* name);

// Heap locks (recursive; a heap call that re-enters the same heap keeps working).
void qkLockHeap(KernelHeap* heap);
void qkUnlockHeap(KernelHeap* heap);
inline bool qkHeapIsLocked(const KernelHeap* heap)
{
    return (heap->flags & QK_HEAP_LOCKED) != 0;
}
void qkLockHeapTable();
void qkUnlockHeapTable();

// Hooks read by the strategies and regions.
extern std::atomic<QkAllocObserver> qkAllocObserverHook;
inline QkAllocObserver qkGetAllocObserver()
{
    return qkAllocObserverHook.load(std::memory_order_relaxed);
}
void* qkCallRegionFullHook(size_t size, const AllocDesc* desc, int kind, uint32_t alignment, const char* file,
                           int line);

// Region internals used by qkAllocate and qkFree.
void* qkRegionAllocate(HeapRegion* region, uint32_t size, uint32_t alignment, int delayed, size_t requested,
                       const AllocDesc* desc, int kind, const char* file, int line);
void qkFreeInRegion(void* pointer, KernelHeap* heap);
// Bytes from a region pointer to its region's cursor (0 when no region holds it).
uint32_t qkRegionBytesAfter(const void* pointer, KernelHeap* heap);
// An address that belongs to the calling thread alone.
inline uintptr_t qkThreadId()
{
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
}

// Sanitizer builds hand blocks to malloc; tests of the strategies' arithmetic switch that off.
void qkSetHeapSystemBlocks(KernelHeap* heap, int on);
