// Paged object pools: fixed-size entries in pages with an occupancy bitmap, pages taken on demand and
// released by policy. Every pool is in one global list.
#pragma once

#include "kernel/qkMemory.h"
#include "kernel/pools/PoolPageTable.h"

#include <cstdint>

class ObjectPoolBase
{
  public:
    ObjectPoolBase();          // appends the pool to the global list
    virtual ~ObjectPoolBase(); // unlinks it
    ObjectPoolBase(const ObjectPoolBase&) = delete;
    ObjectPoolBase& operator=(const ObjectPoolBase&) = delete;

    virtual uint32_t CountUsed() const = 0;

    ObjectPoolBase* Next() const { return m_next; }
    // Calls visit for every live pool, oldest first (holds the list's lock meanwhile).
    static void ForEach(void (*visit)(ObjectPoolBase* pool, void* user), void* user);

  private:
    ObjectPoolBase* m_next = nullptr;
};

// Pool flags: the paged pools' policy bits; bits from 0x10 up are the owner's.
enum : uint8_t
{
    POOL_FREE_EMPTY_PAGES = kPoolPageFreeEmpty, // free a page as soon as it is empty
    POOL_KEEP_SPARE = kPoolPageKeepSpare,       // keep one empty page, free the others
    POOL_NO_NEW_PAGES = kPoolPageNoGrowth,      // allocate only in existing pages
    POOL_FROZEN = kPoolPageClosed,              // no allocation at all
};

// Not locked: the owner serialises its calls.
class ObjectPool : public ObjectPoolBase
{
  public:
    // desc null: the default descriptor. Entries are entryBytes each (a multiple of 8 keeps every entry
    // 8-aligned), entriesPerPage a page. The table starts empty.
    ObjectPool(uint32_t entryBytes, uint16_t entriesPerPage, uint8_t flags, const AllocDesc* desc = nullptr);
    ~ObjectPool() override;

    // Both indexes become kPoolNone first; 1 with the entry (not cleared) and its indexes, 0 when frozen,
    // out of pages or out of memory.
    int Allocate(void** entry, uint16_t* page, uint16_t* slot);
    int AllocateInPage(uint16_t page, void** entry, uint16_t* slot);
    // Frees a used slot (nothing for a free one) and applies the page policy.
    void FreeSlot(uint16_t page, uint16_t slot);
    void ReleaseAllPages();
    uint32_t CountUsed() const override;

    // The entry at (page, slot), or null when that slot is not in use.
    void* EntryAt(uint16_t page, uint16_t slot) const;
    // True when entry is the address of a used entry of this pool; gives its indexes. The indexes stored
    // in the entry serve as a hint and are checked against the page's storage.
    bool Owns(const void* entry, uint16_t pageHint, uint16_t slotHint) const;

    uint8_t Flags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    uint16_t SparePage() const { return m_spare; }
    uint16_t EntriesPerPage() const { return m_perPage; }
    uint32_t EntryBytes() const { return m_entryBytes; }
    const PoolPageTable& Table() const { return m_table; }

  private:
    void OnPageSlotFreed(uint16_t page);

    AllocDesc m_desc;
    uint8_t m_flags;
    uint16_t m_spare = kPoolNone;
    uint16_t m_perPage;
    uint32_t m_entryBytes;
    PoolPageTable m_table;
};
