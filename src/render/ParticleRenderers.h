// The particle and halo renderables: each frame the system's particles become camera-facing quads in the
// shared dynamic vertex containers, appended to the layer of the draw context with the renderable's
// commands. The blend command follows the data's blend mode in place.
#pragma once

#include <cstdint>

#include "render/ParticleServices.h"
#include "render/Renderable.h"

struct TextureHandle;

namespace tarsktech::engine::render
{
class MultiMethodParticleSystemRenderer : public Renderable
{
  public:
    static constexpr uint32_t kFormat = 7;

    explicit MultiMethodParticleSystemRenderer(bool trail = false);
    ~MultiMethodParticleSystemRenderer() override;

    // Nothing for a variant other than 0, without live particles or unbound. A trail system draws its
    // particles, then its trails: two groups.
    void Draw(const RenderDrawContext& context) override;
    void Bind(ParticleSystemSource* system);
    void Unbind();
    // Writes the block into out (room bytes; null measures): the inline run over the blend command, the
    // quads' indexed streams and the sampler of the bound texture (the stock white one without), then the
    // constant block. The run covers the commands that fit. Answers the bytes used.
    uint32_t BuildCommands(uint8_t* out, uint32_t room);
    // Measures, allocates and builds the block; false without memory.
    bool Build();
    void ReleaseCommands();
    // The blend command's states rewritten in place (mode 4 turns blending off).
    void SetBlendMode(uint32_t mode);
    // With the data asking for the node's transform the constant block takes it; the blend mode follows.
    void UpdateTransform(const Matrix44* nodeMatrix);

    bool trail;
    uint8_t transformFlag = 0;
    ParticleSystemSource* behaviour = nullptr;
    uint8_t* commandBlock = nullptr;
    uint8_t* inlineRun = nullptr;
    uint8_t* blendCommand = nullptr;
    uint8_t* streamCommand = nullptr;
    uint8_t* samplerCommand = nullptr;
    uint8_t* constants = nullptr;
    const uint8_t* stateCommand = nullptr; // the material's state command, when bound to one
    uint32_t blendMode = 0;

  private:
    bool DrawGroup(const RenderDrawContext& context, bool trails);
    // The system's texture when one is bound, else the stock white texture.
    const TextureHandle* BoundTexture() const;
};

class MultiMethodHaloRenderer : public Renderable
{
  public:
    static constexpr uint32_t kFormat = 5;
    MultiMethodHaloRenderer();
    ~MultiMethodHaloRenderer() override;
    // Binds only when the data enable the core or the glow pair, and builds the command block; answers
    // whether it bound.
    bool Bind(HaloSource* halo);
    void Unbind();
    // Each visible part becomes a group of its own: the shared run, then its quads.
    void Draw(const RenderDrawContext& context) override;
    // Writes the block into out (room bytes; null measures): the inline run over the format's indexed
    // streams and the stock white sampler, then an identity constant block (the quads are built in world
    // space). Answers the bytes used.
    uint32_t BuildCommands(uint8_t* out, uint32_t room);
    void ReleaseCommands();

    HaloSource* halo = nullptr;
    const void* resources[4] = {};
    uint32_t callbacks = 0; // resources watched
    uint8_t* commandBlock = nullptr;
    uint8_t* inlineRun = nullptr;
    uint8_t* constants = nullptr;
};
} // namespace tarsktech::engine::render
