// Page table of the paged pools: pages of fixed-size slots addressed by a 16-bit page and a 16-bit slot.
#pragma once

#include "kernel/pools/PoolPageCore.h"

#include <cstddef>
#include <cstdint>

struct AllocDesc;

constexpr uint16_t kPoolNone = kPoolIndexNone<uint16_t>; // 0xFFFF: no page, no slot, page full

// A slot kind's page allocator: one block (released with qkFree) holding capacity slots, or null.
using PoolStorageAllocator = void* (*)(uint16_t capacity, const AllocDesc* desc);

// One page: occupancy bits (slot s is bit s % 8 of byte s / 8) and the slot storage. A page has
// storage exactly when it has a bitmap.
struct PoolPage
{
    uint16_t used = 0;
    uint16_t firstFree = kPoolNone; // lowest free slot; kPoolNone when full or without storage
    uint8_t* bitmap = nullptr;
    void* storage = nullptr;

    bool HasStorage() const { return bitmap != nullptr; }
    bool IsUsed(uint16_t slot) const { return bitmap && qPoolBitmapTest(bitmap, slot); }

    // Gives the page a zeroed bitmap of (capacity + 7) / 8 bytes and capacity x slotBytes bytes of storage
    // (not cleared) from desc (null: default). A page with a bitmap succeeds at once. On failure nothing
    // is kept and the result is false; on success firstFree is 0 and used is left as it was.
    bool EnsureStorage(uint16_t capacity, uint32_t slotBytes, const AllocDesc* desc, uint32_t alignment = 16);
    // The same with the slot kind's own page allocator for the storage (per-slot arrays in one block).
    bool EnsureStorage(uint16_t capacity, const AllocDesc* desc, PoolStorageAllocator allocate);
    // Frees bitmap and storage; the page reads {0, kPoolNone, null, null} again.
    void ReleaseStorage();

    // Takes slot firstFree (storage must exist): sets its bit, counts it and moves firstFree on.
    // kPoolNone when the page is full or has no storage.
    uint16_t TakeSlot(uint16_t capacity);
    // Moves firstFree forward from its current value to the next clear bit below capacity (kPoolNone
    // when the page is full or none is left). Lower slots are not searched: freeing lowers firstFree.
    void FindNextFreeSlot(uint16_t capacity);
    // Frees one slot: false (nothing changed) when its bit is clear; else clears *slotPointer (when
    // given) and the bit, counts it down and lowers firstFree to it. Releasing an empty page is the
    // pool's decision.
    bool FreeSlot(uint16_t capacity, uint16_t slot, void** slotPointer = nullptr);

    struct Iterator
    {
        uint16_t page;
        uint16_t slot; // kPoolNone before the first slot
    };
    // Steps it->slot to the next used slot below limit: 0 at the end. A slot that wraps to 0 ends the
    // walk unless wrap is set (start from kPoolNone with wrap set to include slot 0).
    int NextUsedSlot(Iterator* it, uint16_t limit, bool wrap) const;
};

// The table: cursor is the page the next allocation tries (kPoolNone: grow first), highestUsed the
// highest page that holds or held a slot. Callers hold their pool's lock around every operation.
struct PoolPageTable
{
    uint16_t cursor = kPoolNone;
    uint16_t highestUsed = kPoolNone;
    uint16_t count = 0;
    PoolPage* pages = nullptr;
};

// Appends n new pages: the old count (index of the first new page), or kPoolNone for n 0, a count past
// 65535 or an allocation failure (the table is then unchanged). Cursor and highestUsed are not touched.
uint16_t qPoolTableGrow(PoolPageTable* table, uint16_t n, const AllocDesc* desc);
// Grows by the current count (1 when empty) up to 65535 pages; kPoolNone at the limit.
uint16_t qPoolTableGrowDefault(PoolPageTable* table, const AllocDesc* desc);
// Moves the cursor past it to the first page without storage or not full; kPoolNone past the last.
void qPoolTableNextFree(PoolPageTable* table, uint16_t capacity);
// Frees every page's storage and the array; the table is empty again.
void qPoolTableRelease(PoolPageTable* table);
