// Render-state blocks: applying and resetting their states through the display layer.
#include "world/types/RenderStateBlock.h"

#include <cstring>

#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{

void DisplayDepthBias(float bias)
{
    qdSetDepthBias(bias);
}

const RenderStateSetters kDisplaySetters = {qdSetRenderState, qdSetSamplerState, DisplayDepthBias};
const RenderStateSetters* sSetters = &kDisplaySetters;

// Blocks whose parameter data is shorter than the 48-byte struct are refused, and the caller then
// does nothing.
bool Read(CFEntityClass* block, RenderStateBlockData* out)
{
    if (!block || block->dataSize < sizeof(RenderStateBlockData))
        return false;
    memcpy(out, block->ParamData(), sizeof *out);
    return true;
}

// Sign-extends, so an int8 of -1 becomes 0xFFFFFFFF.
uint32_t Byte(int8_t v)
{
    return uint32_t(int32_t(v));
}

} // namespace

void SetRenderStateSetters(const RenderStateSetters* setters)
{
    sSetters = setters ? setters : &kDisplaySetters;
}

int BaseRenderStateBlock::Apply(CFEntityClass* block)
{
    RenderStateBlockData d;
    if (!Read(block, &d))
        return 0;
    const RenderStateSetters& s = *sSetters;
    const uint32_t m = d.mask;
    int result = 0;
    // Each setter that runs overwrites result, so Apply answers whichever ran last.
    auto state = [&](uint32_t bit, uint32_t id, uint32_t value, uint32_t parameter)
    {
        if (m & bit)
            result = s.renderState(id, value, parameter);
    };
    // The order of the calls is fixed by this sequence and does not follow the mask bits or the
    // state ids.
    state(0x10, 3, d.state3, 0);
    state(0x400, 2, Byte(d.state2), 0);
    state(0x20, 4, d.state4[0], d.state4[1]);
    state(0x4, 5, d.state5, 0);
    state(0x800, 26, Byte(d.state26), 0);
    state(0x200, 30, Byte(d.state30), 0);
    state(0x40, 25, Byte(d.state25), 0);
    state(0x1000, 27, Byte(d.state27), 0);
    state(0x100, 0, Byte(d.state0), 0);
    state(0x8, 1, d.state1, 0);
    if (m & 0x8000)
    {
        s.depthBias(d.depthBias);
        // The depth-bias setter returns nothing, so result goes back to 0.
        result = 0;
    }
    // Both samplers are on stage 0, with sampler1 set before sampler0.
    if (m & 0x2)
        result = s.samplerState(0, 1, d.sampler1, 0);
    if (m & 0x1)
        result = s.samplerState(0, 0, d.sampler0, 0);
    // State 28 passes 0 as its value and the byte as its parameter.
    state(0x2000, 28, 0, Byte(d.state28));
    return result;
}

// Only these four states are undone, each to a fixed value and only when its mask bit is set;
// every other state stays as Apply left it.
void BaseRenderStateBlock::Reset(CFEntityClass* block)
{
    RenderStateBlockData d;
    if (!Read(block, &d))
        return;
    const RenderStateSetters& s = *sSetters;
    if (d.mask & 0x4)
        s.renderState(5, 0, 0);
    if (d.mask & 0x200)
        s.renderState(30, 1, 0);
    if (d.mask & 0x1000)
        s.renderState(27, 0, 0);
    if (d.mask & 0x8000)
        s.depthBias(0.0f);
}

void WorldInstallRenderStateBlocks()
{
    WorldNodeHooks hooks{};
    // The hook drops Apply's result.
    hooks.applyRenderStates = [](CFEntityClass* block) { BaseRenderStateBlock::Apply(block); };
    InstallWorldNodeHooks(hooks);
}
