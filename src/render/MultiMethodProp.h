// The prop's renderer class: the prop behaviour with an array of prop renderables, built while its render
// object is loaded and placed by the node's matrix before each frame's drawing.
#pragma once

#include "behaviours/CFBehaviourProp.h"
#include "runtime/resourcesystem/CFResource.h"

#include <cstdint>

class Renderable;
struct ActorModel;
struct Matrix44;
struct ClassFactoryEntry;

namespace tarsktech::engine::render
{

class MultiMethodPropRenderer;

// The world bounds of one instance of an instanced render object.
struct PropInstanceRecord
{
    float centre[3];
    float halfExtents[3];
};

class MultiMethodProp : public CFBehaviourProp
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourProp, "tarsktech::engine::render::MultiMethodProp")

  public:
    explicit MultiMethodProp(CFWorldNode* node);
    ~MultiMethodProp() override;

    // Stage 7 with a render object: joins the pre-render hook and watches the render object's loads.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Stage -2: stops watching (the renderables go with the unloading notice).
    void ShutdownStage(int32_t stage) override;
    void CopyStateFrom(CFBehaviour* other) override;
    void SetRenderLayer(int32_t index) override;
    int32_t GetRenderLayer() override;
    void SetRenderOrder(int32_t order) override;
    int32_t GetRenderOrder() override;
    // The pre-render hook: the renderables' world matrices.
    void OnTransformChanged() override { UpdateTransform(); }

    virtual void BuildRenderers();
    virtual void DestroyRenderers();
    virtual uint32_t RendererClassHash();
    void SetOverrideRenderObject(CFActorResource* renderObject);
    // The node's render information, applied whenever the renderables are built.
    void SetRenderInformation(int32_t layer, int32_t order);
    void UpdateTransform();
    // Starts watching the render object (the override, else the actor) unless already watching.
    void WatchRenderObject();

    MultiMethodPropRenderer* Renderer(uint32_t i) const;
    // The model box placed by a world matrix.
    static PropInstanceRecord WorldBox(const ActorModel* model, const Matrix44& world);

    Renderable* renderers = nullptr;
    uint16_t instanceCount = 0;
    uint16_t builtCount = 0;
    PropInstanceRecord* instanceRecords = nullptr; // an instanced render object's, by instance
    ResourceCallback readyCallback;
    CFResource* watched = nullptr; // the render object the callback is registered with
    CFActorResource* overrideRenderObject = nullptr;
    uint8_t* renderData = nullptr;
    uint8_t* slotDrawData = nullptr; // the renderables' slot draws and their block lists
    uint16_t rendererStride = 0;
    uint32_t behaviourFlags = 0; // 0x2000: an override render object is in use

  private:
    // Each instance's slot meshes as table entries of each level; false without memory.
    bool BuildSlotDraws(const ActorModel* model, int levels);
    static int OnRenderObjectEvent(int event, CFResource* resource, CFResource* other, void* user);
    void Unwatch();
    bool m_hasRenderInformation = false;
    int32_t m_renderLayer = 0, m_renderOrder = 0;
    uint16_t m_constantSize = 0; // one renderable's constant block
};

} // namespace tarsktech::engine::render

ClassFactoryEntry* RegisterMultiMethodPropClass();
