// Paged object pools: page table growth, slot bitmaps, first-free hints and the empty-page policy.
#include "world/PagedPool.h"

#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

// Only the element size and alignment are fixed here. slotsPerPage starts at the header's 32, and
// the allocation descriptor taken here is passed to every later allocation of the table, bitmaps
// and storage.
PagedPool::PagedPool(const char* name, uint32_t elementSize, uint32_t elementAlignment)
    : desc(qkAllocDesc(QK_AD_WORLD_NODE)), m_name(name), m_elementSize(elementSize),
      m_elementAlignment(elementAlignment)
{
}

PagedPool::~PagedPool()
{
    // Derived destructors have run: elements are not destroyed here, only their memory freed.
    for (uint32_t i = 0; i < pageCount; ++i)
    {
        qkFree(pages[i].storage);
        qkFree(pages[i].bitmap);
    }
    qkFree(pages);
    ReleaseSpareStorage();
}

bool PagedPool::SetSlotsPerPage(uint32_t slots)
{
    // Slot indices are 8-bit and 255 means none, so at most 255 slots (0..254) fit a page.
    if (slots < 1 || slots > 255)
        return false;
    // Any page with a bitmap was sized for the current count, so a change is refused until FreeAll
    // or DiscardPage has taken every page's storage.
    for (uint32_t i = 0; i < pageCount; ++i)
        if (pages[i].bitmap)
            return false;
    slotsPerPage = uint8_t(slots);
    return true;
}

size_t PagedPool::StorageBytes() const
{
    // For example, 48-byte elements at 32 slots give 1536 bytes. Derived pools may add room past
    // the elements.
    return size_t(m_elementSize) * slotsPerPage;
}

void* PagedPool::ElementIn(void* storage, uint32_t slot) const
{
    // The slot's byte offset is slot × size, so slot 5 of 48-byte elements starts at byte 240.
    return static_cast<uint8_t*>(storage) + size_t(slot) * m_elementSize;
}

bool PagedPool::GiveStorage(PagedPoolPage& page)
{
    const size_t bitmapBytes = qPoolBitmapBytes(slotsPerPage);
    const size_t bytes = StorageBytes();
    // Every kept block has m_spareBytes. If the page size has changed since they were kept, none
    // of them fit, so all are released before a fresh allocation.
    if (m_spareCount && m_spareBytes != bytes)
        ReleaseSpareStorage();
    if (m_spareCount)
    {
        // Blocks are taken from the top of the stack, so the block kept most recently is reused
        // first.
        const SpareStorage spare = m_spares[--m_spareCount];
        page.bitmap = spare.bitmap;
        page.storage = spare.storage;
    }
    else
    {
        // The bitmap is aligned to 4. The storage is aligned to at least 16, even when elements
        // need less.
        page.bitmap = static_cast<uint8_t*>(qkAllocate(bitmapBytes, desc, QK_KIND_RAW, 4, m_name, __LINE__));
        if (!page.bitmap)
            return false;
        page.storage = qkAllocate(bytes, desc, QK_KIND_RAW,
                                  m_elementAlignment < 16 ? 16 : m_elementAlignment, m_name, __LINE__);
        if (!page.storage)
        {
            // The bitmap is freed and nulled so the page still reads as having no storage, and a
            // later Allocate can try again.
            qkFree(page.bitmap);
            page.bitmap = nullptr;
            return false;
        }
    }
    // Reused blocks are cleared too, so no bytes of earlier elements survive. PrepareStorage then
    // always sees cleared memory.
    memset(page.bitmap, 0, bitmapBytes);
    ClearStorage(page.storage, bytes);
    PrepareStorage(page.storage);
    page.liveCount = 0;
    // A fresh page hands out slot 0 first. Allocate relies on firstFree being a real slot on any
    // page with storage and room.
    page.firstFree = 0;
    return true;
}

void PagedPool::ClearStorage(void* storage, size_t bytes)
{
    memset(storage, 0, bytes);
}

void PagedPool::DropStorage(PagedPoolPage& page, bool keep)
{
    const size_t bytes = StorageBytes();
    if (m_spareCount && m_spareBytes != bytes)
        ReleaseSpareStorage();
    // m_spares has exactly kPoolMaxPages entries, so the count check keeps pushes in bounds. In
    // every case the entry is reset to no storage, a live count of 0 and no free hint.
    if (keep && page.storage && page.bitmap && m_spareCount < kPoolMaxPages)
    {
        m_spares[m_spareCount++] = {page.storage, page.bitmap};
        m_spareBytes = bytes;
    }
    else
    {
        qkFree(page.storage);
        qkFree(page.bitmap);
    }
    page = PagedPoolPage{};
}

void PagedPool::ReleaseSpareStorage()
{
    // The spare stack is emptied from the top, freeing both blocks of each entry.
    while (m_spareCount)
    {
        const SpareStorage spare = m_spares[--m_spareCount];
        qkFree(spare.storage);
        qkFree(spare.bitmap);
    }
}

uint8_t PagedPool::GrowPageTable()
{
    if (pageCount >= kPoolMaxPages)
        return kPagedPoolNone;
    // The table doubles: 0→1, 1→2 … 64→128, then 128 caps at 255 rather than 256, since 255 is the
    // none index. New entries have no storage, and the old table is freed, so earlier Page()
    // pointers go stale.
    uint32_t grown = pageCount ? uint32_t(pageCount) * 2 : 1;
    if (grown > kPoolMaxPages)
        grown = kPoolMaxPages;
    auto* table = static_cast<PagedPoolPage*>(
        qkAllocate(sizeof(PagedPoolPage) * grown, desc, QK_KIND_RAW, 0, m_name, __LINE__));
    if (!table)
        return kPagedPoolNone;
    for (uint32_t i = 0; i < grown; ++i)
        table[i] = i < pageCount ? pages[i] : PagedPoolPage{};
    qkFree(pages);
    pages = table;
    // Growing from 4 to 8 entries returns 4, the first new index.
    const uint8_t first = pageCount;
    pageCount = uint8_t(grown);
    return first;
}

bool PagedPool::Reserve(uint32_t wanted, bool allocateStorage)
{
    if (wanted > kPoolMaxPages)
        wanted = kPoolMaxPages;
    if (wanted > pageCount)
    {
        auto* table = static_cast<PagedPoolPage*>(
            qkAllocate(sizeof(PagedPoolPage) * wanted, desc, QK_KIND_RAW, 0, m_name, __LINE__));
        if (!table)
            return false;
        for (uint32_t i = 0; i < wanted; ++i)
            table[i] = i < pageCount ? pages[i] : PagedPoolPage{};
        qkFree(pages);
        pages = table;
        pageCount = uint8_t(wanted);
    }
    // With a cursor of 255, Allocate skips straight to growing the table, so the reserved pages
    // would go unused.
    if (cursor == kPagedPoolNone && pageCount)
        cursor = 0;
    // Storage goes to the first `wanted` pages in order and stops at the first failure. Pages that
    // already have storage are skipped.
    if (allocateStorage)
        for (uint32_t i = 0; i < wanted; ++i)
            if (!pages[i].bitmap && !GiveStorage(pages[i]))
                return false;
    return true;
}

void* PagedPool::Allocate(uint8_t* pageOut, uint8_t* slotOut)
{
    *pageOut = kPagedPoolNone;
    *slotOut = kPagedPoolNone;
    // Both outputs are already 255, so every failure below leaves them that way.
    if (flags & POOL_CLOSED)
        return nullptr;
    uint32_t p = cursor;
    // The cursor may rest on a full page after a free elsewhere lowered it; skip forward.
    while (p < pageCount && pages[p].bitmap && pages[p].firstFree == kPagedPoolNone)
        ++p;
    // No page has room or is without storage. The new entries from growth have no storage, and
    // GiveStorage below gives the first of them memory.
    if (p >= pageCount)
    {
        if (flags & POOL_FIXED_TABLE)
            return nullptr;
        p = GrowPageTable();
        if (p == kPagedPoolNone)
            return nullptr;
    }
    cursor = uint8_t(p);
    PagedPoolPage& page = pages[p];
    if (!page.bitmap && !GiveStorage(page))
        return nullptr;

    // This slot is valid because the page is either fresh (hint 0) or was passed by the scan only
    // when its hint was not 255.
    const uint32_t slot = page.firstFree;
    Construct(page.storage, slot);
    qPoolBitmapSet(page.bitmap, slot);
    ++page.liveCount;
    page.firstFree = qPoolPageHintAfterTake<uint8_t>(page.bitmap, slot, page.liveCount, slotsPerPage);

    // When this page has just filled, the cursor moves to the next page with room or without
    // storage. With none left it becomes 255, and the next call grows the table.
    if (cursor == p && page.firstFree == kPagedPoolNone)
    {
        uint32_t c = p + 1;
        while (c < pageCount && pages[c].bitmap && pages[c].firstFree == kPagedPoolNone)
            ++c;
        cursor = c < pageCount ? uint8_t(c) : kPagedPoolNone;
    }
    // highestUsed bounds Locate's search and the downward scan in UpdateHighestUsedPage.
    if (highestUsed == kPagedPoolNone || highestUsed < p)
        highestUsed = uint8_t(p);
    // The page now holds a live element, so it is no longer recorded as the spare empty page.
    if (sparePage == p)
        sparePage = kPagedPoolNone;
    *pageOut = uint8_t(p);
    *slotOut = uint8_t(slot);
    return ElementIn(page.storage, slot);
}

void* PagedPool::ElementAt(uint32_t page, uint32_t slot) const
{
    // The address is returned whether or not the slot is in use; IsSlotUsed tells which.
    if (page >= pageCount || slot >= slotsPerPage || !pages[page].storage)
        return nullptr;
    return ElementIn(pages[page].storage, slot);
}

bool PagedPool::Locate(const void* element, uint32_t* pageOut, uint32_t* slotOut) const
{
    if (!element || highestUsed == kPagedPoolNone)
        return false;
    const auto* e = static_cast<const uint8_t*>(element);
    // Pages are searched linearly up to highestUsed, since pages above it hold no live elements.
    for (uint32_t p = 0; p <= highestUsed && p < pageCount; ++p)
    {
        const auto* base = static_cast<const uint8_t*>(pages[p].storage);
        if (!base || e < base || e >= base + size_t(m_elementSize) * slotsPerPage)
            continue;
        const size_t offset = size_t(e - base);
        // A pointer into the middle of an element is rejected, not rounded down. With 48-byte
        // elements, offset 96 gives slot 2, while offset 100 leaves 4 and returns false.
        if (offset % m_elementSize)
            return false;
        *pageOut = p;
        *slotOut = uint32_t(offset / m_elementSize);
        return true;
    }
    return false;
}

int PagedPool::FreeIn(uint32_t p, uint32_t slot)
{
    PagedPoolPage& page = pages[p];
    // Freeing an unused slot returns 0 and changes nothing. Otherwise the element is destroyed
    // before its bit is cleared, and then the empty-page policy is applied.
    if (!qPoolBitmapTest(page.bitmap, slot))
        return 0;
    Destroy(page.storage, slot);
    qPoolBitmapClear(page.bitmap, slot);
    --page.liveCount;
    page.firstFree = qPoolPageHintAfterFree<uint8_t>(page.firstFree, uint8_t(slot));
    ReleasePage(p);
    return 2;
}

int PagedPool::Free(void* element)
{
    uint32_t p, slot;
    // 1 means the pointer lies in no page of this pool, or falls between elements.
    if (!Locate(element, &p, &slot))
        return 1;
    return FreeIn(p, slot);
}

int PagedPool::FreeSlot(uint32_t page, uint32_t slot)
{
    // Out-of-range positions and pages without storage give 1, the same as a foreign pointer.
    if (page >= pageCount || slot >= slotsPerPage || !pages[page].bitmap)
        return 1;
    return FreeIn(page, slot);
}

void PagedPool::UpdateHighestUsedPage()
{
    // The scan runs downward from the current value, so it can only lower it. For example, with
    // highestUsed at 5, page 5 just emptied, page 4 empty and page 3 live, the result is 3. With
    // none recorded, it stays none.
    uint32_t h = highestUsed == kPagedPoolNone ? 0 : uint32_t(highestUsed) + 1;
    while (h > 0)
    {
        --h;
        if (pages[h].bitmap && pages[h].liveCount)
        {
            highestUsed = uint8_t(h);
            return;
        }
    }
    highestUsed = kPagedPoolNone;
}

void PagedPool::ReleasePage(uint32_t p)
{
    if (p >= pageCount)
        return;
    // The cursor drops to the page that just gained a free slot, so Allocate fills lower pages
    // first.
    if (cursor == kPagedPoolNone || p < cursor)
        cursor = uint8_t(p);
    PagedPoolPage& page = pages[p];
    if (page.bitmap && page.liveCount)
        return;
    if (highestUsed == p)
        UpdateHighestUsedPage();
    if (!page.bitmap)
        return;
    // The policy helper gets sparePage by address and may update it. The page it returns, this one
    // or an earlier spare, has its memory pushed onto the spare stack.
    const uint8_t release = qPoolPageToRelease<uint8_t>(flags, &sparePage, uint8_t(p));
    if (release != kPagedPoolNone)
        DropStorage(pages[release], true);
}

void PagedPool::DiscardPage(uint32_t p, bool destroyUsed)
{
    if (p >= pageCount || !pages[p].bitmap)
        return;
    // Without destroyUsed, live elements are dropped unconstructed; the caller must have dealt
    // with them.
    if (destroyUsed)
        for (uint32_t s = 0; s < slotsPerPage; ++s)
            if (qPoolBitmapTest(pages[p].bitmap, s))
                Destroy(pages[p].storage, s);
    DropStorage(pages[p], true);
    if (sparePage == p)
        sparePage = kPagedPoolNone;
    // The page can be given storage again, so it becomes a candidate for the cursor.
    if (cursor == kPagedPoolNone || p < cursor)
        cursor = uint8_t(p);
    if (highestUsed == p)
        UpdateHighestUsedPage();
}

void PagedPool::FreeAll()
{
    // Every live element is destroyed, and storage is freed, not kept. Resetting all indices makes
    // the next Allocate grow the table from one page, and lets SetSlotsPerPage succeed again.
    for (uint32_t i = 0; i < pageCount; ++i)
        if (pages[i].bitmap)
        {
            for (uint32_t s = 0; s < slotsPerPage; ++s)
                if (qPoolBitmapTest(pages[i].bitmap, s))
                    Destroy(pages[i].storage, s);
            DropStorage(pages[i], false);
        }
    ReleaseSpareStorage();
    qkFree(pages);
    pages = nullptr;
    pageCount = 0;
    cursor = highestUsed = sparePage = kPagedPoolNone;
}

uint32_t PagedPool::CountUsed() const
{
    uint32_t n = 0;
    // Pages without storage are skipped. DropStorage resets their counts to 0 anyway.
    for (uint32_t i = 0; i < pageCount; ++i)
        if (pages[i].bitmap)
            n += pages[i].liveCount;
    return n;
}
