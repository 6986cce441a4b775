// Submissions into a layer beyond single appends: meshes with their transform, the items of lighting passes,
// texture blocks bound outside the queue, and begin blocks that clear several colour surfaces.
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "behaviours/ActionList.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "platform/gfx/plGfxTypes.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/ViewportManager.h"

#include <algorithm>
#include <cstring>

using namespace rc;

// Queues one mesh under a transform-pair record that holds the transposed world-view-projection
// and the source matrix as given. The record is measured with a null write, then appended to the
// arena and filled in.
void RenderLayer::SubmitMesh(const MeshDrawTable* table, const Matrix44* source, const uint8_t* const* prefix,
                             uint32_t prefixCount, uint32_t variant, uint8_t orderClass, uint32_t depth)
{
    if (!table || !source)
        return;
    const uint32_t size = rcWriteTransformPair(nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    uint8_t* record = ArenaAppend(size);
    if (!record)
        return; // the arena is full: this submission drops for the frame
    // Shader constants take transposed matrices: (S x VP)^T = VP^T x S^T.
    Matrix44 sourceT, wvp;
    qmMatTranspose(sourceT, *source);
    if (m_view)
        qmMatMultiply(wvp, sourceT, m_view->viewProjectionT);
    else
        wvp = sourceT;
    rcWriteTransformPair(record, size, nullptr, nullptr, &wvp.m[0][0], &source->m[0][0]);
    SubmitMeshWithRecord(table, record, prefix, prefixCount, variant, orderClass, depth);
}

void RenderLayer::SubmitModel(const MeshDrawTable* table, const Matrix44& worldMatrix,
                              const ActorInstance* instance, const uint8_t* const* prefix,
                              uint32_t prefixCount, uint32_t variant, uint8_t orderClass, uint32_t depth)
{
    // Besides null inputs, a variant past the table's count and more than 255 prefix commands are
    // refused.
    if (!table || !table->entries || !instance || !instance->nodes || variant >= table->variantCount ||
        prefixCount > 255)
        return;
    bool settled = false;
    const uint32_t size = rcWriteConstantMatrices(nullptr, 0, nullptr, nullptr);
    // Queues one constant-matrices record per node of the instance, each with that node's entry
    // for the chosen variant; nodes with any of the 0x7000 flag bits, or whose entry shares no bit
    // with the layer's passMask, are skipped.
    for (uint32_t i = 0; i < instance->nodeCount && i < table->nodeCount; ++i)
    {
        const NodeInstance& node = instance->nodes[i];
        // Entries are grouped per node with variantCount variants each, so with three variants
        // node 2, variant 1 reads entry 7.
        const MeshDrawEntry& entry = table->entries[i * table->variantCount + variant];
        if ((node.flags & 0x7000u) || !(passMask & entry.passMask))
            continue;
        // SettleCurrent runs once, before the first node that is queued, and not at all when every
        // node is skipped.
        if (!settled)
        {
            SettleCurrent();
            settled = true;
        }
        uint8_t* record = ArenaAppend(size);
        if (!record)
            return; // the arena is full: the rest of this submission drops for the frame
        Matrix44 local = node.world, world, wvp;
        const float scale[3] = {node.scale.x, node.scale.y, node.scale.z};
        // Scales row r of the node's matrix by the node's scale on axis r.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                local.m[r][c] *= scale[r];
        qmMatMultiply(world, worldMatrix, local); // the node's matrix first, then the instance's
        if (m_view)
        {
            Matrix44 worldT;
            qmMatTranspose(worldT, world);
            qmMatMultiply(wvp, worldT, m_view->viewProjectionT);
        }
        else
            qmMatTranspose(wvp, world);
        // Registers 0-3 take the transposed world-view-projection and 4-7 the transposed world,
        // the layout UploadConstants reads for this record.
        float matrices[32];
        std::memcpy(matrices, &wvp.m[0][0], 64);
        Matrix44 worldT;
        qmMatTranspose(worldT, world);
        std::memcpy(matrices + 16, &worldT.m[0][0], 64);
        rcWriteConstantMatrices(record, size, nullptr, matrices);
        // A failed queue stops the rest of the model; records already appended stay in the arena.
        if (!QueueEntryItems(entry, &record, 1, prefix, prefixCount, orderClass, depth, false))
            return;
    }
}

// Queues lighting-pass items in order. Each item with a pass command may run its action list at
// once, has its viewport recomputed for its target's size, then appends begin record, viewport
// record, shared command, pass command, shared draw and shared constants; between items a resolve
// chosen by the target's surfaces is appended.
void RenderLayer::SubmitPassItems(const tarsktech::engine::render::ViewportManager* viewportManager,
                                  const RenderPassItems* data)
{
    if (!data || !data->items)
        return;
    for (uint32_t i = 0; i < data->count; ++i)
    {
        const RenderPassItem& item = data->items[i];
        if (!item.passCommand)
            continue;
        // The action list runs at once, before the item's commands are appended, with a context
        // naming the node, the item, this layer and the whole data.
        if ((item.nodeFlags & 0x80) && item.actions)
        {
            RenderPassContext context;
            context.node = item.node;
            context.item = &item;
            context.layer = this;
            context.data = data;
            RunActionListNow(item.actions, &context, 0);
        }
        // The item's own viewport record: rewriting it in place keeps it valid for as long as the item.
        if (viewportManager && item.viewportRecord && item.target)
            viewportManager->ComputeViewportRect(const_cast<uint8_t*>(item.viewportRecord),
                                                 item.target->width, item.target->height);
        if (item.beginRecord)
            AppendBarrierCommand(item.beginRecord);
        if (item.viewportRecord)
            AppendBarrierCommand(item.viewportRecord);
        if (data->sharedCommand)
            AppendCommand(data->sharedCommand);
        AppendCommand(item.passCommand);
        if (data->sharedDraw)
            AppendDraw(data->sharedDraw);
        // Shared constants go in only together with a shared draw.
        if (data->sharedDraw && data->sharedConstants)
            AppendConstants(data->sharedConstants);
        // No resolve follows the last item. The mode indexes resolves: colour only is 1 and picks
        // resolves[0], depth only picks resolves[1], both pick resolves[2], and a target with
        // neither gets none.
        if (i + 1 < data->count && item.target)
        {
            const bool colour = qdRenderTargetHasColour(item.target) != 0;
            const bool depthSurface = qdRenderTargetHasDepth(item.target) != 0;
            const uint32_t mode = (colour ? 1u : 0u) | (depthSurface ? 2u : 0u);
            if (mode && data->resolves[mode - 1])
                AppendCommand(data->resolves[mode - 1]);
        }
    }
}

// Binds a sampler block straight into the mirror, using the queued block's layout, but sets every
// sampler state for each texture stage: the listed value, otherwise the addressing and LOD
// defaults, linear filters, border 0 and anisotropy 1. Stages in skipMask keep their texture yet
// still get the sampler states; stages that are bound are recorded in m_blockStages.
void RenderLayer::BindTextureBlock(const uint8_t* s, uint32_t skipMask)
{
    if (!s)
        return;
    const uint32_t tex = s[SB_TEX], filters = s[SB_FILTER], address = s[SB_ADDRESS], lod = s[SB_LOD],
                   aniso = s[SB_ANISO], border = s[SB_BORDER] & 0x7Fu;
    const uint8_t* texIdx = s + SB_INDICES;
    const uint8_t* filterIdx = texIdx + tex;
    const uint8_t* addressIdx = filterIdx + filters;
    // The LOD indices are stepped over; LOD values are never read here, and every stage gets its
    // default bias.
    const uint8_t* borderIdx = addressIdx + address + lod;
    const uint8_t* anisoIdx = borderIdx + border;
    const uint8_t* addressBytes = anisoIdx + aniso;
    const uint8_t* filterBytes = addressBytes + address;
    const uint8_t* anisoBytes = filterBytes + 3 * filters;
    const uint32_t valuesAt = (static_cast<uint32_t>(anisoBytes + aniso - s) + 3u) & ~3u;
    const uint32_t borderAt = valuesAt + tex * RC_PTR + lod * 4;
    // Index of the first entry naming the stage, or -1.
    auto find = [](const uint8_t* list, uint32_t count, uint8_t stage) -> int
    {
        for (uint32_t i = 0; i < count; ++i)
            if (list[i] == stage)
                return static_cast<int>(i);
        return -1;
    };
    for (uint32_t i = 0; i < tex; ++i)
    {
        const uint8_t stage = texIdx[i];
        if (stage >= QD_DSB_SAMPLERS)
            continue;
        if (!(skipMask & (1u << stage)))
        {
            const auto* t = rcRead<const TextureHandle*>(s, valuesAt + i * RC_PTR);
            const TextureHandle* d = t && t->dataRecord ? t->dataRecord : t;
            qdDsbTouch(mirror.textures, stage, d ? d->currentDevice : 0u, false);
            m_blockStages |= 1u << stage;
        }
        int k = find(addressIdx, address, stage);
        qdDsbTouch(mirror.addressing, stage, k >= 0 ? addressBytes[k] : mirror.addressing.defaults[stage]);
        k = find(filterIdx, filters, stage);
        qdDsbTouch(mirror.filters, stage,
                   k >= 0 ? qdDsbFilters{filterBytes[3 * k], filterBytes[3 * k + 1], filterBytes[3 * k + 2]}
                          : qdDsbFilters{PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR});
        k = find(borderIdx, border, stage);
        qdDsbTouch(mirror.borderColour, stage, k >= 0 ? rcRead<uint32_t>(s, borderAt + 4 * k) : 0u);
        k = find(anisoIdx, aniso, stage);
        qdDsbTouch(mirror.maxAnisotropy, stage, k >= 0 ? static_cast<uint32_t>(anisoBytes[k]) : 1u);
        qdDsbTouch(mirror.lodBias, stage, mirror.lodBias.defaults[stage]);
    }
}

// Builds the begin block that selects the target, sets the viewport and clears up to four colour
// surfaces. One lambda builds it in two passes, first measuring with null output and then writing
// into an allocation of exactly that size.
bool RenderLayer::SetTargetAndClearMulti(RenderTarget* t, uint32_t clearFlags, const uint32_t* colours,
                                         uint32_t targetMask, float depth, uint32_t stencil)
{
    // Unknown flag bits are dropped, and so are depth or stencil clears for a target without that
    // surface.
    clearFlags &= CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL;
    if (t)
    {
        if (!qdRenderTargetHasDepth(t))
            clearFlags &= ~CLEAR_DEPTH;
        if (!qdRenderTargetHasStencil(t))
            clearFlags &= ~CLEAR_STENCIL;
    }
    const uint32_t surfaces = t ? std::min<uint32_t>(t->colourSurfaces, 4) : 1;
    // With no colours or a colourless target no surface is selected; a requested depth or stencil
    // clear then gets a clear of its own.
    if (!colours || (t && !qdRenderTargetHasColour(t)))
        targetMask = 0;
    // Measure, then write: per selected surface its write masks and a clear. The masks always go in: the
    // block runs after each reset, under the layer's defaults, not under what the mirror holds now.
    auto build = [&](uint8_t* out, uint32_t room)
    {
        uint32_t at = 0;
        auto put = [&](uint32_t n) { at += n; };
        if (t)
        {
            put(rcWriteSelectTarget(out ? out + at : nullptr, out ? room - at : 0, &m_targetSet));
            put(rcWriteSetViewport(out ? out + at : nullptr, out ? room - at : 0, 0, 0, t->width, t->height));
        }
        const int32_t w = t ? t->width : qdDisplay.width, h = t ? t->height : qdDisplay.height;
        uint32_t depthStencil = clearFlags & (CLEAR_DEPTH | CLEAR_STENCIL);
        // commands starts at 2 for the select and viewport commands that a target adds.
        uint32_t commands = t ? 2 : 0;
        for (uint32_t i = 0; i < surfaces; ++i)
        {
            if (!(targetMask & (1u << i)))
                continue;
            // Surface i's write mask is the nibble 0x0F shifted left by 8i, so surface 2 gives
            // 0x0F0000; qdExpandRenderState turns it into up to four slot pairs, stored value
            // first as render-state entries are.
            MaterialRenderState state = {0x0Fu << (8 * i), 0, QD_RS_TARGET_WRITE_MASKS};
            RenderStateSlot pairs[4];
            const uint32_t n = qdExpandRenderState(&state, pairs, 4);
            uint32_t entries[4][2];
            for (uint32_t k = 0; k < n; ++k)
            {
                entries[k][0] = pairs[k].deviceValue;
                entries[k][1] = pairs[k].slot;
            }
            if (n)
            {
                put(rcWriteRenderStates(out ? out + at : nullptr, out ? room - at : 0, entries, n, false));
                ++commands;
            }
            put(rcWriteClear(out ? out + at : nullptr, out ? room - at : 0, 0, 0, w, h, colours[i],
                             std::clamp(depth, 0.0f, 1.0f), stencil,
                             (clearFlags & CLEAR_COLOUR ? 1u : 0u) | depthStencil));
            depthStencil = 0; // depth and stencil with the first surface only
            ++commands;
        }
        // When no surface was selected, depth and stencil still get a clear of their own, with its
        // colour bit clear.
        if (depthStencil)
        {
            put(rcWriteClear(out ? out + at : nullptr, out ? room - at : 0, 0, 0, w, h, 0xFF000000u,
                             std::clamp(depth, 0.0f, 1.0f), stencil, depthStencil));
            ++commands;
        }
        return std::pair<uint32_t, uint32_t>(at, commands);
    };
    // The previous block is freed and the begin state reset first, so a failed allocation leaves
    // no block instead of a stale one.
    QK_FREE(m_beginBlock);
    m_beginBlock = nullptr;
    m_beginSize = 0;
    beginKind = 0;
    m_beginCount = 0;
    if (t)
    {
        SetTarget(t);
        // m_targetSet must be set before measuring, since both passes write a select command that
        // takes its address.
        m_targetSet = {1, 0, {0, 0}, &target};
    }
    const auto measured = build(nullptr, 0);
    // With no target and nothing to clear the block is empty, which counts as success.
    if (measured.first == 0)
        return true;
    m_beginBlock = static_cast<uint8_t*>(
        qkAllocate(measured.first, qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW, 8, __FILE__, __LINE__));
    if (!m_beginBlock)
        return false;
    build(m_beginBlock, measured.first);
    m_beginSize = measured.first;
    m_beginCount = static_cast<uint16_t>(measured.second);
    // beginKind gets the clear bit only when commands beyond the target's two were written, and
    // the target bit whenever there is a target.
    beginKind = static_cast<uint16_t>((measured.second > (t ? 2u : 0u) ? RL_BEGIN_CLEAR : 0) |
                                      (t ? RL_BEGIN_TARGET : 0));
    return true;
}
