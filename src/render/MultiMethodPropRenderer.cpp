// The prop renderable and its levels.
#include "render/MultiMethodPropRenderer.h"

#include "app/ClassFactory.h"
#include "render/ModelDrawTable.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RendererFactory.h"

#include <algorithm>
#include <cstring>

bool PropLevelBinding::Set(const ActorModel* model, uint32_t level, uint32_t buildFlags)
{
    Clear();
    table = ModelDrawTables::Acquire(model, level, buildFlags, nullptr);
    return table != nullptr;
}

void PropLevelBinding::Clear()
{
    ModelDrawTables::Release(table);
    table = nullptr;
    overrides = nullptr;
    block = nullptr;
}

namespace tarsktech::engine::render
{

MultiMethodPropRenderer::~MultiMethodPropRenderer()
{
    for (uint32_t i = kLevels; i-- > 0;)
        levels[i].Clear();
}

// Draws nothing without a layer, for a variant outside 0 to 2, or for an instance of an instanced
// render object that names no mesh.
void MultiMethodPropRenderer::Draw(const RenderDrawContext& context)
{
    if (!context.layer || context.variant >= kLevels || noMeshes)
        return;
    const PropLevelBinding& level = levels[context.variant];
    if (!level.table || !level.constants)
        return;
    const uint8_t* extra[1] = {level.overrides};
    const uint32_t extraCount = level.overrides ? 1 : 0;
    // Bits 8 to 15 of the order word give the order class, and the depth is clamped to 24 bits, so
    // 0x1234567 is submitted as 0xFFFFFF.
    const uint8_t orderClass = uint8_t(context.orderWord >> 8);
    const uint32_t depth = std::min<uint32_t>(context.depth, 0xFFFFFF);
    const MeshDrawTable& t = level.table->table;
    // Only slot draws of the context's variant are submitted, each entry once per listed constant
    // block; an entry index past nodeCount times variantCount is skipped.
    if (slotDraws)
    {
        for (uint32_t k = 0; k < slotDrawCount; ++k)
        {
            const PropSlotDraw& d = slotDraws[k];
            if (d.level == context.variant && d.entry < t.nodeCount * t.variantCount)
                context.layer->SubmitEntryInstances(t.entries[d.entry], d.records, d.recordCount, extra,
                                                    extraCount, orderClass, depth);
        }
        return;
    }
    // A posed multi-node model has its world matrix read from the constant block at WT_PAYLOAD,
    // with rows and columns swapped back before the whole table goes out with the instance's
    // nodes.
    if (t.nodeCount > 1 && instance)
    {
        Matrix44 world;
        std::memcpy(&world, level.constants + rc::WT_PAYLOAD, sizeof world);
        Matrix44 untransposed;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                untransposed.m[r][c] = world.m[c][r];
        context.layer->SubmitModel(&t, untransposed, instance, extra, extraCount, 0, orderClass, depth);
        return;
    }
    // A single drawn node: the first node's entry that draws.
    for (uint32_t n = 0; n < t.nodeCount; ++n)
    {
        // Each node's first variant is checked, and only the first node whose entry has passes is
        // drawn; a table where none has any draws nothing.
        const MeshDrawEntry& entry = t.entries[n * t.variantCount];
        if (!entry.passMask)
            continue;
        const MeshDrawTable one = {1, 1, &entry};
        context.layer->SubmitMeshWithRecord(&one, level.constants, extra, extraCount, 0, orderClass, depth);
        return;
    }
}

uint32_t MultiMethodPropRenderer::GetRecordValue(uint32_t index)
{
    // Answers 1 or 0, not the command itself, so a level with a table but no overrides also gives
    // 0.
    return Overrides(index) ? 1u : 0u;
}

const uint8_t* MultiMethodPropRenderer::Overrides(uint32_t index) const
{
    return index < kLevels && levels[index].table ? levels[index].overrides : nullptr;
}

} // namespace tarsktech::engine::render

bool RegisterPropRendererClass()
{
    using tarsktech::engine::render::MultiMethodPropRenderer;
    ClassFactoryTable* table = RendererFactoryTables::Create(RENDERER_PROPS);
    // The class size is registered so the factory can construct in place; a null entry from
    // RegisterFactory turns into false.
    return RegisterFactory(table, "tarsktech::engine::render::MultiMethodPropRenderer", 4, true, 0,
                           uint32_t(sizeof(MultiMethodPropRenderer)),
                           FactoryCreateOf<MultiMethodPropRenderer>,
                           FactoryPlacementOf<MultiMethodPropRenderer>) != nullptr;
}
