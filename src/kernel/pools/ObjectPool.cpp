// The global pool list and the object pool's page operations and release policy.
#include "kernel/pools/ObjectPool.h"

#include <mutex>

namespace
{
// The lock guards an intrusive, singly linked list through m_next, kept in registration order.
std::mutex sPoolListLock; // pools may be made on any thread
ObjectPoolBase* sFirstPool = nullptr;
ObjectPoolBase* sLastPool = nullptr;
} // namespace

ObjectPoolBase::ObjectPoolBase()
{
    std::lock_guard<std::mutex> lock(sPoolListLock);
    if (sLastPool)
        sLastPool->m_next = this;
    else
        sFirstPool = this;
    sLastPool = this;
}

// Removal is a linear search. The tail pointer is moved back when the last pool leaves. A pool not
// found in the list is only cleared.
ObjectPoolBase::~ObjectPoolBase()
{
    std::lock_guard<std::mutex> lock(sPoolListLock);
    ObjectPoolBase* previous = nullptr;
    for (ObjectPoolBase* p = sFirstPool; p; previous = p, p = p->m_next)
    {
        if (p != this)
            continue;
        (previous ? previous->m_next : sFirstPool) = m_next;
        if (sLastPool == this)
            sLastPool = previous;
        break;
    }
    m_next = nullptr;
}

void ObjectPoolBase::ForEach(void (*visit)(ObjectPoolBase* pool, void* user), void* user)
{
    // The lock is held while visit runs, so visit must not construct or destroy a pool, since
    // either would lock the same std::mutex again.
    std::lock_guard<std::mutex> lock(sPoolListLock);
    for (ObjectPoolBase* p = sFirstPool; p; p = p->m_next)
        visit(p, user);
}

// A null desc takes a copy of the default descriptor. The pool stores desc by value, so the
// caller's descriptor need not outlive the pool.
ObjectPool::ObjectPool(uint32_t entryBytes, uint16_t entriesPerPage, uint8_t flags, const AllocDesc* desc)
    : m_desc(desc ? *desc : *qkAllocDesc(QK_AD_DEFAULT)), m_flags(flags), m_perPage(entriesPerPage),
      m_entryBytes(entryBytes)
{
}

ObjectPool::~ObjectPool()
{
    ReleaseAllPages();
}

int ObjectPool::Allocate(void** entry, uint16_t* page, uint16_t* slot)
{
    *page = kPoolNone;
    *slot = kPoolNone;
    if (m_flags & POOL_FROZEN)
        return 0;
    // The cursor names a page expected to have a free slot. kPoolNone means there is none, so a
    // page is added unless POOL_NO_NEW_PAGES is set.
    uint16_t p = m_table.cursor;
    if (p == kPoolNone)
    {
        if (m_flags & POOL_NO_NEW_PAGES)
            return 0;
        p = qPoolTableGrowDefault(&m_table, &m_desc);
        if (p == kPoolNone)
            return 0;
        m_table.cursor = p;
    }
    if (!AllocateInPage(p, entry, slot))
        return 0;
    *page = p;
    return 1;
}

int ObjectPool::AllocateInPage(uint16_t p, void** entry, uint16_t* slot)
{
    *slot = kPoolNone;
    if ((m_flags & POOL_FROZEN) || p >= m_table.count || m_perPage == 0)
        return 0;
    PoolPage& page = m_table.pages[p];
    // Storage is created lazily, so a page without storage counts as a new page under
    // POOL_NO_NEW_PAGES.
    if (!page.HasStorage() && (m_flags & POOL_NO_NEW_PAGES))
        return 0;
    if (!page.EnsureStorage(m_perPage, m_entryBytes, &m_desc))
        return 0;
    uint16_t s = page.TakeSlot(m_perPage);
    if (s == kPoolNone)
        return 0;
    *slot = s;
    *entry = static_cast<uint8_t*>(page.storage) + size_t(s) * m_entryBytes;
    // Once the cursor page is full, the cursor moves on so the next Allocate does not retry it.
    if (p == m_table.cursor && page.firstFree == kPoolNone)
        qPoolTableNextFree(&m_table, m_perPage);
    if (m_table.highestUsed == kPoolNone || p > m_table.highestUsed)
        m_table.highestUsed = p;
    // A page that is in use again is no longer held as the spare.
    if (p == m_spare)
        m_spare = kPoolNone;
    return 1;
}

void ObjectPool::FreeSlot(uint16_t p, uint16_t slot)
{
    if (p >= m_table.count || slot >= m_perPage)
        return;
    if (m_table.pages[p].FreeSlot(m_perPage, slot))
        OnPageSlotFreed(p);
}

void ObjectPool::OnPageSlotFreed(uint16_t p)
{
    // The cursor moves down to the freed page, so later allocations fill lower pages first.
    if (p < m_table.cursor)
        m_table.cursor = p;
    PoolPage& page = m_table.pages[p];
    if (page.used > 0)
        return;
    if (p == m_table.highestUsed)
    {
        m_table.highestUsed = kPoolNone;
        // For example, if pages 0 and 3 hold entries and page 3 empties, the scan checks 2, 1 and
        // 0 and sets highestUsed to 0.
        for (uint32_t i = p; i-- > 0;)
            if (m_table.pages[i].used > 0)
            {
                m_table.highestUsed = uint16_t(i);
                break;
            }
    }
    // The policy may update m_spare. A result other than kPoolNone names the page whose storage is
    // dropped.
    const uint16_t release = qPoolPageToRelease<uint16_t>(m_flags, &m_spare, p);
    if (release != kPoolNone)
        m_table.pages[release].ReleaseStorage();
}

void ObjectPool::ReleaseAllPages()
{
    qPoolTableRelease(&m_table);
    m_spare = kPoolNone;
}

uint32_t ObjectPool::CountUsed() const
{
    uint32_t used = 0;
    // Only pages with a bitmap are counted, so pages without storage add nothing.
    for (uint32_t p = 0; p < m_table.count; ++p)
        if (const uint8_t* bits = m_table.pages[p].bitmap)
            used += qPoolBitmapCount(bits, m_perPage);
    return used;
}

void* ObjectPool::EntryAt(uint16_t p, uint16_t slot) const
{
    if (p >= m_table.count || slot >= m_perPage || !m_table.pages[p].IsUsed(slot))
        return nullptr;
    return static_cast<uint8_t*>(m_table.pages[p].storage) + size_t(slot) * m_entryBytes;
}

bool ObjectPool::Owns(const void* entry, uint16_t pageHint, uint16_t slotHint) const
{
    // Only the hinted page and slot are checked, so an entry that lives elsewhere in the pool
    // yields false.
    return entry && EntryAt(pageHint, slotHint) == entry;
}
