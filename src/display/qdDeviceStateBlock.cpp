// The deferred device-state block: pending values and masks per group, applied lowest entry first at a flush.
#include "display/qdDeviceStateBlock.h"

#include "display/qdDisplayState.h"
#include "display/qdBuffers.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr plGfxRs kSlotStates[QD_DSB_RENDER_STATES] = {
    plGfxRs::AlphaBlendEnable,  plGfxRs::SrcBlend,          plGfxRs::DestBlend,
    plGfxRs::AlphaTestEnable,   plGfxRs::AlphaFunc,         plGfxRs::AlphaRef,
    plGfxRs::CullMode,          plGfxRs::ZWriteEnable,      plGfxRs::ZFunc,
    plGfxRs::ColorWriteEnable,  plGfxRs::ColorWriteEnable1, plGfxRs::ColorWriteEnable2,
    plGfxRs::ColorWriteEnable3, plGfxRs::StencilEnable,     plGfxRs::TwoSidedStencilMode,
    plGfxRs::StencilFunc,       plGfxRs::StencilRef,        plGfxRs::StencilFail,
    plGfxRs::StencilZFail,      plGfxRs::StencilPass,       plGfxRs::StencilMask,
    plGfxRs::StencilWriteMask,  plGfxRs::CcwStencilFunc,    plGfxRs::CcwStencilFail,
    plGfxRs::CcwStencilZFail,   plGfxRs::CcwStencilPass,
};

constexpr uint8_t kDeBruijn[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                   31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

constexpr uint32_t All(uint32_t n)
{
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

// Groups without `reverts` (textures, streams, shaders, buffers) are visited only when changed or forced:
// what a draw did not set stays bound.
template <bool reverts = true, typename T, uint32_t N, typename Apply>
void FlushGroup(qdDsbGroup<T, N>& g, Apply apply)
{
    // Entries to visit: those set since the last flush, those forced back, and, for groups that
    // revert, any entry left off its default that nothing kept. For example, entry 2 set to a
    // non-default value and kept is applied at one flush; if no one keeps it before the next
    // flush, nonDefault & ~keep includes bit 2 and the entry returns to its default.
    uint32_t work = g.changed | g.revert | (reverts ? g.nonDefault & ~g.keep : 0u);
    // Keep lasts for one flush only, so a state must be touched again before each flush to stay
    // off its default.
    g.keep = 0;
    while (work)
    {
        // Takes the lowest set bit of the mask, so entries go to the device in ascending index
        // order.
        const uint32_t bit = work & (0u - work);
        // Turns that single bit into its index through the multiply-and-shift lookup in kDeBruijn.
        const uint32_t i = kDeBruijn[(bit * 0x077CB531u) >> 27];
        work &= work - 1;
        // A changed bit wins over a revert bit for the same entry. Otherwise the bit came from
        // revert or nonDefault and means "back to default".
        if (g.changed & bit)
        {
            g.applied[i] = g.pending[i];
            // Keeps nonDefault exact, so a value that equals the default never causes a revert
            // visit at a later flush.
            if (g.applied[i] == g.defaults[i])
                g.nonDefault &= ~bit;
            else
                g.nonDefault |= bit;
        }
        else
        {
            // Pending is reset too, so a later qdDsbTouch compares against the value the device
            // now holds.
            g.pending[i] = g.applied[i] = g.defaults[i];
            g.nonDefault &= ~bit;
        }
        // The device call happens for every visited entry, even when the value equals the one
        // already applied.
        apply(i, g.applied[i]);
    }
    g.changed = 0;
    g.revert = 0;
}

// The marked entries go to the device at the next flush even when a draw asks for their default meanwhile:
// until then the device holds whatever others left there, not what `applied` says.
template <typename T, uint32_t N> void ToDefaults(qdDsbGroup<T, N>& g, uint32_t changed)
{
    // All entries get their defaults without device calls. Only the bits in `changed` are pushed
    // at the next flush; the rest are assumed to match the device already.
    for (uint32_t i = 0; i < N; ++i)
        g.pending[i] = g.applied[i] = g.defaults[i];
    g.changed = changed;
    g.revert = changed;
    g.nonDefault = g.keep = 0;
}

// Out-of-range indices are ignored. The entry is marked changed even when equal to applied and is
// not kept, so a non-default value set this way reverts at the flush after the one that applies
// it.
template <typename T, uint32_t N> void Set(qdDsbGroup<T, N>& g, uint32_t i, const T& value)
{
    if (i >= N)
        return;
    g.pending[i] = value;
    g.changed |= 1u << i;
}

void FixedDefaults(DeviceStateBlock* b)
{
    // The white texture is looked up only while the pointer is null; if the lookup gives null,
    // textures default to handle 0.
    if (!b->whiteTexture)
        b->whiteTexture = qdGetWhiteDeviceTexture();
    for (uint32_t i = 0; i < QD_DSB_SAMPLERS; ++i)
    {
        b->addressing.defaults[i] = 0;
        b->filters.defaults[i] = {PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR};
        b->lodBias.defaults[i] = 0;
        b->maxAnisotropy.defaults[i] = 1;
        b->textures.defaults[i] = b->whiteTexture ? *b->whiteTexture : 0;
    }
    b->vertexShader.program.defaults[0] = b->pixelShader.program.defaults[0] = 0;
    for (uint32_t i = 0; i < QD_DSB_STREAMS; ++i)
        b->streams.defaults[i] = {};
    b->declaration.defaults[0] = b->indices.defaults[0] = 0;
}

void ClearShader(qdDsbShader& s, uint32_t changed)
{
    // Only the program's bit is passed as changed. The constants array keeps its old contents, but
    // dirtyGroups is cleared, so those values are not uploaded again.
    ToDefaults(s.program, changed);
    s.dirtyGroups = 0;
    s.pendingRecord = s.appliedRecord = nullptr;
    for (uint32_t i = 0; i < QD_DSB_CONSTANT_SLOTS; ++i)
        s.pendingBlocks[i] = s.appliedBlocks[i] = nullptr;
    s.blocksChanged = s.blocksRevert = s.blocksKeep = 0;
}

void ClearExtras(DeviceStateBlock* b)
{
    b->auxPending = b->auxApplied = 0;
    b->auxChanged = b->auxRevert = 0;
    b->streamZeroVertexCount = 0;
    b->palette = {};
}

template <typename T> T ReadField(const ShaderConstantBlock* block, uint32_t offset)
{
    T v;
    // A copy rather than a direct load, because the pointer at QD_SCB_PARAMETERS sits at offset 12
    // and is not 8-aligned.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

template <typename Upload> void UploadBlock(const ShaderConstantBlock* block, Upload upload)
{
    if (!block)
        return;
    const float* vectors = ReadField<const float*>(block, QD_SCB_VECTORS);
    const uint16_t first = ReadField<uint16_t>(block, QD_SCB_FIRST);
    const uint16_t count = ReadField<uint16_t>(block, QD_SCB_COUNT);
    // Runs only once per frame for each per-frame block: once the stamp matches
    // qdDisplay.frameCounter, this branch is skipped.
    if ((ReadField<uint32_t>(block, QD_SCB_FLAGS) & QD_SCB_PER_FRAME) &&
        ReadField<uint32_t>(block, QD_SCB_STAMP) != qdDisplay.frameCounter)
    {
        // Per-frame parameters have no filler here yet; the stamp still records this frame's upload.
        const uint32_t stamp = qdDisplay.frameCounter;
        // Writes the stamp into the block itself, through the const pointer.
        std::memcpy(reinterpret_cast<uint8_t*>(const_cast<ShaderConstantBlock*>(block)) + QD_SCB_STAMP,
                    &stamp, 4);
    }
    // A block with no vectors or a zero count uploads nothing but is still recorded as applied by
    // the caller.
    if (vectors && count)
        upload(first, vectors, count);
}

// The program, then the shader's own block and the constant slots that are changed, forced, or kept while
// the program changed.
template <typename SetProgram, typename Upload>
bool FlushShader(qdDsbShader& s, SetProgram setProgram, Upload upload)
{
    // Read before FlushGroup clears the masks. The program group does not revert, so only a set or
    // a forced program counts.
    const bool programChanged = ((s.program.changed | s.program.revert) & 1u) != 0;
    FlushGroup<false>(s.program, setProgram);
    uint32_t work = s.blocksChanged | s.blocksRevert;
    if (programChanged)
    {
        // The record's own register block is uploaded only when the program changed; registers
        // hold floats, four to a vector.
        s.appliedRecord = s.pendingRecord;
        if (s.appliedRecord && !s.appliedRecord->registers.empty())
            upload(s.appliedRecord->firstMaterialRegister, s.appliedRecord->registers.data(),
                   static_cast<uint32_t>(s.appliedRecord->registers.size() / 4));
        // Slots set since the last flush with an unchanged address are not in blocksChanged, but a
        // new program needs them again. For example, slot 1 set to its applied block: no upload,
        // unless the program changed too.
        work |= s.blocksKeep;
    }
    for (uint32_t i = 0; i < QD_DSB_CONSTANT_SLOTS; ++i)
        if (work & (1u << i))
        {
            s.appliedBlocks[i] = s.pendingBlocks[i];
            UploadBlock(s.appliedBlocks[i], upload);
        }
    s.blocksChanged = s.blocksRevert = s.blocksKeep = 0;
    // The caller uses this to drop the palette cache.
    return programChanged;
}

void SetBlock(qdDsbShader& s, uint32_t slot, const ShaderConstantBlock* block)
{
    if (slot >= QD_DSB_CONSTANT_SLOTS)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << slot);
    s.pendingBlocks[slot] = block;
    // Compared by address only: a block whose contents changed at the same address is not
    // re-uploaded unless the program changes.
    if (s.appliedBlocks[slot] == block)
        s.blocksChanged &= static_cast<uint8_t>(~bit);
    else
        s.blocksChanged |= bit;
    s.blocksKeep |= bit;
}

void SetConstants(qdDsbShader& s, uint32_t limit, uint32_t reg, const float* values, uint32_t count)
{
    // Rejects null values, zero counts and runs past the stage's register limit; the test is
    // written as count > limit - reg so reg + count cannot overflow.
    if (!values || reg >= limit || count > limit - reg || !count)
        return;
    std::memcpy(s.constants + static_cast<size_t>(reg) * 4, values, static_cast<size_t>(count) * 16);
    // Marks every 8-register group the run touches. For example, reg 6 and count 4 (registers
    // 6..9) set groups 0 and 1.
    for (uint32_t g = reg / QD_DSB_CONSTANT_GROUP; g <= (reg + count - 1) / QD_DSB_CONSTANT_GROUP; ++g)
        s.dirtyGroups |= 1u << g;
}

// Runs of dirty register groups, each one device call.
template <typename Upload> void FlushConstants(qdDsbShader& s, uint32_t limit, Upload upload)
{
    uint32_t work = s.dirtyGroups;
    while (work)
    {
        // Index of the lowest dirty group starts a run.
        const uint32_t first = kDeBruijn[((work & (0u - work)) * 0x077CB531u) >> 27];
        uint32_t last = first;
        // Extends the run over contiguous dirty groups, so each run costs one device call.
        while (last + 1 < 32 && (work & (1u << (last + 1))))
            ++last;
        const uint32_t reg = first * QD_DSB_CONSTANT_GROUP;
        // Whole groups are sent, not just the written registers; the end is clamped to the stage's
        // limit.
        const uint32_t end = std::min(limit, (last + 1) * QD_DSB_CONSTANT_GROUP);
        upload(reg, s.constants + static_cast<size_t>(reg) * 4, end - reg);
        // Clears bits first..last. For example, with dirty 0b0110: first 1, last 2, registers
        // 8..23 go in one call, and All(3) & ~All(1) = 0b110 clears both bits.
        work &= ~(All(last + 1) & ~All(first));
    }
    s.dirtyGroups = 0;
}
} // namespace

void qdPackSamplerAddress(uint8_t* entry, uint32_t flags)
{
    if (!entry)
        return;
    auto mode = [&](uint32_t clampBit, uint32_t borderBit)
    {
        // Neither bit, or both bits, gives wrap.
        const uint32_t f = flags & (clampBit | borderBit);
        return f == clampBit    ? PL_GFX_ADDRESS_CLAMP
               : f == borderBit ? PL_GFX_ADDRESS_BORDER
                                : PL_GFX_ADDRESS_WRAP;
    };
    // Bit pairs per axis: U uses 0x1 and 0x8, V uses 0x2 and 0x10, W uses 0x4 and 0x20. The packed
    // byte stores each mode less one, and the flush adds the one back.
    const uint32_t u = mode(0x1, 0x8), v = mode(0x2, 0x10), w = mode(0x4, 0x20);
    *entry = static_cast<uint8_t>((u - 1) << 4 | (v - 1) << 2 | (w - 1));
}

void qdInitDeviceStateBlock(DeviceStateBlock* b)
{
    if (!b)
        return;
    FixedDefaults(b);
    // All(16) gives 0xFFFF, so every sampler entry is pushed at the first flush.
    const uint32_t samplers = All(QD_DSB_SAMPLERS);
    ToDefaults(b->addressing, samplers);
    ToDefaults(b->filters, samplers);
    ToDefaults(b->lodBias, samplers);
    ToDefaults(b->borderColour, samplers);
    ToDefaults(b->maxAnisotropy, samplers);
    ToDefaults(b->textures, samplers);
    ToDefaults(b->renderStates, All(QD_DSB_RENDER_STATES));
    // Bit 1 is the single program entry, so the first flush binds the default program for each
    // stage.
    ClearShader(b->vertexShader, 1);
    ClearShader(b->pixelShader, 1);
    ToDefaults(b->streams, All(QD_DSB_STREAMS));
    ToDefaults(b->declaration, 1);
    ToDefaults(b->indices, 1);
    ClearExtras(b);
}

void qdResetDeviceStateBlock(DeviceStateBlock* b, plGfxDevice* d)
{
    if (!b || !d)
        return;
    FixedDefaults(b);
    const uint32_t samplers = All(QD_DSB_SAMPLERS);
    ToDefaults(b->addressing, samplers);
    ToDefaults(b->filters, samplers);
    ToDefaults(b->lodBias, samplers);
    ToDefaults(b->borderColour, samplers);
    ToDefaults(b->maxAnisotropy, samplers);
    // Textures, shaders, streams, indices and declaration are given mask 0 and set on the device
    // directly below. Their applied values then match the device, so the next flush has nothing to
    // push for them. Sampler states use the full mask and are still pushed at the next flush.
    ToDefaults(b->textures, 0);
    for (uint32_t i = 0; i < QD_DSB_SAMPLERS; ++i)
        d->SetTexture(i, b->textures.applied[i]);
    ClearShader(b->vertexShader, 0);
    ClearShader(b->pixelShader, 0);
    d->SetVertexShader(0);
    d->SetPixelShader(0);
    ToDefaults(b->streams, 0);
    for (uint32_t i = 0; i < QD_DSB_STREAMS; ++i)
        d->SetStreamSource(i, 0, 0, 0);
    ToDefaults(b->indices, 0);
    d->SetIndices(0);
    ToDefaults(b->declaration, 0);
    d->SetVertexDeclaration(0);
    ClearExtras(b);

    // Render states are left as they are here; only the frame's targets are bound.
    FrameTargetRing* ring = qdGetFrameTargetRing();
    if (!ring || !ring->count)
        return;
    // The frame's target is picked by frame number. For example, with 3 entries, frame 7 uses
    // entry 1.
    RenderTarget* t = ring->entries[qdDisplay.frameCounter % ring->count];
    if (!t)
        return;
    if (t == qdDisplay.backBufferTarget)
        d->SetRenderTarget(0, 0);
    else
        for (uint32_t i = 0; i < t->colourSurfaces && i < 4; ++i)
            d->SetRenderTarget(i, t->multisampled[i] ? t->multisampled[i] : t->textureSurfaces[i][0]);
    if (t->depth)
        d->SetDepthStencilSurface(t->depth == qdDisplay.depthRecord ? 0 : t->depth->surface);
}

void qdFlushDeviceStateBlock(DeviceStateBlock* b, plGfxDevice* d)
{
    // A null device falls back to the block's own; with neither, nothing is flushed and the masks
    // stay set.
    if (b && !d)
        d = b->device;
    if (!b || !d)
        return;
    FlushGroup(b->addressing,
               [&](uint32_t s, uint8_t packed)
               {
                   // Undoes the packing in qdPackSamplerAddress: two bits per axis, plus one.
                   d->SetSamplerState(s, plGfxSamp::AddressU, ((packed >> 4) & 3u) + 1);
                   d->SetSamplerState(s, plGfxSamp::AddressV, ((packed >> 2) & 3u) + 1);
                   d->SetSamplerState(s, plGfxSamp::AddressW, (packed & 3u) + 1);
               });
    FlushGroup(b->filters,
               [&](uint32_t s, const qdDsbFilters& f)
               {
                   d->SetSamplerState(s, plGfxSamp::MinFilter, f.minFilter);
                   d->SetSamplerState(s, plGfxSamp::MagFilter, f.magFilter);
                   d->SetSamplerState(s, plGfxSamp::MipFilter, f.mipFilter);
               });
    FlushGroup(b->lodBias,
               [&](uint32_t s, uint32_t v) { d->SetSamplerState(s, plGfxSamp::MipMapLodBias, v); });
    FlushGroup(b->borderColour,
               [&](uint32_t s, uint32_t v) { d->SetSamplerState(s, plGfxSamp::BorderColor, v); });
    FlushGroup(b->maxAnisotropy,
               [&](uint32_t s, uint32_t v) { d->SetSamplerState(s, plGfxSamp::MaxAnisotropy, v); });
    // Textures don't revert: a stage the draw did not set keeps its texture.
    FlushGroup<false>(b->textures, [&](uint32_t s, plGfxHandle t) { d->SetTexture(s, t); });
    // The slot index is mapped to the device render state through kSlotStates.
    FlushGroup(b->renderStates, [&](uint32_t s, uint32_t v) { d->SetRenderState(kSlotStates[s], v); });
    auto vsUpload = [&](uint32_t reg, const float* v, uint32_t n) { d->SetVertexShaderConstantF(reg, v, n); };
    auto psUpload = [&](uint32_t reg, const float* v, uint32_t n) { d->SetPixelShaderConstantF(reg, v, n); };
    if (FlushShader(
            b->vertexShader, [&](uint32_t, plGfxHandle p) { d->SetVertexShader(p); }, vsUpload))
        b->palette = {}; // the new program's palette registers hold nothing of the old upload
    // Loose constants are flushed after the stage's blocks, so where they overlap, the loose
    // values reach the registers last.
    FlushConstants(b->vertexShader, PL_GFX_VS_REGISTERS, vsUpload);
    FlushShader(
        b->pixelShader, [&](uint32_t, plGfxHandle p) { d->SetPixelShader(p); }, psUpload);
    FlushConstants(b->pixelShader, PL_GFX_PS_REGISTERS, psUpload);
    // Reaches no device call; only the applied copy moves.
    if (b->auxChanged | b->auxRevert)
        b->auxApplied = b->auxPending;
    b->auxChanged = b->auxRevert = 0;
    FlushGroup<false>(b->streams,
                      [&](uint32_t s, const qdDsbStream& st)
                      {
                          plGfxHandle h = st.buffer;
                          if (st.source)
                          {
                              // Double-buffered buffers bind copy 1 on odd frames and copy 0 on
                              // even frames.
                              const bool odd =
                                  (st.source->state & QD_BUF_DOUBLE) && (qdDisplay.frameCounter & 1);
                              h = st.source->device[odd ? 1 : 0];
                              // Recorded only for stream 0 with a display-layer buffer; a raw
                              // handle leaves the old count in place.
                              if (s == 0)
                                  b->streamZeroVertexCount = st.source->count;
                          }
                          d->SetStreamSource(s, h, 0, st.stride);
                      });
    FlushGroup<false>(b->declaration, [&](uint32_t, plGfxHandle h) { d->SetVertexDeclaration(h); });
    FlushGroup<false>(b->indices, [&](uint32_t, plGfxHandle h) { d->SetIndices(h); });
}

void qdFlushDeviceStateRenderStates(DeviceStateBlock* b, plGfxDevice* d)
{
    if (b && !d)
        d = b->device;
    if (!b || !d)
        return;
    // Uses the same masks as the full flush, so the render states applied here are not repeated by
    // the next full flush.
    FlushGroup(b->renderStates, [&](uint32_t s, uint32_t v) { d->SetRenderState(kSlotStates[s], v); });
}

void qdDsbSetSamplerAddress(DeviceStateBlock* b, uint32_t sampler, uint32_t flags)
{
    uint8_t packed = 0;
    qdPackSamplerAddress(&packed, flags);
    Set(b->addressing, sampler, packed);
}

void qdDsbSetSamplerFilters(DeviceStateBlock* b, uint32_t sampler, uint8_t minFilter, uint8_t magFilter,
                            uint8_t mipFilter)
{
    Set(b->filters, sampler, qdDsbFilters{minFilter, magFilter, mipFilter});
}

void qdDsbSetSamplerLodBias(DeviceStateBlock* b, uint32_t sampler, float bias)
{
    uint32_t bits;
    // Stored as raw float bits, the form the sampler state call takes.
    std::memcpy(&bits, &bias, 4);
    Set(b->lodBias, sampler, bits);
}

void qdDsbSetSamplerBorderColour(DeviceStateBlock* b, uint32_t sampler, uint32_t colour)
{
    Set(b->borderColour, sampler, colour);
}

void qdDsbSetSamplerMaxAnisotropy(DeviceStateBlock* b, uint32_t sampler, uint32_t anisotropy)
{
    Set(b->maxAnisotropy, sampler, anisotropy);
}

void qdDsbSetTexture(DeviceStateBlock* b, uint32_t stage, plGfxHandle texture)
{
    Set(b->textures, stage, texture);
}

void qdDsbSetRenderState(DeviceStateBlock* b, uint32_t slot, uint32_t value)
{
    Set(b->renderStates, slot, value);
}

void qdDsbKeepRenderState(DeviceStateBlock* b, uint32_t slot)
{
    // Sets keep only: a kept state that is also changed is still applied, and the keep just stops
    // a revert.
    if (slot < QD_DSB_RENDER_STATES)
        b->renderStates.keep |= 1u << slot;
}

void qdDsbSetVertexShader(DeviceStateBlock* b, plGfxHandle shader)
{
    Set(b->vertexShader.program, 0, shader);
    // A plain program has no record, so no record block is uploaded for it.
    b->vertexShader.pendingRecord = nullptr;
}

void qdDsbSetPixelShader(DeviceStateBlock* b, plGfxHandle shader)
{
    Set(b->pixelShader.program, 0, shader);
    b->pixelShader.pendingRecord = nullptr;
}

void qdDsbSetVertexShaderRecord(DeviceStateBlock* b, const ShaderRecord* shader)
{
    qdDsbTouch(b->vertexShader.program, 0, shader ? shader->device : 0u, false);
    // Forces a program change when the record differs, even if the device program is the same, so
    // the new record's block is uploaded.
    if (shader != b->vertexShader.appliedRecord)
        b->vertexShader.program.changed |= 1u;
    b->vertexShader.pendingRecord = shader;
}

void qdDsbSetPixelShaderRecord(DeviceStateBlock* b, const ShaderRecord* shader)
{
    qdDsbTouch(b->pixelShader.program, 0, shader ? shader->device : 0u, false);
    if (shader != b->pixelShader.appliedRecord)
        b->pixelShader.program.changed |= 1u;
    b->pixelShader.pendingRecord = shader;
}

void qdDsbSetVertexConstantBlock(DeviceStateBlock* b, uint32_t slot, const ShaderConstantBlock* constants)
{
    SetBlock(b->vertexShader, slot, constants);
}

void qdDsbSetPixelConstantBlock(DeviceStateBlock* b, uint32_t slot, const ShaderConstantBlock* constants)
{
    SetBlock(b->pixelShader, slot, constants);
}

void qdDsbSetAuxValue(DeviceStateBlock* b, uint32_t value)
{
    b->auxPending = value;
    // Assigned rather than OR-ed, so setting the applied value again cancels a pending change.
    b->auxChanged = value != b->auxApplied ? 1 : 0;
}

void qdDsbSetStreamBuffer(DeviceStateBlock* b, uint32_t stream, const VertexBuffer* buffer, uint32_t stride)
{
    // The handle field stays 0; the flush takes the handle from the buffer. Not kept, like the
    // textures.
    qdDsbTouch(b->streams, stream, qdDsbStream{0, stride, buffer}, false);
}

uint32_t qdConstantBlockSize(const ShaderConstantBlock* block)
{
    return block ? QD_SCB_HEADER + 16u * ReadField<uint16_t>(block, QD_SCB_COUNT) : 0;
}

uint32_t qdWriteConstantBlock(void* destination, uint32_t room, uint16_t firstRegister, uint16_t count,
                              uint32_t flags, const float* vectors)
{
    // The size is computed first, so a call with a null destination measures the block.
    const uint32_t size = QD_SCB_HEADER + 16u * count;
    if (!destination || room < size)
        return size;
    uint8_t* p = static_cast<uint8_t*>(destination);
    std::memset(p, 0, QD_SCB_HEADER);
    // The vectors pointer points into the destination, just past the header, so the block stays
    // self-contained where it is written.
    const float* own = reinterpret_cast<const float*>(p + QD_SCB_HEADER);
    std::memcpy(p + QD_SCB_VECTORS, &own, sizeof own);
    std::memcpy(p + QD_SCB_FIRST, &firstRegister, 2);
    std::memcpy(p + QD_SCB_COUNT, &count, 2);
    std::memcpy(p + QD_SCB_FLAGS, &flags, 4);
    if (vectors && count)
        std::memcpy(p + QD_SCB_HEADER, vectors, 16u * count);
    return size;
}

uint32_t qdBuildConstantBlock(void* destination, uint32_t room, const ShaderConstant* constants,
                              uint32_t count, uint16_t first, uint16_t span, uint32_t flags)
{
    // Measures with the span as the vector count.
    const uint32_t size = qdWriteConstantBlock(nullptr, 0, first, span, 0, nullptr);
    if (!destination || room < size)
        return size;
    // The constant count goes into the low 10 bits of the flags, over whatever the caller had
    // there. The vectors are left to the memset below.
    qdWriteConstantBlock(destination, room, first, span, (flags & ~0x3FFu) | (count & 0x3FFu), nullptr);
    uint8_t* p = static_cast<uint8_t*>(destination);
    std::memcpy(p + QD_SCB_PARAMETERS, &constants, sizeof constants);
    std::memset(p + QD_SCB_HEADER, 0, 16u * span);
    return size;
}

void qdDsbSetVertexConstants(DeviceStateBlock* b, uint32_t reg, const float* values, uint32_t count)
{
    SetConstants(b->vertexShader, PL_GFX_VS_REGISTERS, reg, values, count);
}

void qdDsbSetPixelConstants(DeviceStateBlock* b, uint32_t reg, const float* values, uint32_t count)
{
    SetConstants(b->pixelShader, PL_GFX_PS_REGISTERS, reg, values, count);
}

void qdDsbSetStreamSource(DeviceStateBlock* b, uint32_t stream, plGfxHandle buffer, uint32_t stride)
{
    Set(b->streams, stream, qdDsbStream{buffer, stride, nullptr});
}

void qdDsbSetVertexDeclaration(DeviceStateBlock* b, plGfxHandle declaration)
{
    Set(b->declaration, 0, declaration);
}

void qdDsbSetIndices(DeviceStateBlock* b, plGfxHandle indices)
{
    Set(b->indices, 0, indices);
}
