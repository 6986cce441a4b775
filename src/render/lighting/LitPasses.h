// The lit world mode's passes other than the main ones and the shadow passes: the geometry pre-pass, the
// full-screen downsize and upsize, the two light accumulations, post-processing and the 2D overlays.
#pragma once

#include <cstdint>
#include <vector>

#include "render/lighting/LayerDefaults.h"
#include "render/lighting/LightingPass.h"
#include "render/lighting/PostProcessSteps.h"

struct FilterMaterial;
class FullScreenShapeProducer;
struct Mesh;
struct RenderTarget;
class PostProcessChain;
struct TextureHandle;

class CFMode_World;
class Sector;
namespace tarsktech::overlay
{
class BehaviourOverlaySet;
}

namespace tarsktech::lighting
{
// Expands the settings into the layer's defaults (null layer: nothing).
void ApplyLayerStates(RenderLayer* layer, const StateSetting* settings, uint32_t count);

class GeometryPrePass : public LightingPass
{
  public:
    // Both option bytes zero: depth and stencil cleared (48) with opaque black; else every surface (63)
    // with the black/white pair under the option bits.
    GeometryPrePass(LitWorldMode* mode, RenderViewport& viewport, RenderTarget* target, uint8_t optionFirst,
                    uint8_t optionSecond, uint32_t bucketMask, uint32_t layerMask);
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;

    RenderTarget* target;
    uint32_t clearColours[2] = {0xFF000000u, 0xFFFFFFFFu};
    uint32_t clearTargetMask = 0;
};

// n x n sample offsets ((m + r) / w, (m + c) / h, 0, 0) for 4, 9 or 16 registers; returns how many were
// written (0 for other counts).
uint32_t DownsizeOffsets(uint32_t registers, float width, float height, float out[16][4]);

// The downsize (into the reduced target) and the upsize (into the current target).
class FullScreenPass : public LightingPass
{
  public:
    // The inputs go to sampler stages 0 and 1 of the material's sampler record.
    FullScreenPass(LitWorldMode* mode, RenderViewport& viewport, uint32_t passIndex, RenderTarget* target,
                   const FilterMaterial* material, const TextureHandle* input0, const TextureHandle* input1);
    // From a material resource: the pass binds it and draws it with its own sampler record, which takes
    // the inputs on stages 0 and 1. A downsize material's offsets constant gets the sample offsets for
    // the full size given.
    FullScreenPass(LitWorldMode* mode, RenderViewport& viewport, uint32_t passIndex, RenderTarget* target,
                   Mesh* material, const TextureHandle* input0, const TextureHandle* input1,
                   float fullWidth = 0.0f, float fullHeight = 0.0f);
    ~FullScreenPass() override;
    // The material's state, then the full-screen shape, into layer 0.
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;

    RenderTarget* target;
    const FilterMaterial* material; // the pass resource; without one the pass draws nothing
    FullScreenShapeProducer* shape = nullptr;
    const TextureHandle* inputs[2];
    float sampleOffsets[16][4] = {};
    uint32_t sampleCount = 0;

  private:
    void Start(LitWorldMode* mode, RenderViewport& viewport, uint32_t passIndex);

    FilterMaterial* own = nullptr;    // the state built from a material resource
    std::vector<uint64_t> stateBlock; // its inline run: the material, then the inputs' sampler record
};

// Matrix light accumulation (pass 4) and light accumulation (pass 5).
class LightAccumulationPass : public LightingPass
{
  public:
    // matrixPass: the first writer of the target (clears, blending off); otherwise the target is cleared
    // only when no matrix pass was built before it.
    LightAccumulationPass(LitWorldMode* mode, RenderViewport& viewport, bool matrixPass, RenderTarget* target,
                          bool clear, uint32_t clearColour, uint32_t lightBufferMode, uint32_t modeIndex,
                          uint32_t bucketMask, uint32_t layerMask);
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;
    // After a frame that ran out of layer room: twice the sizes (up to 16 MB each) from the next frame on,
    // said once in the log.
    void GrowWhenFull(RenderLayer* layer);

    bool matrixPass;
    bool saidFull = false;
    RenderTarget* target;
    StateSetting states[24] = {};
    uint32_t stateCount = 0;
};

class PostProcessingPass : public LightingPass
{
  public:
    PostProcessingPass(LitWorldMode* mode, RenderViewport& viewport, PostProcessChain* chain,
                       const TextureHandle* const inputs[4]);
    // The chain's items this frame, then DrawPostProcessing.
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;

    PostProcessChain* chain; // not owned
    const TextureHandle* inputs[4];
    RenderViewport* stepViewport; // owns the pass's layer
    PostFxInputList parameters;   // the steps' input list: inputs 0 and 1 and the viewport
    PostProcessItems items;
};

// What the 2D overlay pass draws: the main sector's overlay list, given by the layer that owns overlays
// (null: nothing is drawn by the pass).
using OverlayListSource = const OverlayDrawItem* const* (*)(LitWorldMode* mode, uint32_t* count);
void SetOverlayListSource(OverlayListSource source);

class OverlayPass : public LightingPass
{
  public:
    OverlayPass(LitWorldMode* mode, RenderViewport& viewport, uint32_t layerMask);
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;
    // The main sector's overlay sets that stand shown draw their members over the drawn frame, as the
    // plain world's 2D pass does (overlays without a renderer of the list draw only so).
    void AfterDraw() override;
    // How many sets the last frame drew.
    uint32_t setsDrawn = 0;
};

// The sectors whose overlays the 2D pass draws: the main sector, then every other sector the world draws
// (a menu's pages live in a sector of their own), in the world's order.
std::vector<Sector*> OverlaySectors(CFMode_World* world);
// The shown overlay sets of those sectors, each sector's in its order.
std::vector<tarsktech::overlay::BehaviourOverlaySet*> ShownOverlaySets(CFMode_World* world);
} // namespace tarsktech::lighting
