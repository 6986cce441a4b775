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

// A collision node: its slot and the storage of its page.
struct CollisionNodeHandle
{
    uint16_t page;
    uint16_t slot;
    void* storage;
};

// Node page arrays, in header order (per-slot widths in CollisionNodeArrayWidth).
enum CollisionNodeArray : int
{
    NodeSweep,       // 3 floats and the sweep length
    NodePosition,    // 4 floats
    NodeEndPosition, // 4 floats
    NodeChildHead,   // {u32 handle word, page storage}
    NodeNextLink,    // {u32 handle word, page storage}
    NodeFilterWords, // {u32 categories, u32 exclusions}
    NodeArray6,
    NodeArray7,
    NodeArray8,
    NodeFlags,    // the first flag word
    NodeActivity, // i32
    NodeRadius,   // float
    NodeArray12,
    NodeWorld,      // the collision world, null when none
    NodeAttachment, // box, user pointer or {user, box} pair, by the flag bits
    NodeArray15,
    NodeLinkedIndex, // i32, page + slot x 65536 of the linked node, -1 none
    NodeArrayCount,
};

// Widths per slot: the numeric arrays keep their stored widths, pointer-holding arrays are native.
extern const uint32_t CollisionNodeArrayWidth[NodeArrayCount];

enum : uint32_t
{
    NodeFlagUserPointer = 0x20000,
    NodeFlagBox = 0x40000,
    NodeFlagLinked = 0x100000,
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

// Releases a node's slot (its linked node's slot first); the handle becomes {0xFFFF, 0xFFFF, null}.
void qCollisionNodeRelease(CollisionNodeHandle* node);
void* qCollisionNodeGetBounds(const CollisionNodeHandle& node);
void qCollisionNodeSetBox(const CollisionNodeHandle& node, void* box);
void* qCollisionNodeGetUserPointer(const CollisionNodeHandle& node);
void qCollisionNodeSetUserPointer(const CollisionNodeHandle& node, void* user);
