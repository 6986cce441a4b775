// The extra objects of the mode's shadow filters: the kinds 2 and 4 filter pass, one full-screen step
// over a shadow map, and the kind-1 blur, which ping-pongs a shadow map and a filter target through a
// blur material. Both draw into a render layer with the full-screen quad.
#pragma once

#include <cstdint>

#include "render/lighting/ShadowAtlas.h"
#include "render/lighting/ShadowMapTargets.h"

class FullScreenShapeProducer;
class RenderLayer;
struct Mesh;
struct RenderTargetSet;
struct TextureHandle;

namespace tarsktech::lighting
{
// The filter pass's constant: (1 / W, 1 / W, 0, 0), then the cell (column x 0.25, row x 0.25, scale,
// scale).
constexpr uint32_t SHADOW_FILTER_PASS_KEY = 0x9a49d405;
void ShadowFilterPassConstants(float atlasTexels, const ShadowCellPosition& cell, float out[2][4]);

// What the two extra objects share: the settings' material bound as a shared binding, their own state
// and fixed commands in one block, and the full-screen quad.
class ShadowFilterExtra : public ShadowFilterKind
{
  public:
    ~ShadowFilterExtra() override;

    // Null without a material, or when the binding or the block could not be had: Draw then draws nothing.
    const uint8_t* binding = nullptr;
    uint8_t* blocks = nullptr;
    const uint8_t* stateBlock = nullptr;
    FullScreenShapeProducer* quad = nullptr;
    Mesh* material = nullptr;

  protected:
    alignas(4) uint8_t fixed[20] = {}; // the fixed SetPass and ResolveTarget commands
    explicit ShadowFilterExtra(Mesh* material);
    // Appends the material's state, the quad's stream, its draw and its transform.
    void AppendQuad(RenderLayer* layer) const;
    bool Ready() const { return binding && blocks && quad; }
};

class ShadowFilterPass : public ShadowFilterExtra
{
  public:
    // States {30: 1, 0: 0, 1: 1} and a ResolveTarget of mode 1.
    explicit ShadowFilterPass(Mesh* material, const AllocDesc* desc = nullptr);
    bool IsA(const void* id) const override;
    static const void* Id();

    // The filter constants of the cell into the material's first pass, then: resolve, the source bound
    // at stage 0, the states, the material and the quad, resolve again (resolves as barriers). False
    // (nothing appended) when the pass is not ready or the layer's arena has no room.
    bool Draw(RenderLayer* layer, const TextureHandle* source, float atlasTexels,
              const ShadowCellPosition& cell);

    const uint8_t* resolve = nullptr;
};

// The targets a blur runs between.
struct ShadowBlurTargets
{
    const RenderTargetSet* shadowMapSet;
    const TextureHandle* shadowMap;
    const RenderTargetSet* filterSet;
    const TextureHandle* filter;
    const TextureHandle* filterSecond; // the filter's second texture
};

class ShadowBlur : public ShadowFilterExtra
{
  public:
    // States {23: 0x1010100F, 0: 0, 1: 1}; the fixed commands SetPass 2, 0 and 1 and ResolveTarget 3 and 1.
    explicit ShadowBlur(Mesh* material, const AllocDesc* desc = nullptr);
    bool IsA(const void* id) const override;
    static const void* Id();

    // iterations x two steps: into the shadow map from the filter target (the second filter texture
    // after the first iteration), then into the filter target from the shadow map. False (nothing
    // appended) when the blur is not ready or the layer's arena has no room.
    bool Draw(RenderLayer* layer, const ShadowBlurTargets& targets, uint32_t iterations);

    const uint8_t* setPass[3] = {};        // SetPass 0, 1, 2
    const uint8_t* resolveFirst = nullptr; // ResolveTarget 3
    const uint8_t* resolve = nullptr;      // ResolveTarget 1
};
} // namespace tarsktech::lighting
