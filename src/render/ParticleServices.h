// What the particle and halo renderers read of the particle systems and halo effects: their data, live
// count and the builders that write camera-facing quads. The effects layer implements these; until it
// does, tests give their own sources.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

namespace tarsktech::engine::render
{
struct ParticleData
{
    const void* material = nullptr;
    const void* texture = nullptr;
    const void* trailTexture = nullptr;
    const void* actorModel = nullptr;
    uint32_t maxParticles = 0;
    uint32_t blendMode = 0;
    uint8_t transformFlag = 0; // the constant block takes the node's matrix
};

class ParticleSystemSource
{
  public:
    virtual ~ParticleSystemSource() = default;
    virtual const ParticleData& Data() const = 0;
    virtual uint32_t LiveCount() const = 0;
    // Four vertices per particle at `vertices` (null: no room); the particles written.
    virtual uint32_t BuildQuads(const void* const view[2], uint8_t* vertices, uint32_t count) = 0;
    virtual uint32_t BuildTrailQuads(const void* const view[2], uint8_t* vertices, uint32_t count) = 0;
};

// Halo flag bits.
constexpr uint8_t HALO_CORE_PAIR = 0x2;
constexpr uint8_t HALO_EIGHT_VERTEX_CORE = 0x8;
constexpr uint8_t HALO_GLOW_PAIR = 0x10;

struct HaloData
{
    uint8_t flags = 0;
    const void* resources[4] = {}; // core material, core texture, glow material, glow texture
    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion orientation = {0.0f, 0.0f, 0.0f, 1.0f};
};

class HaloSource
{
  public:
    virtual ~HaloSource() = default;
    virtual const HaloData& Data() const = 0;
    // Whether core and glow show this frame.
    virtual void QueryVisibility(bool* core, bool* glow) = 0;
    virtual void SetMatrix(const Matrix44& matrix) = 0;
    virtual void BuildCore(uint8_t* vertices, bool eightVertices) = 0;
    virtual void BuildGlow(uint8_t* vertices) = 0;
};

// Four 0..127 values as alpha, red, green, blue from the high byte, each doubled, 127 becoming 255.
uint32_t PackHalfRangeColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
} // namespace tarsktech::engine::render
