// Splitter nodes: each child drives the bones its link weights, with soft borders between children.
#pragma once

#include "animgraph/AnimNodeKinds.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cstdint>

struct ActorInstance;

class CFPlaybackGraphNodeSplitter : public CFPlaybackGraphNode
{
  public:
    // Every active link weighs 1; the bone weights do the mixing.
    void UpdateWeights() override;
    void Evaluate(AnimRunContext& context) override;
};

class CFDesignerGraphNodeSplitter : public CFDesignerGraphNode
{
  public:
    CFDesignerGraphNodeSplitter();
    bool IsChildActive(int32_t index) override;
    void OnLinkAttached(PlaybackLinkEntry* entry) override;
    bool IsLinkEnabled(int32_t) override;
    DesignerSplitterLink* SplitterLink(uint32_t index) const;
};

// Fills weights (boneCount of them) from (bone key, weight) pairs: each bone takes the weight of its nearest
// listed ancestor-or-self, 0 when none is listed.
void FillSplitterBoneWeights(const ActorInstance* actor, const uint32_t* keys, const float* pairWeights,
                             uint32_t pairCount, float* weights, uint32_t boneCount);

CFDesignerGraphNode* CreateDesignerSplitterNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackSplitterNode(void* memory);
PlaybackLink* CreateSplitterPlaybackLink(void* memory);

// The splitter's class hooks.
void SplitterAttachToGraph(CFDesignerGraphNode* node, void* argument);
void SplitterDetachFromGraph(CFDesignerGraphNode* node, void* argument);
void SplitterReadLinkValues(CFDesignerGraphNode* node, void* argument);
