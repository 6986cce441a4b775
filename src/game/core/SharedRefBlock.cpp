// The shared objects' reference blocks, from the engine heap.
#include "game/core/SharedRefBlock.h"

#include <new>

#include "kernel/qkMemory.h"

// The object is built in place in an engine-heap block, and Free undoes both steps: destructor,
// then qkFree.
SharedRefBlock* SharedRefBlock::Create()
{
    void* memory = qkNewTagged(sizeof(SharedRefBlock), "SharedRefBlock", __LINE__, 0, 0, 0);
    return memory ? new (memory) SharedRefBlock() : nullptr;
}

void SharedRefBlock::Free(SharedRefBlock* block)
{
    block->~SharedRefBlock();
    qkFree(block);
}

void SharedRefBlock::Release()
{
    // The block is freed only when its object is already dead, so an alive object keeps its block
    // even with no handles.
    --m_blockRefs;
    if (CanFree())
        Free(this);
}

void SharedRefBlock::FreeIfUnused()
{
    if (CanFree())
        Free(this);
}

void SharedRefBlock::MarkDead()
{
    m_alive = 0;
    // If handles remain, the last of them frees the block through Release.
    if (!m_blockRefs)
        Free(this);
}

SharedObject::SharedObject()
{
    qkPushAllocCategory("Unknown");
    m_block.Set(SharedRefBlock::Create());
    qkPopAllocCategory();
}

SharedObject::~SharedObject()
{
    // The block is null when Create found no room.
    if (SharedRefBlock* block = m_block.Get())
        block->MarkDead();
    m_block.Release();
}
