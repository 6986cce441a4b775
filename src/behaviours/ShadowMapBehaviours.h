// Projected shadows for the fixed-function renderer: a projector (kind 35) on a light's node owns a
// camera that looks along the light, a receiver (kind 36) on a prop's node names the projector whose
// shadow falls on it, and a caster (kind 34) is a marker with an enabled flag.
#pragma once

#include <cstdint>

#include "app/contexts/CFCamera.h"
#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

enum : uint32_t
{
    PROJECTOR_ON = 0x1,
    PROJECTOR_CLEAR = 0x2,
};

class CFBehaviourShadowMapProjector : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourShadowMapProjector")

  public:
    explicit CFBehaviourShadowMapProjector(CFWorldNode* node);

    // Stage 2: the camera takes the light's shape (orthographic for a directional light, the cone for a spot).
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    // Whether the shadow pass may run: the node enabled, the projector on and a current camera. A
    // projector that may not leaves the render target and states untouched.
    bool MayRender() const;

    CFCamera camera;
    void* shadowTarget = nullptr; // the render target, supplied by the render code
    void* savedTarget = nullptr;
    float bias = 3.0f;
    float farDistance = 10000.0f;
    uint32_t cullMode = 0;
    uint32_t lastUsedFrame = 0;
    Matrix44 viewProjection = {};
    uint32_t projectorFlags = PROJECTOR_ON | PROJECTOR_CLEAR;
};

class CFBehaviourShadowMapReceiver : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourShadowMapReceiver")

  public:
    explicit CFBehaviourShadowMapReceiver(CFWorldNode* node) : CFBehaviour(node, BK_SHADOW_MAP_RECEIVER) {}
    // Stage 0: the projector node's name becomes the node.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // The enabled bit only: a copy has no projector node.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    uint32_t enabledFlags = 1;
    uint32_t projectorHash = 0;
    CFWorldNode* projectorNode = nullptr;
};

class CFBehaviourShadowMapCaster : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourShadowMapCaster")

  public:
    explicit CFBehaviourShadowMapCaster(CFWorldNode* node) : CFBehaviour(node, BK_SHADOW_MAP_CASTER) {}
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    uint32_t enabledFlags = 1;
};

// The node data's receiver value: the projector node's name hash.
void ShadowReceiverTakeProjector(CFBehaviour* receiver, uint32_t nameHash);

// Registers the three classes in the behaviour factory table.
bool RegisterShadowMapBehaviourClasses();
