// Fixed pools of equal-sized elements, each on one of four circular lists linked by 15-bit indices.
#pragma once

#include <cstdint>

// List roles used by the callers.
enum : int32_t
{
    LISTPOOL_FREE = 0,
    LISTPOOL_USED = 1,
    LISTPOOL_USED_MARKED = 2,
    LISTPOOL_FREE_MARKED = 3,
};

constexpr int32_t LISTPOOL_MAX_CAPACITY = 32767;

// Each element's link word: bits 0..14 previous index, 15..29 next index, 30..31 list id.
// A list's head is the element that entered it last; the element before the head entered it first.
// Not thread-safe: the owner serialises use.
class ListPool
{
  public:
    ListPool(int32_t stride, int32_t capacity); // allocates and owns zeroed storage
    ListPool() = default;
    virtual ~ListPool();
    ListPool(const ListPool&) = delete;
    ListPool& operator=(const ListPool&) = delete;

    // Every element back on list 0 in index order.
    virtual void Reset();
    // The element Allocate would hand out, without moving it.
    virtual void* PeekNext();
    // The element free longest, or when none is free the element in use longest (recycled).
    virtual void* Allocate();
    // The element in use longest, or null.
    virtual void* LastUsed();
    virtual void FreeLastUsed();

    // storage null: the pool allocates (and frees) stride x capacity zeroed bytes; else the caller's.
    void Init(int32_t stride, int32_t capacity, void* storage);
    void Move(int32_t list, int32_t index);
    // The partner list's (list ^ 1) oldest element other than the one at address; failing that and
    // with wrap, the same of list itself; else -1.
    int32_t NextInList(int32_t list, int32_t wrap, const void* address) const;
    int32_t LastInList(int32_t list) const;
    void SetMark(int32_t index, int32_t on);

    void* ElementAt(int32_t index) const { return base + static_cast<intptr_t>(index) * stride; }
    int32_t IndexOf(const void* address) const;
    int32_t ListOf(int32_t index) const { return static_cast<int32_t>(links[index] >> 30); }
    int32_t Count(int32_t list) const { return counts[list]; }
    int32_t Head(int32_t list) const { return heads[list]; }
    int32_t Capacity() const { return capacity; }
    int32_t UsedCount() const { return usedCount; }

  private:
    int32_t Prev(int32_t i) const { return static_cast<int32_t>(links[i] & 0x7FFF); }
    int32_t Next(int32_t i) const { return static_cast<int32_t>((links[i] >> 15) & 0x7FFF); }
    void SetLink(int32_t i, int32_t prev, int32_t next, int32_t list);
    void SetPrev(int32_t i, int32_t prev);
    void SetNext(int32_t i, int32_t next);
    void FreeStorage();

    uint8_t* base = nullptr;
    int32_t stride = 0;
    int32_t capacity = 0;
    int32_t usedCount = 0; // list 1's count, kept for quick reads
    int32_t ownsStorage = 0;
    uint32_t* links = nullptr;
    int32_t heads[4] = {-1, -1, -1, -1};
    int32_t counts[4] = {};
};
