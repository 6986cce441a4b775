// The texture overlay's renderer class: the texture overlay behaviour with an embedded renderable that
// puts its quad into the shared format-6 vertex container and a render layer.
#pragma once

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "render/OverlayRenderable.h"

#include <cstdint>

struct ClassFactoryEntry;

namespace tarsktech::engine::render
{

constexpr uint32_t OVERLAY_QUAD_FORMAT = 6;

class TextureOverlayRenderable : public OverlayRenderable
{
  public:
    TextureOverlayRenderable();
    ~TextureOverlayRenderable() override;
    // Blend, samplers (stage 2 in world space, else 0), the format-6 streams and the draw record.
    bool Bind(const TextureHandle* texture, uint32_t blendMode);
    void Unbind() override;
    // Four vertices and the commands into the context's layer, then the transform.
    void Draw(const RenderDrawContext& context) override;
    bool CanQueue() const override { return commandBlock && !setDraws; }

    uint8_t* drawRecord = nullptr;
    const uint8_t* streamCommand = nullptr;
    const uint8_t* textureCommand = nullptr;
    float uv[4] = {0.0f, 1.0f, 0.0f, 1.0f}; // left u, right u, top v, bottom v
};

class MultiMethodTextureOverlay : public tarsktech::overlay::BehaviourTextureOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourTextureOverlay,
                          "tarsktech::engine::render::MultiMethodTextureOverlay")

  public:
    explicit MultiMethodTextureOverlay(CFWorldNode* node);
    ~MultiMethodTextureOverlay() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void SetRenderLayer(int32_t layer) override;
    int32_t GetRenderLayer() override;
    void SetRenderOrder(int32_t order) override;
    int32_t GetRenderOrder() override;
    void PostUpdate() override { CopyToRenderable(); }
    void CopyToRenderable();

    TextureOverlayRenderable overlayRenderable;
    OverlayResourceWatch watch;

  private:
    static int OnResourceEvent(int event, CFResource* resource, CFResource* other, void* user);
};

// Shared by the renderer classes: stage 9 makes the node's draw record and joins the post-update phase.
void JoinOverlayRendering(CFBehaviour* behaviour);
// The resources of the overlay's screen or world resource list, up to three, into out; answers how many.
uint32_t OverlayListResources(tarsktech::overlay::BehaviourOverlay& overlay, CFResource** out, uint32_t room);

} // namespace tarsktech::engine::render
