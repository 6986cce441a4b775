// The render-state blocks every light draw shares, built once into one buffer and reference counted, and
// the one-record base state block of the lighting passes.
#pragma once

#include <cstdint>

#include "kernel/qkMemory.h"

struct BuildCursor;

namespace tarsktech::lighting
{
// Colour write masks of the two variants: all channels of target 0, of targets 0 and 1.
constexpr uint32_t DEFERRED_MASK_TARGET0 = 0x1010100F;
constexpr uint32_t DEFERRED_MASK_TARGETS01 = 0x10100F0F;

class DeferredLightResources
{
  public:
    // The shared blocks; the first call builds them (null when that fails, and nothing is counted).
    static DeferredLightResources* Acquire(const AllocDesc* desc);
    // The last release frees them.
    static void Release();
    static uint32_t ReferenceCount();

    // Block `variant x 3 + index` of the family (null when not built).
    const uint8_t* Unmasked(uint32_t i) const { return i < 6 ? unmasked[i] : nullptr; }
    const uint8_t* StencilTested(uint32_t i) const { return i < 6 ? stencilTested[i] : nullptr; }
    const uint8_t* StencilClear() const { return stencilClear; }
    // Lighting without stencil marking, for volumes the viewer is outside of: front faces, depth tested
    // less-or-equal, stencil off; blend as the stencil-tested block of the same index.
    const uint8_t* FrontFaced(uint32_t i) const { return i < 6 ? frontFaced[i] : nullptr; }

    // Appends every block at the cursor (measuring without storage); false when one was refused.
    static bool Build(BuildCursor& cursor, DeferredLightResources& into);

    uint8_t* unmasked[6] = {};
    uint8_t* stencilTested[6] = {};
    uint8_t* stencilClear = nullptr;
    uint8_t* frontFaced[6] = {};
    uint8_t* buffer = nullptr;
    uint32_t references = 0;
    AllocDesc desc = {};
};

// {5: 0}: no culling. Built on the first acquire, freed at the last release.
namespace LightingBaseStateBlock
{
const uint8_t* Acquire();
void Release();
uint32_t ReferenceCount();
} // namespace LightingBaseStateBlock
} // namespace tarsktech::lighting
