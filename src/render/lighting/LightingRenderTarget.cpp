// Deferred lighting targets.
#include "render/lighting/LightingRenderTarget.h"

#include "display/qdRenderTarget.h"
#include "kernel/qkMemory.h"
#include "render/RenderCommand.h"

namespace tarsktech::lighting
{
namespace
{
constexpr uint32_t kPrePassColourFlags = 0x54000; // A8R8G8B8, no depth of its own
constexpr uint32_t kPrePassFloatFlags = 0x56800;  // R32F
constexpr uint32_t kPrePassDepthFlags = 0x14001;
constexpr uint32_t kAccumulationTwoFlags = 0x10054000;

// A null descriptor falls back to the render-target allocation descriptor; MakeTargetSet below is
// given the caller's descriptor as passed.
const AllocDesc* TargetDesc(const AllocDesc* desc)
{
    return desc ? desc : qkAllocDesc(QK_AD_RENDER_TARGET);
}
} // namespace

LightingRenderTarget* LightingRenderTarget::CreatePrePass(uint16_t width, uint16_t height, uint32_t passFlags,
                                                          DepthRecord* depth, const AllocDesc* desc)
{
    auto* t = new LightingRenderTarget();
    t->passFlags = passFlags;
    // Colour plus a float surface; the colour depth argument is 32 when passFlags has the value 2
    // set and 0 otherwise.
    const uint32_t surfaces[2] = {kPrePassColourFlags, kPrePassFloatFlags};
    t->CreateColourTargetWithFormats(width, height, passFlags & 2 ? 32 : 0, 24, kPrePassColourFlags, surfaces,
                                     2, "Pre-pass", TargetDesc(desc));
    // The caller's depth buffer is reused only at exactly the target's size: a 1920x1080 depth
    // with a 960x540 pre-pass gets a new 24-bit buffer that the target owns.
    if (depth && depth->width == width && depth->height == height)
    {
        // depthBuffer and ownsDepth are still set when no colour target was made.
        if (t->colourTarget)
            qdRenderTargetSetDepthBuffer(t->colourTarget, depth);
        t->depthBuffer = depth;
        // Zero marks the depth buffer as borrowed from the caller rather than owned.
        t->ownsDepth = 0;
    }
    else
        t->CreateDepthBuffer(width, height, 24, kPrePassDepthFlags, TargetDesc(desc));
    t->MakeTargetSet(desc, 1, 0);
    return t;
}

LightingRenderTarget* LightingRenderTarget::CreateLightAccumulation(uint16_t width, uint16_t height,
                                                                    uint32_t mode, const uint32_t* modeIndex,
                                                                    LightingRenderTarget* prePass,
                                                                    const AllocDesc* desc)
{
    auto* t = new LightingRenderTarget();
    t->modeIndex = modeIndex;
    if (mode == 1)
    {
        // A null modeIndex gives 32 bits; the pointer itself is also kept on the target.
        const uint8_t bits = modeIndex && *modeIndex == 0 ? 64 : 32;
        const uint32_t surfaces[2] = {kAccumulationTwoFlags, kAccumulationTwoFlags};
        t->CreateColourTargetWithFormats(width, height, bits, 0, kAccumulationTwoFlags, surfaces, 2,
                                         "Light Accumulation", TargetDesc(desc));
    }
    else
    {
        const uint32_t surfaces[1] = {kPrePassColourFlags};
        t->CreateColourTargetWithFormats(width, height, 32, 0, kPrePassColourFlags, surfaces, 1,
                                         "Light Accumulation", TargetDesc(desc));
    }
    t->MakeTargetSet(desc, 1, 0);
    // Without a pre-pass the accumulation set gets no shared depth.
    if (prePass)
        prePass->ShareDepthWith(t->targetSet);
    return t;
}

bool ComputeReducedSize(const ReducedSizeSettings& s, uint32_t* width, uint32_t* height)
{
    uint32_t w = s.displayWidth, h = s.displayHeight;
    // An explicit size replaces the display size only in light buffer mode 1, and only when both
    // sides are non-zero.
    if (s.lightBufferMode == 1 && s.explicitWidth && s.explicitHeight)
    {
        w = s.explicitWidth;
        h = s.explicitHeight;
    }
    *width = w;
    *height = h;
    // Without the reduced-lighting bit the outputs keep the full or explicit size and the result
    // is false.
    if (!(s.modeFlags & 0x40))
        return false;
    // With a 1920x1080 start size, mode 0 gives 960x540 and mode 1 gives 480x270, both reporting a
    // reduction.
    switch (s.reductionMode)
    {
    case 0:
        *width = w >> 1;
        *height = h >> 1;
        return true;
    case 1:
        *width = w >> 2;
        *height = h >> 2;
        return true;
    case 2:
        *width = w < s.maxWidth ? w : s.maxWidth;
        *height = h < s.maxHeight ? h : s.maxHeight;
        // A reduction is reported only when the clamp changed a side: a maximum of 1280x720 gives
        // 1280x720 and true, 2048x2048 leaves 1920x1080 and false, and a maximum of 0 gives a side
        // of 0 and true.
        return *width != w || *height != h;
    default:
        // Unknown modes keep the full size yet still report a reduction.
        return true;
    }
}
} // namespace tarsktech::lighting
