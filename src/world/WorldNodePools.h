// The five pools of the world system (draw records, node objects, node pages, transforms, moving
// transforms), their start and shut-down, and the world-system lock.
#pragma once

#include <cstdint>

#include "world/PagedPool.h"

class CFWorldNode;
class MovingTransform;
class Transform;
struct DrawRecord;
struct KernelLock;
struct NodePage;

// The node-page pool: one NodePage (array table and arrays) per page. Allocating a slot constructs
// it: empty behaviour block, reserved word -1, serial renewed (from the global counter on new storage).
class NodePagePool : public PagedPool
{
  public:
    NodePagePool();
    // The page's NodePage, or null when the page is out of range or has no storage.
    NodePage* PageData(uint32_t index) const
    {
        return index < pageCount ? static_cast<NodePage*>(pages[index].storage) : nullptr;
    }
    // Counts every slot taken or given back (freed, or dropped with the pool): a walk gathered while it
    // stays the same still names live slots only, and would find the same slots again.
    uint32_t slotChanges = 0;

  protected:
    size_t StorageBytes() const override;
    void ClearStorage(void* storage, size_t bytes) override;
    void PrepareStorage(void* storage) override;
    void* ElementIn(void* storage, uint32_t) const override { return storage; }
    void Construct(void* storage, uint32_t slot) override;
    void Destroy(void*, uint32_t) override { ++slotChanges; }
};

PagedPool& GetDrawRecordPool();
PagedPool& GetNodeObjectPool();
// Inline: every node access goes through it.
inline NodePagePool& GetNodePagePool()
{
    static NodePagePool pool;
    return pool;
}
PagedPool& GetTransformPool();
PagedPool& GetMovingTransformPool();

DrawRecord* DrawRecordPoolTake();
CFWorldNode* NodeObjectPoolTake();
Transform* TransformPoolTake();
MovingTransform* MovingTransformPoolTake();
// PagedPool::Free answers: 2 freed, 1 not in the pool, 0 not in use.
int TransformPoolGive(Transform* t);
int MovingTransformPoolGive(MovingTransform* t);

// Start (the world system's set-up): slots per page, the delete-when-empty policy, page-table entries
// reserved and pages given storage at once. Values out of range are corrected with a log line.
void WorldNodePoolsInit(int32_t pages, int32_t entriesPerPage, int32_t prealloc, int32_t deleteWhenEmpty,
                        int32_t reserved);
// Frees every page of the five pools.
void WorldNodePoolsShutdown();

// Last serial handed out by the global slot-serial counter (16 bits; the next is one higher).
uint16_t GetNodeSerialCounter();
void SetNodeSerialCounter(uint16_t value); // tests

// The world system's lock (spin count 4000) and its release at shut-down.
KernelLock* GetWorldSystemLock();
void ReleaseWorldSystemLock();

// Installs the pool start and shut-down and the lock release into the world-system hook table.
void WorldInstallNodePoolHooks();
