// The matrix light pass's texture block.
#include "render/lighting/MatrixLightTextures.h"

#include "render/RenderTargetObject.h"

namespace tarsktech::lighting
{
const uint8_t* BuildMatrixLightTextureBlock(PassCommandBuffer& arena, const MatrixLightTextureInputs& in)
{
    // With neither a reduced target nor flag 0x1000, the accumulation pass's block is reused and
    // the arena is left untouched.
    if (!in.reduced && !(in.modeFlags & 0x1000))
        return in.textureBlockA;
    const bool full = (in.modeFlags & 0x1000) != 0;
    // Example: with only a reduced target, 2 stages (its depth, then pre-pass colour 0); with
    // 0x1000, 7 stages, of which 2 to 4 stay null.
    const uint32_t stages = full ? 7 : 2;
    const TextureHandle* textures[7] = {};
    TextureHandle* reducedDepth = in.reduced ? in.reduced->GetDepthTexture() : nullptr;
    // Stage 0 prefers the reduced target's depth and falls back to pre-pass colour 1.
    textures[0] = reducedDepth ? reducedDepth : (in.prePass ? in.prePass->GetColourTexture(1) : nullptr);
    textures[1] = in.prePass ? in.prePass->GetColourTexture(0) : nullptr;
    if (full && in.accumulation)
    {
        textures[5] = in.accumulation->GetColourTexture(0);
        textures[6] = in.accumulation->GetColourTexture(1);
    }
    SamplerSettings settings[7];
    for (SamplerSettings& s : settings)
    {
        s.address = 7;
        s.filter = 1; // point
        s.anisotropy = 0;
        s.lodBias = 0.0f;
        s.border = in.borderColour;
    }
    return CommandBuffer::AppendSamplerBlock(arena, textures, settings, 0, stages);
}
} // namespace tarsktech::lighting
