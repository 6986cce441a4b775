// Sort lists: flat arrays of {float key, value} entries in one 128-byte-aligned block, sorted in place by a
// quicksort, a stable bottom-up merge sort or a four-pass radix sort.
#pragma once

#include <cstdint>

#include "qkMemory.h"

struct SortEntry
{
    float key;
    uint32_t value;
};

struct SortEntry16
{
    float secondary;
    int32_t primary;
    uint32_t value[2];
};

enum : uint32_t
{
    QK_SORTLIST_NO_SECOND_BUFFER = 0x1,
    QK_SORTLIST_DESC_AS_IS = 0x2, // otherwise the descriptor gains QK_ALLOC_NO_POOL
};

struct SortList
{
    void* entries;      // 128-byte aligned; always holds the sorted result
    void* secondBuffer; // same size, directly after the entries; null without one
    uint32_t capacity;
    uint32_t count; // set by the caller after filling the entries
    uint32_t flags;

    SortEntry* Entries() { return static_cast<SortEntry*>(entries); }
    SortEntry16* Entries16() { return static_cast<SortEntry16*>(entries); }
};

// One allocation holding the record and the buffers; release it with one qkFree of the record.
// desc null: the "Default" descriptor. Null when the size overflows or the allocation fails.
SortList* qkCreateSortList(uint32_t capacity, uint32_t flags, const AllocDesc* desc);
SortList* qkCreateSortList16(uint32_t capacity, uint32_t flags, const AllocDesc* desc);

// Ascending by key over [first, last]; callers pass first->key as the pivot. Not stable.
void qkQuickSortByFloatKey(SortEntry* first, SortEntry* last, float pivotKey);
// Stable ascending by key; needs the second buffer (nothing happens without one).
void qkMergeSortByFloatKey(SortList* list);
// Stable, ascending by primary then secondary key; needs the second buffer.
void qkMergeSortByKeyPair(SortList* list);
// Ascending by the key's bits as an unsigned integer: non-negative keys ascending, then negative keys in
// descending magnitude. Nothing happens without a second buffer or with fewer than 2 entries.
void qkRadixSortList(SortList* list);

// One stable counting pass over byte `byteIndex` (0-3) of the keys, src to dst.
void qkRadixPass(int byteIndex, SortEntry* dst, const SortEntry* src, uint32_t count);
