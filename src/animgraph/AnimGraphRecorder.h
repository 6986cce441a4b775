// The frame recorder of a graph instance: queued events, changed node and link values, output switch and
// root transform of every frame, and their replay one frame per update.
#pragma once

#include "animgraph/AnimFrameLists.h"

#include <cstdint>
#include <vector>

struct ActorInstance;
struct AnimPlaybackContext;
struct AnimRunContext;

constexpr uint32_t kAnimRecorderMaxFrames = 3600;

enum : uint32_t
{
    RECORDER_OFF = 0,
    RECORDER_RECORDING = 1,
    RECORDER_REPLAYING = 2,
};

enum : uint32_t
{
    RECORD_OUTPUT_SWITCH = 0,
    RECORD_ROOT_TRANSFORM = 1,
};

struct RecordedNodeChange
{
    uint32_t graph;
    uint32_t node;
    std::vector<uint8_t> values;
};

struct RecordedLinkChange
{
    uint32_t graph;
    uint32_t node;
    uint32_t link;
    std::vector<uint8_t> values;
};

struct RecordedFrame
{
    std::vector<AnimEventName> events;
    std::vector<RecordedNodeChange> nodes;
    std::vector<RecordedLinkChange> links;
    float step = 0.0f;
};

// Kind 0: the output switch (one u32); kind 1: the actor's position, orientation and scale (12 f32).
struct RecorderChange
{
    uint32_t frame;
    uint32_t kind;
    std::vector<uint8_t> data;
};

class AnimGraphRecorder
{
  public:
    void Reset();
    // Takes the first copies of every node's and link's values of the context.
    void Prepare(const AnimPlaybackContext& context);
    // Kind 1 change at the current frame (or before the first) with the actor's transform.
    void RecordRootTransform(const ActorInstance* actor);
    // Mode 1, before the frame step: a frame (the last one past the limit) takes the changes, the queued
    // events and the output switch.
    void RecordFrame(const AnimPlaybackContext& context, const AnimRunContext& run, float step);
    // Starts replaying from the first frame.
    void BeginReplay();
    // Mode 2: applies the current frame to the context and answers its step; false when no frame is left
    // (or paused), which steps by 0.
    bool ReplayFrame(AnimPlaybackContext& context, AnimRunContext& run, ActorInstance* actor, float& step);

    uint32_t mode = RECORDER_OFF;
    uint32_t paused = 0;
    std::vector<RecordedFrame> frames;
    int32_t current = -1;
    std::vector<RecorderChange> changes;
    uint32_t lastSwitch = 0;

  private:
    struct NodeCopy
    {
        std::vector<uint8_t> values;
        std::vector<std::vector<uint8_t>> links;
    };
    std::vector<std::vector<NodeCopy>> m_copies; // per graph, per node
};
