// The world system's five pools and lock.
#include "world/WorldNodePools.h"

#include <cstring>

#include "kernel/services/qkLock.h"
#include "kernel/services/qkLog.h"
#include "registry/WorldSystemHooks.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{

// Construct pre-increments it, so the first serial it hands out is 1, and GetNodeSerialCounter
// reports the last serial given.
uint16_t sSerialCounter = 0;

// Handed out by address through GetWorldSystemLock and deleted by ReleaseWorldSystemLock, which
// WorldInstallNodePoolHooks installs as the world's lock-release hook.
KernelLock sWorldSystemLock;

// Arrays of a node page, each aligned to 16 bytes after the table.
struct ArrayLayout
{
    // Byte offset of each array from the page start, indexed the same way as kElementSizes and the
    // Place calls in PrepareStorage.
    size_t offsets[32];
    size_t total;
};

// Entry i is the element size of the array that PrepareStorage places at offsets[i]. ClearStorage
// depends on indices 0, 30 and 31 being the box, object and serial arrays, so reordering entries
// must also change those places.
constexpr size_t kElementSizes[32] = {
    sizeof(NodeBox),           sizeof(float),          sizeof(uint32_t),       sizeof(uint32_t),
    sizeof(uint8_t),           sizeof(BehaviourBlock), sizeof(DrawRecord*),    sizeof(Transform*),
    sizeof(Transform*),        sizeof(CFBehaviour*),   sizeof(Sector*),        sizeof(uint8_t),
    sizeof(uint32_t),          sizeof(CFBehaviour*),   sizeof(CFEntityClass*), sizeof(AttachmentRecord*),
    sizeof(AttachmentRecord*), sizeof(NodeLink),       sizeof(NodeLink),       sizeof(NodeLink),
    sizeof(NodeLink),          sizeof(NodeLink),       sizeof(NodeLink),       sizeof(NodeLink),
    sizeof(NodeLink),          sizeof(NodeLink),       sizeof(NodeLink),       sizeof(int32_t),
    sizeof(CFWorldNode**),     sizeof(uint16_t),       sizeof(CFWorldNode*),   sizeof(uint16_t),
};

// Every array is padded to 16 bytes, so every offset stays 16-aligned. With 3 slots, the uint8_t
// lifeFlags array takes 3 bytes but occupies 16, while a 128-slot float array takes exactly 512.
ArrayLayout LayoutFor(uint32_t slots)
{
    ArrayLayout l{};
    // The NodePage table is rounded up to a multiple of 16, so a 260-byte table puts the first
    // array at 272.
    size_t at = (sizeof(NodePage) + 15) & ~size_t(15);
    for (int i = 0; i < 32; ++i)
    {
        l.offsets[i] = at;
        at += (kElementSizes[i] * slots + 15) & ~size_t(15);
    }
    l.total = at;
    return l;
}

// base must point to at least LayoutFor(slotsPerPage).total bytes, or the field would point past
// the page.
template <class T> void Place(T*& field, uint8_t* base, size_t offset)
{
    field = reinterpret_cast<T*>(base + offset);
}

// Each pool is a function-local static built on its first call, so any code that reaches it
// through these accessors sees it constructed.
PagedObjectPool<DrawRecord>& DrawRecords()
{
    static PagedObjectPool<DrawRecord> pool("RenderInfo");
    return pool;
}

PagedObjectPool<CFWorldNode>& NodeObjects()
{
    static PagedObjectPool<CFWorldNode> pool("WorldNode");
    return pool;
}

PagedObjectPool<Transform>& Transforms()
{
    static PagedObjectPool<Transform> pool("Transform");
    return pool;
}

PagedObjectPool<MovingTransform>& MovingTransforms()
{
    static PagedObjectPool<MovingTransform> pool("MovingTransform");
    return pool;
}

// A value below low takes the fallback, and a value above high is clamped to high. For
// entriesPerPage, 0 becomes 128 and 300 becomes 255, each with a log line.
int32_t Corrected(const char* what, int32_t value, int32_t low, int32_t high, int32_t fallback)
{
    if (value >= low && value <= high)
        return value;
    const int32_t fixed = value < low ? fallback : high;
    qkLog("WorldNodePoolsInit: %s %d out of range %d..%d, %d used\n", what, value, low, high, fixed);
    return fixed;
}

} // namespace

// ---- node pages ----

NodePagePool::NodePagePool() : PagedPool("WorldNodeData", 1, 16) {}

// The size is recomputed from the current slotsPerPage, so it matches PrepareStorage only while
// the slot count stays unchanged between allocation and use.
size_t NodePagePool::StorageBytes() const
{
    return LayoutFor(slotsPerPage).total;
}

// Taking a slot writes every array but the box (construction and CFWorldNode::Create): only the table,
// the boxes, the serials (0 makes a slot's first serial come from the global counter) and the owners
// (a free slot has none) are cleared, rather than the whole page before those writes.
void NodePagePool::ClearStorage(void* storage, size_t)
{
    auto* base = static_cast<uint8_t*>(storage);
    const ArrayLayout l = LayoutFor(slotsPerPage);
    // Everything before the first array is zeroed, which covers the NodePage table and its
    // alignment padding.
    memset(base, 0, l.offsets[0]);
    for (int array : {0, 30, 31})
        memset(base + l.offsets[array], 0, kElementSizes[array] * slotsPerPage);
}

void NodePagePool::PrepareStorage(void* storage)
{
    auto* base = static_cast<uint8_t*>(storage);
    auto* page = static_cast<NodePage*>(storage);
    const ArrayLayout l = LayoutFor(slotsPerPage);
    Place(page->box, base, l.offsets[0]);
    Place(page->radius, base, l.offsets[1]);
    Place(page->featureFlags, base, l.offsets[2]);
    Place(page->stateFlags, base, l.offsets[3]);
    Place(page->lifeFlags, base, l.offsets[4]);
    Place(page->behaviours, base, l.offsets[5]);
    Place(page->drawRecord, base, l.offsets[6]);
    Place(page->transform, base, l.offsets[7]);
    Place(page->pendingTransform, base, l.offsets[8]);
    Place(page->region, base, l.offsets[9]);
    Place(page->sector, base, l.offsets[10]);
    Place(page->stage, base, l.offsets[11]);
    Place(page->nameHash, base, l.offsets[12]);
    Place(page->simulationObject, base, l.offsets[13]);
    Place(page->entityClass, base, l.offsets[14]);
    Place(page->dependants, base, l.offsets[15]);
    Place(page->attachment, base, l.offsets[16]);
    Place(page->categoryNext, base, l.offsets[17]);
    Place(page->categoryPrev, base, l.offsets[18]);
    Place(page->treeLower, base, l.offsets[19]);
    Place(page->treeHigher, base, l.offsets[20]);
    Place(page->treeParent, base, l.offsets[21]);
    Place(page->firstChild, base, l.offsets[22]);
    Place(page->nextSibling, base, l.offsets[23]);
    Place(page->prevSibling, base, l.offsets[24]);
    Place(page->parent, base, l.offsets[25]);
    Place(page->nextPendingDelete, base, l.offsets[26]);
    Place(page->reserved, base, l.offsets[27]);
    Place(page->externalRef, base, l.offsets[28]);
    Place(page->refCount, base, l.offsets[29]);
    Place(page->object, base, l.offsets[30]);
    Place(page->serial, base, l.offsets[31]);
}

void NodePagePool::Construct(void* storage, uint32_t slot)
{
    // Bumping slotChanges here and in Destroy tells any stored walk of slots that it may now name
    // a different set.
    ++slotChanges;
    auto* page = static_cast<NodePage*>(storage);
    page->behaviours[slot].Init();
    page->reserved[slot] = -1;
    uint16_t& serial = page->serial[slot];
    // A reused slot's serial moves on by one (7 becomes 8), so a handle holding the old serial no
    // longer matches the slot.
    if (serial != 0)
        ++serial;
    else
        serial = ++sSerialCounter;
}

// ---- the pools ----

PagedPool& GetDrawRecordPool()
{
    return DrawRecords();
}

PagedPool& GetNodeObjectPool()
{
    return NodeObjects();
}

PagedPool& GetTransformPool()
{
    return Transforms();
}

PagedPool& GetMovingTransformPool()
{
    return MovingTransforms();
}

DrawRecord* DrawRecordPoolTake()
{
    return DrawRecords().Take();
}

CFWorldNode* NodeObjectPoolTake()
{
    return NodeObjects().Take();
}

Transform* TransformPoolTake()
{
    return Transforms().Take();
}

MovingTransform* MovingTransformPoolTake()
{
    return MovingTransforms().Take();
}

int TransformPoolGive(Transform* t)
{
    return Transforms().Free(t);
}

int MovingTransformPoolGive(MovingTransform* t)
{
    return MovingTransforms().Free(t);
}

void WorldNodePoolsInit(int32_t pages, int32_t entriesPerPage, int32_t prealloc, int32_t deleteWhenEmpty,
                        int32_t)
{
    // The page count is corrected first because it is the upper bound that prealloc is checked
    // against.
    pages = Corrected("worldNodeNumPages", pages, 0, int32_t(kPoolMaxPages), 100);
    entriesPerPage = Corrected("worldNodeNumEntriesPerPage", entriesPerPage, 1, 255, 128);
    // With pages corrected to 10, a prealloc of 20 is clamped to 10.
    prealloc = Corrected("worldNodePreallocPageContents", prealloc, 0, pages, 0);
    PagedPool* all[5] = {&DrawRecords(), &NodeObjects(), &GetNodePagePool(), &Transforms(),
                         &MovingTransforms()};
    for (PagedPool* pool : all)
    {
        // Pages are freed before the slot count changes, because page size and layout both derive
        // from slotsPerPage.
        pool->FreeAll();
        pool->SetSlotsPerPage(uint32_t(entriesPerPage));
        // Deleting empty pages also drops the keep-spare-page flag; turning deletion off leaves
        // that flag as it was.
        if (deleteWhenEmpty)
            pool->flags = uint8_t((pool->flags | POOL_DELETE_EMPTY_PAGES) & ~POOL_KEEP_SPARE_PAGE);
        else
            pool->flags = uint8_t(pool->flags & ~POOL_DELETE_EMPTY_PAGES);
        // POOL_CLOSED is cleared on every init, so a pool closed before can take slots again.
        pool->flags = uint8_t(pool->flags & ~POOL_CLOSED);
        // The first call reserves page-table entries without storage, and the second gives
        // prealloc pages storage at once. The log reports the page count even when only the
        // preallocation failed.
        if (!pool->Reserve(uint32_t(pages), false) || !pool->Reserve(uint32_t(prealloc), true))
            qkLog("WorldNodePoolsInit: %s could not reserve %d pages\n", pool->Name(), pages);
    }
}

void WorldNodePoolsShutdown()
{
    // These are the same five pools that WorldNodePoolsInit sets up, including the inline
    // node-page pool.
    PagedPool* all[5] = {&DrawRecords(), &NodeObjects(), &GetNodePagePool(), &Transforms(),
                         &MovingTransforms()};
    for (PagedPool* pool : all)
        pool->FreeAll();
}

uint16_t GetNodeSerialCounter()
{
    return sSerialCounter;
}

void SetNodeSerialCounter(uint16_t value)
{
    sSerialCounter = value;
}

KernelLock* GetWorldSystemLock()
{
    return &sWorldSystemLock;
}

void ReleaseWorldSystemLock()
{
    qkDeleteLock(&sWorldSystemLock);
}

void WorldInstallNodePoolHooks()
{
    // The hook table is value-initialised, so only the three hooks assigned here are non-null.
    WorldSystemHooks h = {};
    h.worldNodePoolInit = WorldNodePoolsInit;
    h.worldNodePoolShutdown = WorldNodePoolsShutdown;
    h.releaseWorldLock = ReleaseWorldSystemLock;
    InstallWorldSystemHooks(h);
}
