// Memory regions: bump allocation inside a heap, counted frees, rewind when the last one goes.
#include "kernel/qkRegion.h"

#include "kernel/qkDeferredCall.h"
#include "kernel/qkHeap_local.h"

#include <cstring>

namespace
{

// Bit 30 of the state: the region served a delayed free (its frame is then meaningful).
constexpr uint32_t kRegionDelayedSeen = 0x40000000u;

// The delayed-seen bit must be set, or the frame field means nothing. Example: a region freed late
// at frame 100 counts as recent at frames 100 to 102, and no longer at 103.
bool recentlyDelayed(const HeapRegion* region)
{
    // Freed late within the last 3 display frames: the display may still read the memory.
    return (region->state & kRegionDelayedSeen) && qkGetDisplayFrame() - region->lastDelayedFreeFrame < 3;
}

// The end bound is inclusive, so a pointer one past the last byte still matches. An empty region,
// where base equals end, matches only its base.
bool contains(const HeapRegion* region, const uint8_t* p)
{
    if (region->base < region->end)
        return region->base <= p && p <= region->end;
    return region->base == region->end && p == region->base;
}

// Tries the slot cached from the last hit first. Otherwise it binary-searches regionOrder, whose
// slots are sorted by base address, and keeps lo at entries whose base is at or below p. Once the
// range is 4 entries or fewer, it scans linearly. Example: 10 open regions go from 0–10 to 5–10 or
// 0–5, then to a span of 2 or 3, which is scanned.
HeapRegion* findRegion(KernelHeap* heap, const uint8_t* p)
{
    if (!heap->regions)
        return nullptr;
    if (heap->lastFoundRegion >= 0 && uint32_t(heap->lastFoundRegion) < heap->regionCapacity)
    {
        HeapRegion* last = &heap->regions[heap->lastFoundRegion];
        if (last->base && contains(last, p))
            return last;
    }
    uint32_t lo = 0, hi = heap->openRegions;
    while (hi - lo > 4)
    {
        uint32_t mid = lo + (hi - lo) / 2;
        if (heap->regions[heap->regionOrder[mid]].base <= p)
            lo = mid;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < hi; ++i)
    {
        uint32_t slot = heap->regionOrder[i];
        HeapRegion* region = &heap->regions[slot];
        if (region->base && contains(region, p))
        {
            heap->lastFoundRegion = int32_t(slot);
            return region;
        }
    }
    return nullptr;
}

// A compare-and-swap loop changes only the count bits, so the flag bits in state survive
// concurrent updates. The count wraps within QK_REGION_COUNT_MASK, so -1 from 0 gives the full
// mask.
void addLive(HeapRegion* region, int delta)
{
    uint32_t state = __atomic_load_n(&region->state, __ATOMIC_RELAXED);
    uint32_t next;
    do
        next = (state & ~QK_REGION_COUNT_MASK) | ((state + uint32_t(delta)) & QK_REGION_COUNT_MASK);
    while (
        !__atomic_compare_exchange_n(&region->state, &state, next, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
}

// Takes the slot out of the sorted order and clears the lookup cache if it points there. It frees
// the block unless the caller supplied the memory, then nulls base, which marks the slot free for
// qkCreateRegion. It runs either directly or as a deferred-call callback.
int releaseRegion(void* pointer, void*)
{
    HeapRegion* region = static_cast<HeapRegion*>(pointer);
    KernelHeap* heap = region->heap;
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    uint32_t slot = uint32_t(region - heap->regions);
    for (uint32_t i = 0; i < heap->openRegions; ++i)
        if (heap->regionOrder[i] == slot)
        {
            // regionOrder stores one byte per slot, so the byte count equals the number of entries
            // shifted.
            memmove(heap->regionOrder + i, heap->regionOrder + i + 1, heap->openRegions - i - 1);
            --heap->openRegions;
            break;
        }
    if (heap->lastFoundRegion == int32_t(slot))
        heap->lastFoundRegion = -1;
    if (!(region->state & QK_REGION_EXTERNAL))
        qkFree(region->base, 0, nullptr, 0, 1);
    region->base = nullptr;
    if (locked)
        qkUnlockHeap(heap);
    return 0; // nothing more for the queue to free
}

} // namespace

// Takes the first slot whose base is null and allocates size bytes from the heap unless memory was
// given. It then inserts the slot by ascending base so findRegion can binary-search. Each failure
// unlocks and returns null. Slot indices are stored as bytes.
HeapRegion* qkCreateRegion(uint32_t size, void* memory, void*, KernelHeap* heap)
{
    if (!heap)
        heap = qkGetCurrentHeap() ? qkGetCurrentHeap() : qkGetDefaultHeap();
    if (size == 0 || !heap || !(heap->flags & QK_HEAP_REGIONS) || !heap->regions)
        return nullptr;
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    HeapRegion* region = nullptr;
    for (uint32_t i = 0; i < heap->regionCapacity; ++i)
        if (!heap->regions[i].base)
        {
            region = &heap->regions[i];
            break;
        }
    uint8_t* base = static_cast<uint8_t*>(memory);
    if (region && !base)
    {
        AllocDesc desc{heap, nullptr, 0x03, 1, QK_PLACE_AUTO, nullptr};
        base = static_cast<uint8_t*>(qkAllocate(size, &desc, QK_KIND_RAW, 4, "Region", 0, 1));
    }
    if (!region || !base)
    {
        if (locked)
            qkUnlockHeap(heap);
        return nullptr;
    }
    region->base = base;
    region->cursor = base;
    region->lastAllocation = nullptr;
    region->end = base + size;
    // The external flag stops releaseRegion from freeing the block, and the live count starts at
    // 0.
    region->state = memory ? QK_REGION_EXTERNAL : 0;
    region->failedBytes = 0;
    region->lastDelayedFreeFrame = 0;
    region->owner.store(0);
    region->heap = heap;
    uint32_t slot = uint32_t(region - heap->regions);
    uint32_t at = 0;
    // Finds the first entry with a higher base, so regionOrder stays ascending.
    while (at < heap->openRegions && heap->regions[heap->regionOrder[at]].base < base)
        ++at;
    memmove(heap->regionOrder + at + 1, heap->regionOrder + at, heap->openRegions - at);
    heap->regionOrder[at] = uint8_t(slot);
    ++heap->openRegions;
    if (locked)
        qkUnlockHeap(heap);
    return region;
}

void qkBeginRegion(HeapRegion* region)
{
    if (!region || (region->state & QK_REGION_CLOSED))
        return;
    KernelHeap* heap = region->heap;
    // A heap has one current region; the previous one is closed without shrinking.
    if (heap->currentRegion && heap->currentRegion != region)
        qkCloseRegion(heap->currentRegion, 0);
    region->owner.store(qkThreadId());
    heap->currentRegion = region;
}

uint32_t qkCloseRegion(HeapRegion* region, int shrink)
{
    if (!region || (region->state & QK_REGION_CLOSED))
        return 0;
    KernelHeap* heap = region->heap;
    // Reports end minus cursor whenever shrink is set, even if the reallocation below does not
    // move end.
    uint32_t givenBack = shrink ? uint32_t(region->end - region->cursor) : 0;
    // Shrinking keeps the block in place; a process-allocator block (sanitizer builds) is left whole.
    if (shrink && !(region->state & QK_REGION_EXTERNAL) && region->cursor < region->end &&
        qkUserWord(region->base) != 0)
    {
        bool live = (region->state & QK_REGION_COUNT_MASK) != 0;
        // With no live allocations the block is cut to 4 bytes rather than 0.
        uint32_t keep = live ? uint32_t(region->cursor - region->base) : 4;
        if (live || region->end - region->base > 4)
        {
            void* base = qkReallocate(region->base, keep, &qkAllocDescs[QK_AD_DEFAULT], 4, "Unknown", 0, 1);
            // end moves only when the block stays in place; a moved block leaves the region's
            // bounds as they were.
            if (base == region->base)
                region->end = region->base + keep;
        }
    }
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    if (heap->currentRegion == region)
        heap->currentRegion = nullptr;
    if (locked)
        qkUnlockHeap(heap);
    return givenBack;
}

// A current region is first closed with shrinking. The closed flag then makes further allocations,
// begins and closes return early. Release waits for the deferred calls when a delayed free
// happened within the last 3 display frames.
void qkDestroyRegion(HeapRegion* region)
{
    if (!region || (region->state & QK_REGION_CLOSED))
        return;
    if (region->heap->currentRegion == region)
        qkCloseRegion(region, 1);
    region->state |= QK_REGION_CLOSED;
    if (recentlyDelayed(region))
        qkDeferCall(region, releaseRegion, nullptr, 0);
    else
        releaseRegion(region, nullptr);
}

int qkGetRegionInfo(const HeapRegion* region, HeapRegionInfo* info)
{
    // Answers 0 for a released slot, whose base is null.
    if (!region || !info || !region->base)
        return 0;
    *info = {region->base,        region->cursor,
             region->end,         region->state & QK_REGION_COUNT_MASK,
             region->failedBytes, (region->state & QK_REGION_CLOSED) != 0};
    return 1;
}

void* qkRegionAllocate(HeapRegion* region, uint32_t size, uint32_t alignment, int delayed, size_t requested,
                       const AllocDesc* desc, int kind, const char* file, int line)
{
    KernelHeap* heap = region->heap;
    if (qkHeapIsLocked(heap) && region->owner.load(std::memory_order_relaxed) != qkThreadId())
        return nullptr;
    if (region->state & QK_REGION_CLOSED)
        return nullptr;
    // Reserves 4 bytes before the user pointer for the heap word, then rounds up; alignment must
    // be a power of two for the mask. Example: cursor 0x1000 and alignment 16 give (0x1000 + 4 +
    // 15) & ~15 = 0x1010.
    uintptr_t p =
        (reinterpret_cast<uintptr_t>(region->cursor) + 4 + alignment - 1) & ~uintptr_t(alignment - 1);
    uint8_t* user = reinterpret_cast<uint8_t*>(p);
    // The >= refuses an allocation ending exactly at end. A refused request adds size + 4 to
    // failedBytes and goes to the region-full hook.
    if (user < region->base || p + size >= reinterpret_cast<uintptr_t>(region->end))
    {
        region->failedBytes += size + 4;
        return qkCallRegionFullHook(requested, desc, kind, alignment, file, line);
    }
    qkSetUserWord(user, qkHeapWord(heap) |
                            (delayed ? QK_HEAP_WORD_REGION | QK_HEAP_WORD_DELAYED : QK_HEAP_WORD_REGION));
    region->cursor = user + size;
    addLive(region, 1);
    region->lastAllocation = user;
    return user;
}

void qkFreeInRegion(void* pointer, KernelHeap* heap)
{
    uint8_t* p = static_cast<uint8_t*>(pointer);
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    HeapRegion* region = findRegion(heap, p);
    if (region)
    {
        uint32_t word = qkUserWord(pointer);
        // A delayed allocation loses its flag and goes to the deferred calls. If they accept it,
        // the frame is recorded and the live count stays as it is. If they refuse it, the free
        // falls through to the normal path below.
        if (word & QK_HEAP_WORD_DELAYED)
        {
            qkSetUserWord(pointer, word & ~QK_HEAP_WORD_DELAYED);
            if (qkDeferCall(pointer, nullptr, nullptr, 1))
            {
                uint32_t frame = qkGetDisplayFrame();
                heap->lastDelayedFreeFrame = frame;
                region->lastDelayedFreeFrame = frame;
                region->state |= kRegionDelayedSeen;
                if (locked)
                    qkUnlockHeap(heap);
                return;
            }
        }
        addLive(region, -1);
        // When the count reaches zero and no delayed free is recent, the region rewinds: the next
        // allocation starts at base again.
        if ((region->state & QK_REGION_COUNT_MASK) == 0 && !recentlyDelayed(region))
        {
            region->cursor = region->base;
            region->lastAllocation = nullptr;
            region->failedBytes = 0;
        }
    }
    if (locked)
        qkUnlockHeap(heap);
}

// Counts the bytes from pointer up to the cursor, without taking the heap lock. Pointers outside
// every region or past the cursor give 0.
uint32_t qkRegionBytesAfter(const void* pointer, KernelHeap* heap)
{
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    HeapRegion* region = findRegion(heap, p);
    if (!region || p > region->cursor)
        return 0;
    return uint32_t(region->cursor - p);
}

int qkIsCurrentRegion(const HeapRegion* region)
{
    return region && region->heap && region->heap->currentRegion == region ? 1 : 0;
}
