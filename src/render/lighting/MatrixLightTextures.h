// The texture block the matrix light pass binds: the light accumulation pass's block, or, with a
// reduced-resolution target or the two-surface light buffer, a point-sampled block of the deferred
// targets written into the pass arena.
#pragma once

#include <cstdint>

#include "render/lighting/PassCommandBuffer.h"

class RenderTargetObject;

namespace tarsktech::lighting
{
struct MatrixLightTextureInputs
{
    const uint8_t* textureBlockA;      // the light accumulation pass's block
    const RenderTargetObject* reduced; // the reduced-resolution target, or null
    const RenderTargetObject* prePass;
    const RenderTargetObject* accumulation;
    uint32_t modeFlags;    // 0x1000: the accumulation surfaces on stages 5 and 6
    uint32_t borderColour; // the renderer's default border
};

// The block to bind; null when the sampler block did not fit the arena.
const uint8_t* BuildMatrixLightTextureBlock(PassCommandBuffer& arena, const MatrixLightTextureInputs& in);
} // namespace tarsktech::lighting
