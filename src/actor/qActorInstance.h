// Actor instances: the part of the instance record the node hierarchy and node matrices use. The slot
// playback and the anim tree add their own state beside it.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorModel;
struct NodeInstance;

// Instance flags (the 16-bit flag word).
enum : uint16_t
{
    QA_IF_ROOT_INVERSE = 0x2,
    QA_IF_PHYSICS_STEP = 0x20,
    QA_IF_NODE_REF_IDENTITY = 0x80, // "Node-ref matrix identity": no base matrix
    QA_IF_NO_SCALE = 0x100,         // "No scale"
    QA_IF_PREP_ALL = 0x1000,        // update "no prep" nodes too
};

struct ActorInstance
{
    ActorModel* model = nullptr;
    uint16_t flags = 0;
    NodeInstance* nodes = nullptr; // model +137 entries, depth first
    uint32_t nodeCount = 0;
    NodeInstance* motionNode = nullptr;
    Mat34* skinning = nullptr; // one per bone slot (model +112)
    uint32_t skinningCount = 0;
    Vec4 position{0, 0, 0, 1};
    Quaternion orientation{0, 0, 0, 1};
    Vec4 scale{1, 1, 1, 1};
    Matrix44 root{};
    Matrix44 rootInverse{};
    Vec4 boxMin{0, 0, 0, 1}, boxMax{0, 0, 0, 1};
    bool visible = true;
    float physicsStepTime = 0.0f;
};
