// Collision handle pools: locked pools of fixed-size slots in pages, addressed by a 16-bit page and a
// 16-bit slot. Two process-wide instances: collision nodes and their axis-aligned boxes.
#pragma once

#include "kernel/qkMemory.h"
#include "kernel/services/qkLock.h"
#include "physics/collision/CollisionPools.h"
#include "kernel/pools/ObjectPool.h"
#include "kernel/pools/PoolPageCore.h"
#include "kernel/pools/PoolPageTable.h"

#include <cstdint>

// lockFlags bits.
enum : uint32_t
{
    HandlePoolLockInUse = 0x1,
    HandlePoolLockCreated = 0x2,
    HandlePoolLockNotDeleted = 0x20,
};

// poolFlags bits (the paged pools' policy bits).
enum : uint8_t
{
    HandlePoolFreeEmptyPages = kPoolPageFreeEmpty,
    HandlePoolKeepOneEmpty = kPoolPageKeepSpare,
    HandlePoolNoGrowth = kPoolPageNoGrowth,
    HandlePoolClosed = kPoolPageClosed,
};

constexpr uint32_t HandlePoolSpinCount = 4000;
constexpr uint32_t CollisionBoxBytes = 32; // {min, max}

class HandlePool : public ObjectPoolBase
{
  public:
    HandlePool(const char* name, bool nodes);
    ~HandlePool() override;
    // Walks every page with storage; takes no lock.
    uint32_t CountUsed() const override;

    const char* name;
    bool nodes; // node page storage, else boxes
    AllocDesc allocDesc;
    uint32_t lockFlags;
    uint32_t spinCount;
    CriticalSection lock;
    uint8_t poolFlags = 0xC0;
    uint16_t cachedEmptyPage = kPoolNone;
    uint16_t slotsPerPage = 32;
    PoolPageTable table; // cursor is the lowest page that may have a free slot
};

extern HandlePool CollisionNodePool;  // "CollisionNode"
extern HandlePool CollisionAABoxPool; // "CollisionAABox"

// A collision node: its slot and the storage of its page. The invalid handle is {0xFFFF, 0xFFFF, null};
// two handles name the same node when page and slot agree.
struct CollisionNodeHandle
{
    uint16_t page;
    uint16_t slot;
    void* storage;
};

// The fields of a node, one page array each, in record order (per-slot widths in CollisionNodeArrayWidth).
enum CollisionNodeArray : int
{
    NodeMotion,         // f32 x 4: displacement over the step, w its length
    NodeStartPoint,     // f32 x 4: bounding-sphere centre at the start of the motion
    NodeEndPoint,       // f32 x 4: startPoint + motion
    NodeParent,         // handle
    NodeChildList,      // handle of the child-list sentinel, invalid without children
    NodeNext,           // handle
    NodePrev,           // handle
    NodeLinkedNode,     // handle
    NodeCategories,     // u32, flag word 0
    NodeExcludes,       // u32, flag word 1
    NodeState,          // u32, NodeState... bits
    NodeContentCount,   // i32
    NodeRadius,         // f32, 1e18 unbounded
    NodeWorld,          // CollisionWorld*, null outside any world
    NodeAttachment,     // box, plane, or a {plane, box} pair by the state bits
    NodeUserData,       // the owner, null for groups and sentinels
    NodeSavedChildList, // u32: page | slot << 16 of the child-list sentinel (state 0x100000)
    NodeArrayCount,
};

// Widths per slot: the numeric arrays keep their stored widths, pointer-holding arrays are native. Known
// here so that a field read scales the slot by a constant: the pair walks read fields of every node.
inline constexpr uint32_t CollisionNodeArrayWidth[NodeArrayCount] = {16,
                                                                     16,
                                                                     16,
                                                                     sizeof(CollisionNodeHandle),
                                                                     sizeof(CollisionNodeHandle),
                                                                     sizeof(CollisionNodeHandle),
                                                                     sizeof(CollisionNodeHandle),
                                                                     sizeof(CollisionNodeHandle),
                                                                     4,
                                                                     4,
                                                                     4,
                                                                     4,
                                                                     4,
                                                                     sizeof(void*),
                                                                     sizeof(void*),
                                                                     sizeof(void*),
                                                                     4};

// Node state bits.
enum : uint32_t
{
    NodeStateDynamic = 0x1,
    NodeStateSwept = 0x2,
    NodeStateBoundsFromChildren = 0x40,
    NodeStateOwnBox = 0x400,
    NodeStateWordsFromChildren = 0x800,
    NodeStateContactsKept = 0x4000,
    NodeStateContent = 0x8000,
    NodeStateSeveral = 0x10000,
    NodeStatePlane = 0x20000,
    NodeStateBox = 0x40000,
    NodeStateMoving = 0x80000,
    NodeStateOwnsChildList = 0x100000,
    NodeStateReinitialised = 0x80000000,
};

// The array of a node page: storage starts with a header of 18 pointers to the arrays.
inline void* qCollisionNodePageArray(void* storage, int array)
{
    return static_cast<void**>(storage)[array];
}
template <class T> T& qCollisionNodeField(const CollisionNodeHandle& node, int array)
{
    auto* base = static_cast<unsigned char*>(qCollisionNodePageArray(node.storage, array));
    return *reinterpret_cast<T*>(base + size_t(node.slot) * CollisionNodeArrayWidth[array]);
}

// Not locked. The table holds at least pages entries; with storage the first pages get it.
int qHandlePoolReserve(HandlePool* pool, int pages, int withStorage);
// Locked claims: 1, or 0 with page/slot 0xFFFF and a null pointer.
int qHandlePoolAlloc(HandlePool* pool, uint16_t* page, uint16_t* slot, void** storage = nullptr);
int qHandlePoolAllocPointer(HandlePool* pool, void** pointer);
// Locked gives back. FreePointer: 0 when no page holds the pointer.
int qHandlePoolFree(HandlePool* pool, uint16_t page, uint16_t slot);
int qHandlePoolFreePointer(HandlePool* pool, const void* pointer);
// Not locked: frees every page and the table.
void qHandlePoolShutdown(HandlePool* pool);

// Gives a node page its bitmap and zeroed node storage: 1, or 0 with nothing kept.
int qCollisionNodePageAlloc(PoolPage* page, uint16_t slots, const AllocDesc* desc);
// Steps highestUsed back from page to the previous page that has storage (0xFFFF when none).
void qPoolTableStepBackHighest(PoolPageTable* table, uint16_t page);

// Releases a node's slot (the slot of its child-list sentinel first); the handle becomes invalid.
void qCollisionNodeRelease(CollisionNodeHandle* node);
// The attached box, directly or through a {plane, box} pair, or null.
void* qCollisionNodeGetBounds(const CollisionNodeHandle& node);
// Attaches a box (state 0x40000); null detaches it, a plane of a pair staying attached.
void qCollisionNodeAttachBox(const CollisionNodeHandle& node, void* box);
// The attached plane shape record (its unit normal first), or null.
void* qCollisionNodeGetPlane(const CollisionNodeHandle& node);
// Attaches a plane (state 0x20000); null detaches it, a box of a pair staying attached.
void qCollisionNodeAttachPlane(const CollisionNodeHandle& node, void* plane);
