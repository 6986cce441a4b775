// The deferred-lit and forward-lit main passes.
#include "render/lighting/MainPasses.h"

#include "kernel/qkNameHash.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/LightingSettings.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"

namespace tarsktech::lighting
{
SolidAlphaPass::SolidAlphaPass(LitWorldMode* owner, RenderViewport& viewport, const MainPassArgs& args,
                               uint32_t index)
    : target(args.target)
{
    mode = owner;
    passIndex = uint8_t(index);
    nameHash = qkNameHash(PassName(index));
    // Either layer can come back null; each set-up block below is skipped for a missing layer, and
    // Execute checks again before drawing.
    RenderLayer* solid = AddPassLayer(viewport, "Solid");
    RenderLayer* alpha = AddPassLayer(viewport, "Alpha");
    // Stored before the Solid layer is set up, because SetTargetAndClear below reads these members
    // rather than args.
    clearFlags = args.clearFlags;
    clearColour = args.clearColour;
    if (solid)
    {
        // Clears bit 2 of the Solid layer's pass mask, while the Alpha layer below clears bits 0
        // and 1, so the two layers keep different bits.
        solid->passMask &= uint8_t(~4u);
        // Only the Solid layer clears the target, with depth 1 and stencil 0; Alpha draws over
        // what Solid left.
        solid->SetTargetAndClear(target, clearFlags, clearColour, 1.0f, 0);
        const StateSetting blendingOff = {2, 0};
        ApplyLayerStates(solid, &blendingOff, 1);
    }
    if (alpha)
    {
        alpha->passMask &= uint8_t(~3u);
        alpha->SetTarget(target);
        // SetEndCommands(1) is applied only when the caller asks for post-processing.
        if (args.postProcessing)
            alpha->SetEndCommands(1);
        static const StateSetting kAlpha[] = {{0, 0}, {2, 1}};
        ApplyLayerStates(alpha, kAlpha, 2);
        alpha->SetSortMode(true, false, true, false);
    }
    // Draw-time limits: Execute ANDs these with the per-layer masks, so bit 0 and bits 12-15 never
    // reach DrawBuckets even though the stored masks below keep bit 0.
    bucketMask = 0x0FE0;
    layerMask = 0xFFFFFF;
    // Bits 1-4 of the caller's masks are dropped. Example: the default solid mask 0x05E0 passes
    // unchanged, and 0x05E0 & 0x0FE0 at draw time is still 0x05E0; a mask of 0x001F keeps only
    // 0x0001, which the draw-time AND turns into 0, so that layer draws nothing.
    solidBucketMask = uint16_t(args.solidBucketMask & 0xFFE1u);
    alphaBucketMask = uint16_t(args.alphaBucketMask & 0xFFE1u);
    // Layer masks keep 24 bits, the width of the layer bits of a sort key; 0xFFFFFF takes every
    // layer.
    solidLayerMask = args.solidLayerMask & 0xFFFFFFu;
    alphaLayerMask = args.alphaLayerMask & 0xFFFFFFu;
}

void SolidAlphaPass::DrawLayer(RenderLayer* layer, uint32_t buckets, uint32_t layerBits)
{
    // Zero buckets or zero layer bits skip the owner's call entirely instead of passing it an
    // empty selection.
    if (mode && buckets && layerBits)
        mode->DrawBuckets(layer, buckets, layerBits);
}

uint32_t DeferredLitPass::DecalStates(StateSetting out[20])
{
    static const StateSetting kDecal[] = {{23, 0}, {5, 0},  {0, 0},    {1, 2},    {2, 1},    {3, 7},
                                          {6, 2},  {10, 6}, {12, 255}, {13, 255}, {20, 255}, {17, 7},
                                          {14, 1}, {7, 1},  {8, 255},  {21, 1},   {22, 0},   {4, 1}};
    // n is 18, so out needs at least 18 slots; the parameter is declared with 20.
    const uint32_t n = uint32_t(sizeof kDecal / sizeof kDecal[0]);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = kDecal[i];
    return n;
}

DeferredLitPass::DeferredLitPass(LitWorldMode* owner, RenderViewport& viewport, const MainPassArgs& args)
    : SolidAlphaPass(owner, viewport, args, PASS_MAIN_DEFERRED)
{
    // The layer in context 0, which Execute draws with the solid masks, gets two more states after
    // the ones the base constructor applied.
    if (RenderLayer* solid = GetContext(0))
    {
        // The depth comes from the geometry pre-pass.
        static const StateSetting kSolid[] = {{1, 2}, {0, 0}};
        ApplyLayerStates(solid, kSolid, 2);
        solid->SetSortMode(false, false, false, true);
    }
    // A failed add leaves decalLayer null; the states below and the decal step in Execute are then
    // skipped.
    decalLayer = AddPassLayer(viewport, "Deferred Decals", qkNameHash("Solid"));
    if (decalLayer)
    {
        decalLayer->SetTarget(target);
        StateSetting states[20];
        // Both arguments are evaluated before the call, so DecalStates has filled the array and
        // returned 18 by the time ApplyLayerStates reads it.
        ApplyLayerStates(decalLayer, states, DecalStates(states));
    }
    SetBufferSizes(20480, 40960);
}

void DeferredLitPass::Execute(const Matrix44*, const Matrix44*)
{
    if (!mode)
        return;
    // Only the two-surface bit of the owner's flags is passed on to the light lists.
    const uint32_t flag = mode->litFlags & LIT_TWO_LIGHT_SURFACES;
    RenderLayer* solid = GetContext(0);
    if (solid)
    {
        // A null input leaves the layer's texture block as it was; the rect is still appended and
        // the buckets still drawn.
        if (mode->mainInput)
            solid->BindTextureBlock(mode->mainInput, 0);
        mode->AppendCentredRect(solid);
        DrawLayer(solid, solidBucketMask & bucketMask, solidLayerMask & layerMask);
    }
    // The order is solid buckets, then the decal layer with both light lists, then alpha buckets,
    // so the lights are drawn between the solid and the alpha drawing.
    if (decalLayer)
    {
        if (mode->decalInput)
            decalLayer->BindTextureBlock(mode->decalInput, 0);
        mode->AppendCentredRect(decalLayer);
        // The first part of each light list: the lights before its split (all of them until the lists
        // keep a split).
        mode->shadowMappedLights.Draw(decalLayer, "Shadow Mapping Lights", flag);
        // The shadow-mapped list goes before the plain list, both with the same flag.
        mode->plainLights.Draw(decalLayer, "Non Shadow Mapping Lights", flag);
    }
    if (RenderLayer* alpha = GetContext(1))
    {
        if (mode->mainInput)
            alpha->BindTextureBlock(mode->mainInput, 0);
        mode->AppendCentredRect(alpha);
        DrawLayer(alpha, alphaBucketMask & bucketMask, alphaLayerMask & layerMask);
    }
}

ForwardLitPass::ForwardLitPass(LitWorldMode* owner, RenderViewport& viewport, const MainPassArgs& args)
    : SolidAlphaPass(owner, viewport, args, PASS_MAIN_FORWARD)
{
    if (RenderLayer* solid = GetContext(0))
        solid->SetSortMode(true, true, false, false);
    SetBufferSizes(20480, 40960);
}

void ForwardLitPass::Execute(const Matrix44*, const Matrix44*)
{
    if (!mode)
        return;
    // The same zero checks as DrawLayer, made inside the loop; unlike the deferred pass, no
    // texture block is bound before drawing.
    const uint32_t buckets[2] = {uint32_t(solidBucketMask & bucketMask),
                                 uint32_t(alphaBucketMask & bucketMask)};
    const uint32_t masks[2] = {solidLayerMask & layerMask, alphaLayerMask & layerMask};
    for (uint32_t i = 0; i < 2; ++i)
    {
        RenderLayer* layer = GetContext(i);
        if (!layer || !buckets[i] || !masks[i])
            continue;
        mode->AppendCentredRect(layer);
        mode->DrawBuckets(layer, buckets[i], masks[i]);
    }
}
} // namespace tarsktech::lighting
