// Attachment stores: fixed arrays of attachment records with a lowest-free hint and usage counts.
#include "world/AttachmentStore.h"

#include <new>

// Calling Destroy first lets a store be initialised again without keeping the old array; count 0
// leaves an empty store and still succeeds.
bool AttachmentStore::Init(uint16_t count)
{
    Destroy();
    if (count == 0)
        return true;
    records = new (std::nothrow) AttachmentRecord[count]();
    if (!records)
        return false;
    capacity = count;
    return true;
}

AttachmentRecord* AttachmentStore::Take()
{
    // Starts at the lowestFree hint; every slot below it is in use.
    for (uint32_t i = lowestFree; i < capacity; ++i)
    {
        AttachmentRecord& r = records[i];
        if (r.inUse)
            continue;
        // Destroys and rebuilds in place so a reused record starts from its default state, then
        // marks it taken.
        r.~AttachmentRecord();
        new (&r) AttachmentRecord();
        r.inUse = true;
        lowestFree = uint16_t(i + 1);
        // When the store was empty the old highestUsed is stale, so it is reset to this slot even
        // if lower.
        if (i > highestUsed || live == 0)
            highestUsed = uint16_t(i);
        ++live;
        if (live > peak)
            peak = live;
        return &r;
    }
    // Full: the hint moves to the end so later scans stop at once until Free lowers it.
    lowestFree = capacity;
    return nullptr;
}

void AttachmentStore::Free(AttachmentRecord* record)
{
    // Null, pointers outside the array and records already free are ignored, so a second Free of
    // one record changes nothing.
    if (!record || record < records || record >= records + capacity || !record->inUse)
        return;
    record->inUse = false;
    const auto index = uint16_t(record - records);
    if (index < lowestFree)
        lowestFree = index;
    // Steps down by only one, so highestUsed is an upper bound: with slots 2 and 5 taken, freeing
    // 5 leaves it at 4.
    if (index == highestUsed && highestUsed > 0)
        --highestUsed;
    --live;
}

void AttachmentStore::Destroy()
{
    delete[] records;
    records = nullptr;
    capacity = lowestFree = highestUsed = live = peak = 0;
}

AttachmentStore* AddAttachmentStore(AttachmentStore** ring, uint16_t capacity)
{
    auto* store = new (std::nothrow) AttachmentStore();
    if (!store)
        return nullptr;
    if (!store->Init(capacity))
    {
        delete store;
        return nullptr;
    }
    // The new store goes between head->prev and head, at the end of the ring; a first store
    // becomes the head.
    if (AttachmentStore* head = *ring)
    {
        store->prev = head->prev;
        store->next = head;
        head->prev->next = store;
        head->prev = store;
    }
    else
        *ring = store;
    return store;
}

AttachmentRecord* TakeAttachmentRecord(AttachmentStore* ring)
{
    AttachmentStore* store = ring;
    if (!store)
        return nullptr;
    // Walks the ring once from ring; the first store with a free record supplies it.
    do
    {
        if (AttachmentRecord* r = store->Take())
            return r;
        store = store->next;
    } while (store != ring);
    return nullptr;
}

void DestroyAttachmentStores(AttachmentStore** ring)
{
    AttachmentStore* head = *ring;
    if (!head)
        return;
    AttachmentStore* store = head;
    do
    {
        AttachmentStore* next = store->next;
        store->Destroy();
        delete store;
        store = next;
    } while (store != head);
    *ring = nullptr;
}
