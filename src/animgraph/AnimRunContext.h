// The run context a graph instance owns: pass stamps, pass records, pose buffer and playback node pools.
#pragma once

#include "animgraph/AnimPose.h"

#include <cstdint>

struct ActorInstance;
class CFDesignerGraphNode;
class CFPlaybackGraphNode;
struct AnimClipTable;
struct AnimFrameLists;
class AnimSnapshotManager;

// The memory one playback node may take: its object, masks, link entries and link objects. The 32-bit
// records fit 1024 bytes; ours hold 8-byte pointers and vtables, so twice that.
constexpr uint32_t kPlaybackNodeBlockSize = 2048;

// Where playback nodes come from; the graph instance's pool answers this.
class PlaybackNodeAllocator
{
  public:
    virtual ~PlaybackNodeAllocator() = default;
    virtual void* Allocate(uint32_t size) = 0;
    virtual void Free(void* memory) = 0;
};

// A fixed pool of playback node blocks (kPlaybackNodeBlockSize each). Not thread-safe: one per instance.
class PlaybackNodePool : public PlaybackNodeAllocator
{
  public:
    explicit PlaybackNodePool(uint32_t capacity);
    ~PlaybackNodePool() override;
    PlaybackNodePool(const PlaybackNodePool&) = delete;
    PlaybackNodePool& operator=(const PlaybackNodePool&) = delete;
    void* Allocate(uint32_t size) override; // null when full or size too large
    void Free(void* memory) override;
    uint32_t InUse() const { return m_inUse; }
    uint32_t Capacity() const { return m_capacity; }

  private:
    uint8_t* m_blocks = nullptr;
    uint8_t* m_used = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_inUse = 0;
};

// The shape of the pose buffers a graph uses, taken from its actor.
struct AnimPoseFormat
{
    uint32_t boneCount = 0;
    bool compact = false;
    const AnimChannelEntry* channels = nullptr;
    uint32_t channelCount = 0;
    uint32_t shapeCount = 0; // 0: nodes hold no shape weights
    const ShapeWeightDesc* shapeDesc = nullptr;
    bool useBoneMasks = false;
};

// Pose buffers: each block holds one pose, its channel values and its shape weights.
class PoseBufferPool
{
  public:
    PoseBufferPool() = default;
    ~PoseBufferPool();
    PoseBufferPool(const PoseBufferPool&) = delete;
    PoseBufferPool& operator=(const PoseBufferPool&) = delete;
    // Drops every block; capacity 0 gives a pool that never answers.
    bool Configure(const AnimPoseFormat& format, uint32_t capacity);
    // Null when every block is taken.
    void* Take();
    void Give(void* block);
    uint32_t PoseBytes() const { return m_poseBytes; }
    uint32_t ChannelOffset() const { return m_poseBytes; }
    uint32_t ShapeOffset() const { return m_shapeOffset; }
    uint32_t InUse() const { return m_inUse; }

  private:
    uint8_t* m_blocks = nullptr;
    uint8_t* m_used = nullptr;
    uint32_t m_blockSize = 0;
    uint32_t m_poseBytes = 0;
    uint32_t m_shapeOffset = 0;
    uint32_t m_capacity = 0;
    uint32_t m_inUse = 0;
};

// One list node per (playback node, pass).
struct PassMember
{
    PassMember* next = nullptr;
    PassMember* prev = nullptr;
    CFPlaybackGraphNode* node = nullptr;
};

// An evaluation pass record: its members, the pose buffer pool and the two words members take on binding.
struct AnimPassRecord
{
    PassMember head; // circular; head.next == &head when empty
    PoseBufferPool* pool = nullptr;
    const AnimChannelEntry* channels = nullptr;
    uint32_t channelCount = 0;

    AnimPassRecord() { head.next = head.prev = &head; }
    AnimPassRecord(const AnimPassRecord&) = delete;
    AnimPassRecord& operator=(const AnimPassRecord&) = delete;
    void Join(PassMember& member, CFPlaybackGraphNode* node);
    static void Leave(PassMember& member);
    uint32_t Count() const;
};

// What one graph instance keeps for its passes. Passes of an instance run on one thread.
struct AnimRunContext
{
    uint32_t passCounter = 0;
    bool poseOutputPending = false;
    CFDesignerGraphNode* rootDesigner = nullptr;
    ActorInstance* actor = nullptr;
    uint32_t batchSampling = 1;
    // Owned by the instance: started state, owner flags (0x1 graph running), replay step.
    bool started = false;
    const uint32_t* ownerFlags = nullptr;
    AnimPoseFormat format;
    AnimPassRecord passes[3];
    // Set by the graph instance: the node pool, named clips (sync groups), the frame lists.
    PlaybackNodeAllocator* allocator = nullptr;
    AnimClipTable* clipTable = nullptr;
    AnimFrameLists* lists = nullptr;
    AnimSnapshotManager* snapshots = nullptr; // null: snapshots off
    uint32_t walkCounter = 0;
    uint32_t outputSwitch = 0;
    CFPlaybackGraphNode* outputNode = nullptr;

    uint32_t NextStamp() { return ++passCounter; }
    uint32_t NextWalk() { return ++walkCounter; }
};
