// One light's draw appended to a render layer: its pass, the stencil-clear block in the variants that
// clear, the kind's and its own state blocks, the kind's draw record and the light's constants.
#pragma once

#include <cstdint>

class RenderLayer;

namespace tarsktech::lighting
{
// What every light of one kind shares.
struct LightKindDraw
{
    const uint8_t* stateBlock;
    const uint8_t* const* drawRecords; // by draw index
    uint32_t drawCount;
};

// The least of a light draw object: its pass byte (0 none) with its SetPass command, and its own block.
struct LightDrawObject
{
    uint8_t passByte = 0;
    uint8_t setPass[4] = {};
    const uint8_t* ownStateBlock = nullptr;

    void SetPassByte(uint8_t pass);
};

namespace LightDraw
{
// stencilClear: the shared stencil-clear block for the clearing variants, else null. A draw index past
// the kind's table appends nothing.
void Emit(RenderLayer* layer, const LightDrawObject& object, const LightKindDraw& kind, uint32_t index,
          const uint8_t* constants, const uint8_t* stencilClear);
} // namespace LightDraw
} // namespace tarsktech::lighting
