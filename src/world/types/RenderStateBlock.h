// Render-state blocks ("BaseRenderStateBlock" and its children): descriptors that set display states.
#pragma once

#include <cstdint>

class CFEntityClass;

// Parameter data of a block (48 bytes; no field holds an address, so stored and native agree).
struct RenderStateBlockData
{
    uint32_t mask; // which of the states below to set
    uint32_t sampler0;
    uint32_t sampler1;
    uint32_t state5;
    uint32_t state1;
    uint32_t state3;
    uint32_t state4[2];
    int8_t state25;
    int8_t unused33;
    int8_t state0;
    int8_t state30;
    int8_t state2;
    int8_t state26;
    int8_t state27;
    int8_t state28; // passed as the extra value
    uint32_t reserved;
    float depthBias;
};
static_assert(sizeof(RenderStateBlockData) == 48, "render-state block data is 48 bytes");

// The display setters a block goes through; the display layer's cached ones unless replaced (tests).
struct RenderStateSetters
{
    int (*renderState)(uint32_t id, uint32_t value, uint32_t parameter);
    int (*samplerState)(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra);
    void (*depthBias)(float bias);
};
void SetRenderStateSetters(const RenderStateSetters* setters); // null: the display layer's

struct BaseRenderStateBlock
{
    // Sets the states of the mask in a fixed order; answers the last setter's result (0 when none
    // ran; the depth bias answers 0). Null block: 0.
    static int Apply(CFEntityClass* block);
    // Undoes the states that have no neutral default elsewhere.
    static void Reset(CFEntityClass* block);
};

// Nodes apply their render-state class through the blocks above.
void WorldInstallRenderStateBlocks();
