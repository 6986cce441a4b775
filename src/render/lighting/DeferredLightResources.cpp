// Shared light-draw state blocks.
#include "render/lighting/DeferredLightResources.h"

#include "display/qdRenderState.h"
#include "render/BuildCursor.h"

namespace tarsktech::lighting
{
namespace
{
// The one shared instance: null until an Acquire builds it, and null again once the last Release
// frees it.
DeferredLightResources* g_resources = nullptr;

// Counted apart from g_resources, so the base block and the shared blocks are built and freed
// independently.
struct BaseBlock
{
    uint8_t* block = nullptr;
    uint32_t references = 0;
} g_base;

// Settings are {kind: value} with extra 0.
struct KindValue
{
    uint32_t kind;
    uint32_t value;
};

// Copies at most eight pairs into zeroed records and appends them as one state block; the calls in
// this file pass no more than eight.
uint8_t* AppendStates(BuildCursor& c, const KindValue* list, uint32_t n)
{
    MaterialRenderState settings[8] = {};
    for (uint32_t i = 0; i < n && i < 8; ++i)
    {
        settings[i].id = list[i].kind;
        settings[i].value = list[i].value;
    }
    return AppendSetRenderStates(c, settings, n, nullptr);
}

bool BuildBase(BuildCursor& c, uint8_t** out)
{
    const KindValue states[] = {{5, 0}};
    *out = AppendStates(c, states, 1);
    // A measuring cursor has no storage, so a null block is not a failure then; only while filling
    // does null mean the append was refused.
    return c.base == nullptr || *out != nullptr;
}
} // namespace

// Runs twice, first over a measuring cursor and then over the allocated buffer, appending in the
// same order both times so the filled blocks land where the measure counted them.
bool DeferredLightResources::Build(BuildCursor& c, DeferredLightResources& r)
{
    bool ok = true;
    const uint32_t masks[2] = {DEFERRED_MASK_TARGET0, DEFERRED_MASK_TARGETS01};
    for (uint32_t v = 0; v < 2; ++v)
    {
        // Variant 0 takes the target-0 mask and variant 1 the targets-0-and-1 mask; each block
        // lands at v × 3 + index, so variant 1's index 2 is slot 5.
        const uint32_t m = masks[v];
        const KindValue u0[] = {{23, m}, {1, 1}, {7, 1}, {3, 3}};
        const KindValue u2[] = {{23, m}, {1, 1}, {7, 1}, {3, 0}};
        const KindValue s0[] = {{23, m}, {5, 2}, {1, 1}, {6, 1}, {7, 6}, {21, 0}, {22, 1}, {3, 3}};
        const KindValue s2[] = {{23, m}, {5, 2}, {1, 1}, {6, 1}, {7, 6}, {21, 0}, {22, 1}, {3, 0}};
        // Index 0 is the full list, index 1 the same list without its last setting, index 2 the
        // full list with that last setting's value 3 changed to 0; the stencil-tested and
        // front-faced families follow the same pattern.
        r.unmasked[v * 3 + 0] = AppendStates(c, u0, 4);
        r.unmasked[v * 3 + 1] = AppendStates(c, u0, 3);
        r.unmasked[v * 3 + 2] = AppendStates(c, u2, 4);
        r.stencilTested[v * 3 + 0] = AppendStates(c, s0, 8);
        r.stencilTested[v * 3 + 1] = AppendStates(c, s0, 7);
        r.stencilTested[v * 3 + 2] = AppendStates(c, s2, 8);
        const KindValue f0[] = {{23, m}, {5, 1}, {1, 2}, {6, 0}, {3, 3}};
        const KindValue f2[] = {{23, m}, {5, 1}, {1, 2}, {6, 0}, {3, 0}};
        r.frontFaced[v * 3 + 0] = AppendStates(c, f0, 5);
        r.frontFaced[v * 3 + 1] = AppendStates(c, f0, 4);
        r.frontFaced[v * 3 + 2] = AppendStates(c, f2, 5);
    }
    const KindValue clear[] = {{5, 2}, {6, 1}, {11, 1}, {10, 1}};
    r.stencilClear = AppendStates(c, clear, 4);
    // While measuring every pointer is null, so the check is made only when filling.
    if (c.base)
    {
        for (int i = 0; i < 6; ++i)
            ok = ok && r.unmasked[i] && r.stencilTested[i] && r.frontFaced[i];
        ok = ok && r.stencilClear;
    }
    return ok;
}

DeferredLightResources* DeferredLightResources::Acquire(const AllocDesc* desc)
{
    if (!g_resources)
    {
        auto* r = new DeferredLightResources();
        r->desc = desc ? *desc : *qkAllocDesc(QK_AD_RENDER);
        r->desc.category = "DeferredLightResources";
        r->desc.flags |= 2;
        // The measuring pass's result is not checked: without storage it reports success.
        BuildCursor measure = BuildCursorMeasure(4);
        Build(measure, *r);
        r->buffer = AllocateBuiltBlock(measure, &r->desc);
        BuildCursor fill = BuildCursorOver(r->buffer, measure.offset, 4);
        // With no buffer the fill pass is skipped by the short circuit.
        if (!r->buffer || !Build(fill, *r))
        {
            // The block pointers stay null: draws find no blocks.
            qkFree(r->buffer);
            // Nothing was counted, so a later Acquire tries the build again.
            delete r;
            return nullptr;
        }
        g_resources = r;
    }
    // Every successful Acquire adds one reference and needs one Release.
    ++g_resources->references;
    return g_resources;
}

void DeferredLightResources::Release()
{
    // With no instance this does nothing; above one reference the count only drops.
    if (!g_resources || --g_resources->references > 0)
        return;
    // All blocks live in this one buffer, so one free releases them.
    qkFree(g_resources->buffer);
    delete g_resources;
    g_resources = nullptr;
}

uint32_t DeferredLightResources::ReferenceCount()
{
    return g_resources ? g_resources->references : 0;
}

const uint8_t* LightingBaseStateBlock::Acquire()
{
    if (!g_base.block)
    {
        // Same two-pass build as the shared blocks; the pointer from the measuring pass is thrown
        // away.
        BuildCursor measure = BuildCursorMeasure(4);
        uint8_t* none;
        BuildBase(measure, &none);
        uint8_t* storage = AllocateBuiltBlock(measure, qkAllocDesc(QK_AD_RENDER));
        BuildCursor fill = BuildCursorOver(storage, measure.offset, 4);
        if (!storage || !BuildBase(fill, &g_base.block))
        {
            qkFree(storage);
            g_base.block = nullptr;
            return nullptr;
        }
    }
    // Counted only once the block exists; a failed build leaves the count untouched.
    ++g_base.references;
    return g_base.block;
}

void LightingBaseStateBlock::Release()
{
    if (!g_base.block || --g_base.references > 0)
        return;
    qkFree(g_base.block);
    g_base.block = nullptr;
}

uint32_t LightingBaseStateBlock::ReferenceCount()
{
    return g_base.block ? g_base.references : 0;
}
} // namespace tarsktech::lighting
