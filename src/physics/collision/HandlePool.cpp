// The collision handle pools: claims and frees under the pool's lock, page storage and release policy,
// node boxes and user pointers.
#include "physics/collision/HandlePool.h"
#include "physics/collision/qCollisionMeshResource.h"
#include "physics/dynamics/SimulationData.h"

#include <cstring>
#include <new>

namespace
{
constexpr int kHeaderPointers = 18;

// Both bits set: the word points to this pair.
struct NodePlaneBoxPair
{
    void* plane;
    void* box;
};

// Scoped hold of a pool's critical section: every locked entry point below declares one first, so
// each of its return paths leaves the section on scope exit.
struct PoolLock
{
    explicit PoolLock(HandlePool* p) : pool(p)
    {
        if (pool->spinCount != HandlePoolSpinCount)
        {
            pool->spinCount = HandlePoolSpinCount;
            qkSetCriticalSectionSpinCount(&pool->lock, HandlePoolSpinCount);
        }
        qkEnterCriticalSection(&pool->lock);
    }
    ~PoolLock() { qkLeaveCriticalSection(&pool->lock); }
    HandlePool* pool;
};

// Rounds up to a multiple of 16, as the node arrays need: 13 gives 16, 32 stays 32, 33 gives 48.
size_t AlignUp(size_t n)
{
    return (n + 15) & ~size_t(15);
}

// Answers 1 at once for a page that already has a bitmap; otherwise node pools lay out the
// per-field arrays and box pools get slotsPerPage boxes of 32 bytes.
int GivePageStorage(HandlePool* pool, PoolPage* page)
{
    if (page->bitmap)
        return 1;
    if (pool->nodes)
        return qCollisionNodePageAlloc(page, pool->slotsPerPage, &pool->allocDesc);
    return page->EnsureStorage(pool->slotsPerPage, CollisionBoxBytes, &pool->allocDesc) ? 1 : 0;
}

bool AnyPageHasStorage(const HandlePool* pool)
{
    for (uint32_t p = 0; p < pool->table.count; ++p)
        if (pool->table.pages[p].bitmap)
            return true;
    return false;
}

// After a slot of page p went back: the lowest free page, highestUsed and the empty-page policy.
void ReleasePage(HandlePool* pool, uint16_t p)
{
    PoolPageTable& t = pool->table;
    // Lowering the cursor lets the next claim reuse this page before any higher one.
    if (p < t.cursor)
        t.cursor = p;
    PoolPage& page = t.pages[p];
    // A page with slots still in use keeps its storage; the rest applies only once the page is
    // empty.
    if (page.used != 0)
        return;
    if (p == t.highestUsed)
        qPoolTableStepBackHighest(&t, p);
    // The policy routine answers which page's storage goes, or kPoolNone to keep it; only that
    // page's storage is released, and the table entry stays.
    const uint16_t release = qPoolPageToRelease<uint16_t>(pool->poolFlags, &pool->cachedEmptyPage, p);
    if (release != kPoolNone)
        t.pages[release].ReleaseStorage();
}

// Under the lock: the page and slot of a new claim, or 0.
int Claim(HandlePool* pool, uint16_t* outPage, uint16_t* outSlot)
{
    if (pool->poolFlags & HandlePoolClosed)
        return 0;
    PoolPageTable& t = pool->table;
    uint16_t p = t.cursor;
    // kPoolNone at the cursor means no known page with a free slot; the table grows only when
    // growth is allowed.
    if (p == kPoolNone && !(pool->poolFlags & HandlePoolNoGrowth))
    {
        p = qPoolTableGrowDefault(&t, &pool->allocDesc);
        t.cursor = p;
    }
    if (p == kPoolNone || p >= t.count)
        return 0;
    PoolPage& page = t.pages[p];
    // Without growth, a page that has no storage yet is not given any, so only reserved storage is
    // used.
    if ((pool->poolFlags & HandlePoolNoGrowth) && !page.bitmap)
        return 0;
    if (!GivePageStorage(pool, &page))
        return 0;
    const uint16_t slot = page.TakeSlot(pool->slotsPerPage);
    if (slot == kPoolNone)
        return 0;
    // When the claim filled the cursor page, qPoolTableNextFree is asked to move the cursor on.
    if (p == t.cursor && page.used >= pool->slotsPerPage)
        qPoolTableNextFree(&t, pool->slotsPerPage);
    if (t.highestUsed == kPoolNone || p > t.highestUsed)
        t.highestUsed = p;
    if (pool->cachedEmptyPage == p)
        pool->cachedEmptyPage = kPoolNone;
    *outPage = p;
    *outSlot = slot;
    return 1;
}
} // namespace

// Runs during static initialisation for the two global pools; the lock is created here and marked
// in lockFlags so the destructor knows to delete it.
HandlePool::HandlePool(const char* poolName, bool nodePool)
    : name(poolName), nodes(nodePool), lockFlags(HandlePoolLockInUse | HandlePoolLockCreated),
      spinCount(HandlePoolSpinCount)
{
    allocDesc = *qkAllocDesc(QK_AD_DEFAULT);
    allocDesc.flags |= QK_ALLOC_NO_POOL;
    qkInitCriticalSection(&lock, HandlePoolSpinCount);
}

HandlePool::~HandlePool()
{
    qHandlePoolShutdown(this);
    if (lockFlags & HandlePoolLockCreated)
    {
        // A failed deletion leaves lockFlags holding only HandlePoolLockNotDeleted, the in-use bit
        // being cleared afterwards as on success.
        if (qkDeleteCriticalSection(&lock))
            lockFlags &= ~HandlePoolLockCreated;
        else
            lockFlags = HandlePoolLockNotDeleted;
    }
    lockFlags &= ~HandlePoolLockInUse;
}

uint32_t HandlePool::CountUsed() const
{
    uint32_t n = 0;
    for (uint32_t p = 0; p < table.count; ++p)
    {
        const PoolPage& page = table.pages[p];
        if (!page.bitmap || page.used == 0)
            continue;
        PoolPage::Iterator it = {uint16_t(p), kPoolNone};
        while (page.NextUsedSlot(&it, slotsPerPage, true))
            ++n;
    }
    return n;
}

HandlePool CollisionNodePool("CollisionNode", true);
HandlePool CollisionAABoxPool("CollisionAABox", false);

int qCollisionNodePageAlloc(PoolPage* page, uint16_t slots, const AllocDesc* desc)
{
    if (page->bitmap)
        return 1;
    // One bit per slot, rounded up: 32 slots need 4 bytes, 33 need 5.
    const size_t bitmapBytes = (size_t(slots) + 7) / 8;
    auto* bits =
        static_cast<uint8_t*>(qkAllocate(bitmapBytes ? bitmapBytes : 1, desc, QK_KIND_RAW, 4, "Unknown", 0));
    if (!bits)
        return 0;
    std::memset(bits, 0, bitmapBytes);
    size_t bytes = AlignUp(kHeaderPointers * sizeof(void*));
    size_t offsets[NodeArrayCount];
    // Each array starts on a 16-byte boundary after the header: with 32 slots and 8-byte pointers,
    // NodeMotion sits at 144 and NodeStartPoint at 144 + 512 = 656.
    for (int a = 0; a < NodeArrayCount; ++a)
    {
        offsets[a] = bytes;
        bytes += AlignUp(size_t(slots) * CollisionNodeArrayWidth[a]);
    }
    auto* block = static_cast<unsigned char*>(qkAllocate(bytes, desc, QK_KIND_RAW, 16, "Unknown", 0));
    // The bitmap is freed again so a failure leaves the page as it was.
    if (!block)
    {
        qkFree(bits);
        return 0;
    }
    std::memset(block, 0, bytes);
    auto** header = reinterpret_cast<void**>(block);
    for (int a = 0; a < NodeArrayCount; ++a)
        header[a] = block + offsets[a];
    page->bitmap = bits;
    page->storage = block;
    page->firstFree = 0;
    return 1;
}

void qPoolTableStepBackHighest(PoolPageTable* table, uint16_t page)
{
    // Only pages below the given one are searched; for page 0 the loop does not run and
    // highestUsed becomes kPoolNone.
    for (int p = int(page) - 1; p >= 0; --p)
        if (table->pages[p].bitmap)
        {
            table->highestUsed = uint16_t(p);
            return;
        }
    table->highestUsed = kPoolNone;
}

int qHandlePoolReserve(HandlePool* pool, int pages, int withStorage)
{
    if (pages <= 0)
        return 1;
    if (pages > 0xFFFF)
        pages = 0xFFFF;
    PoolPageTable& t = pool->table;
    if (t.count < pages && qPoolTableGrow(&t, uint16_t(pages - t.count), &pool->allocDesc) == kPoolNone)
        return 0;
    if (t.cursor == kPoolNone)
        t.cursor = 0;
    // Stops at the first page whose storage cannot be given, answering 0 while earlier pages keep
    // theirs.
    if (withStorage)
        for (int p = 0; p < pages && p < t.count; ++p)
            if (!GivePageStorage(pool, &t.pages[p]))
                return 0;
    return 1;
}

// The outputs are set to kPoolNone and null before locking, so a failed claim leaves them there.
int qHandlePoolAlloc(HandlePool* pool, uint16_t* page, uint16_t* slot, void** storage)
{
    *page = *slot = kPoolNone;
    if (storage)
        *storage = nullptr;
    PoolLock held(pool);
    uint16_t p, s;
    if (!Claim(pool, &p, &s))
        return 0;
    void* block = pool->table.pages[p].storage;
    // The claimed node starts with no state bits, whatever its slot held before.
    if (pool->nodes)
        qCollisionNodeField<uint32_t>({p, s, block}, NodeState) = 0;
    *page = p;
    *slot = s;
    if (storage)
        *storage = block;
    return 1;
}

int qHandlePoolAllocPointer(HandlePool* pool, void** pointer)
{
    *pointer = nullptr;
    PoolLock held(pool);
    uint16_t p, s;
    // The box address is the page storage plus slot times 32 bytes: slot 3 is at byte 96.
    if (!Claim(pool, &p, &s))
        return 0;
    *pointer = static_cast<unsigned char*>(pool->table.pages[p].storage) + size_t(s) * CollisionBoxBytes;
    return 1;
}

int qHandlePoolFree(HandlePool* pool, uint16_t page, uint16_t slot)
{
    PoolLock held(pool);
    PoolPageTable& t = pool->table;
    // A handle from outside the table frees nothing.
    if (page >= t.count || slot >= pool->slotsPerPage)
        return 1;
    PoolPage& entry = t.pages[page];
    if (entry.bitmap)
        entry.FreeSlot(pool->slotsPerPage, slot);
    ReleasePage(pool, page);
    return 1;
}

int qHandlePoolFreePointer(HandlePool* pool, const void* pointer)
{
    PoolLock held(pool);
    PoolPageTable& t = pool->table;
    if (t.highestUsed == kPoolNone)
        return 0;
    const auto* at = static_cast<const unsigned char*>(pointer);
    // Each page's boxes span slotsPerPage x 32 bytes from its storage; a pointer outside every
    // span answers 0.
    const size_t span = size_t(pool->slotsPerPage) * CollisionBoxBytes;
    for (uint32_t p = 0; p <= t.highestUsed && p < t.count; ++p)
    {
        PoolPage& page = t.pages[p];
        if (!page.bitmap)
            continue;
        if (!pointer)
            return 1;
        const auto* base = static_cast<const unsigned char*>(page.storage);
        if (at < base || at >= base + span)
            continue;
        // The slot is the offset divided by 32, rounded down: offset 100 is slot 3, so a pointer
        // anywhere inside a box frees that box.
        const uint16_t slot = uint16_t(size_t(at - base) / CollisionBoxBytes);
        // The page's release policy runs only when FreeSlot reports that a slot was freed.
        if (page.FreeSlot(pool->slotsPerPage, slot))
            ReleasePage(pool, uint16_t(p));
        return 1;
    }
    return 0;
}

void qHandlePoolShutdown(HandlePool* pool)
{
    qPoolTableRelease(&pool->table);
    pool->cachedEmptyPage = kPoolNone;
}

int qCollisionPoolsInit(int pages, int slotsPerPage, int pagesWithStorage, int freeEmptyPages,
                        const AllocDesc* desc)
{
    HandlePool* pools[2] = {&CollisionNodePool, &CollisionAABoxPool};
    for (HandlePool* pool : pools)
    {
        // A null descriptor selects the collision allocation descriptor; either way the pool
        // allocates with QK_ALLOC_NO_POOL.
        pool->allocDesc = desc ? *desc : *qkAllocDesc(QK_AD_COLLISION);
        pool->allocDesc.flags |= QK_ALLOC_NO_POOL;
        // A non-zero freeEmptyPages replaces the keep-one-empty bit by the free-empty bit; zero
        // leaves the flags as they are.
        if (freeEmptyPages)
            pool->poolFlags = uint8_t((pool->poolFlags & ~HandlePoolKeepOneEmpty) | HandlePoolFreeEmptyPages);
        // A page size of 0 or past the 16-bit slot range is refused.
        if (slotsPerPage > 0 && slotsPerPage < 0xFFFF && slotsPerPage != pool->slotsPerPage &&
            !AnyPageHasStorage(pool))
            pool->slotsPerPage = uint16_t(slotsPerPage);
    }
    qCollisionMeshRegisterHandlers();
    qSimDataRegisterHandlers();
    // Table entries for both pools are reserved before any storage, then storage for the first
    // pagesWithStorage pages; only the last reserve's result is answered.
    qHandlePoolReserve(&CollisionAABoxPool, pages, 0);
    qHandlePoolReserve(&CollisionNodePool, pages, 0);
    qHandlePoolReserve(&CollisionAABoxPool, pagesWithStorage, 1);
    return qHandlePoolReserve(&CollisionNodePool, pagesWithStorage, 1);
}

void qCollisionPoolsShutdown()
{
    qHandlePoolShutdown(&CollisionNodePool);
    qHandlePoolShutdown(&CollisionAABoxPool);
}

void qCollisionNodeRelease(CollisionNodeHandle* node)
{
    if (node->storage && node->page != kPoolNone)
    {
        uint32_t& state = qCollisionNodeField<uint32_t>(*node, NodeState);
        if (state & NodeStateOwnsChildList)
        {
            // The saved word packs page in the low 16 bits and slot in the high 16: 0x00050002 is
            // page 2, slot 5.
            const uint32_t saved = qCollisionNodeField<uint32_t>(*node, NodeSavedChildList);
            qHandlePoolFree(&CollisionNodePool, uint16_t(saved & 0xFFFF), uint16_t(saved >> 16));
            state &= ~NodeStateOwnsChildList;
        }
        qHandlePoolFree(&CollisionNodePool, node->page, node->slot);
    }
    node->page = node->slot = kPoolNone;
    node->storage = nullptr;
}

namespace
{
// The attachment word's pointer: the box or the plane, directly or through the pair.
void* GetAttached(const CollisionNodeHandle& node, bool box)
{
    // With both bits set the word addresses a NodePlaneBoxPair; with one set it is that pointer
    // itself; with neither the answer is null whatever the word holds.
    const uint32_t state = qCollisionNodeField<uint32_t>(node, NodeState);
    void* word = qCollisionNodeField<void*>(node, NodeAttachment);
    if ((state & (NodeStateBox | NodeStatePlane)) == (NodeStateBox | NodeStatePlane))
        return box ? static_cast<NodePlaneBoxPair*>(word)->box : static_cast<NodePlaneBoxPair*>(word)->plane;
    return (state & (box ? NodeStateBox : NodeStatePlane)) ? word : nullptr;
}

void SetAttached(const CollisionNodeHandle& node, void* value, bool box)
{
    uint32_t& state = qCollisionNodeField<uint32_t>(node, NodeState);
    void*& word = qCollisionNodeField<void*>(node, NodeAttachment);
    const uint32_t own = box ? NodeStateBox : NodeStatePlane;
    const uint32_t other = box ? NodeStatePlane : NodeStateBox;
    // Four cases: replacing inside an existing pair, adding beside the other kind (a new pair
    // keeps the old word), setting a lone word, and detaching.
    const bool both = (state & (own | other)) == (own | other);
    if (value)
    {
        if (both)
        {
            auto* pair = static_cast<NodePlaneBoxPair*>(word);
            (box ? pair->box : pair->plane) = value;
            return;
        }
        if (state & other)
            word = box ? new NodePlaneBoxPair{word, value} : new NodePlaneBoxPair{value, word};
        else
            word = value;
        state |= own;
        return;
    }
    // Detaching one of a pair collapses the word back to the remaining pointer and deletes the
    // pair, so the other stays attached directly.
    if (both)
    {
        auto* pair = static_cast<NodePlaneBoxPair*>(word);
        word = box ? pair->plane : pair->box;
        delete pair;
    }
    state &= ~own; // alone, the word keeps its old value
}
} // namespace

void* qCollisionNodeGetBounds(const CollisionNodeHandle& node)
{
    return GetAttached(node, true);
}

void qCollisionNodeAttachBox(const CollisionNodeHandle& node, void* box)
{
    SetAttached(node, box, true);
}

void* qCollisionNodeGetPlane(const CollisionNodeHandle& node)
{
    return GetAttached(node, false);
}

void qCollisionNodeAttachPlane(const CollisionNodeHandle& node, void* plane)
{
    SetAttached(node, plane, false);
}
