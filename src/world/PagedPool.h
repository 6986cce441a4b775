// Paged object pools: fixed-size slots in pages reached through an 8-bit page table, with a bitmap of
// used slots per page. The world's node, draw-record and transform pools are built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "kernel/pools/PoolPageCore.h"

struct AllocDesc;

constexpr uint8_t kPagedPoolNone = kPoolIndexNone<uint8_t>; // 255: no page / no slot
constexpr uint32_t kPoolMaxPages = 255;                     // page indices 0..254; 255 means none

// Pool flags: the paged pools' policy bits.
enum : uint8_t
{
    POOL_DELETE_EMPTY_PAGES = kPoolPageFreeEmpty, // free a page's storage as soon as it empties
    POOL_KEEP_SPARE_PAGE = kPoolPageKeepSpare,    // keep one empty page (only without 0x1)
    POOL_FIXED_TABLE = kPoolPageNoGrowth,         // the page table never grows
    POOL_CLOSED = kPoolPageClosed,                // every allocation fails
};

struct PagedPoolPage
{
    uint8_t liveCount = 0;
    uint8_t firstFree = kPagedPoolNone;
    uint8_t* bitmap = nullptr; // bit i of byte i/8 set while slot i is used; null: no storage
    void* storage = nullptr;
};

// One pool per element kind. Main thread only; growing the page table moves it, so callers read
// Page() afresh after anything that may allocate.
class PagedPool
{
  public:
    PagedPool(const char* name, uint32_t elementSize, uint32_t elementAlignment);
    virtual ~PagedPool();
    PagedPool(const PagedPool&) = delete;
    PagedPool& operator=(const PagedPool&) = delete;

    // Takes effect only while no page has storage; values outside 1..255 are refused (false).
    bool SetSlotsPerPage(uint32_t slots);
    // Grows the table to at least `pages` entries (255 at most); with allocateStorage the first
    // `pages` pages get storage. False when storage ran out (pages done so far stay).
    bool Reserve(uint32_t pages, bool allocateStorage);
    // A constructed element, or null (closed, table full or fixed, no memory); page and slot get 255
    // on failure.
    void* Allocate(uint8_t* pageOut, uint8_t* slotOut);
    // 2 freed, 1 not in this pool, 0 not in use. The page then follows the empty-page policy.
    int Free(void* element);
    // The same by position.
    int FreeSlot(uint32_t page, uint32_t slot);
    void ReleasePage(uint32_t page);
    // Gives a page's storage and bitmap back whatever it holds, the used elements destroyed first when
    // destroyUsed is set (else the caller already took care of them); the page is left empty.
    void DiscardPage(uint32_t page, bool destroyUsed);
    // First new index, or 255 when the table cannot grow.
    uint8_t GrowPageTable();
    void UpdateHighestUsedPage();
    // Frees every page and the table; the slot size may be set again afterwards.
    void FreeAll();
    uint32_t CountUsed() const;

    bool IsSlotUsed(uint32_t page, uint32_t slot) const
    {
        return page < pageCount && slot < slotsPerPage && pages[page].bitmap &&
               qPoolBitmapTest(pages[page].bitmap, slot);
    }
    void* ElementAt(uint32_t page, uint32_t slot) const;
    // Page and slot of an element of this pool; false when it is not one.
    bool Locate(const void* element, uint32_t* page, uint32_t* slot) const;

    const PagedPoolPage* Page(uint32_t index) const { return index < pageCount ? &pages[index] : nullptr; }
    const char* Name() const { return m_name; }
    uint32_t ElementSize() const { return m_elementSize; }

    AllocDesc* desc;
    uint8_t flags = 0;
    uint8_t sparePage = kPagedPoolNone;
    uint8_t slotsPerPage = 32;
    uint8_t cursor = kPagedPoolNone;      // first page known to have a free slot
    uint8_t highestUsed = kPagedPoolNone; // highest page with live slots
    uint8_t pageCount = 0;
    PagedPoolPage* pages = nullptr;

  protected:
    // Storage of one page; the default is slotsPerPage elements.
    virtual size_t StorageBytes() const;
    // Clears storage a page is given: all of it by default. A pool whose slots are written in full
    // when taken clears only what they do not write.
    virtual void ClearStorage(void* storage, size_t bytes);
    // Lays out fresh, cleared storage (the node pages build their array table here).
    virtual void PrepareStorage(void*) {}
    virtual void* ElementIn(void* storage, uint32_t slot) const;
    virtual void Construct(void* storage, uint32_t slot) = 0;
    virtual void Destroy(void*, uint32_t) {}

  private:
    bool GiveStorage(PagedPoolPage& page);
    // keep: the storage and bitmap stay in hand for the next page that needs storage.
    void DropStorage(PagedPoolPage& page, bool keep);
    void ReleaseSpareStorage();
    int FreeIn(uint32_t page, uint32_t slot);

    const char* m_name;
    uint32_t m_elementSize;
    uint32_t m_elementAlignment;
    // Storage of pages that emptied, kept until FreeAll so that the next pages taken (the next world's
    // nodes after a world went) find their memory in hand instead of fresh from the heap. A page
    // without storage still reads as one; only the memory is kept.
    struct SpareStorage
    {
        void* storage;
        uint8_t* bitmap;
    };
    SpareStorage m_spares[kPoolMaxPages];
    uint32_t m_spareCount = 0;
    size_t m_spareBytes = 0; // storage bytes of every kept block
};

// A pool of objects of type T built with T's default constructor.
template <class T> class PagedObjectPool : public PagedPool
{
  public:
    explicit PagedObjectPool(const char* name) : PagedPool(name, uint32_t(sizeof(T)), uint32_t(alignof(T))) {}
    T* Take(uint8_t* page = nullptr, uint8_t* slot = nullptr)
    {
        uint8_t p, s;
        return static_cast<T*>(Allocate(page ? page : &p, slot ? slot : &s));
    }

  protected:
    void Construct(void* storage, uint32_t slot) override { new (ElementIn(storage, slot)) T(); }
    void Destroy(void* storage, uint32_t slot) override { static_cast<T*>(ElementIn(storage, slot))->~T(); }
};
