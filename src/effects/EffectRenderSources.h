// The effects as the lit renderers read them: a particle system as a source of camera-facing quads and
// a halo as a source of core and glow quads, through the renderers' interfaces. The lit effect classes
// embed a source and its renderer and keep the renderer registered in the bounds tree of their room, so
// that the lit world mode's passes draw them.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourAreaParticleSystem.h"
#include "effects/CFBehaviourHaloEffect.h"
#include "effects/CFBehaviourParticleSystem.h"
#include "effects/CFBehaviourTrailParticleSystem.h"
#include "render/ParticleRenderers.h"
#include "render/ParticleServices.h"
#include "render/lighting/LitRenderable.h"

class ParticleSystemEffectSource : public tarsktech::engine::render::ParticleSystemSource
{
  public:
    explicit ParticleSystemEffectSource(CFBehaviourParticleSystem* system);

    // The system's bound resources, size and blend mode as they are now.
    const tarsktech::engine::render::ParticleData& Data() const override;
    // The live particles; none until the system has emitted.
    uint32_t LiveCount() const override;
    // view[0] is the camera-to-world matrix. The particles' 52-byte quads, sorted as the system sorts.
    uint32_t BuildQuads(const void* const view[2], uint8_t* vertices, uint32_t count) override;
    // A trail system's ribbons; other systems have none.
    uint32_t BuildTrailQuads(const void* const view[2], uint8_t* vertices, uint32_t count) override;

    CFBehaviourParticleSystem* system;

  private:
    mutable tarsktech::engine::render::ParticleData data;
};

class HaloEffectSource : public tarsktech::engine::render::HaloSource
{
  public:
    explicit HaloEffectSource(CFBehaviourHaloEffect* halo);

    // Core pair with the primary pass, glow pair with a glow; a line halo's core takes eight vertices.
    const tarsktech::engine::render::HaloData& Data() const override;
    // The halo's visibility and brightness from the camera last given (the display's until then).
    void QueryVisibility(bool* core, bool* glow) override;
    // The camera-to-world matrix of the view being drawn (rows right, up, forward, position).
    void SetMatrix(const Matrix44& cameraToWorld) override;
    // Quads of the renderers' 24-byte layout (position, colour, uv), corners in fan order.
    void BuildCore(uint8_t* vertices, bool eightVertices) override;
    void BuildGlow(uint8_t* vertices) override;

    CFBehaviourHaloEffect* halo;
    HaloCamera camera;
    bool cameraGiven = false;
    HaloDrawState state;

  private:
    HaloCamera CurrentCamera() const;
    mutable tarsktech::engine::render::HaloData data;
};

namespace tarsktech::lighting
{
// What a lit particle system adds to its system: the source, the renderer bound to it from stage 9 to
// stage -2, and the renderer's registration in the room's tree.
struct LitParticlePart
{
    LitParticlePart(CFBehaviourParticleSystem* system, bool trail) : source(system), renderer(trail) {}
    ~LitParticlePart() { lit.Leave(); }
    LitParticlePart(const LitParticlePart&) = delete;
    LitParticlePart& operator=(const LitParticlePart&) = delete;

    // Stage 9: bind and build, join the post-update phase and the node's room.
    void InitialiseStage(CFBehaviour* owner, int32_t stage);
    // Stage -2 unbinds (before the base stage); stage 0 leaves the tree (after it).
    void BeforeShutdownStage(int32_t stage);
    void AfterShutdownStage(int32_t stage);
    // The node's matrix without scale into the constant block; the blend mode follows the data.
    void PostUpdate(CFWorldNode* node);
    void UpdateBounds(CFWorldNode* node) { lit.UpdateBounds(ReadLitNodeState(node, nullptr)); }
    void OnRegionChanged(CFWorldNode* node, CFBehaviour* room);
    void OnVisibilityChanged(CFWorldNode* node, int32_t shown);

    ParticleSystemEffectSource source;
    tarsktech::engine::render::MultiMethodParticleSystemRenderer renderer;
    LitRenderable lit;
};

#define KORVO_LIT_PARTICLE_OPERATIONS(Base)                                                                  \
    void InitialiseStage(CFMode_World* world, int32_t stage) override                                        \
    {                                                                                                        \
        Base::InitialiseStage(world, stage);                                                                 \
        part.InitialiseStage(this, stage);                                                                   \
    }                                                                                                        \
    void ShutdownStage(int32_t stage) override                                                               \
    {                                                                                                        \
        part.BeforeShutdownStage(stage);                                                                     \
        Base::ShutdownStage(stage);                                                                          \
        part.AfterShutdownStage(stage);                                                                      \
    }                                                                                                        \
    int32_t GetBounds(void* box, void* radius) override                                                      \
    {                                                                                                        \
        const int32_t got = Base::GetBounds(box, radius);                                                    \
        part.UpdateBounds(node);                                                                             \
        return got;                                                                                          \
    }                                                                                                        \
    void OnTransformChanged() override                                                                       \
    {                                                                                                        \
        Base::OnTransformChanged();                                                                          \
        part.UpdateBounds(node);                                                                             \
    }                                                                                                        \
    void PostUpdate() override                                                                               \
    {                                                                                                        \
        Base::PostUpdate();                                                                                  \
        part.PostUpdate(node);                                                                               \
    }                                                                                                        \
    void OnRegionChanged(CFBehaviour* room) override                                                         \
    {                                                                                                        \
        part.OnRegionChanged(node, room);                                                                    \
    }                                                                                                        \
    void OnVisibilityChanged(int32_t shown) override                                                         \
    {                                                                                                        \
        part.OnVisibilityChanged(node, shown);                                                               \
    }                                                                                                        \
    void SetRenderLayer(int32_t index) override                                                              \
    {                                                                                                        \
        part.renderer.SetLayer(uint32_t(index));                                                             \
    }                                                                                                        \
    int32_t GetRenderLayer() override                                                                        \
    {                                                                                                        \
        return int32_t(part.renderer.Layer());                                                               \
    }                                                                                                        \
    void SetRenderOrder(int32_t order) override                                                              \
    {                                                                                                        \
        part.renderer.SetOrder(uint32_t(order));                                                             \
    }                                                                                                        \
    int32_t GetRenderOrder() override                                                                        \
    {                                                                                                        \
        return int32_t(part.renderer.Order());                                                               \
    }

class LitParticleSystem : public CFBehaviourParticleSystem
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourParticleSystem, "tarsktech::lighting::LitParticleSystem")

  public:
    explicit LitParticleSystem(CFWorldNode* node) : CFBehaviourParticleSystem(node), part(this, false) {}
    KORVO_LIT_PARTICLE_OPERATIONS(CFBehaviourParticleSystem)

    LitParticlePart part;
};

class LitTrailParticleSystem : public CFBehaviourTrailParticleSystem
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTrailParticleSystem, "tarsktech::lighting::LitTrailParticleSystem")

  public:
    explicit LitTrailParticleSystem(CFWorldNode* node)
        : CFBehaviourTrailParticleSystem(node), part(this, true)
    {
    }
    KORVO_LIT_PARTICLE_OPERATIONS(CFBehaviourTrailParticleSystem)

    LitParticlePart part;
};

class LitAreaParticleSystem : public CFBehaviourAreaParticleSystem
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourAreaParticleSystem, "tarsktech::lighting::LitAreaParticleSystem")

  public:
    explicit LitAreaParticleSystem(CFWorldNode* node) : CFBehaviourAreaParticleSystem(node), part(this, false)
    {
    }
    KORVO_LIT_PARTICLE_OPERATIONS(CFBehaviourAreaParticleSystem)

    LitParticlePart part;
};

#undef KORVO_LIT_PARTICLE_OPERATIONS

// A halo drawn by the lit passes: at construction it joins the third render phase with its node (the
// node's slot A), binds its renderer at stage 9 and keeps the renderer registered in its room's tree.
class LitHalo : public CFBehaviourHaloEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourHaloEffect, "tarsktech::lighting::LitHalo")

  public:
    explicit LitHalo(CFWorldNode* node);
    ~LitHalo() override { lit.Leave(); }

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    int32_t GetBounds(void* box, void* radius) override;
    void OnTransformChanged() override { lit.UpdateBounds(ReadLitNodeState(node, nullptr)); }
    void OnRegionChanged(CFBehaviour* room) override;
    void OnVisibilityChanged(int32_t shown) override;
    void SetRenderLayer(int32_t index) override { renderer.SetLayer(uint32_t(index)); }
    int32_t GetRenderLayer() override { return int32_t(renderer.Layer()); }
    void SetRenderOrder(int32_t order) override { renderer.SetOrder(uint32_t(order)); }
    int32_t GetRenderOrder() override { return int32_t(renderer.Order()); }

    HaloEffectSource source;
    tarsktech::engine::render::MultiMethodHaloRenderer renderer;
    LitRenderable lit;
};

// Registers the four lit effect classes; false when one could not be registered.
bool RegisterLitEffectClasses();
} // namespace tarsktech::lighting
