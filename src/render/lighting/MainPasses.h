// The main passes: solid and alpha drawing of the visible renderables, deferred-lit (reading the
// accumulated light, with a deferred decal layer between Solid and Alpha) or forward-lit.
#pragma once

#include <cstdint>

#include "render/lighting/LayerDefaults.h"
#include "render/lighting/LightingPass.h"

struct RenderTarget;

namespace tarsktech::lighting
{
struct MainPassArgs
{
    RenderTarget* target;
    uint32_t clearFlags;
    uint32_t clearColour;
    bool postProcessing;
    uint32_t solidBucketMask = 0x05E0;
    uint32_t alphaBucketMask = 0x0A60;
    uint32_t solidLayerMask = 0xFFFFFF;
    uint32_t alphaLayerMask = 0xFFFFFF;
};

class SolidAlphaPass : public LightingPass
{
  public:
    SolidAlphaPass(LitWorldMode* mode, RenderViewport& viewport, const MainPassArgs& args,
                   uint32_t passIndex);

    uint16_t solidBucketMask = 0x05E0;
    uint16_t alphaBucketMask = 0x0A60;
    uint32_t solidLayerMask = 0xFFFFFF;
    uint32_t alphaLayerMask = 0xFFFFFF;
    RenderTarget* target;

  protected:
    // The layer's buckets under its masks and the pass's; nothing when either is 0.
    void DrawLayer(RenderLayer* layer, uint32_t buckets, uint32_t layerBits);
};

class DeferredLitPass : public SolidAlphaPass
{
  public:
    DeferredLitPass(LitWorldMode* mode, RenderViewport& viewport, const MainPassArgs& args);
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;

    // The decal layer's render states, in the order they are set (18 of them).
    static uint32_t DecalStates(StateSetting out[20]);

    RenderLayer* decalLayer = nullptr;
};

class ForwardLitPass : public SolidAlphaPass
{
  public:
    ForwardLitPass(LitWorldMode* mode, RenderViewport& viewport, const MainPassArgs& args);
    void Execute(const Matrix44* cameraMatrix, const Matrix44* inverseCameraMatrix) override;
};
} // namespace tarsktech::lighting
