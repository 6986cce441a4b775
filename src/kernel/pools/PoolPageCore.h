// The page rules every paged pool shares, over its index width: the occupancy bitmap, the first-free
// hint and the empty-page policy bits.
#pragma once

#include <cstdint>

// Policy bits, read alike by every paged pool; bits from 0x10 up are the owner's.
enum : uint8_t
{
    kPoolPageFreeEmpty = 0x01, // free a page's storage as soon as it is empty
    kPoolPageKeepSpare = 0x02, // keep one empty page, free the others (only without kPoolPageFreeEmpty)
    kPoolPageNoGrowth = 0x04,  // allocate only in pages the table already has
    kPoolPageClosed = 0x08,    // every allocation fails
};

// The "none" value of an index width (no page, no slot, page full): its widest value, so that a full
// page's hint is above every slot.
template <class Index> constexpr Index kPoolIndexNone = Index(~Index(0));

// Occupancy bitmap: slot s is bit s % 8 of byte s / 8; (capacity + 7) / 8 bytes.
inline uint32_t qPoolBitmapBytes(uint32_t capacity)
{
    return (capacity + 7) / 8;
}
inline bool qPoolBitmapTest(const uint8_t* bitmap, uint32_t slot)
{
    return (bitmap[slot >> 3] >> (slot & 7)) & 1;
}
inline void qPoolBitmapSet(uint8_t* bitmap, uint32_t slot)
{
    bitmap[slot >> 3] |= uint8_t(1u << (slot & 7));
}
inline void qPoolBitmapClear(uint8_t* bitmap, uint32_t slot)
{
    bitmap[slot >> 3] &= uint8_t(~(1u << (slot & 7)));
}
// The lowest clear bit at or above from and below capacity; capacity when there is none. The padding
// bits past the capacity are never answered.
uint32_t qPoolBitmapNextClear(const uint8_t* bitmap, uint32_t from, uint32_t capacity);
// Set bits below capacity.
uint32_t qPoolBitmapCount(const uint8_t* bitmap, uint32_t capacity);

// A page's first-free hint after slot taken was marked used, used of capacity slots now being in use:
// the next clear bit above it, none when the page is full. Freeing lowers the hint, so every slot
// below it is in use and the search looks upward only.
template <class Index>
Index qPoolPageHintAfterTake(const uint8_t* bitmap, uint32_t taken, uint32_t used, uint32_t capacity)
{
    if (used >= capacity)
        return kPoolIndexNone<Index>;
    const uint32_t next = qPoolBitmapNextClear(bitmap, taken + 1, capacity);
    return next < capacity ? Index(next) : kPoolIndexNone<Index>;
}

// A page's first-free hint after slot was freed: lowered to it.
template <class Index> Index qPoolPageHintAfterFree(Index firstFree, Index slot)
{
    return slot < firstFree ? slot : firstFree;
}

// The empty-page policy once page has emptied: the page whose storage goes (none: every page stays).
// With kPoolPageKeepSpare the lower of page and *spare stays as the spare and the higher goes.
template <class Index> Index qPoolPageToRelease(uint8_t flags, Index* spare, Index page)
{
    constexpr Index none = kPoolIndexNone<Index>;
    if (flags & kPoolPageFreeEmpty)
        return page;
    if (!(flags & kPoolPageKeepSpare))
        return none;
    if (*spare == none || *spare == page)
    {
        *spare = page;
        return none;
    }
    const Index higher = page > *spare ? page : *spare;
    *spare = page > *spare ? *spare : page;
    return higher;
}
