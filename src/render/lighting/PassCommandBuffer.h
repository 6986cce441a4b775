// Appends into the command buffer of a pass arena. An append that does not fit writes nothing and
// answers null, so the caller skips its draw for the frame rather than queue a record outside the arena.
#pragma once

#include <cstdint>

#include "render/SamplerBlock.h"

struct TextureHandle;

namespace tarsktech::lighting
{
struct PassCommandBuffer
{
    uint8_t* start;
    uint8_t* end;
    uint8_t* position;

    uint32_t Room() const { return position && end > position ? static_cast<uint32_t>(end - position) : 0; }
};

namespace CommandBuffer
{
// A Clear with its defaults (colour 0xFF000000, depth 1, stencil 0, flags 63).
uint8_t* AppendClear(PassCommandBuffer& buffer);
// A SetSamplers block of stages first .. first + count - 1, filters forced.
uint8_t* AppendSamplerBlock(PassCommandBuffer& buffer, const TextureHandle* const* textures,
                            const SamplerSettings* settings, uint32_t first, uint32_t count);
// A SetPass; a buffer without storage (measuring) only advances.
uint8_t* AppendSetPass(PassCommandBuffer& buffer, uint8_t pass);
// A ResolveTarget of mode 1, then a Clear with its defaults; false (nothing written) when both do not fit.
bool AppendResolveAndClear(PassCommandBuffer& buffer, uint8_t** resolve, uint8_t** clear);
} // namespace CommandBuffer
} // namespace tarsktech::lighting
