// Projected shadows for the fixed-function renderer: a projector (kind 35) on a light's node owns a
// camera that looks along the light, a receiver (kind 36) on a prop's node names the projector whose
// shadow falls on it, and a caster (kind 34) is a marker with an enabled flag.
#pragma once

#include <cstdint>

#include "app/contexts/CFCamera.h"
#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFBehaviourLight;
struct DrawRecord;
struct LightList;
struct RenderTarget;
class Sector;
struct ViewTestContext;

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
    ~CFBehaviourShadowMapProjector() override; // the shadow target it made goes with it

    // Stage 2: the camera takes the light's shape (orthographic for a directional light, the cone for a spot).
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    // Whether the shadow pass may run: the node enabled, the projector on and a current camera. A
    // projector that may not leaves the render target and states untouched.
    bool MayRender() const;

    // The shadow pass, once a frame: the camera takes the node's place and becomes current, the world's
    // casters the light reaches draw into the shadow target, and the camera, target and states the
    // pass found come back. Nothing when it may not render or has no target.
    void RenderShadowMap(CFMode_World* world);
    // The pass's frame: target and states saved and set, the target cleared (flag 0x2), the display told
    // a shadow map is drawn, the view-projection captured; EndShadowPass puts all of it back.
    void BeginShadowPass();
    void EndShadowPass();
    // A prop caster's pose matrix becomes the world matrix; false when the node draws nothing this frame
    // (no prop actor, no posed model, or a model that is hidden or not loaded). A skinned model (a mesh of
    // stock format 9 or 31) draws through built-in vertex shader 33 and pixel shader 32, the vertex
    // shader's "cBias" given the bias; EndShadowPass gives both back.
    bool PrepareCaster(CFWorldNode* caster);
    // Forces (on) or gives back (off) the skinned casters' shader pair.
    void UseSkinnedCasterShaders(bool on);
    bool skinnedShaders = false; // the pair is forced

    CFCamera camera;
    RenderTarget* shadowTarget = nullptr; // supplied by the render code, or made by the frame's caller
    bool ownsTarget = false;
    RenderTarget* savedTarget = nullptr;
    float bias = 3.0f;
    float farDistance = 10000.0f;
    uint32_t cullMode = 0;
    uint32_t lastUsedFrame = 0;
    Matrix44 viewProjection = {};
    uint32_t projectorFlags = PROJECTOR_ON | PROJECTOR_CLEAR;

    // The frame's caller: on the first pass that may render, a 512 x 512 target of 32-bit colour with its
    // own 24-bit depth is made (unless one was supplied); then the shadow pass.
    void RenderShadowMapOfFrame(CFMode_World* world);

  private:
    // One node of the pass: its view test against the projector (its culling result kept), its
    // preparation, its prop's actor brought up to date, and its behaviours' alternate draws.
    void DrawCaster(CFMode_World* world, CFWorldNode* node, DrawRecord& record, const ViewTestContext& view);
};

// The projectors' once-a-frame caller, run for each sector in list order before the viewports: a shown
// sector's kind-35 behaviours render their shadow maps.
void RenderSectorShadowProjectors(CFMode_World* world, Sector* sector);

// A prop (kind 28) brings its actor up to date before an extra draw: the root refreshed unless the actor
// keeps it (0x4000), the node matrices unless it keeps them (0x2000).
void BringPropActorUpToDate(CFBehaviour* prop);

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

// A receiving prop's projected shadow: the projector named by the node's receiver, or else the one on
// the node of the list's first light, when it is on and has its target, stamps the frame and hands its
// texture, light and matrices to the display. False when no shadow falls on the node.
bool ApplyProjectedShadow(CFWorldNode* node, const LightList* lights);
// After the prop drew: the projected-shadow texture and light are cleared.
void EndProjectedShadow();

// The node data's receiver value: the projector node's name hash.
void ShadowReceiverTakeProjector(CFBehaviour* receiver, uint32_t nameHash);

// Registers the three classes in the behaviour factory table.
bool RegisterShadowMapBehaviourClasses();
