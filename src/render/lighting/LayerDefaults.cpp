// Layer default render states of the lighting passes.
#include "render/lighting/LayerDefaults.h"

#include "display/qdRenderState.h"
#include "render/RenderLayer.h"

namespace tarsktech::lighting
{
// Four fixed settings, then one or two blend settings, then the twelve stencil ones: 17 or 18 in
// all, within the 20 of the out array. Mode 1 with index 2 gives 4 + 1 + 12 = 17; any other pair
// gives 18.
uint32_t LayerDefaults::LightAccumulation(uint32_t lightBufferMode, uint32_t modeIndex, StateSetting out[20])
{
    uint32_t n = 0;
    out[n++] = {23, 0};
    out[n++] = {5, 0};
    out[n++] = {0, 0};
    out[n++] = {1, 2};
    if (lightBufferMode == 1 && (modeIndex == 1 || modeIndex == 2))
        out[n++] = {2, 0};
    else
    {
        out[n++] = {2, 1};
        out[n++] = {3, 7};
    }
    // Built once and copied into every call's output after the blend settings.
    static const StateSetting kStencilCounting[] = {{6, 2},    {10, 6}, {12, 255}, {13, 255},
                                                    {20, 255}, {17, 7}, {14, 1},   {7, 1},
                                                    {8, 255},  {21, 1}, {22, 0},   {4, 1}};
    for (const StateSetting& s : kStencilCounting)
        out[n++] = s;
    return n;
}

uint32_t LayerDefaults::ShadowStream(uint32_t streamFlags, StateSetting out[5])
{
    uint32_t n = 0;
    out[n++] = {0, 1};
    out[n++] = {1, 3};
    out[n++] = {4, 1};
    out[n++] = {2, 0};
    // Four fixed settings plus one when bit 0 is clear: flags 0 give 5 settings, flags 1 give 4.
    if (!(streamFlags & 1))
        out[n++] = {23, 0};
    return n;
}

// Later settings that expand to the same slot overwrite earlier ones; a slot's nonDefault bit is
// set while the layer's applied value differs from the new default, and cleared when they match.
void LayerDefaults::Apply(RenderLayer& layer, const StateSetting* settings, uint32_t count)
{
    auto& states = layer.mirror.renderStates;
    for (uint32_t i = 0; i < count; ++i)
    {
        const MaterialRenderState s = {settings[i].value, 0, settings[i].kind};
        RenderStateSlot slots[4];
        const uint32_t got = qdExpandRenderState(&s, slots, 4);
        // A setting expanding to more than four slots keeps only the first four; slots at or past
        // QD_DSB_RENDER_STATES are skipped.
        for (uint32_t k = 0; k < got && k < 4; ++k)
        {
            const uint32_t slot = slots[k].slot;
            if (slot >= QD_DSB_RENDER_STATES)
                continue;
            states.defaults[slot] = slots[k].deviceValue;
            if (states.applied[slot] != slots[k].deviceValue)
                states.nonDefault |= 1u << slot;
            else
                states.nonDefault &= ~(1u << slot);
        }
    }
}
} // namespace tarsktech::lighting
