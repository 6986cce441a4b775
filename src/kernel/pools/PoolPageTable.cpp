// Page-table operations shared by every paged pool.
#include "kernel/pools/PoolPageTable.h"

#include "kernel/qkMemory.h"

#include <cstring>
#include <new>

namespace
{
// A zeroed occupancy bitmap for capacity slots, or null.
uint8_t* NewBitmap(uint16_t capacity, const AllocDesc* desc)
{
    // Capacity 0 needs 0 bytes, but one byte is still requested, so a null result only ever means
    // failure. The memset then clears nothing.
    size_t bytes = qPoolBitmapBytes(capacity);
    auto* bits = static_cast<uint8_t*>(qkAllocate(bytes ? bytes : 1, desc, QK_KIND_RAW, 4, "Unknown", 0));
    if (bits)
        std::memset(bits, 0, bytes);
    return bits;
}
} // namespace

bool PoolPage::EnsureStorage(uint16_t capacity, const AllocDesc* desc, PoolStorageAllocator allocate)
{
    // The bitmap and storage are set and cleared together. A page that has a bitmap already has
    // its storage, so the call succeeds and firstFree is left untouched.
    if (bitmap)
        return true;
    uint8_t* bits = NewBitmap(capacity, desc);
    if (!bits)
        return false;
    // A null allocator is treated like a refused block.
    void* block = allocate ? allocate(capacity, desc) : nullptr;
    if (!block)
    {
        // The new bitmap is freed so that a failed call leaves the page with neither bitmap nor
        // storage.
        qkFree(bits);
        return false;
    }
    bitmap = bits;
    storage = block;
    firstFree = 0;
    return true;
}

bool PoolPage::EnsureStorage(uint16_t capacity, uint32_t slotBytes, const AllocDesc* desc, uint32_t alignment)
{
    if (bitmap)
        return true;
    uint8_t* bits = NewBitmap(capacity, desc);
    if (!bits)
        return false;
    // For capacity 0, or a slot size of 0, one byte is requested instead of zero.
    size_t storageBytes = size_t(capacity) * slotBytes;
    void* block = qkAllocate(storageBytes ? storageBytes : 1, desc, QK_KIND_RAW, alignment, "Unknown", 0);
    if (!block)
    {
        qkFree(bits);
        return false;
    }
    bitmap = bits;
    storage = block;
    firstFree = 0;
    return true;
}

void PoolPage::ReleaseStorage()
{
    qkFree(storage);
    qkFree(bitmap);
    storage = nullptr;
    bitmap = nullptr;
    // Resetting used to 0 and firstFree to none makes TakeSlot refuse this page. A later
    // EnsureStorage starts it fresh at slot 0.
    used = 0;
    firstFree = kPoolNone;
}

uint16_t PoolPage::TakeSlot(uint16_t capacity)
{
    // Each of these cases gives none before any bit is written: no bitmap, a full page, or a hint
    // at or past capacity.
    if (!bitmap || firstFree == kPoolNone || firstFree >= capacity)
        return kPoolNone;
    uint16_t slot = firstFree;
    qPoolBitmapSet(bitmap, slot);
    ++used;
    // used is counted before the search, because the hint search treats used == capacity as full
    // without scanning.
    FindNextFreeSlot(capacity);
    return slot;
}

void PoolPage::FindNextFreeSlot(uint16_t capacity)
{
    if (!bitmap)
        return;
    if (firstFree == kPoolNone)
        return;
    // The search starts at firstFree + 1 and looks upward only. With capacity 8 and slots 0..2
    // used after taking 2, the hint becomes 3.
    firstFree = qPoolPageHintAfterTake<uint16_t>(bitmap, firstFree, used, capacity);
}

bool PoolPage::FreeSlot(uint16_t, uint16_t slot, void** slotPointer)
{
    // IsUsed is false when there is no bitmap, so a page without storage is left unchanged.
    if (!IsUsed(slot))
        return false;
    if (slotPointer)
        *slotPointer = nullptr;
    qPoolBitmapClear(bitmap, slot);
    --used;
    // kPoolNone is the widest value. So freeing slot 2 on a full page (hint none) lowers the hint
    // to 2.
    firstFree = qPoolPageHintAfterFree<uint16_t>(firstFree, slot);
    return true;
}

int PoolPage::NextUsedSlot(Iterator* it, uint16_t limit, bool wrap) const
{
    // The 16-bit cast turns kPoolNone + 1 into 0. Without wrap, that ends the walk.
    uint16_t slot = uint16_t(it->slot + 1);
    if (slot == 0 && !wrap)
        return 0;
    if (!bitmap)
        return 0;
    // limit must not exceed the page's capacity rounded up to whole bitmap bytes, because each
    // step reads a bit.
    for (uint32_t s = slot; s < limit; ++s)
        if (IsUsed(uint16_t(s)))
        {
            it->slot = uint16_t(s);
            return 1;
        }
    return 0;
}

uint16_t qPoolTableGrow(PoolPageTable* table, uint16_t n, const AllocDesc* desc)
{
    if (n == 0)
        return kPoolNone;
    uint32_t newCount = uint32_t(table->count) + n;
    // newCount is 32-bit, so count 65535 plus 1 is caught here instead of wrapping to 0.
    if (newCount > 0xFFFF)
        return kPoolNone;
    auto* pages = static_cast<PoolPage*>(
        qkAllocate(sizeof(PoolPage) * newCount, desc, QK_KIND_RAW, alignof(PoolPage), "Unknown", 0));
    if (!pages)
        return kPoolNone;
    // Every entry is first constructed empty. The old entries are then byte-copied over, which
    // moves their bitmap and storage pointers into the new array.
    for (uint32_t i = 0; i < newCount; ++i)
        new (&pages[i]) PoolPage();
    uint16_t oldCount = table->count;
    if (oldCount)
    {
        std::memcpy(static_cast<void*>(pages), table->pages, sizeof(PoolPage) * oldCount);
        // Only the old array is freed, not the page storage, because the new array now holds those
        // pointers.
        qkFree(table->pages);
    }
    table->pages = pages;
    table->count = uint16_t(newCount);
    // The result is the index of the first new page. Growing an empty table by 1 gives 0.
    return oldCount;
}

uint16_t qPoolTableGrowDefault(PoolPageTable* table, const AllocDesc* desc)
{
    // The table doubles: count 4 grows by 4 to 8. Near the limit it grows only by what is left;
    // 40000 grows by 25535. At 65535 it asks for 0 pages, which qPoolTableGrow answers with
    // kPoolNone.
    uint16_t n = table->count == 0
                     ? 1
                     : uint16_t(table->count < 0xFFFF - table->count ? table->count : 0xFFFF - table->count);
    return qPoolTableGrow(table, n, desc);
}

void qPoolTableNextFree(PoolPageTable* table, uint16_t capacity)
{
    if (table->cursor == kPoolNone)
        return;
    // Pages before the cursor are not revisited. A page without storage also stops the search, as
    // does any page that is not full.
    for (uint32_t p = uint32_t(table->cursor) + 1; p < table->count; ++p)
    {
        const PoolPage& page = table->pages[p];
        if (!page.bitmap || page.used != capacity)
        {
            table->cursor = uint16_t(p);
            return;
        }
    }
    // No later page qualifies, so the next allocation has to grow the table first.
    table->cursor = kPoolNone;
}

void qPoolTableRelease(PoolPageTable* table)
{
    for (uint32_t p = 0; p < table->count; ++p)
        table->pages[p].ReleaseStorage();
    // All page storage is freed before the array itself. cursor and highestUsed return to none, as
    // in a new table.
    qkFree(table->pages);
    table->pages = nullptr;
    table->count = 0;
    table->cursor = kPoolNone;
    table->highestUsed = kPoolNone;
}
