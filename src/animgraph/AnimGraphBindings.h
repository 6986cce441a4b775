// Node name bindings and the lookups gameplay code uses instead of walking the graphs.
#pragma once

#include "animgraph/AnimGraphSet.h"

#include <cstdint>
#include <vector>

class AnimGraphInstance;
class CFDesignerGraphNode;

struct AnimNamedNode
{
    CFDesignerGraphNode* node = nullptr;
    int32_t useKey = -1;
};

// Over a list of playback contexts (the instance's, in order).
// Entry k of each context's table takes the last use whose graph has a node named names[k]; each designer
// graph gets its own table (use -1) and its named nodes take their binding index.
void BindNodeNames(const std::vector<AnimPlaybackContext*>& contexts, uint32_t count, const char* const* names);
CFDesignerGraphNode* FindBoundNode(const std::vector<AnimPlaybackContext*>& contexts, int32_t k);
void* BoundValues(const std::vector<AnimPlaybackContext*>& contexts, int32_t k);
void* BoundLinkValues(const std::vector<AnimPlaybackContext*>& contexts, int32_t k, uint32_t position);
// graphKey 0: every use.
CFDesignerGraphNode* FindNodeByKey(const std::vector<AnimPlaybackContext*>& contexts, uint32_t nodeKey,
                                   uint32_t graphKey);
DesignerGraph* FindGraphByKey(const std::vector<AnimPlaybackContext*>& contexts, uint32_t key);
AnimNamedNode FindNodeByName(const std::vector<AnimPlaybackContext*>& contexts, const char* name);
// Whether node i of the graph is named name (the component's text at 56, cut at its 32 bytes).
bool GraphNodeNamed(const DesignerGraph& graph, size_t i, const char* name);

// The same on a graph instance: null, 0 or nothing while it is not started.
std::vector<AnimPlaybackContext*> InstanceContexts(const AnimGraphInstance& instance);
void BindNodeNames(AnimGraphInstance& instance, uint32_t count, const char* const* names);
CFDesignerGraphNode* FindBoundNode(const AnimGraphInstance& instance, int32_t k);
void* BoundValues(const AnimGraphInstance& instance, int32_t k);
void* BoundLinkValues(const AnimGraphInstance& instance, int32_t k, uint32_t position);
AnimNamedNode FindNodeByName(const AnimGraphInstance& instance, const char* name);
// The oldest name in the current context's event queue; null when not started or empty.
const char* FirstQueuedEventName(const AnimGraphInstance& instance);

// Gameplay variables of a bound node: a parametric blender's or switcher's parameter, a plain switcher's
// child index. Null nodes and other kinds: false, or 0 when read.
bool SetNodeVariable(CFDesignerGraphNode* node, float value);
float NodeVariable(const CFDesignerGraphNode* node);
// A state machine node's current state identifier (the state's name hash), 0 without one; a request moves
// it to the state at its next decision (false when it has no such state).
uint32_t NodeCurrentState(const CFDesignerGraphNode* node);
bool RequestNodeState(CFDesignerGraphNode* node, uint32_t id);
// A parametric blender's key ranges, one per link up to its key count.
bool SetNodeBlendRanges(CFDesignerGraphNode* node, uint32_t count, const float (*ranges)[2]);
