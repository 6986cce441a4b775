// A node's behaviour list: adding, finding, removing, and the phase dispatchers.
#include "world/BehaviourBlock.h"

#include <cstdint>
#include <new>

#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

namespace
{

// Non-temporal prefetch of the object's first line (its table pointer and phase word). Rounding down to a
// 128-byte pair fetched the line before the object whenever it starts in a pair's second half.
inline void PrefetchObject(const void* object)
{
    __builtin_prefetch(object, 0, 0);
}

// Prefetches the first behaviour with the bit in the chain from this block on.
inline void PrefetchFirstFlagged(const BehaviourBlock* block, uint16_t bit)
{
    // Blocks whose union lacks the bit are skipped whole. Only the first block whose union has it
    // is searched, and the walk ends there whether or not an entry matched.
    for (; block; block = block->next)
        if (block->phaseUnion & bit)
        {
            for (int i = 0; i < 4; ++i)
                if (block->phase[i] & bit)
                {
                    PrefetchObject(block->behaviours[i]);
                    return;
                }
            return;
        }
}

// Calls the behaviour held back from entry `at` of the block, unless the call before took it out of the
// node's chain (and may have destroyed it); one a removal moved elsewhere in the chain is still called.
inline void UpdateHeld(BehaviourBlock* first, const BehaviourBlock* block, int at, CFBehaviour* held,
                       bool callBetween)
{
    // With no Update since `held` was read, it is called at once. Otherwise it is called only if
    // its entry still holds it, or if a search from the node's first block still finds it, as when
    // a removal moved it into another hole.
    if (!callBetween || block->behaviours[at] == held || first->FindBehaviour(held, nullptr))
        held->Update();
}

// One node's update walk; inlined into the batch so a batch makes no call per node.
inline __attribute__((always_inline)) void UpdateChain(BehaviourBlock* first)
{
    // Each Update overlaps with the load of the next flagged object. The entry count is read once per
    // block: entries a callee frees have phase word 0 and are passed over, and a behaviour already held
    // back when a callee takes it out is not called.
    BehaviourBlock* block = first;
    do
    {
        // Read before this block's Updates, so the following block's prefetch is issued first; the
        // walk then goes on to this saved pointer.
        BehaviourBlock* next = block->next;
        if (block->phaseUnion & PHASE_UPDATE)
        {
            if (next)
                PrefetchFirstFlagged(next, PHASE_UPDATE);
            const uint16_t* phase = block->phase;
            // A block has four entries; the clamp keeps a larger count from reading past them.
            const int count = block->count < 4 ? block->count : 4;
            if (count == 1)
            {
                // One entry: nothing to overlap it with, nothing held back.
                if (phase[0] & PHASE_UPDATE)
                    block->behaviours[0]->Update();
                block = next;
                continue;
            }
            CFBehaviour* held = nullptr;
            int heldAt = 0;
            bool callBetween = false; // an Update ran since `held` was read
#pragma GCC unroll 4
            // One-behind pipeline: each flagged behaviour is prefetched, then the one before it is
            // called, so its load overlaps that call. Example: with entries 0 and 2 flagged, b0 is
            // prefetched and held at 0. At 2, b2 is prefetched, b0 is called directly and b2 is
            // held. After the loop, b2 is called with the removal check.
            for (int i = 0; i < count; ++i)
            {
                if (!(phase[i] & PHASE_UPDATE))
                    continue;
                CFBehaviour* b = block->behaviours[i];
                PrefetchObject(b);
                if (held)
                    UpdateHeld(first, block, heldAt, held, callBetween);
                // `b` was read before the held call just made, so it needs the removal check. On
                // the first flagged entry no call has run, and it does not.
                callBetween = held != nullptr;
                held = b;
                heldAt = i;
            }
            if (held)
                UpdateHeld(first, block, heldAt, held, callBetween);
        }
        block = next;
    } while (block);
}

// Calls each entry whose phase word has the bit, in chain order, skipping blocks whose union lacks
// it. Count is read afresh for each block and not clamped to 4. No removal check is made between
// calls.
template <class F> void ForEachFlagged(BehaviourBlock* block, uint16_t bit, F&& call)
{
    for (; block; block = block->next)
    {
        if (!(block->phaseUnion & bit))
            continue;
        for (int i = 0; i < block->count; ++i)
            if (block->phase[i] & bit)
                call(block->behaviours[i]);
    }
}

} // namespace

// Rebuilt from the entries rather than adjusted, since clearing one entry's bit cannot be undone
// by OR when another entry shares it.
void BehaviourBlock::RecomputeUnion()
{
    uint16_t u = 0;
    for (int i = 0; i < count && i < 4; ++i)
        u |= phase[i];
    phaseUnion = u;
}

// Slots are scanned in order: a match returns true with no change, and the first free slot takes
// the behaviour. Removals keep the chain dense, so no entry lies after the first free slot and the
// duplicate check covers them all.
bool BehaviourBlock::AddBehaviour(CFBehaviour* b)
{
    if (!b)
        return false;
    for (BehaviourBlock* block = this;; block = block->next)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (block->behaviours[i] == b)
                return true;
            if (!block->behaviours[i])
            {
                block->behaviours[i] = b;
                block->kinds[i] = b->kind;
                block->phase[i] = b->phaseFlags;
                block->phaseUnion |= b->phaseFlags;
                ++block->count;
                return true;
            }
        }
        // Every slot of the last block is taken: a new block is linked, and the loop's next pass
        // fills its slot 0.
        if (!block->next)
        {
            void* memory = qkAllocate(sizeof(BehaviourBlock), qkAllocDesc(QK_AD_WORLD_NODE), QK_KIND_RAW,
                                      alignof(BehaviourBlock), "Unknown", 0, 0);
            if (!memory)
            {
                qkLog("BehaviourBlock::AddBehaviour: ERROR - no memory for a further block\n");
                return false;
            }
            // qkAllocate gives raw memory, so the block is constructed in place and cleared by
            // Init before it is linked.
            auto* fresh = new (memory) BehaviourBlock;
            fresh->Init();
            block->next = fresh;
        }
    }
}

// Scans all four slots of every block, whatever the count. A null behaviour returns null, so it
// never matches a free slot.
BehaviourBlock* BehaviourBlock::FindBehaviour(CFBehaviour* b, int32_t* outIndex)
{
    if (!b)
        return nullptr;
    for (BehaviourBlock* block = this; block; block = block->next)
        for (int i = 0; i < 4; ++i)
            if (block->behaviours[i] == b)
            {
                if (outIndex)
                    *outIndex = i;
                return block;
            }
    return nullptr;
}

// Slot i+1 of the same block may be null, which ends the chain. For slot 3 the answer is the next
// block's slot 0, or null when this is the last block.
CFBehaviour* BehaviourBlock::NextBehaviour(CFBehaviour* b)
{
    for (BehaviourBlock* block = this; block; block = block->next)
    {
        for (int i = 0; i < 3; ++i)
            if (block->behaviours[i] == b)
                return block->behaviours[i + 1];
        if (!block->next)
            return nullptr;
        if (block->behaviours[3] == b)
            return block->next->behaviours[0];
    }
    return nullptr;
}

// *index is a chain-wide position, block k covering 4k to 4k+3. Example: *index 5 finds nothing in
// block 0 (from is 5) and starts at block 1 slot 1. To resume, a caller passes the found index
// plus one.
CFBehaviour* BehaviourBlock::FindByKind(uint8_t kind, int32_t* index)
{
    int32_t base = 0;
    for (BehaviourBlock* block = this; block; block = block->next, base += 4)
    {
        int32_t from = *index - base;
        if (from < 0)
            from = 0;
        for (int32_t i = from; i < block->count && i < 4; ++i)
            if (block->kinds[i] == kind)
            {
                *index = base + i;
                return block->behaviours[i];
            }
    }
    return nullptr;
}

CFBehaviour* BehaviourBlock::GetByKind(CFWorldNode* node, uint8_t kind)
{
    if (!node)
        return nullptr;
    int32_t index = 0;
    return node->Behaviours().FindByKind(kind, &index);
}

// Unlike FindByKind, a matching kind on a null entry is passed over.
CFBehaviour* BehaviourBlock::GetByKind(BehaviourBlock* block, uint8_t kind)
{
    for (; block; block = block->next)
        for (int32_t i = 0; i < block->count && i < 4; ++i)
            if (block->kinds[i] == kind && block->behaviours[i])
                return block->behaviours[i];
    return nullptr;
}

// Copies the behaviour's current phase word into its entry. Nothing happens when the chain does
// not hold it or the word is unchanged.
void BehaviourBlock::RefreshFlags(CFBehaviour* b)
{
    int32_t i = 0;
    BehaviourBlock* block = FindBehaviour(b, &i);
    if (!block || block->phase[i] == b->phaseFlags)
        return;
    block->phase[i] = b->phaseFlags;
    block->RecomputeUnion();
}

// Block k holds indices 4k to 4k+3: index 6 steps one block and reads slot 2. Past the chain's
// end, or at a free slot, the result is null.
CFBehaviour* BehaviourBlock::GetAt(int32_t index)
{
    if (index < 0)
        return nullptr;
    BehaviourBlock* block = this;
    for (; block && index >= 4; index -= 4)
        block = block->next;
    return block ? block->behaviours[index] : nullptr;
}

// Removal does not keep order: the chain's last behaviour moves into the hole. Example: removing
// block 0 slot 1 while block 1 holds slots 0 and 1 moves block 1 slot 1 into block 0 slot 1.
void BehaviourBlock::RemoveBehaviour(CFBehaviour* b)
{
    int32_t i = 0;
    BehaviourBlock* holder = FindBehaviour(b, &i);
    if (!holder)
        return;
    // The chain stays dense: its last behaviour after the hole fills it.
    BehaviourBlock* lastBlock = holder;
    int32_t last = i;
    // Scans from just after the hole to the chain's end; the last non-null entry seen is the
    // chain's last.
    for (BehaviourBlock* block = holder; block; block = block->next)
        for (int j = (block == holder ? i + 1 : 0); j < 4; ++j)
            if (block->behaviours[j])
            {
                lastBlock = block;
                last = j;
            }
    if (lastBlock == holder && last == i)
    {
        holder->behaviours[i] = nullptr;
        holder->kinds[i] = kBehaviourKindFree;
        holder->phase[i] = 0;
        --holder->count;
    }
    else
    {
        holder->behaviours[i] = lastBlock->behaviours[last];
        holder->kinds[i] = lastBlock->kinds[last];
        holder->phase[i] = lastBlock->phase[last];
        lastBlock->behaviours[last] = nullptr;
        lastBlock->kinds[last] = kBehaviourKindFree;
        lastBlock->phase[last] = 0;
        --lastBlock->count;
        lastBlock->RecomputeUnion();
    }
    // Run in both branches: the holder lost the removed behaviour's bits and may have gained the
    // moved one's.
    holder->RecomputeUnion();
}

// The first block is kept and only its link is cleared. Later blocks go back with the raw kind
// they were allocated with, and the behaviours themselves are not touched.
void BehaviourBlock::FreeChain()
{
    BehaviourBlock* block = next;
    next = nullptr;
    while (block)
    {
        BehaviourBlock* following = block->next;
        qkFree(block, QK_KIND_RAW);
        block = following;
    }
}

void BehaviourBlock::RunUpdate()
{
    UpdateChain(this);
}

// The prefetch for node n+1 is issued before node n runs, so its first flagged behaviour loads
// while n updates. A count of zero or less runs nothing.
void BehaviourBlock::RunUpdateBatch(BehaviourBlock* const* blocks, int32_t count)
{
    if (!blocks)
        return;
    for (int32_t n = 0; n < count; ++n)
    {
        if (n + 1 < count && blocks[n + 1])
            PrefetchFirstFlagged(blocks[n + 1], PHASE_UPDATE);
        if (blocks[n])
            UpdateChain(blocks[n]);
    }
}

void BehaviourBlock::RunPostUpdate()
{
    ForEachFlagged(this, PHASE_POST_UPDATE, [](CFBehaviour* b) { b->PostUpdate(); });
}

void BehaviourBlock::RunPrepareRender()
{
    ForEachFlagged(this, PHASE_PREPARE_RENDER, [](CFBehaviour* b) { b->PrepareRender(); });
}

void BehaviourBlock::RunRender0(CFDisplayContext* c)
{
    ForEachFlagged(this, PHASE_RENDER0, [c](CFBehaviour* b) { b->Render0(c); });
}

void BehaviourBlock::RunRender1(CFDisplayContext* c)
{
    ForEachFlagged(this, PHASE_RENDER1, [c](CFBehaviour* b) { b->Render1(c); });
}

void BehaviourBlock::RunRender2(CFDisplayContext* c)
{
    ForEachFlagged(this, PHASE_RENDER2, [c](CFBehaviour* b) { b->Render2(c); });
}

void BehaviourBlock::RunRender3(CFDisplayContext* c)
{
    ForEachFlagged(this, PHASE_RENDER3, [c](CFBehaviour* b) { b->Render3(c); });
}

void BehaviourBlock::RunTransformChanged()
{
    ForEachFlagged(this, PHASE_TRANSFORM_CHANGED, [](CFBehaviour* b) { b->OnTransformChanged(); });
}

void BehaviourBlock::RunEnterScene()
{
    // Enter and leave share the one scene bit, so a behaviour flagged for one is called for both.
    ForEachFlagged(this, PHASE_SCENE, [](CFBehaviour* b) { b->EnterScene(); });
}

void BehaviourBlock::RunLeaveScene()
{
    ForEachFlagged(this, PHASE_SCENE, [](CFBehaviour* b) { b->LeaveScene(); });
}

// Asks flagged behaviours in chain order; the first non-zero verdict ends the walk, and later
// behaviours are not asked.
int32_t BehaviourBlock::RunTestVisibility(const CFView* contextView, const CFView* view,
                                          const ViewportRecord* viewport)
{
    for (BehaviourBlock* block = this; block; block = block->next)
    {
        if (!(block->phaseUnion & PHASE_TEST_VISIBILITY))
            continue;
        for (int i = 0; i < block->count; ++i)
            if (block->phase[i] & PHASE_TEST_VISIBILITY)
                if (const int32_t verdict = block->behaviours[i]->TestVisibility(contextView, view, viewport))
                    return verdict;
    }
    return 0;
}

// No phase bit is consulted: every non-null entry within each block's count is called.
void BehaviourBlock::UpdateOverlayTransforms()
{
    for (BehaviourBlock* block = this; block; block = block->next)
        for (int i = 0; i < block->count && i < 4; ++i)
            if (block->behaviours[i])
                block->behaviours[i]->UpdateOverlayTransform();
}
