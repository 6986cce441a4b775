// Paged object pools: page table growth, slot bitmaps, first-free hints and the empty-page policy.
#include "world/PagedPool.h"

#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

namespace
{
// Lowest clear bit from byte `first` upward (then from 0), or 255.
uint32_t FirstClearBit(const uint8_t* bitmap, uint32_t first, uint32_t slots)
{
    const uint32_t bytes = (slots + 7) / 8;
    for (uint32_t n = 0; n < bytes; ++n)
    {
        const uint32_t byte = (first + n) % bytes;
        if (bitmap[byte] == 0xFF)
            continue;
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (!(bitmap[byte] & (1u << bit)) && byte * 8 + bit < slots)
                return byte * 8 + bit;
    }
    return kPoolNone;
}
} // namespace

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
}

bool PagedPool::SetSlotsPerPage(uint32_t slots)
{
    if (slots < 1 || slots > 255)
        return false;
    for (uint32_t i = 0; i < pageCount; ++i)
        if (pages[i].bitmap)
            return false;
    slotsPerPage = uint8_t(slots);
    return true;
}

size_t PagedPool::StorageBytes() const
{
    return size_t(m_elementSize) * slotsPerPage;
}

void* PagedPool::ElementIn(void* storage, uint32_t slot) const
{
    return static_cast<uint8_t*>(storage) + size_t(slot) * m_elementSize;
}

bool PagedPool::GiveStorage(PagedPoolPage& page)
{
    const size_t bitmapBytes = (size_t(slotsPerPage) + 7) / 8;
    page.bitmap = static_cast<uint8_t*>(qkAllocate(bitmapBytes, desc, QK_KIND_RAW, 4, m_name, __LINE__));
    if (!page.bitmap)
        return false;
    const size_t bytes = StorageBytes();
    page.storage = qkAllocate(bytes, desc, QK_KIND_RAW, m_elementAlignment < 16 ? 16 : m_elementAlignment,
                              m_name, __LINE__);
    if (!page.storage)
    {
        qkFree(page.bitmap);
        page.bitmap = nullptr;
        return false;
    }
    memset(page.bitmap, 0, bitmapBytes);
    memset(page.storage, 0, bytes);
    PrepareStorage(page.storage);
    page.liveCount = 0;
    page.firstFree = 0;
    return true;
}

void PagedPool::DropStorage(PagedPoolPage& page)
{
    qkFree(page.storage);
    qkFree(page.bitmap);
    page = PagedPoolPage{};
}

uint8_t PagedPool::GrowPageTable()
{
    if (pageCount >= kPoolMaxPages)
        return kPoolNone;
    uint32_t grown = pageCount ? uint32_t(pageCount) * 2 : 1;
    if (grown > kPoolMaxPages)
        grown = kPoolMaxPages;
    auto* table = static_cast<PagedPoolPage*>(
        qkAllocate(sizeof(PagedPoolPage) * grown, desc, QK_KIND_RAW, 0, m_name, __LINE__));
    if (!table)
        return kPoolNone;
    for (uint32_t i = 0; i < grown; ++i)
        table[i] = i < pageCount ? pages[i] : PagedPoolPage{};
    qkFree(pages);
    pages = table;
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
    if (cursor == kPoolNone && pageCount)
        cursor = 0;
    if (allocateStorage)
        for (uint32_t i = 0; i < wanted; ++i)
            if (!pages[i].bitmap && !GiveStorage(pages[i]))
                return false;
    return true;
}

void* PagedPool::Allocate(uint8_t* pageOut, uint8_t* slotOut)
{
    *pageOut = kPoolNone;
    *slotOut = kPoolNone;
    if (flags & POOL_CLOSED)
        return nullptr;
    uint32_t p = cursor;
    // The cursor may rest on a full page after a free elsewhere lowered it; skip forward.
    while (p < pageCount && pages[p].bitmap && pages[p].firstFree == kPoolNone)
        ++p;
    if (p >= pageCount)
    {
        if (flags & POOL_FIXED_TABLE)
            return nullptr;
        p = GrowPageTable();
        if (p == kPoolNone)
            return nullptr;
    }
    cursor = uint8_t(p);
    PagedPoolPage& page = pages[p];
    if (!page.bitmap && !GiveStorage(page))
        return nullptr;

    const uint32_t slot = page.firstFree;
    Construct(page.storage, slot);
    page.bitmap[slot >> 3] |= uint8_t(1u << (slot & 7));
    ++page.liveCount;

    if (page.liveCount >= slotsPerPage)
        page.firstFree = kPoolNone;
    else
    {
        uint32_t next = slot + 1;
        if (next >= slotsPerPage || (page.bitmap[next >> 3] & (1u << (next & 7))))
            next = FirstClearBit(page.bitmap, next >= slotsPerPage ? 0 : next >> 3, slotsPerPage);
        page.firstFree = uint8_t(next);
    }

    if (cursor == p && page.firstFree == kPoolNone)
    {
        uint32_t c = p + 1;
        while (c < pageCount && pages[c].bitmap && pages[c].firstFree == kPoolNone)
            ++c;
        cursor = c < pageCount ? uint8_t(c) : kPoolNone;
    }
    if (highestUsed == kPoolNone || highestUsed < p)
        highestUsed = uint8_t(p);
    if (sparePage == p)
        sparePage = kPoolNone;
    *pageOut = uint8_t(p);
    *slotOut = uint8_t(slot);
    return ElementIn(page.storage, slot);
}

void* PagedPool::ElementAt(uint32_t page, uint32_t slot) const
{
    if (page >= pageCount || slot >= slotsPerPage || !pages[page].storage)
        return nullptr;
    return ElementIn(pages[page].storage, slot);
}

bool PagedPool::Locate(const void* element, uint32_t* pageOut, uint32_t* slotOut) const
{
    if (!element || highestUsed == kPoolNone)
        return false;
    const auto* e = static_cast<const uint8_t*>(element);
    for (uint32_t p = 0; p <= highestUsed && p < pageCount; ++p)
    {
        const auto* base = static_cast<const uint8_t*>(pages[p].storage);
        if (!base || e < base || e >= base + size_t(m_elementSize) * slotsPerPage)
            continue;
        const size_t offset = size_t(e - base);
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
    if (!(page.bitmap[slot >> 3] & (1u << (slot & 7))))
        return 0;
    Destroy(page.storage, slot);
    page.bitmap[slot >> 3] &= uint8_t(~(1u << (slot & 7)));
    --page.liveCount;
    if (page.firstFree == kPoolNone || slot < page.firstFree)
        page.firstFree = uint8_t(slot);
    ReleasePage(p);
    return 2;
}

int PagedPool::Free(void* element)
{
    uint32_t p, slot;
    if (!Locate(element, &p, &slot))
        return 1;
    return FreeIn(p, slot);
}

int PagedPool::FreeSlot(uint32_t page, uint32_t slot)
{
    if (page >= pageCount || slot >= slotsPerPage || !pages[page].bitmap)
        return 1;
    return FreeIn(page, slot);
}

void PagedPool::UpdateHighestUsedPage()
{
    uint32_t h = highestUsed == kPoolNone ? 0 : uint32_t(highestUsed) + 1;
    while (h > 0)
    {
        --h;
        if (pages[h].bitmap && pages[h].liveCount)
        {
            highestUsed = uint8_t(h);
            return;
        }
    }
    highestUsed = kPoolNone;
}

void PagedPool::ReleasePage(uint32_t p)
{
    if (p >= pageCount)
        return;
    if (cursor == kPoolNone || p < cursor)
        cursor = uint8_t(p);
    PagedPoolPage& page = pages[p];
    if (page.bitmap && page.liveCount)
        return;
    if (highestUsed == p)
        UpdateHighestUsedPage();
    if (!page.bitmap)
        return;
    if (flags & POOL_DELETE_EMPTY_PAGES)
        DropStorage(page);
    else if (flags & POOL_KEEP_SPARE_PAGE)
    {
        if (sparePage == kPoolNone || sparePage == p)
            sparePage = uint8_t(p);
        else
        {
            const uint32_t higher = p > sparePage ? p : sparePage;
            sparePage = uint8_t(p > sparePage ? sparePage : p);
            DropStorage(pages[higher]);
        }
    }
}

void PagedPool::DiscardPage(uint32_t p, bool destroyUsed)
{
    if (p >= pageCount || !pages[p].bitmap)
        return;
    if (destroyUsed)
        for (uint32_t s = 0; s < slotsPerPage; ++s)
            if (pages[p].bitmap[s >> 3] & (1u << (s & 7)))
                Destroy(pages[p].storage, s);
    DropStorage(pages[p]);
    if (sparePage == p)
        sparePage = kPoolNone;
    if (cursor == kPoolNone || p < cursor)
        cursor = uint8_t(p);
    if (highestUsed == p)
        UpdateHighestUsedPage();
}

void PagedPool::FreeAll()
{
    for (uint32_t i = 0; i < pageCount; ++i)
        if (pages[i].bitmap)
        {
            for (uint32_t s = 0; s < slotsPerPage; ++s)
                if (pages[i].bitmap[s >> 3] & (1u << (s & 7)))
                    Destroy(pages[i].storage, s);
            DropStorage(pages[i]);
        }
    qkFree(pages);
    pages = nullptr;
    pageCount = 0;
    cursor = highestUsed = sparePage = kPoolNone;
}

uint32_t PagedPool::CountUsed() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < pageCount; ++i)
        if (pages[i].bitmap)
            n += pages[i].liveCount;
    return n;
}
