// The mesh overlay's renderer class: the renderable holds the common overlay fields only and draws
// nothing (mesh overlays are drawn by their overlay set, viewport and camera of their own).
#pragma once

#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "render/OverlayRenderable.h"

struct ClassFactoryEntry;

namespace tarsktech::engine::render
{

class MultiMethodOverlayRenderer : public OverlayRenderable
{
  public:
    void Draw(const RenderDrawContext&) override {}
};

class MultiMethodMeshOverlay : public tarsktech::overlay::BehaviourMeshOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourMeshOverlay,
                          "tarsktech::engine::render::MultiMethodMeshOverlay")

  public:
    explicit MultiMethodMeshOverlay(CFWorldNode* node);
    ~MultiMethodMeshOverlay() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // The layer orders the set's draw as well as the renderable's key.
    void SetRenderLayer(int32_t layer) override
    {
        tarsktech::overlay::BehaviourMeshOverlay::SetRenderLayer(layer);
        meshRenderable.SetLayer(uint32_t(layer));
    }
    int32_t GetRenderLayer() override { return int32_t(meshRenderable.Layer()); }
    void SetRenderOrder(int32_t order) override { meshRenderable.SetOrder(uint32_t(order)); }
    int32_t GetRenderOrder() override { return int32_t(meshRenderable.Order()); }
    void PostUpdate() override { meshRenderable.CopyCommon(*this); }

    MultiMethodOverlayRenderer meshRenderable;
    OverlayResourceWatch watch;

  private:
    static int OnResourceEvent(int event, CFResource* resource, CFResource* other, void* user);
};

} // namespace tarsktech::engine::render

// Registers the mesh overlay renderable in the overlay family's factory table (made when missing).
bool RegisterOverlayRendererClass();
