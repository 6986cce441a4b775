// The record of a node's behaviour list: four entries a block, the first block held in the node page.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFDisplayContext;
class CFView;
class CFWorldNode;
struct ViewportRecord;

constexpr uint8_t kBehaviourKindFree = 50; // marks a free entry

struct BehaviourBlock
{
    BehaviourBlock* next;
    CFBehaviour* behaviours[4];
    uint8_t kinds[4];
    uint16_t phase[4];
    uint16_t phaseUnion;
    uint8_t count;

    // An empty block: no next block, free entries, no phases.
    void Init()
    {
        next = nullptr;
        for (int i = 0; i < 4; ++i)
        {
            behaviours[i] = nullptr;
            kinds[i] = kBehaviourKindFree;
            phase[i] = 0;
        }
        phaseUnion = 0;
        count = 0;
    }

    // Called on a node's first block. Appends; adding a behaviour already there changes nothing.
    // False when a further block could not be had (the chain is then unchanged).
    bool AddBehaviour(CFBehaviour* behaviour);
    // The block holding the behaviour and its index there (0-3), or null.
    BehaviourBlock* FindBehaviour(CFBehaviour* behaviour, int32_t* outIndex);
    CFBehaviour* NextBehaviour(CFBehaviour* behaviour);
    // From *index (counting 4 a block along the chain): the first of that kind, its index stored.
    CFBehaviour* FindByKind(uint8_t kind, int32_t* index);
    // The first behaviour of that kind in the node's chain, or null (for a null node too).
    static CFBehaviour* GetByKind(CFWorldNode* node, uint8_t kind);
    // The first behaviour of that kind from this block on along the chain, or null (for a null block too).
    static CFBehaviour* GetByKind(BehaviourBlock* block, uint8_t kind);
    void RefreshFlags(CFBehaviour* behaviour);
    CFBehaviour* GetAt(int32_t index);
    // Moves the chain's last behaviour into the hole; blocks emptied stay linked.
    void RemoveBehaviour(CFBehaviour* behaviour);
    // Frees the chain from the second block on.
    void FreeChain();

    void RunUpdate();
    // RunUpdate of each node's first block in batch order (null entries skipped); the next node's first
    // flagged behaviour starts loading before a node runs.
    static void RunUpdateBatch(BehaviourBlock* const* blocks, int32_t count);
    void RunPostUpdate();
    void RunPrepareRender();
    void RunRender0(CFDisplayContext* context);
    void RunRender1(CFDisplayContext* context);
    void RunRender2(CFDisplayContext* context);
    void RunRender3(CFDisplayContext* context);
    void RunTransformChanged();
    void RunEnterScene();
    void RunLeaveScene();
    // The first non-zero verdict, else 0.
    int32_t RunTestVisibility(const CFView* contextView, const CFView* view, const ViewportRecord* viewport);
    void UpdateOverlayTransforms();

  private:
    void RecomputeUnion();
};
