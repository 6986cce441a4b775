// The texture box overlay's renderer class: its renderable builds the box's command block once the
// texture is loaded and draws the nine cells as one triangle list.
#pragma once

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "render/OverlayRenderable.h"

namespace tarsktech::engine::render
{

class TextureBoxRenderable : public OverlayRenderable
{
  public:
    TextureBoxRenderable();
    ~TextureBoxRenderable() override;
    bool Bind(const TextureHandle* texture, uint32_t blendMode);
    void Unbind() override;
    void Draw(const RenderDrawContext& context) override;
    bool CanQueue() const override { return commandBlock != nullptr; }
    // The nine cells' corners (top-left, bottom-left, top-right, bottom-right) from the overlay.
    void CopyCells(const tarsktech::overlay::BehaviourTextureBoxOverlay& box);

    float cells[36][4] = {}; // x, y, u, v
    const uint8_t* streamCommand = nullptr;
    uint8_t* drawRecord = nullptr;
    const uint8_t* textureCommand = nullptr;
};

class MultiMethodTextureBoxOverlay : public tarsktech::overlay::BehaviourTextureBoxOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourTextureBoxOverlay,
                          "tarsktech::engine::render::MultiMethodTextureBoxOverlay")

  public:
    explicit MultiMethodTextureBoxOverlay(CFWorldNode* node);
    ~MultiMethodTextureBoxOverlay() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // The layer orders the set's draw as well as the renderable's key.
    void SetRenderLayer(int32_t layer) override
    {
        tarsktech::overlay::BehaviourTextureBoxOverlay::SetRenderLayer(layer);
        boxRenderable.SetLayer(uint32_t(layer));
    }
    int32_t GetRenderLayer() override { return int32_t(boxRenderable.Layer()); }
    void SetRenderOrder(int32_t order) override { boxRenderable.SetOrder(uint32_t(order)); }
    int32_t GetRenderOrder() override { return int32_t(boxRenderable.Order()); }
    void PostUpdate() override;

    TextureBoxRenderable boxRenderable;
    OverlayResourceWatch watch;

  private:
    static int OnResourceEvent(int event, CFResource* resource, CFResource* other, void* user);
};

} // namespace tarsktech::engine::render
