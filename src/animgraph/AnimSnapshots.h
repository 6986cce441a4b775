// Pose snapshots: frozen poses that fade out in place of children a switcher had to let go, in fixed slots.
#pragma once

#include "animgraph/CFBlenderNodes.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cstdint>
#include <vector>

// A frozen pose; when a merge is pending, the next Evaluate blends its child into it.
class CFPlaybackGraphNodeSnapshot : public CFPlaybackGraphNode
{
  public:
    void CopyTimingFrom(const CFPlaybackGraphNode& other) override;
    // The buffers stay from frame to frame.
    void BeginFrame() override;
    void EndFrame() override;
    void Evaluate(AnimRunContext& context) override;

    uint32_t mergePending = 0;
    float snapshotWeight = 0.0f;
};

enum : uint32_t
{
    SNAPSHOT_FREE = 0,
    SNAPSHOT_TAKEN = 1,
    SNAPSHOT_CLAIMED = 2,
};

enum : uint32_t
{
    SNAPSHOT_NO_SLOT_TO_CLAIM = 0,
    SNAPSHOT_NO_SLOT = 1,
    SNAPSHOT_ALL_HEAVIER = 2,
    SNAPSHOT_EVICTED = 3,
};

struct SnapshotSlot
{
    CFPlaybackGraphNodeSnapshot* root = nullptr;
    CFPlaybackGraphNodeSnapshot* child = nullptr;
    uint32_t index = 0;
    CFPlaybackGraphNode* owner = nullptr;
    PlaybackLinkEntry* ownerLink = nullptr; // the owner's link to the root, once linked
    uint32_t state = SNAPSHOT_FREE;
    PlaybackLinkEntry* link = nullptr; // the link whose child was taken
    float weight = 0.0f;
};

struct SnapshotRequest
{
    CFPlaybackGraphNode* node;
    uint32_t code;
};

constexpr uint32_t kSnapshotRequestCapacity = 4;

// One per run context; touched only by its instance's update.
class AnimSnapshotManager
{
  public:
    AnimSnapshotManager() = default;
    ~AnimSnapshotManager();
    AnimSnapshotManager(const AnimSnapshotManager&) = delete;
    AnimSnapshotManager& operator=(const AnimSnapshotManager&) = delete;

    // Makes slotCount slots with their nodes; nothing below 1. False (logged) when nodes or buffers run out.
    bool SetUpSnapshots(uint32_t slotCount, uint32_t boneCount, AnimPassRecord* passes[3],
                        PlaybackNodeAllocator* pool);
    void TearDownSnapshots();
    // Freezes the pose the link's child produced this step into a slot.
    void TakeSnapshot(CFPlaybackGraphNode* owner, PlaybackLinkEntry* link, const AnimRunContext& context);
    // The owner's slot not yet claimed, now claimed; null (request code 0) without one.
    SnapshotSlot* ClaimSnapshot(CFPlaybackGraphNode* owner);
    // The owner's slot, whatever its state (null: none).
    SnapshotSlot* SlotOf(const CFPlaybackGraphNode* owner);
    // Frees the first slot the owner holds.
    void FreeSlotOf(const CFPlaybackGraphNode* owner);
    // Start of a frame step: the requests of the last step are forgotten.
    void BeginStep();
    // End of a frame step: slots taken but not claimed are freed.
    void ReleaseTakenSnapshots();

    uint32_t SlotCount() const { return static_cast<uint32_t>(slots.size()); }
    uint32_t UsedCount() const { return usedCount; }

    std::vector<SnapshotSlot> slots;
    uint32_t usedBits = 0;
    uint32_t usedCount = 0;
    std::vector<SnapshotRequest> requests;
    bool overflow = false;
    PlaybackLayout rootLayout, childLayout;
    PlaybackNodeAllocator* allocator = nullptr;

  private:
    void Request(CFPlaybackGraphNode* node, uint32_t code);
    void Give(SnapshotSlot& slot, CFPlaybackGraphNode* owner, PlaybackLinkEntry* link, float weight,
              const AnimRunContext& context);
    void Clear(SnapshotSlot& slot);
};

CFPlaybackGraphNode* CreatePlaybackSnapshotNode(void* memory);
