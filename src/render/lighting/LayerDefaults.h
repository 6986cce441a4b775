// Default render states of the lighting passes' layers: what a group that sets nothing draws with.
#pragma once

#include <cstdint>

class RenderLayer;

namespace tarsktech::lighting
{
// An engine render-state setting {kind: value}, extra word 0.
struct StateSetting
{
    uint32_t kind;
    uint32_t value;
};

namespace LayerDefaults
{
// Light accumulation, matrix light and screen-space shadow layers: no colour writes until a light's block
// enables them, additive blending (none in light buffer mode 1 with index 1 or 2), two-sided stencil
// counting of light volumes. Writes at most 20 settings; returns how many.
uint32_t LightAccumulation(uint32_t lightBufferMode, uint32_t modeIndex, StateSetting out[20]);
// Shadow map streams; colour writes stay on when bit 0 of the stream's flags is set. At most 5.
uint32_t ShadowStream(uint32_t streamFlags, StateSetting out[5]);
// Expands the settings into the layer's device-state defaults.
void Apply(RenderLayer& layer, const StateSetting* settings, uint32_t count);
} // namespace LayerDefaults
} // namespace tarsktech::lighting
