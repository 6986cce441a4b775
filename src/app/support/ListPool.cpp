// List pool: constant-time moves of elements between four circular lists, no allocation after Init.
#include "app/support/ListPool.h"

#include "kernel/qkMemory.h"

#include <cstring>

ListPool::ListPool(int32_t stride_, int32_t capacity_)
{
    Init(stride_, capacity_, nullptr);
}

// The link array always belongs to the pool; the element storage is freed only when Init allocated
// it.
ListPool::~ListPool()
{
    qkFree(links);
    links = nullptr;
    FreeStorage();
}

void ListPool::FreeStorage()
{
    if (ownsStorage)
        qkFree(base);
    base = nullptr;
    ownsStorage = 0;
}

void ListPool::Init(int32_t stride_, int32_t capacity_, void* storage)
{
    if (capacity_ < 0)
        capacity_ = 0;
    if (capacity_ > LISTPOOL_MAX_CAPACITY)
        capacity_ = LISTPOOL_MAX_CAPACITY; // indices are 15 bits
    stride = stride_;
    capacity = capacity_;
    FreeStorage();
    if (storage) {
        base = static_cast<uint8_t*>(storage);
    } else {
        size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(capacity);
        // A zero-byte request asks for one byte so base stays non-null; if allocation fails, base
        // stays null and ownsStorage stays 0.
        base = static_cast<uint8_t*>(qkAllocate(bytes ? bytes : 1, nullptr, QK_KIND_RAW, 0, __FILE__, __LINE__));
        if (base) {
            memset(base, 0, bytes);
            ownsStorage = 1;
        }
    }
    Reset();
}

void ListPool::Reset()
{
    // The link array is made afresh each time, as the pool's callers expect after a reset.
    qkFree(links);
    links = capacity > 0 ? static_cast<uint32_t*>(qkAllocate(sizeof(uint32_t) * capacity, nullptr, QK_KIND_RAW, 0,
                                                             __FILE__, __LINE__))
                         : nullptr;
    for (int32_t l = 0; l < 4; ++l) {
        heads[l] = -1;
        counts[l] = 0;
    }
    usedCount = 0;
    // When capacity is 0 or the link array cannot be had, capacity drops to 0, so the bounds
    // checks in Move and SetMark reject every index.
    if (!links) {
        capacity = 0;
        return;
    }
    // The free ring is built in index order with head 0, so the oldest free element is the last:
    // with capacity 3, Allocate hands out 2, then 1, then 0.
    for (int32_t i = 0; i < capacity; ++i)
        SetLink(i, i == 0 ? capacity - 1 : i - 1, i == capacity - 1 ? 0 : i + 1, LISTPOOL_FREE);
    heads[LISTPOOL_FREE] = 0;
    counts[LISTPOOL_FREE] = capacity;
}

void ListPool::SetLink(int32_t i, int32_t prev, int32_t next, int32_t list)
{
    links[i] = (static_cast<uint32_t>(prev) & 0x7FFF) | ((static_cast<uint32_t>(next) & 0x7FFF) << 15) |
               (static_cast<uint32_t>(list) << 30);
}

void ListPool::SetPrev(int32_t i, int32_t prev)
{
    links[i] = (links[i] & ~0x7FFFu) | (static_cast<uint32_t>(prev) & 0x7FFF);
}

void ListPool::SetNext(int32_t i, int32_t next)
{
    links[i] = (links[i] & ~(0x7FFFu << 15)) | ((static_cast<uint32_t>(next) & 0x7FFF) << 15);
}

void ListPool::Move(int32_t list, int32_t index)
{
    if (index < 0 || index >= capacity || list < 0 || list > 3)
        return;
    // An element already at its target list's head is already the newest there, so nothing moves.
    if (heads[list] == index)
        return;
    int32_t from = ListOf(index);
    int32_t prev = Prev(index);
    int32_t next = Next(index);
    // If the element was alone on its ring (next is itself), the source list becomes empty.
    if (heads[from] == index)
        heads[from] = next == index ? -1 : next;
    if (next != index) {
        SetNext(prev, next);
        SetPrev(next, prev);
    }
    int32_t head = heads[list];
    if (head < 0) {
        SetLink(index, index, index, list);
    } else {
        // The element is spliced between the oldest element and the old head and then becomes the
        // head, so Prev(head) still points at the oldest.
        int32_t last = Prev(head);
        SetLink(index, last, head, list);
        SetNext(last, index);
        SetPrev(head, index);
    }
    heads[list] = index;
    if (from != list) {
        --counts[from];
        ++counts[list];
        usedCount = counts[LISTPOOL_USED];
    }
}

int32_t ListPool::IndexOf(const void* address) const
{
    if (!address || !base || stride <= 0)
        return -1;
    intptr_t offset = static_cast<const uint8_t*>(address) - base;
    // Any address inside an element maps to it: with stride 8, offset 25 gives index 3.
    if (offset < 0 || offset / stride >= capacity)
        return -1;
    return static_cast<int32_t>(offset / stride);
}

int32_t ListPool::NextInList(int32_t list, int32_t wrap, const void* address) const
{
    int32_t skip = IndexOf(address);
    auto oldestOf = [&](int32_t l) -> int32_t {
        int32_t head = heads[l];
        if (head < 0)
            return -1;
        int32_t last = Prev(head);
        if (last != skip)
            return last;
        // When the oldest element is the skipped one, the next-oldest is taken instead, or -1 if
        // it is alone.
        return last == head ? -1 : Prev(last);
    };
    // list ^ 1 pairs 0 with 1 and 2 with 3, so the used list draws on the free list and the marked
    // used list on the marked free list.
    int32_t e = oldestOf(list ^ 1);
    if (e != -1 || !wrap)
        return e;
    return oldestOf(list);
}

int32_t ListPool::LastInList(int32_t list) const
{
    int32_t head = heads[list];
    return head < 0 ? -1 : Prev(head);
}

void* ListPool::PeekNext()
{
    int32_t e = NextInList(LISTPOOL_USED, 1, nullptr);
    return e < 0 ? nullptr : ElementAt(e);
}

void* ListPool::Allocate()
{
    // When nothing is free, wrap recycles the oldest used element, and Move then makes it the
    // newest used one.
    int32_t e = NextInList(LISTPOOL_USED, 1, nullptr);
    if (e < 0)
        return nullptr;
    Move(LISTPOOL_USED, e);
    return ElementAt(e);
}

void* ListPool::LastUsed()
{
    int32_t e = LastInList(LISTPOOL_USED);
    return e < 0 ? nullptr : ElementAt(e);
}

void ListPool::FreeLastUsed()
{
    int32_t e = LastInList(LISTPOOL_USED);
    if (e >= 0)
        Move(LISTPOOL_FREE, e);
}

void ListPool::SetMark(int32_t index, int32_t on)
{
    if (index < 0 || index >= capacity)
        return;
    int32_t list = ListOf(index);
    // Marking swaps between paired lists (free and marked free, used and marked used); an element
    // already on the requested side stays where it is.
    if (on) {
        if (list == LISTPOOL_FREE)
            Move(LISTPOOL_FREE_MARKED, index);
        else if (list == LISTPOOL_USED)
            Move(LISTPOOL_USED_MARKED, index);
    } else {
        if (list == LISTPOOL_FREE_MARKED)
            Move(LISTPOOL_FREE, index);
        else if (list == LISTPOOL_USED_MARKED)
            Move(LISTPOOL_USED, index);
    }
}
