// The texture blocks that bind the deferred inputs: block A for the light accumulation, block B for the
// main pass, and the third block of the light accumulation and pre-pass surfaces.
#pragma once

#include <cstdint>

#include "render/lighting/PassCommandBuffer.h"

class RenderTargetObject;

namespace tarsktech::lighting
{
struct LitTextureInputs
{
    const RenderTargetObject* prePass;
    const RenderTargetObject* accumulation;
    uint32_t litFlags; // 0x800: the second accumulation surface in block B; 0x1000: block B is block A
};

struct LitTextureBlockSet
{
    const uint8_t* blockA = nullptr;
    const uint8_t* blockB = nullptr;
    const uint8_t* third = nullptr; // null when it could not be built
};

namespace LitTextureBlocks
{
// Eight stages each: A has the pre-pass surfaces 1 and 0 on stages 0 and 1 and, with 0x1000, the
// accumulation surfaces on 6 and 7; B has A's first two stages, accumulation surface 0 on 6 and, with
// 0x800, surface 1 on 7. The third block holds accumulation surface 0, surface 1 when there is one, then
// pre-pass surface 0. A block that does not fit the arena stays null.
LitTextureBlockSet Build(PassCommandBuffer& arena, const LitTextureInputs& in);
} // namespace LitTextureBlocks
} // namespace tarsktech::lighting
