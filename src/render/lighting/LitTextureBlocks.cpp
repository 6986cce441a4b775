// Lit world mode texture blocks.
#include "render/lighting/LitTextureBlocks.h"

#include "render/RenderTargetObject.h"
#include "render/SamplerBlock.h"
#include "render/lighting/LightingSettings.h"

namespace tarsktech::lighting
{
namespace
{
const TextureHandle* LitSurface(const RenderTargetObject* t, uint32_t i)
{
    // Null for a missing target, so any absent surface leaves its stage empty.
    return t ? t->GetColourTexture(i) : nullptr;
}
} // namespace

LitTextureBlockSet LitTextureBlocks::Build(PassCommandBuffer& arena, const LitTextureInputs& in)
{
    LitTextureBlockSet out;
    SamplerSettings settings[8];
    SamplerSettings::InitEight(settings);
    const TextureHandle* a[8] = {};
    a[0] = LitSurface(in.prePass, 1);
    a[1] = LitSurface(in.prePass, 0);
    // With LIT_LIGHT_INPUTS block A carries the accumulation surfaces and serves as block B too.
    const bool shared = (in.litFlags & LIT_LIGHT_INPUTS) != 0;
    if (shared)
    {
        a[6] = LitSurface(in.accumulation, 0);
        a[7] = LitSurface(in.accumulation, 1);
    }
    out.blockA = CommandBuffer::AppendSamplerBlock(arena, a, settings, 0, 8);
    if (shared)
        out.blockB = out.blockA;
    else
    {
        // B starts as A's first two stages with the rest null.
        const TextureHandle* b[8] = {a[0], a[1]};
        b[6] = LitSurface(in.accumulation, 0);
        if (in.litFlags & LIT_TWO_LIGHT_SURFACES)
            b[7] = LitSurface(in.accumulation, 1);
        out.blockB = CommandBuffer::AppendSamplerBlock(arena, b, settings, 0, 8);
    }
    const TextureHandle* third[8] = {};
    uint32_t n = 0;
    // The third block is packed without gaps: without accumulation surface 1, pre-pass surface 0
    // moves from stage 2 to stage 1 and n is 2 instead of 3.
    third[n++] = LitSurface(in.accumulation, 0);
    if (const TextureHandle* second = LitSurface(in.accumulation, 1))
        third[n++] = second;
    third[n++] = LitSurface(in.prePass, 0);
    out.third = CommandBuffer::AppendSamplerBlock(arena, third, settings, 0, n);
    return out;
}
} // namespace tarsktech::lighting
