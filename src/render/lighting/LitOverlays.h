// The overlay renderer classes that a lit world's build makes: each registers its bounds in its room's
// tree (slots in layers 9 and 8) while it stands in world space.
#pragma once

#include <cstdint>

#include "render/MultiMethodMeshOverlay.h"
#include "render/MultiMethodStringOverlay.h"
#include "render/MultiMethodTextureBoxOverlay.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/lighting/LitRenderable.h"

namespace tarsktech::lighting
{
// The stage hook and room tracking shared by the four classes: stage 9 makes the node's draw record and
// joins phase 0x2; a world-space overlay then joins its node's room.
void LitOverlayStage(CFBehaviour* overlay, uint32_t space, LitRenderable& lit, void* user, int32_t stage);
void LitOverlayRegionChanged(CFBehaviour* overlay, uint32_t space, LitRenderable& lit, void* user,
                             CFBehaviour* room);
void LitOverlayVisibilityChanged(CFBehaviour* overlay, uint32_t space, LitRenderable& lit, void* user,
                                 int32_t shown);

class LitTextureOverlay : public tarsktech::engine::render::MultiMethodTextureOverlay
{
    KORVO_BEHAVIOUR_CLASS(MultiMethodTextureOverlay, "tarsktech::lighting::LitTextureOverlay")

  public:
    explicit LitTextureOverlay(CFWorldNode* node) : MultiMethodTextureOverlay(node) {}
    ~LitTextureOverlay() override { lit.Leave(); }
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override
    {
        if (stage == 0)
            lit.Leave(); // while the room's tree still stands
        MultiMethodTextureOverlay::ShutdownStage(stage);
    }
    void OnRegionChanged(CFBehaviour* room) override;
    void OnVisibilityChanged(int32_t shown) override;

    LitRenderable lit;
};

class LitTextureBoxOverlay : public tarsktech::engine::render::MultiMethodTextureBoxOverlay
{
    KORVO_BEHAVIOUR_CLASS(MultiMethodTextureBoxOverlay, "tarsktech::lighting::LitTextureBoxOverlay")

  public:
    explicit LitTextureBoxOverlay(CFWorldNode* node) : MultiMethodTextureBoxOverlay(node) {}
    ~LitTextureBoxOverlay() override { lit.Leave(); }
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override
    {
        if (stage == 0)
            lit.Leave(); // while the room's tree still stands
        MultiMethodTextureBoxOverlay::ShutdownStage(stage);
    }
    void OnRegionChanged(CFBehaviour* room) override;
    void OnVisibilityChanged(int32_t shown) override;

    LitRenderable lit;
};

class LitStringOverlay : public tarsktech::engine::render::MultiMethodStringOverlay
{
    KORVO_BEHAVIOUR_CLASS(MultiMethodStringOverlay, "tarsktech::lighting::LitStringOverlay")

  public:
    explicit LitStringOverlay(CFWorldNode* node) : MultiMethodStringOverlay(node) {}
    ~LitStringOverlay() override { lit.Leave(); }
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override
    {
        if (stage == 0)
            lit.Leave(); // while the room's tree still stands
        MultiMethodStringOverlay::ShutdownStage(stage);
    }
    void OnRegionChanged(CFBehaviour* room) override;
    void OnVisibilityChanged(int32_t shown) override;

    LitRenderable lit;
};

class LitMeshOverlay : public tarsktech::engine::render::MultiMethodMeshOverlay
{
    KORVO_BEHAVIOUR_CLASS(MultiMethodMeshOverlay, "tarsktech::lighting::LitMeshOverlay")

  public:
    explicit LitMeshOverlay(CFWorldNode* node) : MultiMethodMeshOverlay(node) {}
    ~LitMeshOverlay() override { lit.Leave(); }
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override
    {
        if (stage == 0)
            lit.Leave(); // while the room's tree still stands
        MultiMethodMeshOverlay::ShutdownStage(stage);
    }
    void OnRegionChanged(CFBehaviour* room) override;
    void OnVisibilityChanged(int32_t shown) override;

    LitRenderable lit;
};

// The four behaviour classes of the lighting module, in their registration order.
bool RegisterLitOverlayClasses();
// The four overlay class names made as their lit variants, or back as the plain ones.
void RegisterLitOverlays();
void RegisterPlainOverlays();
// The LitWorldMode's overlay registration seam: lit true registers the lit variants.
void RegisterOverlaysFor(bool lit);
} // namespace tarsktech::lighting
