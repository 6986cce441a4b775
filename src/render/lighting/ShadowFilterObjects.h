// The mode's shadow filter objects, one per lit world mode with shadow maps and made from its shadow
// filter settings, and their extra objects: the kinds 2 and 4 filter pass, one full-screen step over a
// shadow map, and the kind-1 blur, which ping-pongs between two targets through a blur material. The
// extras draw into a render layer with the full-screen quad; neither ever draws into the atlas.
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

    // Whether Draw can draw: the material's binding, the blocks and the quad were all had.
    bool Ready() const { return binding && blocks && quad; }

  protected:
    alignas(4) uint8_t fixed[20] = {}; // the fixed SetPass and ResolveTarget commands
    explicit ShadowFilterExtra(Mesh* material);
    // Appends the material's state, the quad's stream, its draw and its transform.
    void AppendQuad(RenderLayer* layer) const;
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
    uint32_t WorkTargets() const override { return 2; }

    // iterations x two steps: into the shadow map from the filter target (the second filter texture
    // after the first iteration), then into the filter target from the shadow map. False (nothing
    // appended) when the blur is not ready or the layer's arena has no room.
    bool Draw(RenderLayer* layer, const ShadowBlurTargets& targets, uint32_t iterations);

    const uint8_t* setPass[3] = {};        // SetPass 0, 1, 2
    const uint8_t* resolveFirst = nullptr; // ResolveTarget 3
    const uint8_t* resolve = nullptr;      // ResolveTarget 1
};

// The mode's shadow filter settings as the lit world mode reads them (the record at data offset 20 of its
// lighting settings); the materials are resolved references, null while unresolved.
struct ShadowFilterSettings
{
    uint32_t kind = 0;                 // data offset 24
    Mesh* assistantMaterial = nullptr; // kind 1: the material of the record data offset 28 points to
    uint8_t blur = 0;                  // data offset 53: kinds 2 and 4 filter their maps
    Mesh* blurMaterial = nullptr;      // data offset 60
    uint32_t blurIterations = 1;
};

// The mode's filter object of one kind. Every kind keeps the R32F atlas with its own depth (the casters'
// target); what the kinds differ in is the extra object that filters the atlas into targets of its own:
// - kind 1: value -1, channel mask 15 and the blur as its assistant (two targets of its own);
// - kinds 2 and 4: value 0, channel mask 7, or 31 with the filter pass when the settings' blur is set;
// - any other kind: value -1, channel mask 7, no extra object.
class ModeShadowFilter : public ShadowFilterKind
{
  public:
    explicit ModeShadowFilter(const ShadowFilterSettings& settings, const AllocDesc* desc = nullptr);
    // Its kind's own id (kinds 2 and 4 share one) and the base id.
    bool IsA(const void* id) const override;
    static const void* Id(uint32_t kind);

    // The extra object's filtering of one placed camera's cell, appended to the layer that drew the
    // cell's casters: the filter pass draws the cell from the atlas into the extra target; the blur runs
    // its iterations from the atlas through the scratch target into the extra target. False (nothing
    // appended) without an extra object, its targets or room.
    bool FilterCell(RenderLayer* layer, const ShadowMapTargetSet& targets, const TextureHandle* atlas,
                    float atlasTexels, const ShadowCellPosition& cell) const;
    // Whether FilterCell can filter into the targets: a ready extra object and its targets made.
    bool Filters(const ShadowMapTargetSet& targets) const;
    // The texture the receivers sample: the extra target's when the object filters, else the atlas.
    const TextureHandle* ReceiverTexture(const ShadowMapTargetSet& targets, const TextureHandle* atlas) const;

    uint32_t kind;
    int32_t value;
    float scale = 1.0f;
    ShadowFilterSettings settings;
};
} // namespace tarsktech::lighting
