// The deferred light behaviours: a node becomes a deferred light by carrying one of them. Each builds one
// light render object from its light data in one storage block, picks the light list it is drawn from
// and registers the light in the bounds tree of its room, through which lights are culled.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFBehaviourLightMatrix.h"
#include "render/lighting/LightData.h"
#include "render/lighting/LightObjects.h"

class RoomBoundsTree;

namespace tarsktech::lighting
{
// Light list classes.
enum : uint8_t
{
    LIGHT_LIST_SCREEN_SPACE = 1,
    LIGHT_LIST_SHADOW_MAPPED = 2,
    LIGHT_LIST_PLAIN = 3,
    LIGHT_LIST_MATRIX = 4,
};

// What a light reads of its node and world when it registers and refreshes.
struct LightNodeView
{
    RoomBoundsTree* tree = nullptr; // the room's tree, or null
    bool visible = false;
    uint16_t layerId = 0xFFFF; // the node's draw-layer id, 0xFFFF without one
    uint16_t modeFlags = 0;    // the lit world mode's flags, 0 outside one
    bool hasTransform = false;
    Matrix44 world = {};
    float nodeBounds[6] = {};
};

bool LightNodeLive(CFWorldNode* node);

// The list class for the casts-shadows and screen-space flags under the mode's flags.
uint8_t LightListClass(uint8_t castsShadows, uint8_t screenSpace, uint16_t modeFlags, uint8_t current);

// The state and operations every light kind shares.
class LightBehaviourCore
{
  public:
    // Registers in the tree unless there is no drawable object; unless forced the node must be visible.
    void Register(const LightNodeView& view, bool forced);
    void Unregister(RoomBoundsTree* tree);
    // The object's bounds for the bounds id, when registered in a tree and visible.
    void UpdateBounds(const LightNodeView& view);

    // Destruction: leaves the tree registered in, as the lit renderables do.
    void Leave();

    LightRenderObject* lightObject = nullptr;
    RoomBoundsTree* registeredTree = nullptr;
    int32_t boundsId = -1;
    uint8_t listClass = LIGHT_LIST_PLAIN;
    void* storage = nullptr;
};

// The parts' sizes of one storage block, each start rounded up to its alignment (at least 4).
uint32_t LightStorageSize(uint8_t kindCode, bool shadowed, bool filter);

// A light render object with its parts built in one block from desc (null: "Render"); null when the block
// cannot be had (one log line).
LightRenderObject* BuildLightObject(uint8_t kindCode, const LightData& d, uint16_t modeFlags, void** storage,
                                    const AllocDesc* desc = nullptr);
// Destroys the object in place and frees the block.
void ReleaseLightStorage(LightRenderObject* object, void* storage);

// Copies the data into the object: colour, intensity and first coefficient for every kind, then the kind's
// constants, then the shadow part's refresh.
void UpdateLightObject(LightRenderObject* object, const LightData& d);

template <class BaseClass> class LightBehaviour : public BaseClass
{
  public:
    static uint32_t ClassNameHash()
    {
        static const uint32_t hash = qkNameHash("tarsktech::lighting::LightBehaviour<BaseClass>");
        return hash;
    }
    bool IsA(uint32_t typeHash) override { return typeHash == ClassNameHash() || BaseClass::IsA(typeHash); }

    explicit LightBehaviour(CFWorldNode* node) : BaseClass(node)
    {
        this->SetPhaseFlags(0x8100, 0x8100, LightNodeLive(node));
    }
    // The derived class's release runs in its own destructor (SMLightBehaviour, MatrixLightBehaviour).
    ~LightBehaviour() override { core.Leave(); }

    virtual void CreateLightObject() { ClassifyAndRegister(); }
    virtual void ReleaseLightObject()
    {
        ReleaseLightStorage(core.lightObject, core.storage);
        core.lightObject = nullptr;
        core.storage = nullptr;
    }
    virtual void UpdateLightConstants() {}

    void ShutdownStage(int32_t stage) override
    {
        if (stage != -2)
            return;
        OnReleasePhase();
    }
    void OnRegionChanged(CFBehaviour* region) override;
    void OnVisibilityChanged(int32_t visible) override;
    void OnTransformChanged() override { RefreshFromNode(); }
    void EnterScene() override { OnCreatePhase(); }
    void LeaveScene() override { OnReleasePhase(); }

    void OnCreatePhase()
    {
        // A second create without a release would lose the first block: release it first.
        if (core.storage || core.lightObject)
            OnReleasePhase();
        CreateLightObject();
    }
    void OnReleasePhase()
    {
        core.Unregister(View().tree);
        ReleaseLightObject();
    }
    void RefreshFromNode();
    void ClassifyAndRegister();

    // The node and world as the light sees them now (tests give a node-less light nothing).
    LightNodeView View();

    LightBehaviourCore core;
};

class SMLightBehaviour : public LightBehaviour<CFBehaviourLight>
{
    KORVO_BEHAVIOUR_CLASS(LightBehaviour<CFBehaviourLight>, "tarsktech::lighting::SMLightBehaviour")

  public:
    SMLightBehaviour(CFWorldNode* node, uint8_t kindCode) : LightBehaviour(node), lightKind(kindCode) {}
    ~SMLightBehaviour() override
    {
        core.Leave();
        ReleaseLightObject();
    }
    void CreateLightObject() override;
    void UpdateLightConstants() override;

    uint8_t lightKind;
};

class DirLightBehaviour : public SMLightBehaviour
{
    KORVO_BEHAVIOUR_CLASS(SMLightBehaviour, "tarsktech::lighting::DirLightBehaviour")

  public:
    explicit DirLightBehaviour(CFWorldNode* node) : SMLightBehaviour(node, LIGHT_KIND_DIR) {}
};

class PointLightBehaviour : public SMLightBehaviour
{
    KORVO_BEHAVIOUR_CLASS(SMLightBehaviour, "tarsktech::lighting::PointLightBehaviour")

  public:
    explicit PointLightBehaviour(CFWorldNode* node) : SMLightBehaviour(node, LIGHT_KIND_POINT) {}
};

class SpotLightBehaviour : public SMLightBehaviour
{
    KORVO_BEHAVIOUR_CLASS(SMLightBehaviour, "tarsktech::lighting::SpotLightBehaviour")

  public:
    explicit SpotLightBehaviour(CFWorldNode* node) : SMLightBehaviour(node, LIGHT_KIND_SPOT) {}
};

class MatrixLightBehaviour : public LightBehaviour<CFBehaviourLightMatrix>
{
    KORVO_BEHAVIOUR_CLASS(LightBehaviour<CFBehaviourLightMatrix>, "tarsktech::lighting::MatrixLightBehaviour")

  public:
    explicit MatrixLightBehaviour(CFWorldNode* node) : LightBehaviour(node) {}
    ~MatrixLightBehaviour() override
    {
        core.Leave();
        ReleaseLightObject();
    }
    void CreateLightObject() override;
    void ReleaseLightObject() override;
    void UpdateLightConstants() override;
};

// Registers the four classes with the behaviour class registry.
bool RegisterLightBehaviourClasses();
} // namespace tarsktech::lighting
