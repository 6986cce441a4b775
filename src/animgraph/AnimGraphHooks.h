// What the class hooks are handed while a graph is built: the node's stored component object and the run
// context it joins.
#pragma once

#include <cstdint>

struct ActorInstance;
struct AnimRunContext;
struct AnimFrameLists;
struct AnimPlaybackContext;
struct GraphListener;
class CFDesignerGraphNode;

struct AnimGraphHookArgs
{
    ActorInstance* actor = nullptr;
    int32_t boneCount = 0;
    AnimRunContext* run = nullptr;
    AnimFrameLists* lists = nullptr;
    GraphListener* listener = nullptr;
    uint32_t batchSampling = 1;
    // The playback context whose nodes the read hooks run over (null outside them).
    AnimPlaybackContext* context = nullptr;
    // The node's component object as stored (null: none) and how many bytes of it may be read.
    const uint8_t* component = nullptr;
    uint32_t componentSize = 0;
    uint32_t linkCount = 0;
    int32_t link = -1; // the link position, for the link hooks
    // Set by a hook that found a field outside the object.
    bool failed = false;

    // Little-endian reads inside the component object; a read outside sets failed and answers 0.
    uint32_t U32(uint32_t offset);
    float F32(uint32_t offset);
    uint8_t U8(uint32_t offset);
    // The text of a field of size bytes, cut at the field and at 63 characters.
    void Text(uint32_t offset, uint32_t size, char (&out)[64]);
};

// The root class's AttachToGraph: the playback layout, the pass records and the listener.
void RootNodeAttachToGraph(CFDesignerGraphNode* node, void* argument);
