// The two render targets of the deferred passes: the geometry pre-pass (colour and a float surface, with
// the display's depth buffer when the sizes agree) and the light accumulation target, depth-tested
// against the pre-pass depth.
#pragma once

#include <cstdint>

#include "render/RenderTargetObject.h"

namespace tarsktech::lighting
{
class LightingRenderTarget : public RenderTargetObject
{
  public:
    ~LightingRenderTarget() override = default;

    // Pass flags bit 2 gives 32-bit colour. A depth buffer of the target's size is shared (not owned);
    // otherwise the target owns a 24-bit one of its own.
    static LightingRenderTarget* CreatePrePass(uint16_t width, uint16_t height, uint32_t passFlags,
                                               DepthRecord* depth, const AllocDesc* desc);
    // Mode 1: two surfaces, 64-bit float at mode index 0, else 32-bit; other modes one 32-bit surface.
    // Shares the pre-pass object's depth buffer.
    static LightingRenderTarget* CreateLightAccumulation(uint16_t width, uint16_t height, uint32_t mode,
                                                         const uint32_t* modeIndex,
                                                         LightingRenderTarget* prePass,
                                                         const AllocDesc* desc);

    uint32_t passFlags = 0;
    const uint32_t* modeIndex = nullptr; // light accumulation only
};

// Whether a reduced-resolution lighting target is needed, and its size.
struct ReducedSizeSettings
{
    uint32_t displayWidth, displayHeight; // the display target's current surface
    uint32_t lightBufferMode;
    uint32_t explicitWidth, explicitHeight; // 0: none given
    uint32_t modeFlags;                     // 0x40: reduced-resolution lighting
    uint32_t reductionMode;                 // 0 half, 1 quarter, 2 clamp to the maximum
    uint32_t maxWidth, maxHeight;
};
bool ComputeReducedSize(const ReducedSizeSettings& s, uint32_t* width, uint32_t* height);
} // namespace tarsktech::lighting
