// Designer graph nodes: the authored graph, its links and values, and the attaching of playback nodes.
#pragma once

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimRunContext.h"

#include <cstdint>

class CFDesignerGraphNode;
class CFPlaybackGraphNode;
struct PlaybackLinkEntry;
struct PlaybackClassRecord;
struct BoneMask;

// Root designer link; subclasses append fields.
struct DesignerLink
{
    virtual ~DesignerLink() = default;
    virtual void ValidateLinkValues() {}
    virtual void CopyLinkFrom(const DesignerLink& other);
    virtual void CopyLinkValueBytes(const void* source, uint32_t size);
    virtual bool LinkValuesEqual(const void* source, uint32_t size) const;

    void* values = nullptr;
    uint32_t valuesSize = 0;
    PlaybackLinkEntry* playbackLink = nullptr;
    uintptr_t reserved = 0;
};

struct DesignerLinkListEntry
{
    CFDesignerGraphNode* child;
    DesignerLink* link;
};

struct DesignerLinkList
{
    DesignerLinkListEntry* entries = nullptr;
    uint32_t capacity = 0;
    uint32_t stride = sizeof(DesignerLinkListEntry);
    uint32_t count = 0;
};

// Where each part of a playback node's memory block lies; class null: the node makes no playback node.
struct PlaybackLayout
{
    const PlaybackClassRecord* playbackClass = nullptr;
    int32_t linkCount = -1;
    int32_t memorySize = -1;
    int32_t linkUseBytes = -1;
    int32_t boneCount = -1;
    int32_t boneMaskBytes = -1;
    int32_t nodeMaskOffset = -1;
    int32_t linkUseOffset = -1;
    int32_t linkEntriesOffset = -1;
    int32_t linkObjectsOffset = -1;
    int32_t linkMaskRecordsOffset = -1;
    int32_t linkMaskBitsOffset = -1;

    BoneMask* LinkMask(CFPlaybackGraphNode* node, uint32_t index) const;
};

// Fills layout for class pc with n links and b bones; false (class cleared, logged) when it passes the block.
bool ComputePlaybackLayoutFor(PlaybackLayout& layout, const PlaybackClassRecord* pc, int32_t n, int32_t b);
// Makes the playback node a layout describes (null when there is no class, no memory or no create function).
CFPlaybackGraphNode* CreatePlaybackNode(const PlaybackLayout& layout, PlaybackNodeAllocator* allocator);
void DestroyPlaybackNode(CFPlaybackGraphNode* node, PlaybackNodeAllocator* allocator);

struct GraphListenerEvent
{
    CFDesignerGraphNode* node;
    int32_t argument; // -1 for started and stopped, else the child index
    int32_t classIndex;
    int32_t event; // 0 started, 1 stopped, 2 child attached, 3 child released
    uintptr_t user;
};

struct GraphListener
{
    void (*callback)(const GraphListenerEvent& event);
    uintptr_t user;
};

// The build record of a node; its first word is the designer class index.
struct DesignerBuildRecord
{
    int32_t classIndex = -1;
};

// Argument of an activation walk.
struct ActivationWalk
{
    void* argument = nullptr;
    uint32_t restart = 0;
};

class CFDesignerGraphNode
{
  public:
    // playbackClassName may be null (the root class makes no playback node); valuesSize 0 stores 1.
    CFDesignerGraphNode(const char* playbackClassName = nullptr, uint32_t valuesSize = 0);
    virtual ~CFDesignerGraphNode();
    virtual bool IsChildActive(int32_t) { return false; }
    virtual void OnStarted();
    virtual void OnStopped();
    virtual void OnChildAttached(int32_t index);
    virtual void OnChildReleased(int32_t index);
    virtual void ActivateBegin() {}
    virtual int32_t Activate(void*) { return 0; }
    virtual void ActivateEnd() {}
    virtual void PostUpdate() {}
    virtual void PreUpdate() {}
    // Null when no playback node could be made or linked.
    virtual PlaybackLinkEntry* AttachChild(DesignerLinkListEntry& entry, int32_t index, void* argument,
                                           PlaybackNodeAllocator* allocator);
    virtual void OnLinkAttached(PlaybackLinkEntry*) {}
    virtual void BindPlaybackNode(void* argument);
    virtual void ReleaseChild(DesignerLinkListEntry& entry, int32_t index, PlaybackNodeAllocator* pool);
    virtual bool ComputePlaybackLayout(int32_t linkCount, int32_t boneCount);
    virtual bool IsLinkEnabled(int32_t) { return true; }
    virtual void ValidateValues();
    virtual void CopyStateFrom(const CFDesignerGraphNode& other, void* argument);
    virtual void CopyValueBytes(const void* source, uint32_t size);
    virtual bool ValuesEqual(const void* source, uint32_t size) const;

    void Notify(int32_t event, int32_t argument);

    DesignerLinkList links;
    uint32_t walkMark = 0;
    uint32_t visitStamp = 0;
    uintptr_t nodeKey = 0;
    uintptr_t useKey = 0;
    uintptr_t parameters = 0;
    int32_t bindingIndex = -1;
    uintptr_t ownerWord = 0;
    AnimPassRecord* passes[3] = {nullptr, nullptr, nullptr};
    void* values = nullptr;
    PlaybackLayout layout;
    uint32_t valuesSize = 1;
    DesignerBuildRecord* buildRecord = nullptr;
    GraphListener* listener = nullptr;
    CFPlaybackGraphNode* playback = nullptr;
    int32_t attachCount = 0;
    int32_t linkedAttachCount = 0;
    uintptr_t spare[2] = {0, 0};
    uint32_t updateDone = 0;
    uint32_t activationCounter = 0;
};

// Walks: start a subtree (activation), then the per-frame pre- and post-update walks.
void StartSubtree(CFDesignerGraphNode* node, uint32_t stamp, const ActivationWalk& walk);
// Attaches every active child below node, descending only into children not attached before.
void AttachSubtree(CFDesignerGraphNode* node, PlaybackNodeAllocator* allocator);
// Releases every attached link below node, children whose last attachment it is first.
void ReleaseSubtree(CFDesignerGraphNode* node, PlaybackNodeAllocator* allocator);
void PreUpdateWalk(CFDesignerGraphNode* node, uint32_t stamp);
void PostUpdateWalk(CFDesignerGraphNode* node, uint32_t stamp);

// One node of a graph block: offsets from the block's start; 0xFFFF: no links.
struct GraphLayoutEntry
{
    uint32_t nodeOffset;
    uint16_t valuesOffset;
    uint16_t linkListOffset;
    uint16_t linkEntriesOffset;
};
constexpr uint16_t kNoGraphLinks = 0xFFFF;

// Lays out count nodes (their class indices and link counts) in one block. False, logged, when a values
// block or a link part would pass the 65535 bytes the offsets can reach, or a class is unknown.
bool ComputeGraphLayout(const DesignerClassRegistry& registry, const int32_t* classIndices,
                        const uint32_t* linkCounts, uint32_t count, GraphLayoutEntry* entries,
                        uint32_t* blockSize);
// Constructs the node (and its links) of one layout entry in a zeroed block; null when the class cannot.
CFDesignerGraphNode* ConstructGraphNode(const DesignerClassRegistry& registry, int32_t classIndex,
                                        uint32_t linkCount, uint8_t* block, const GraphLayoutEntry& entry);

CFDesignerGraphNode* CreateRootDesignerNode(void* memory);
DesignerLink* CreateRootDesignerLink(void* memory);
