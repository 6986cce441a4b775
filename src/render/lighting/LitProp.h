// The prop every prop becomes while a lit world mode lives: a multi-method prop whose renderables (and
// shadow casters) are registered in the bounds tree of the node's room.
#pragma once

#include <cstdint>

#include "kernel/TFArray.h"
#include "render/MultiMethodProp.h"
#include "render/Renderable.h"

class RoomBoundsTree;

namespace tarsktech::lighting
{
// One shadow-casting instance mesh of a lit prop. Holds the shared lighting base state block while it
// lives.
class CasterRecord : public Renderable
{
  public:
    // mesh: the instance's prop renderer; level: its level that holds the caster mesh.
    CasterRecord(const void* mesh, bool withBaseState, uint32_t level = 0);
    ~CasterRecord() override;
    CasterRecord(const CasterRecord&) = delete;
    CasterRecord& operator=(const CasterRecord&) = delete;
    // The caster level of the instance into the context's layer (a shadow-map stream), the base state
    // block first in each of its groups; nothing without a layer or a table for the level.
    void Draw(const RenderDrawContext& context) override;
    uint32_t GetRecordValue(uint32_t) override { return 0; }

    uint8_t flagByte = 0;
    const void* mesh;
    uint32_t level;
    const uint8_t* stateBlock = nullptr;
    int32_t id = -1;
};

// What selects a prop's shadow casters: bit 0 of the flags casts shadows, bit 1 takes the shared base
// state block; the mesh index names the instance mesh slot.
struct ShadowSource
{
    uint32_t flags = 0;
    uint32_t meshIndex = 0;
};

// The prop class whose data is the shadow source: `m_flags` at 0, `m_meshIndex` at 4 (both 0 by default:
// no shadow). Data of another layout hash is not read.
constexpr const char* kLitPropClass = "ec_stock_LitProp";
constexpr uint32_t kLitPropSize = 8;
constexpr uint32_t kLitPropLayout = 0xf9d17a5au;
constexpr uint32_t kCastsShadows = 0x1;
constexpr uint32_t kCasterBaseState = 0x2;

class LitProp : public tarsktech::engine::render::MultiMethodProp
{
    KORVO_BEHAVIOUR_CLASS(MultiMethodProp, "tarsktech::lighting::LitProp")

  public:
    explicit LitProp(CFWorldNode* node);
    ~LitProp() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void CopyStateFrom(CFBehaviour* other) override;
    void OnRegionChanged(CFBehaviour* room) override;
    void OnVisibilityChanged(int32_t shown) override;
    void OnTransformChanged() override { RefreshBounds(); }
    void BuildRenderers() override;
    void DestroyRenderers() override;

    // The pre-render hook: the transform, then the registered bounds.
    void RefreshBounds();
    // With shadow maps in the world (shadowMaps) and a casting source: one record per instance whose mesh
    // slot is filled.
    void RefreshCasters(bool shadowMaps);
    void ClearCasters();
    void JoinRoom(bool force);
    void Register(RoomBoundsTree* tree, bool force);
    void Unregister();
    void UpdateRegisteredBounds();
    // Whether built renderable j has geometry for the shadow source's mesh.
    bool InstanceCasts(uint32_t j) const;

    bool hasShadowSource = false;
    ShadowSource shadowSource;
    TFArray<CasterRecord*> casterRecords;
    uint16_t casterCount = 0;
    TFArray<int32_t> instanceIds;
    RoomBoundsTree* registeredTree = nullptr; // the tree the ids belong to
    CFMode_World* ownerWorld = nullptr;       // the world that initialised the prop

  private:
    RoomBoundsTree* NodeTree() const;
    bool NodeVisible() const;
    void NodeBounds(float out[6]) const;
    void InstanceBox(uint32_t j, float out[6]) const;
};

// "CFBehaviourProp" made as the lit prop (lit) or as the plain prop.
void RegisterPropBehaviourClass(bool lit);
// Whether the running world's lit mode has shadow maps (answered by the mode of the prop's world).
bool WorldHasShadowMaps(CFMode_World* world);
} // namespace tarsktech::lighting
