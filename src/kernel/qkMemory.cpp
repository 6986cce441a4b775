// Engine heaps: descriptors, the heap table, allocation entry points and global new/delete.
#include "kernel/qkMemory.h"

#include "kernel/qkDeferredCall.h"
#include "kernel/qkHeapStrategy.h"
#include "kernel/qkHeap_local.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkRegion.h"
#include "kernel/services/qkLog.h"
#include "platform/plForeignCalls.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Builds one descriptor in field order: a null first field, the name given, the flags given, tag
// 0xFF, automatic placement and a null last field. In qkAllocate this means no heap and no region
// of its own, so blocks go to the current or default heap.
#define QK_AD(name, flags)                                                                                   \
    {                                                                                                        \
        nullptr, name, flags, 0xFF, QK_PLACE_AUTO, nullptr                                                   \
    }

// Indexed by the QK_AD_ constants (QK_AD_DEFAULT, QK_AD_DEBUGGING, QK_AD_HEAP_POOL_HEADERS).
// Callers usually copy an entry before changing it. qkInitMemory writes the Debugging entry's heap
// in place, and qkShutdownMemory clears it again.
AllocDesc qkAllocDescs[QK_AD_COUNT] = {
    QK_AD("Never use", 0x01),
    QK_AD("Default", 0x01),
    QK_AD("Default No Pool", 0x03),
    QK_AD("Extended", 0x01),
    QK_AD("Extended No Pool", 0x03),
    QK_AD("Package Data", 0x01),
    QK_AD("Shared Package Data", 0x03),
    QK_AD("Shared Package Data Delayed Freed", 0x07),
    QK_AD("Package Header", 0x03),
    QK_AD("Actor", 0x01),
    QK_AD("Actor Instance", 0x01),
    QK_AD("Texture", 0x05),
    QK_AD("Render Target", 0x85),
    QK_AD("Render Geometry", 0x05),
    QK_AD("Post Processing Pipeline", 0x05),
    QK_AD("Material", 0x05),
    QK_AD("Collision Geometry", 0x01),
    QK_AD("Particle Data", 0x01),
    QK_AD("Decals", 0x01),
    QK_AD("Terrain", 0x01),
    QK_AD("Shader", 0x01),
    QK_AD("GUI", 0x03),
    QK_AD("Timers", 0x03),
    QK_AD("Audio Stream", 0x03),
    QK_AD("Sound Bank", 0x01),
    QK_AD("Sample", 0x01),
    QK_AD("FEAudio", 0x03),
    QK_AD("Font", 0x01),
    QK_AD("String Table", 0x01),
    QK_AD("Console", 0x03),
    QK_AD("Debugging", 0x03),
    QK_AD("Profile", 0x03),
    QK_AD("Network", 0x03),
    QK_AD("Online", 0x03),
    QK_AD("Heap Snapshot", 0x03),
    QK_AD("Video", 0x03),
    QK_AD("Video (Read Buffers)", 0x03),
    QK_AD("Video (Push Buffers)", 0x03),
    QK_AD("Video (Transcode)", 0x03),
    QK_AD("Microphone", 0x03),
    QK_AD("Entity Class", 0x03),
    QK_AD("Shared Entity Class", 0x03),
    QK_AD("Screenshot", 0x03),
    QK_AD("Decompression Window", 0x03),
    QK_AD("Remote Heap Headers", 0x8B),
    QK_AD("Class Factory", 0x01),
    QK_AD("Animation", 0x03),
    QK_AD("Glyph Data", 0x03),
    QK_AD("Dynamic Glyph Data", 0x03),
    QK_AD("Heap Pool Headers", 0x03),
    QK_AD("Cached Shaders", 0x03),
    QK_AD("Simulation", 0x01),
    QK_AD("Collision", 0x01),
    QK_AD("CPU Texture", 0x03),
    QK_AD("Render", 0x03),
    QK_AD("File", 0x01),
    QK_AD("Quazal", 0x01),
    QK_AD("Mem1NoPool", 0x03),
    QK_AD("Hci", 0x01),
    QK_AD("Hci Handles", 0x01),
    QK_AD("Gamesave", 0x01),
    QK_AD("Tests", 0x01),
    QK_AD("Permanent", 0x01),
    QK_AD("Lua", 0x03),
    QK_AD("Events", 0x03),
    QK_AD("AICore", 0x01),
    QK_AD("Pathing", 0x01),
    QK_AD("Cognition", 0x01),
    QK_AD("Commerce", 0x01),
    QK_AD("HTTP", 0x01),
    QK_AD("Device Memory", 0x01),
    QK_AD("Leaderboards", 0x01),
    QK_AD("StatsReader", 0x01),
    QK_AD("Spatial", 0x03),
    QK_AD("Background Loader", 0x03),
    QK_AD("VideoEncode", 0x03),
    QK_AD("VideoEncode (Write Buffers)", 0x03),
    QK_AD("VideoEncode (RSX Encode Textures)", 0x03),
    QK_AD("VideoEncode (Encode)", 0x03),
    QK_AD("WorldNode", 0x03),
    QK_AD("WorldNodeDebugging", 0x03),
    QK_AD("Behaviour", 0x01),
    QK_AD("Analytics", 0x01),
    QK_AD("Engine Audio", 0x01),
    QK_AD("Action List", 0x01),
    QK_AD("Controller", 0x03),
    QK_AD("ResSystem Resources", 0x03),
    QK_AD("ResSystem Callbacks", 0x03),
    QK_AD("Audio", 0x03),
    QK_AD("Resource Download", 0x01),
    QK_AD("Package Resources", 0x07),
    QK_AD("Dictionary Resource", 0x03),
    QK_AD("Sequences", 0x03),
};

// Everything here is constant-initialised: global new may run before any constructor.
KernelHeap qkHeapTable[QK_MAX_HEAPS];
// One lock record per table slot, with the same index. qkCreateHeap points a record's lock here,
// so a lock outlives the heap that used it.
static HeapLock sHeapLocks[QK_MAX_HEAPS];
// Recursive. qkDestroyHeap and allocationFailed hold the table while calling qkFree and
// qkAllocate, whose zero-size paths take it again.
static pthread_mutex_t sHeapTableMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Set by qkInitMemory and cleared when its heap is destroyed. It is the fallback wherever no heap
// is named.
static std::atomic<KernelHeap*> sDefaultHeap{nullptr};
// Takes precedence over the default in resolveHeap. qkAllocate uses it only when the descriptor
// asks for QK_ALLOC_PREFER_CURRENT.
static std::atomic<KernelHeap*> sCurrentHeap{nullptr};
static std::atomic<KernelHeap*> sDebugHeap{nullptr};
// Bytes qkInitMemory takes from the default heap's size and gives to a separate debug heap. Zero
// means no debug heap is made.
static uint32_t sDebugMemorySize = 0;
// Only the 0x4 bit is read here: it makes qkCreateHeap size "default" from free physical memory.
static std::atomic<uint32_t> sMemoryStartFlags{0};

// Nonzero sends every global new straight to the process allocator, with no heap bookkeeping.
static std::atomic<int> sGlobalNewToSystem{0};
// Holds the kernel's kept copy of the name, so the caller's string may go away after
// qkSetGlobalNewCategory.
static std::atomic<const char*> sGlobalNewCategory{nullptr};

// Called by allocationFailed before the other-heaps retry. A non-null result is returned as the
// allocation.
static QkAllocFailHook sOutOfMemoryHook = nullptr;
static void* sOutOfMemoryUser = nullptr;
// Nonzero lets a failed allocation try every other live heap, under the table lock.
static std::atomic<int> sRetryOtherHeaps{0};
static QkAllocFailHook sRegionFullHook = nullptr;
static void* sRegionFullUser = nullptr;
std::atomic<QkAllocObserver> qkAllocObserverHook{nullptr};
static std::atomic<uint32_t (*)()> sDisplayFrameSource{nullptr};

// One byte per zero-size allocation, giving each one a distinct non-null address. A nonzero byte
// marks the slot as taken. Guarded by the table mutex.
static uint8_t sZeroSizeSlots[256];
static uint32_t sZeroSizeCount = 0;
// Made once by qkAllocScratchBuffer and shared process-wide until qkFreeScratchBuffer.
static void* sScratchBuffer = nullptr;

constexpr uint32_t kZeroSizeSlots = 256;
// Largest size accepted, and the clamp used for header sizes and auto-sized heaps, so a size
// always fits in 32 bits.
constexpr uint32_t kMaxAllocation = 0xFFFFFF00u;

// Process-allocator block header, just in front of the user pointer; the last word is zero.
struct SystemHeader
{
    // Start of the malloc block, which is what free must be given. The header itself may lie past
    // it by up to alignment-1 bytes.
    void* raw;
    // Requested size, clamped to kMaxAllocation. qkReallocate copies at most this many bytes, and
    // systemHeapRelease derives the counted size from it.
    uint32_t size;
    uint8_t heapIndexPlus1; // sanitizer builds: the heap whose bookkeeping the block counts in
    uint8_t flags;
    uint8_t tag;
    uint8_t pad;
    uint32_t category;
    uint32_t zero;
};
static_assert(sizeof(SystemHeader) == 24, "system block header");

// The header always sits immediately before the user pointer, whatever padding alignment added in
// front of it.
static SystemHeader* systemHeaderOf(const void* user)
{
    return reinterpret_cast<SystemHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(user)) -
                                           sizeof(SystemHeader));
}

// Over-allocates by the alignment plus the header, then rounds up to the first aligned address
// that leaves room for the header. Alignment must be a power of two for the mask. Bookkeeping
// fields start zeroed, so the block belongs to no heap.
static void* systemAllocate(size_t size, uint32_t alignment)
{
    if (alignment < 8)
        alignment = 8; // the header holds a pointer
    // Rejects sizes whose padded total would wrap size_t, before malloc can be given a small
    // wrapped figure.
    if (size > SIZE_MAX - alignment - sizeof(SystemHeader))
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(malloc(size + alignment + sizeof(SystemHeader)));
    if (!raw)
        return nullptr;
    // Example: malloc gives 0x1000 and alignment is 16. Then (0x1000 + 24 + 15) & ~15 = 0x1020,
    // and the header fills 0x1008..0x101F. The padding always leaves size bytes after the user
    // pointer.
    uintptr_t user =
        (reinterpret_cast<uintptr_t>(raw) + sizeof(SystemHeader) + alignment - 1) & ~uintptr_t(alignment - 1);
    SystemHeader* header = systemHeaderOf(reinterpret_cast<void*>(user));
    memset(header, 0, sizeof(*header));
    header->raw = raw;
    header->size = size > kMaxAllocation ? kMaxAllocation : uint32_t(size);
    return reinterpret_cast<void*>(user);
}

// --- Locks and the heap table -------------------------------------------------------------------

void qkLockHeapTable()
{
    // Order used throughout: the table mutex is taken before any heap lock, never the other way
    // round.
    pthread_mutex_lock(&sHeapTableMutex);
}

void qkUnlockHeapTable()
{
    pthread_mutex_unlock(&sHeapTableMutex);
}

// A recursive owner lock. The same thread just deepens it. Others spin with pause up to spinCount
// tries, then sleep on a futex over the releases counter until an unlock wakes them.
void qkLockHeap(KernelHeap* heap)
{
    HeapLock* lock = heap->lock;
    uintptr_t self = qkThreadId();
    // Re-entry is counted, so a strategy calling back into qkAllocate or qkFree on the same heap
    // does not deadlock.
    if (lock->owner.load(std::memory_order_relaxed) == self)
    {
        ++lock->depth;
        return;
    }
    if (lock->spinCount != 4000)
        lock->spinCount = 4000;
    // The relaxed load skips the compare-exchange while the lock is visibly held, cutting
    // cache-line traffic during the spin.
    auto take = [lock, self]
    {
        uintptr_t expected = 0;
        return lock->owner.load(std::memory_order_relaxed) == 0 &&
               lock->owner.compare_exchange_strong(expected, self, std::memory_order_seq_cst,
                                                   std::memory_order_relaxed);
    };
    for (uint32_t spin = 0; !take(); ++spin)
    {
        if (spin < lock->spinCount)
        {
            __builtin_ia32_pause();
            continue;
        }
        // A holder that keeps it past the spin (preempted, or a long walk) is waited for asleep.
        lock->sleepers.fetch_add(1, std::memory_order_seq_cst);
        for (;;)
        {
            // The counter is read before the retry. If an unlock lands between a failed take and
            // the wait, releases has already moved, FUTEX_WAIT returns at once, and the wakeup is
            // not lost.
            const uint32_t seen = lock->releases.load(std::memory_order_seq_cst);
            if (take())
                break;
            // Wakes on FUTEX_WAKE, on a changed counter or spuriously. The loop always retries the
            // take.
            syscall(SYS_futex, &lock->releases, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        }
        // Leaves the outer loop. depth is set below only once ownership is won.
        lock->sleepers.fetch_sub(1, std::memory_order_relaxed);
        break;
    }
    // Written after ownership is won, so only the owner ever writes depth.
    lock->depth = 1;
}

// Unbalanced calls would drive depth below zero. Each unlock must follow this thread's own lock.
void qkUnlockHeap(KernelHeap* heap)
{
    HeapLock* lock = heap->lock;
    if (--lock->depth != 0)
        return;
    // The owner is cleared before sleepers is read, both sequentially consistent. A waiter that
    // registered after this store will see the lock free on its next take.
    lock->owner.store(0, std::memory_order_seq_cst);
    if (lock->sleepers.load(std::memory_order_seq_cst) != 0)
    {
        // The counter is bumped before the wake, so a waiter about to sleep with the old value
        // returns instead of blocking.
        lock->releases.fetch_add(1, std::memory_order_seq_cst);
        syscall(SYS_futex, &lock->releases, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

// The high 16 bits must be the heap magic. The low 16 bits, shifted right by 2, give the table
// index. Example: magic | (5 << 2) gives heap 5, but only while that slot is in use.
KernelHeap* qkHeapFromWord(uint32_t word)
{
    if ((word & 0xFFFF0000u) != QK_HEAP_WORD_MAGIC)
        return nullptr;
    uint32_t index = (word & 0xFFFFu) >> 2;
    if (index >= uint32_t(QK_MAX_HEAPS) || !(qkHeapTable[index].flags & QK_HEAP_IN_USE))
        return nullptr;
    return &qkHeapTable[index];
}

// A null heap means the current heap, or the default when no current heap is set. Null comes back
// only when neither is set.
static KernelHeap* resolveHeap(KernelHeap* heap)
{
    if (heap)
        return heap;
    KernelHeap* current = sCurrentHeap.load(std::memory_order_acquire);
    return current ? current : sDefaultHeap.load(std::memory_order_acquire);
}

KernelHeap* qkGetDefaultHeap()
{
    return sDefaultHeap.load(std::memory_order_acquire);
}

KernelHeap* qkGetCurrentHeap()
{
    return sCurrentHeap.load(std::memory_order_acquire);
}

// Not cleared on its own. qkDestroyHeap resets it if the heap it names is destroyed.
void qkSetCurrentHeap(KernelHeap* heap)
{
    sCurrentHeap.store(heap, std::memory_order_release);
}

KernelHeap* qkGetDebugHeap()
{
    return sDebugHeap.load(std::memory_order_acquire);
}

KernelHeap* qkGetHeap(int index)
{
    if (index < 0 || index >= QK_MAX_HEAPS || !(qkHeapTable[index].flags & QK_HEAP_IN_USE))
        return nullptr;
    return &qkHeapTable[index];
}

void qkSetDebugMemorySize(uint32_t size)
{
    sDebugMemorySize = size;
}

void qkSetMemoryStartFlags(uint32_t flags)
{
    sMemoryStartFlags.store(flags, std::memory_order_relaxed);
}

// When set, qkAllocate hands this heap's blocks to malloc, and the heap counts them as if its
// strategy held them.
void qkSetHeapSystemBlocks(KernelHeap* heap, int on)
{
    if (on)
        heap->flags |= QK_HEAP_SYSTEM_BLOCKS;
    else
        heap->flags &= ~QK_HEAP_SYSTEM_BLOCKS;
}

// Sanitizer builds: live blocks and bytes per heap and category of the blocks handed to malloc,
// which no walk of the heap can find. Indexed by the interned category id (0: none).
static std::atomic<uint32_t> sSystemCategoryBlocks[QK_MAX_HEAPS][QK_CATEGORY_SLOTS + 1];
static std::atomic<uint32_t> sSystemCategoryBytes[QK_MAX_HEAPS][QK_CATEGORY_SLOTS + 1];

// Subtracts without wrapping below zero, retrying the exchange while other threads change the
// counter. Example: 3 minus 5 stores 0.
static void subtractClamped(std::atomic<uint32_t>& counter, uint32_t amount)
{
    uint32_t value = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(value, value > amount ? value - amount : 0, std::memory_order_relaxed))
    {
    }
}

// Category ids above the slot range fold into slot 0. A block then still counts, only without its
// name.
static void countSystemBlock(KernelHeap* heap, uint32_t category, uint32_t blockSize, bool add)
{
    int index = qkHeapIndex(heap);
    if (category > QK_CATEGORY_SLOTS)
        category = 0;
    if (add)
    {
        sSystemCategoryBlocks[index][category].fetch_add(1, std::memory_order_relaxed);
        sSystemCategoryBytes[index][category].fetch_add(blockSize, std::memory_order_relaxed);
    }
    else
    {
        subtractClamped(sSystemCategoryBlocks[index][category], 1);
        subtractClamped(sSystemCategoryBytes[index][category], blockSize);
    }
}

// Run whenever a heap is reinitialised: its strategy forgets every block, so the malloc counts
// must go too.
static void clearSystemCategoryCounts(KernelHeap* heap)
{
    int index = qkHeapIndex(heap);
    for (uint32_t i = 0; i <= QK_CATEGORY_SLOTS; ++i)
    {
        sSystemCategoryBlocks[index][i].store(0, std::memory_order_relaxed);
        sSystemCategoryBytes[index][i].store(0, std::memory_order_relaxed);
    }
}

// --- Heaps --------------------------------------------------------------------------------------

static uint64_t freePhysicalMemory()
{
    // Counts only physical pages free now. Zero means the figure could not be had, and
    // qkCreateHeap then fails an auto-sized heap.
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

// Returns the name hash as the heap's handle, or 0 on any failure. The table mutex is held
// throughout, so the duplicate check and taking the record are one step.
uint32_t qkCreateHeap(const char* name, void* memory, uint32_t size, uint32_t flags, uint32_t regionCapacity,
                      uint32_t reserve, uint32_t strategy)
{
    // Names must be 1 to 31 characters, to fit the 32-byte name field with its terminator.
    if (!name || strnlen(name, 32) > 31)
        return 0;
    uint32_t hash = qkNameHash(name);
    // 0 is the failure result and qkFindHeap's "none", so a name that hashes to 0 cannot be used.
    if (hash == 0)
        return 0;
    qkLockHeapTable();
    KernelHeap* record = nullptr;
    bool duplicate = false;
    // Two names are the same heap if their hashes match; the text is never compared. The first
    // unused slot becomes the record.
    for (KernelHeap& heap : qkHeapTable)
    {
        if (heap.flags & QK_HEAP_IN_USE)
            duplicate = duplicate || heap.nameHash == hash;
        else if (!record)
            record = &heap;
    }
    if (duplicate || !record)
    {
        qkUnlockHeapTable();
        return 0;
    }
    if ((sMemoryStartFlags.load(std::memory_order_relaxed) & 0x4) && strcmp(name, "default") == 0)
    {
        // The whole free physical memory less the reserve, from the 64-bit figure.
        uint64_t available = freePhysicalMemory();
        if (available <= reserve)
        {
            qkUnlockHeapTable();
            return 0;
        }
        uint64_t wanted = available - reserve;
        // Example: 6 GB free less a 512 MB reserve leaves 5.5 GB. That is above kMaxAllocation, so
        // the heap is clamped to 0xFFFFFF00 bytes.
        size = wanted > kMaxAllocation ? kMaxAllocation : uint32_t(wanted);
    }
    // Refused when too small to hold even one free block.
    if (size <= QK_MIN_FREE_BLOCK)
    {
        qkUnlockHeapTable();
        return 0;
    }
    size_t mapped = 0;
    if (!memory)
    {
        // The mapping's length is remembered in mappedSize, so qkDestroyHeap unmaps exactly what
        // was mapped here. Caller-supplied memory is never unmapped.
        void* block =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED)
        {
            qkUnlockHeapTable();
            return 0;
        }
        memory = block;
        mapped = size;
        // Large pages where the system allows them: a fresh heap's first touch (a world's node pages,
        // a package read) otherwise faults once per 4 KB page. Refused advice leaves small pages.
        madvise(block, size, MADV_HUGEPAGE);
    }
    else if (reinterpret_cast<uintptr_t>(memory) & 3)
    {
        qkUnlockHeapTable();
        return 0;
    }
    // Caller memory must be 4-byte aligned, and the size is cut down to a multiple of 4 below.
    // Strategy offsets rest on that grain.
    int index = int(record - qkHeapTable);
    HeapLock* lock = &sHeapLocks[index];
    // Clears whatever a destroyed heap left in the slot. The lock pointer is set straight after,
    // because the zeroing wipes it too.
    memset(static_cast<void*>(record), 0, sizeof(*record));
    record->lock = lock;
    strcpy(record->name, name);
    record->nameHash = hash;
    record->memory = static_cast<uint8_t*>(memory);
    record->size = size & ~3u;
    record->mappedSize = mapped;
    record->flags = QK_HEAP_IN_USE | (mapped ? uint32_t(QK_HEAP_OWNS_MEMORY) : 0u);
    // Only heaps created with bit 0x1 get QK_HEAP_LOCKED. The others are never locked by any path
    // here, so they must be used from one thread.
    if (flags & 0x1)
    {
        lock->owner.store(0);
        lock->depth = 0;
        lock->spinCount = 4000;
        lock->flags.store(0x2);
        record->flags |= QK_HEAP_LOCKED;
    }
    // The table mutex is still held, so the new heap is never seen half set up.
    qkInitHeap(record, regionCapacity, strategy, nullptr, 0);
    qkUnlockHeapTable();
    return hash;
}

// A linear scan of the table under its mutex. A hash of 0 is refused, to match qkCreateHeap.
KernelHeap* qkFindHeap(uint32_t nameHash)
{
    if (nameHash == 0)
        return nullptr;
    KernelHeap* found = nullptr;
    qkLockHeapTable();
    for (KernelHeap& heap : qkHeapTable)
        if ((heap.flags & QK_HEAP_IN_USE) && heap.nameHash == nameHash)
        {
            found = &heap;
            break;
        }
    qkUnlockHeapTable();
    return found;
}

// Resets a live heap to empty: every block it held is forgotten. It then optionally places a
// region table of up to 256 records, allocated from the Heap Pool Headers descriptor.
void qkInitHeap(KernelHeap* heap, uint32_t regionCapacity, uint32_t strategy,
                const HeapStrategyOps* operations, uintptr_t strategyData)
{
    if (!heap || !(heap->flags & QK_HEAP_IN_USE))
        return;
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    void* oldRegions = heap->regionOrder;
    heap->regionOrder = nullptr;
    heap->regions = nullptr;
    // Strategies 2 to 9 need caller operations. Any other value, or a missing table, falls back: 1
    // gives the list strategy, anything else becomes 0, the tree. Example: strategy 5 with no
    // operations runs as 0.
    if (strategy >= 2 && strategy <= 9 && operations)
    {
        heap->ops = operations;
        heap->strategyData = strategyData;
    }
    else
    {
        if (strategy != 1)
            strategy = 0;
        heap->ops = strategy == 1 ? &qkListHeapOps : &qkTreeHeapOps;
    }
    heap->strategy = strategy;
    heap->freeBlocks = 0;
    clearSystemCategoryCounts(heap); // every block is forgotten
#ifdef KORVO_SANITIZER
    heap->flags |= QK_HEAP_SYSTEM_BLOCKS;
#endif
    // Runs after freeBlocks and the malloc counts are zeroed, and before the remaining totals are
    // reset below.
    heap->ops->init(heap);
    heap->leadingSlack = 0;
    heap->lastDelayedFreeFrame = 0;
    heap->used = 0;
    heap->allocations = 0;
    heap->placementThreshold = 0;
    heap->categoryDepth = 0;
    heap->currentRegion = nullptr;
    heap->openRegions = 0;
    heap->regionCapacity = 0;
    // Slot 0 of the category stack is always "Default". Pops never go below it.
    heap->categories[0] = qkKeepCategoryName("Default");
    heap->lastFoundRegion = -1;
    heap->forcedPlacement = -1;
    heap->flags &= ~QK_HEAP_REGIONS;
    // The old table lived in the memory the strategy just reset; only a process block needs freeing.
    if (oldRegions && qkUserWord(oldRegions) == 0)
        qkFree(oldRegions, 0, nullptr, 0, 0);
    // Capacity is capped at 256, the length of the one-byte-per-region order array placed first in
    // the table.
    if (regionCapacity > 256)
        regionCapacity = 256;
    if (regionCapacity)
    {
        // A copy, so the shared table entry is not changed. With no heap of its own, the table
        // goes into the heap being set up.
        AllocDesc desc = qkAllocDescs[QK_AD_HEAP_POOL_HEADERS];
        if (!desc.heap)
            desc.heap = heap;
        // When the table goes into this heap, its lock was already taken above if the heap locks.
        // The allocation is told not to take it again.
        if (desc.heap == heap)
            desc.flags &= ~QK_ALLOC_LOCK;
        // Example: 10 regions give 10 order bytes, rounded to 16. The records start 16 bytes in,
        // and the table is 16 + 10 * sizeof(HeapRegion) bytes.
        size_t recordStart = (regionCapacity + 7) & ~size_t(7); // records need pointer alignment
        size_t bytes = recordStart + size_t(regionCapacity) * sizeof(HeapRegion);
        // currentRegion was cleared above, so this table cannot itself be carved from one of the
        // heap's old regions.
        uint8_t* table =
            static_cast<uint8_t*>(qkAllocate(bytes, &desc, QK_KIND_RAW, 8, "Heap Pool Headers", 0, 0));
        if (table)
        {
            heap->flags |= QK_HEAP_REGIONS;
            heap->regionCapacity = regionCapacity;
            heap->regionOrder = table;
            memset(table, 0, regionCapacity);
            heap->regions = reinterpret_cast<HeapRegion*>(table + recordStart);
            for (uint32_t i = 0; i < regionCapacity; ++i)
            {
                // Each record is constructed in place, and a null base marks the region unused.
                // Stats and allocation skip such records.
                HeapRegion* region = new (&heap->regions[i]) HeapRegion();
                region->base = nullptr;
            }
        }
    }
    if (locked)
        qkUnlockHeap(heap);
}

// The heap's slot is emptied and the process-wide heap pointers that name it are cleared. Its
// mapping is released only when no blocks remain live.
void qkDestroyHeap(KernelHeap* heap)
{
    if (!heap || !(heap->flags & QK_HEAP_IN_USE))
        return;
    // Read while the heap is still in use. The index is needed after unlocking, for the
    // per-category report.
    const int index = qkHeapIndex(heap);
    qkLockHeapTable();
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    // The region table is the heap's own bookkeeping, wherever it was placed: freed first, so a
    // table inside the heap does not count as a live block and keep the memory.
    if (heap->regionOrder)
        qkFree(heap->regionOrder, 0, nullptr, 0, 0);
    heap->regionOrder = nullptr;
    heap->regions = nullptr;
    heap->currentRegion = nullptr;
    // Captured after the region table is freed, so the table never counts as a live block.
    uint32_t live = heap->allocations;
    char name[32];
    memcpy(name, heap->name, sizeof(name));
    // Decided before the fields are cleared below. The log that uses it runs after both locks are
    // released.
    bool kept = live && (heap->flags & QK_HEAP_OWNS_MEMORY) && heap->mappedSize;
    // Blocks still live may be freed late (static destructors): their memory stays mapped.
    if ((heap->flags & QK_HEAP_OWNS_MEMORY) && heap->mappedSize && !live)
        munmap(heap->memory, heap->mappedSize);
    // The lock record is retired: deleted when it was set up, else marked destroyed.
    uint32_t lockFlags = heap->lock->flags.load();
    heap->lock->flags.store((lockFlags & 0x2) ? 0u : (lockFlags | 0x20u));
    heap->flags &= ~QK_HEAP_IN_USE;
    heap->size = 0;
    heap->mappedSize = 0;
    heap->memory = nullptr;
    // Any of the three global heap pointers can name this heap, and each is cleared so later
    // allocations fall back rather than using a dead record.
    if (sDefaultHeap.load() == heap)
        sDefaultHeap.store(nullptr);
    if (sCurrentHeap.load() == heap)
        sCurrentHeap.store(nullptr);
    if (sDebugHeap.load() == heap)
        sDebugHeap.store(nullptr);
    if (locked)
        qkUnlockHeap(heap);
    qkUnlockHeapTable();
    if (kept) // logged outside the locks: the log allocates from the heaps
    {
        qkLog("Heap %s destroyed with %u allocations live: its memory is kept\n", name, live);
        // Sanitizer builds count blocks by category: name where the live ones came from.
        for (uint32_t i = 0; i <= QK_CATEGORY_SLOTS; ++i)
            if (uint32_t n = sSystemCategoryBlocks[index][i].load(std::memory_order_relaxed))
                qkLog("Heap %s: %u live in category %s\n", name, n, qkCategoryName(i) ? qkCategoryName(i) : "none");
    }
}

// Makes the "default" heap with the lock bit and 256 regions, and makes it both default and
// current. When debug memory is set, it also carves out a separate locked debug heap that the
// Debugging descriptor then uses. Returns 1, or 0 if the default heap fails.
int qkInitMemory(void* memory, uint32_t size, uint32_t reserve, uint32_t strategy)
{
    qkLockHeapTable();
    // Every zero-size slot is released. Pointers handed out before this call then look free.
    memset(sZeroSizeSlots, 0, sizeof(sZeroSizeSlots));
    sZeroSizeCount = 0;
    qkUnlockHeapTable();
    // Example: 512 MB asked for with 64 MB of debug memory gives a 448 MB default heap, and the
    // reserve grows by 64 MB. Asked sizes below the debug size drop to 0 and fail, unless start
    // flag 0x4 sizes the heap from free memory.
    if (sDebugMemorySize)
    {
        size = size > sDebugMemorySize ? size - sDebugMemorySize : 0;
        reserve += sDebugMemorySize;
    }
    uint32_t hash = qkCreateHeap("default", memory, size, 0x1, 256, reserve, strategy);
    if (!hash)
        return 0;
    KernelHeap* heap = qkFindHeap(hash);
    sDefaultHeap.store(heap, std::memory_order_release);
    sCurrentHeap.store(heap, std::memory_order_release);
    // Called once the default heap exists and is set, so allocations made from here on have a
    // heap.
    qkInitDeferredCalls();
    if (sDebugMemorySize)
    {
        uint32_t debugHash = qkCreateHeap("Debug memory", nullptr, sDebugMemorySize, 0x1, 0, 0, 0);
        if (KernelHeap* debug = qkFindHeap(debugHash))
        {
            debug->flags |= QK_HEAP_DEBUG;
            sDebugHeap.store(debug, std::memory_order_release);
            qkAllocDescs[QK_AD_DEBUGGING].heap = debug;
        }
    }
    return 1;
}

void qkShutdownMemory()
{
    // Deferred calls are run first. Delayed frees that qkFree queued would otherwise run against
    // heaps about to be destroyed.
    qkProcessDeferredCalls(1);
    // Each pass destroys the smallest live heap; ties go to the first in the table. Destroying
    // clears the in-use flag, so the loop ends once none remain.
    for (;;)
    {
        KernelHeap* smallest = nullptr;
        for (KernelHeap& heap : qkHeapTable)
            if ((heap.flags & QK_HEAP_IN_USE) && (!smallest || heap.size < smallest->size))
                smallest = &heap;
        if (!smallest)
            break;
        qkDestroyHeap(smallest);
    }
    qkAllocDescs[QK_AD_DEBUGGING].heap = nullptr;
    sCurrentHeap.store(nullptr);
    sDefaultHeap.store(nullptr);
    sDebugHeap.store(nullptr);
}

// Flips only the flag, not the region table. Returns 1 only when the state changed. Example:
// enabling an already-enabled heap returns 0.
int qkEnableRegions(int on, KernelHeap* heap)
{
    heap = resolveHeap(heap);
    if (!heap)
        return 0;
    bool was = (heap->flags & QK_HEAP_REGIONS) != 0;
    if (was == (on != 0))
        return 0;
    if (on)
        heap->flags |= QK_HEAP_REGIONS;
    else
        heap->flags &= ~QK_HEAP_REGIONS;
    return 1;
}

uint32_t qkGetRegionCount(KernelHeap* heap)
{
    heap = resolveHeap(heap);
    return heap ? heap->openRegions : 0;
}

// qkAllocate places blocks strictly below the threshold as small, all others as large. A threshold
// of 0, the value after init, makes every block large.
void qkSetPlacementThreshold(uint32_t size, KernelHeap* heap)
{
    heap = resolveHeap(heap);
    if (heap)
        heap->placementThreshold = size;
}

uint32_t qkGetPlacementThreshold(KernelHeap* heap)
{
    heap = resolveHeap(heap);
    return heap ? heap->placementThreshold : 0;
}

// The heap is locked while copying, so the figures form one consistent snapshot. name points into
// the heap record itself.
int qkGetHeapInfo(const KernelHeap* heap, HeapInfo* info)
{
    if (!heap || !info || !(heap->flags & QK_HEAP_IN_USE))
        return 0;
    KernelHeap* mutableHeap = const_cast<KernelHeap*>(heap);
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(mutableHeap);
    *info = {heap->name,       heap->nameHash,     heap->size,     heap->used, heap->allocations,
             heap->freeBlocks, heap->leadingSlack, heap->strategy, heap->flags};
    if (locked)
        qkUnlockHeap(mutableHeap);
    return 1;
}

// --- Allocation ---------------------------------------------------------------------------------

static bool inZeroSizeTable(const void* pointer)
{
    // A pointer is a zero-size slot only by its address, which lies inside the 256-byte table.
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return p >= sZeroSizeSlots && p < sZeroSizeSlots + kZeroSizeSlots;
}

// Returns null when all 256 slots are taken. qkAllocate then goes on to allocate a real zero-byte
// block.
static void* takeZeroSizeSlot()
{
    void* result = nullptr;
    qkLockHeapTable();
    if (sZeroSizeCount < kZeroSizeSlots)
        for (uint32_t i = 0; i < kZeroSizeSlots; ++i)
            if (!sZeroSizeSlots[i])
            {
                sZeroSizeSlots[i] = 1;
                ++sZeroSizeCount;
                result = &sZeroSizeSlots[i];
                break;
            }
    qkUnlockHeapTable();
    return result;
}

// Sanitizer builds: a heap block handed to malloc, counted in the heap as a strategy block would be.
static void* systemHeapAllocate(KernelHeap* heap, uint32_t size, uint32_t alignment, int kind,
                                const AllocDesc* desc)
{
    // Counts the block at the strategy's size: at least QK_MIN_BLOCK_DATA of data plus a block
    // header. Heap totals then match what the strategy would show.
    uint32_t blockSize = (size < QK_MIN_BLOCK_DATA ? QK_MIN_BLOCK_DATA : size) + QK_BLOCK_HEADER;
    // Refuses what would overfill the heap's nominal size, also allowing for one more header. A
    // heap whose blocks go to malloc still fails as it would with its own memory.
    if (uint64_t(heap->used) + blockSize + QK_BLOCK_HEADER > heap->size)
        return nullptr;
    void* user = systemAllocate(size, alignment);
    if (!user)
        return nullptr;
    SystemHeader* header = systemHeaderOf(user);
    header->heapIndexPlus1 = uint8_t(qkHeapIndex(heap) + 1);
    // The kind bits 0x10 and 0x40, set for delayed and marked blocks, are among those kept in the
    // header's flags.
    header->flags = uint8_t((kind & 0x56) | QK_BLOCK_ALLOCATED);
    header->tag = desc->tag;
    // The category is stored as an interned id. qkGetCategoryStats finds it again through
    // qkFindCategory by text.
    header->category = qkInternCategory(desc->category);
    countSystemBlock(heap, header->category, blockSize, true);
    heap->used += blockSize;
    ++heap->allocations;
    return user;
}

// A null heap skips the accounting; the malloc block is freed either way.
static void systemHeapRelease(SystemHeader* header, KernelHeap* heap)
{
    if (heap)
    {
        // header->size holds the size qkAllocate already rounded to 4. This rebuilds the same
        // figure that systemHeapAllocate added.
        uint32_t blockSize =
            (header->size < QK_MIN_BLOCK_DATA ? QK_MIN_BLOCK_DATA : ((header->size + 3) & ~3u)) +
            QK_BLOCK_HEADER;
        countSystemBlock(heap, header->category, blockSize, false);
        // Used is clamped at zero, so accounting out of step cannot wrap the counter.
        heap->used -= blockSize < heap->used ? blockSize : heap->used;
        if (heap->allocations)
            --heap->allocations;
    }
    free(header->raw);
}

static void logAllocationFailure(const char* file, int line)
{
    qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, "%s(%d): Allocation made here\n",
               file ? file : "Unknown", line);
}

// After a heap could not give the block: the log line, the out-of-memory hook and the other heaps.
// Kept out of line, so the allocation path carries none of it.
[[gnu::noinline]] static void* allocationFailed(KernelHeap* heap, size_t requested, const AllocDesc& local,
                                                int kind, uint32_t alignment, const char* file, int line,
                                                uint32_t tag)
{
    // Runs after the heap lock is dropped. The log and the hook may themselves allocate.
    logAllocationFailure(file, line);
    if (local.flags & QK_ALLOC_NO_RETRY)
        return nullptr;
    if (sOutOfMemoryHook)
        if (void* p = sOutOfMemoryHook(requested, &local, kind, alignment, file, line, sOutOfMemoryUser))
            return p;
    // Descriptors that set QK_ALLOC_NO_RETRY return above, before the hook and this retry.
    if (sRetryOtherHeaps.load(std::memory_order_relaxed))
    {
        qkLockHeapTable();
        for (KernelHeap& other : qkHeapTable)
        {
            // Heaps with hash 0 are skipped, as are slots not in use and the heap that failed.
            if (&other == heap || !(other.flags & QK_HEAP_IN_USE) || other.nameHash == 0)
                continue;
            AllocDesc retry = local;
            retry.heap = &other;
            retry.flags |= 0x22;
            // Clears kind bits 0x10 and 0x40, which qkAllocate set for delayed and marked blocks.
            // The retry sets them again from its copied flags. A retry that fails on another heap
            // comes back here again, under the same held table lock.
            if (void* p = qkAllocate(requested, &retry, kind & ~0x50, alignment, file, line, tag))
            {
                qkUnlockHeapTable();
                return p;
            }
        }
        qkUnlockHeapTable();
    }
    return nullptr;
}

// Tries, in order: a zero-size slot, the descriptor's region, malloc when asked for or when no
// heap is usable, the heap's current region, and then the heap's strategy or its malloc-backed
// blocks. Failure goes to allocationFailed.
void* qkAllocate(size_t size, const AllocDesc* desc, int kind, uint32_t alignment, const char* file, int line,
                 uint32_t tag)
{
    // A zero-size request uses a slot only while one is free. Otherwise it goes on as a normal
    // request that rounds to 0 bytes.
    if (size == 0)
        if (void* slot = takeZeroSizeSlot())
            return slot;
    size_t requested = size;
    if (size > kMaxAllocation)
    {
        logAllocationFailure(file, line);
        return nullptr;
    }
    // Strategies and regions get the size rounded up to 4. The unrounded size is passed along as
    // requested. Example: 13 becomes 16.
    uint32_t rounded = (uint32_t(size) + 3u) & ~3u;
    // A null descriptor means Default. Either way the descriptor is copied, so the flag changes
    // below stay local.
    AllocDesc local = desc ? *desc : qkAllocDescs[QK_AD_DEFAULT];
    bool delayed = (local.flags & QK_ALLOC_DELAYED_FREE) != 0;
    // Example: 0 becomes 16. A non-power of two is raised to the next one: 24 has clz 27, giving 1
    // << 5 = 32.
    if (alignment == 0)
        alignment = 16;
    if (alignment < QK_MIN_ALIGNMENT)
        alignment = QK_MIN_ALIGNMENT;
    if (alignment & (alignment - 1))
        alignment = 1u << (32 - __builtin_clz(alignment)); // a power of two at least as strict

    // A descriptor's own region comes first. If that region cannot serve the block, the heap path
    // below still runs.
    if (local.region && !(local.flags & QK_ALLOC_NO_POOL))
        if (void* p = qkRegionAllocate(local.region, rounded, alignment, delayed, requested, &local, kind,
                                       file, line))
            return p;

    KernelHeap* heap = local.heap;
    if (!heap)
    {
        KernelHeap* current = sCurrentHeap.load(std::memory_order_acquire);
        heap = (local.flags & QK_ALLOC_PREFER_CURRENT) && current
                   ? current
                   : sDefaultHeap.load(std::memory_order_acquire);
    }
    bool heapUsable = heap && (heap->flags & QK_HEAP_IN_USE);
    // A failed process allocation only fails the call when no heap is usable. Otherwise the block
    // falls back to the heap, bypassing regions.
    if (!heapUsable || (local.flags & QK_ALLOC_SYSTEM))
    {
        if (void* p = systemAllocate(size, alignment))
            return p;
        if (!heapUsable)
        {
            logAllocationFailure(file, line);
            return nullptr;
        }
        local.flags |= QK_ALLOC_NO_POOL;
    }

    // The heap's current region serves only descriptors without a region of their own that allow
    // pooling.
    HeapRegion* current = heap->currentRegion;
    if (current && !local.region && !(local.flags & QK_ALLOC_NO_POOL))
        if (void* p =
                qkRegionAllocate(current, rounded, alignment, delayed, requested, &local, kind, file, line))
            return p;

    // A heap's forced placement, when not -1, overrides the descriptor.
    int32_t placement = heap->forcedPlacement != -1 ? heap->forcedPlacement : local.placement;
    if (placement == QK_PLACE_AUTO)
        placement = rounded < heap->placementThreshold ? QK_PLACE_SMALL : QK_PLACE_LARGE;
    // Locks only when the descriptor asks for it and the heap was created lockable. Other callers
    // must serialise access to the heap themselves.
    bool locked = (local.flags & QK_ALLOC_LOCK) && qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    if (delayed)
        kind |= 0x10;
    if (local.flags & QK_ALLOC_MARK)
        kind |= 0x40;
    void* result;
    if (heap->flags & QK_HEAP_SYSTEM_BLOCKS)
        result = systemHeapAllocate(heap, rounded, alignment, kind, &local);
    else
        result = heap->ops->allocate(heap, rounded, uint32_t(requested), alignment, placement, kind, &local);
    if (locked)
        qkUnlockHeap(heap);
    if (result) [[likely]]
        return result;
    // The lock is released before logging and the hooks, so neither can deadlock against it.
    return allocationFailed(heap, requested, local, kind, alignment, file, line, tag);
}

// Works out what kind of block the pointer is from what lies before it: a zero-size slot, a malloc
// block (word 0), a region block, or a strategy block. Each goes back to its owner. The lock
// argument 0 skips heap locking.
void qkFree(void* pointer, int, const char*, int, int lock)
{
    if (!pointer)
        return;
    // Freeing a slot twice only clears it again. The count drops only for a slot that was taken.
    if (inZeroSizeTable(pointer))
    {
        qkLockHeapTable();
        uint8_t* slot = static_cast<uint8_t*>(pointer);
        if (*slot)
        {
            *slot = 0;
            --sZeroSizeCount;
        }
        qkUnlockHeapTable();
        return;
    }
    // The word just before the user pointer is zero for every malloc block, since SystemHeader's
    // last field is zero.
    uint32_t word = qkUserWord(pointer);
    if (word == 0)
    {
        SystemHeader* header = systemHeaderOf(pointer);
        // A block with no heap index, or whose heap is no longer in use, is plain malloc memory
        // and is freed without accounting.
        KernelHeap* heap = header->heapIndexPlus1 ? qkGetHeap(header->heapIndexPlus1 - 1) : nullptr;
        if (!heap)
        {
            free(header->raw);
            return;
        }
        bool locked = lock && qkHeapIsLocked(heap);
        if (locked)
            qkLockHeap(heap);
        // The block is marked queued and handed to the deferred calls, and the heap's last
        // delayed-free frame is recorded. If queuing fails, the block is released at once below.
        if (header->flags & QK_BLOCK_DELAYED)
        {
            header->flags = uint8_t((header->flags & ~QK_BLOCK_DELAYED) | QK_BLOCK_QUEUED);
            if (qkDeferCall(pointer, nullptr, nullptr, 1))
            {
                heap->lastDelayedFreeFrame = qkGetDisplayFrame();
                if (locked)
                    qkUnlockHeap(heap);
                return;
            }
        }
        systemHeapRelease(header, heap);
        if (locked)
            qkUnlockHeap(heap);
        return;
    }
    if (word & QK_HEAP_WORD_REGION)
    {
        if (KernelHeap* heap = qkHeapFromWord(word & ~3u))
            qkFreeInRegion(pointer, heap);
        return;
    }
    // Blocks of a destroyed heap, or whose slot was reused by a different heap, resolve to null
    // and are ignored.
    KernelHeap* heap = qkHeapFromWord(word);
    if (!heap)
        return; // not a block of a live heap (its heap was destroyed): left alone
    uint8_t* p = static_cast<uint8_t*>(pointer);
    // Only pointers that lie inside the heap's memory, past the first block header, reach the
    // strategy.
    if (p < heap->memory + QK_BLOCK_HEADER || p > heap->memory + heap->size)
        return;
    bool locked = lock && qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    heap->ops->free(pointer, heap);
    if (locked)
        qkUnlockHeap(heap);
}

// A null pointer is a plain allocate. Zero-size slots and malloc blocks are moved to a new block.
// Heap blocks are resized by their strategy, in place or not as the strategy decides.
void* qkReallocate(void* pointer, size_t size, const AllocDesc* desc, uint32_t alignment, const char* file,
                   int line, uint32_t tag)
{
    if (!pointer)
        return qkAllocate(size, desc, QK_KIND_RAW, alignment, file, line, tag);
    // A zero size frees first, then returns a zero-size allocation, as qkAllocate gives one.
    if (size == 0)
    {
        qkFree(pointer, 0, file, line, 1);
        return qkAllocate(0, desc, QK_KIND_RAW, alignment, file, line, tag);
    }
    if (size > kMaxAllocation)
        return nullptr;
    AllocDesc local = desc ? *desc : qkAllocDescs[QK_AD_DEFAULT];
    // A slot holds no bytes, so nothing is copied. The slot is freed only once the new block
    // exists, and stays valid on failure.
    if (inZeroSizeTable(pointer))
    {
        void* fresh = qkAllocate(size, &local, QK_KIND_RAW, alignment, file, line, tag);
        if (fresh)
            qkFree(pointer, 0, file, line, 1);
        return fresh;
    }
    uint32_t word = qkUserWord(pointer);
    if (word == 0)
    {
        // Process-allocator block: move it, so its header stays valid.
        uint32_t oldSize = systemHeaderOf(pointer)->size;
        void* fresh = qkAllocate(size, &local, QK_KIND_RAW, alignment, file, line, tag);
        if (!fresh)
            return nullptr;
        // oldSize is the header's clamped size. Example: growing a 40-byte block to 100 copies 40
        // bytes; shrinking it to 8 copies 8.
        memcpy(fresh, pointer, oldSize < size ? oldSize : size);
        qkFree(pointer, 0, file, line, 1);
        return fresh;
    }
    // Region and plain heap words both resolve here once their low two bits are dropped. A word
    // that resolves to no heap fails without freeing.
    KernelHeap* heap = qkHeapFromWord(word & ~3u);
    if (!heap)
        return nullptr;
    if (alignment == 0)
        alignment = 16;
    if (alignment < QK_MIN_ALIGNMENT)
        alignment = QK_MIN_ALIGNMENT;
    local.flags |= QK_ALLOC_FROM_NEW;
    bool locked = (local.flags & QK_ALLOC_LOCK) && qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    void* result = heap->ops->reallocate(pointer, uint32_t(size), &local, QK_KIND_RAW, alignment, heap);
    if (locked)
        qkUnlockHeap(heap);
    return result;
}

// Malloc blocks report their recorded size only when a heap counts them. Plain process blocks,
// region blocks and zero-size slots report 0.
size_t qkGetAllocationSize(const void* pointer, int onlyAllocated)
{
    if (!pointer || inZeroSizeTable(pointer))
        return 0;
    uint32_t word = qkUserWord(pointer);
    if (word == 0)
    {
        const SystemHeader* header = systemHeaderOf(pointer);
        return header->heapIndexPlus1 ? header->size : 0;
    }
    if (word & QK_HEAP_WORD_REGION)
        return 0;
    KernelHeap* heap = qkHeapFromWord(word);
    return heap ? heap->ops->blockSize(pointer, onlyAllocated) : 0;
}

// isRegion is set to 1 only for a pointer whose word carries QK_HEAP_WORD_REGION. It is 0
// otherwise, including when null is returned.
KernelHeap* qkHeapFromPointer(const void* pointer, void*, int* isRegion)
{
    if (isRegion)
        *isRegion = 0;
    if (!pointer || inZeroSizeTable(pointer))
        return nullptr;
    uint32_t word = qkUserWord(pointer);
    if (word == 0)
    {
        const SystemHeader* header = systemHeaderOf(pointer);
        return header->heapIndexPlus1 ? qkGetHeap(header->heapIndexPlus1 - 1) : nullptr;
    }
    if (isRegion && (word & QK_HEAP_WORD_REGION))
        *isRegion = 1;
    return qkHeapFromWord(word & ~3u);
}

// --- Categories ---------------------------------------------------------------------------------

int qkPushAllocCategory(const char* name, KernelHeap* heap)
{
    // The name is written to its slot before the depth is raised, both with release stores. A
    // reader that loads the new depth also sees its name.
    heap = resolveHeap(heap);
    if (!heap)
        return 0;
    uint32_t depth = __atomic_load_n(&heap->categoryDepth, __ATOMIC_ACQUIRE);
    if (depth >= uint32_t(QK_MAX_CATEGORY_DEPTH))
        return 0;
    // The caller's string may not outlive the push (a package's name): the stack holds the kernel's copy.
    __atomic_store_n(&heap->categories[depth + 1], qkKeepCategoryName(name), __ATOMIC_RELEASE);
    __atomic_store_n(&heap->categoryDepth, depth + 1, __ATOMIC_RELEASE);
    return 1;
}

int qkPopAllocCategory(KernelHeap* heap)
{
    heap = resolveHeap(heap);
    if (!heap)
        return 0;
    // Returns 0 at depth 0, so "Default" in slot 0 is never popped.
    uint32_t depth = __atomic_load_n(&heap->categoryDepth, __ATOMIC_ACQUIRE);
    if (depth == 0)
        return 0;
    __atomic_store_n(&heap->categoryDepth, depth - 1, __ATOMIC_RELEASE);
    return 1;
}

const char* qkGetAllocCategory(KernelHeap* heap)
{
    heap = resolveHeap(heap);
    if (!heap)
        return nullptr;
    uint32_t depth = __atomic_load_n(&heap->categoryDepth, __ATOMIC_ACQUIRE);
    // The depth is clamped before indexing, so a reader never goes past the deepest slot.
    if (depth > uint32_t(QK_MAX_CATEGORY_DEPTH))
        depth = QK_MAX_CATEGORY_DEPTH;
    return __atomic_load_n(&heap->categories[depth], __ATOMIC_ACQUIRE);
}

// --- Statistics ---------------------------------------------------------------------------------

uint32_t qkGetHeapStats(uint32_t* largest, KernelHeap* heap, uint32_t alignment, uint32_t flags)
{
    // Free bytes come from the strategy. Flags can add the space left in open regions, keep the
    // caller's larger value for largest, or skip the lock.
    heap = resolveHeap(heap);
    if (!heap || !(heap->flags & QK_HEAP_IN_USE))
        return 0;
    if (alignment == 0)
        alignment = 16;
    if (alignment < QK_MIN_ALIGNMENT)
        alignment = QK_MIN_ALIGNMENT;
    bool locked = !(flags & QK_STATS_NO_LOCK) && qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    uint32_t strategyLargest = 0;
    uint32_t freeBytes = heap->ops->freeSpace(heap, alignment, largest ? &strategyLargest : nullptr);
    if (largest)
        *largest = (flags & QK_STATS_KEEP_LARGEST) && *largest > strategyLargest ? *largest : strategyLargest;
    if ((flags & QK_STATS_REGIONS) && heap->regions)
        for (uint32_t i = 0; i < heap->regionCapacity; ++i)
        {
            const HeapRegion& region = heap->regions[i];
            if (!region.base)
                continue;
            // Counts from the cursor when the state's count bits are nonzero, otherwise from base.
            // Example: base 0x1000, cursor 0x1400, end 0x2000 gives 0xC00 counted, or 0x1000
            // uncounted.
            uint32_t figure =
                uint32_t(region.end - ((region.state & QK_REGION_COUNT_MASK) ? region.cursor : region.base));
            freeBytes += figure;
            if ((flags & QK_STATS_REGION_LARGEST) && largest && figure > *largest)
                *largest = figure;
        }
    if (locked)
        qkUnlockHeap(heap);
    return freeBytes;
}

// Adds the malloc-backed counters for the named category, and for tree and list heaps walks the
// block chain. Queued blocks are skipped. Returns 1 even when nothing matched.
int qkGetCategoryStats(const char* name, HeapCategoryStats* stats, KernelHeap* heap)
{
    // Zeroed before any check, so a failed call still leaves zero figures.
    if (stats)
        *stats = {};
    heap = resolveHeap(heap);
    if (!name || !stats || !heap || !(heap->flags & QK_HEAP_IN_USE))
        return 0;
    bool locked = qkHeapIsLocked(heap);
    if (locked)
        qkLockHeap(heap);
    // One text has one id; a name never interned has no blocks.
    uint32_t id = qkFindCategory(name);
    int index = qkHeapIndex(heap);
    if (id)
    {
        stats->blocks += sSystemCategoryBlocks[index][id].load(std::memory_order_relaxed);
        stats->bytes += sSystemCategoryBytes[index][id].load(std::memory_order_relaxed);
    }
    // Custom strategies have no walk here. For them, only blocks handed to malloc are counted.
    if (id && (heap->ops == &qkTreeHeapOps || heap->ops == &qkListHeapOps))
        for (uint32_t at = heap->first; at != QK_NIL && at < heap->size;)
        {
            const BlockHeader* block = qkBlockAt(heap, at);
            if ((block->flags & QK_BLOCK_ALLOCATED) && !(block->flags & QK_BLOCK_QUEUED))
            {
                if (block->category == id)
                {
                    ++stats->blocks;
                    stats->bytes += block->size;
                }
            }
            if (block->next != QK_NIL && block->next <= at)
                break; // a damaged chain ends the walk
            at = block->next;
        }
    if (locked)
        qkUnlockHeap(heap);
    return 1;
}

// --- New, scratch buffer, hooks -----------------------------------------------------------------

void* qkNewTagged(size_t size, const char* file, int line, uint32_t tag, uint32_t alignment, uint32_t flags)
{
    // Always locked: any thread may make objects on the default heap.
    AllocDesc desc{nullptr, qkGetAllocCategory(nullptr), flags | QK_ALLOC_LOCK | QK_ALLOC_FROM_NEW, uint8_t(tag),
                   QK_PLACE_AUTO, nullptr};
    // The category is the heap's current top of stack at the time of the call.
    return qkAllocate(size, &desc, QK_KIND_OBJECT, alignment, file, line, tag);
}

void qkSetGlobalNewToSystem(int on)
{
    sGlobalNewToSystem.store(on, std::memory_order_relaxed);
}

void qkSetGlobalNewCategory(const char* name)
{
    sGlobalNewCategory.store(qkKeepCategoryName(name), std::memory_order_relaxed);
}

// Idempotent. A second call returns 1 without allocating. The buffer is 16 KB, 128-byte aligned,
// on the default heap.
int qkAllocScratchBuffer()
{
    if (sScratchBuffer)
        return 1;
    AllocDesc desc = qkAllocDescs[QK_AD_DEFAULT];
    desc.flags = 0x11;
    sScratchBuffer = qkAllocate(16 * 1024, &desc, QK_KIND_RAW, 128, "Scratch buffer", 0, 0);
    return sScratchBuffer != nullptr;
}

void* qkGetScratchBuffer()
{
    return sScratchBuffer;
}

// qkFree ignores null, so freeing twice, or before any allocation, does nothing.
void qkFreeScratchBuffer()
{
    qkFree(sScratchBuffer, 0, nullptr, 0, 1);
    sScratchBuffer = nullptr;
}

void qkSetOutOfMemoryHook(QkAllocFailHook hook, void* user)
{
    sOutOfMemoryHook = hook;
    sOutOfMemoryUser = user;
}

void qkSetRetryOtherHeaps(int on)
{
    sRetryOtherHeaps.store(on, std::memory_order_relaxed);
}

void qkSetRegionFullHook(QkAllocFailHook hook, void* user)
{
    sRegionFullHook = hook;
    sRegionFullUser = user;
}

void* qkCallRegionFullHook(size_t size, const AllocDesc* desc, int kind, uint32_t alignment, const char* file,
                           int line)
{
    return sRegionFullHook ? sRegionFullHook(size, desc, kind, alignment, file, line, sRegionFullUser)
                           : nullptr;
}

void qkSetAllocObserver(QkAllocObserver observer)
{
    qkAllocObserverHook.store(observer, std::memory_order_relaxed);
}

void qkSetDisplayFrameSource(uint32_t (*source)())
{
    sDisplayFrameSource.store(source, std::memory_order_release);
}

// Returns 0 until a source is set. The frame is recorded on delayed frees.
uint32_t qkGetDisplayFrame()
{
    uint32_t (*source)() = sDisplayFrameSource.load(std::memory_order_acquire);
    return source ? source() : 0;
}

// --- Global new and delete: the default heap, labelled "External Object" ------------------------

// New must give at least the default new alignment (16), as the heap path does.
static uint32_t NewAlignment(size_t alignment)
{
    // Example: an alignment of 0 or 8 becomes 16, and 64 stays 64.
    return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? uint32_t(alignment)
                                                          : uint32_t(__STDCPP_DEFAULT_NEW_ALIGNMENT__);
}

// Goes to the process allocator when global new is switched to it or a foreign call is in
// progress. Otherwise it uses the current category (or the global one), then the process allocator
// if the heap fails. Only the throwing forms raise bad_alloc.
static void* globalNew(size_t size, size_t alignment, bool nothrow)
{
    void* p;
    // Blocks a host library allocates from inside our calls are its own: some live until it unloads.
    if (sGlobalNewToSystem.load(std::memory_order_relaxed) || plForeignCallDepth > 0)
    {
        p = systemAllocate(size, NewAlignment(alignment));
    }
    else
    {
        const char* category = sGlobalNewCategory.load(std::memory_order_relaxed);
        AllocDesc desc{nullptr, category ? category : qkGetAllocCategory(nullptr), 0x11, 0, QK_PLACE_AUTO,
                       nullptr};
        // An alignment of 0 becomes 16 inside qkAllocate, matching the default new alignment.
        p = qkAllocate(size, &desc, QK_KIND_OBJECT, uint32_t(alignment), "External Object", 0, 0);
        if (!p && size != 0)
            p = systemAllocate(size, NewAlignment(alignment)); // the heap is full: the process allocator may not be
    }
    // nothrow forms return null instead of throwing.
    if (!p && !nothrow)
        throw std::bad_alloc();
    return p;
}

void* operator new(size_t size)
{
    return globalNew(size, 0, false);
}
void* operator new[](size_t size)
{
    return globalNew(size, 0, false);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return globalNew(size, 0, true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return globalNew(size, 0, true);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return globalNew(size, size_t(alignment), false);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return globalNew(size, size_t(alignment), false);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return globalNew(size, size_t(alignment), true);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return globalNew(size, size_t(alignment), true);
}
// Every delete form ignores its size and alignment. qkFree finds the block's owner from the block
// itself, and always locks the heap when it can.
void operator delete(void* p) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete[](void* p) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete(void* p, size_t) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete[](void* p, size_t) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    qkFree(p, 1, nullptr, 0, 1);
}
