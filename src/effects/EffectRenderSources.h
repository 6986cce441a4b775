// The effects as the lit renderers read them: a particle system as a source of camera-facing quads and
// a halo as a source of core and glow quads, through the renderers' interfaces.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourHaloEffect.h"
#include "render/ParticleServices.h"

class CFBehaviourParticleSystem;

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
