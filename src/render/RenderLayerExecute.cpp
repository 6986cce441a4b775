// The render-command interpreter: commands write pending values into the layer's device-state mirror; draw
// chains and group draws flush it and issue the draws.
#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdTexture.h"
#include "display/qdVertexFormat.h"
#include "kernel/qmMatrix.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

#include <vector>

using namespace rc;

namespace
{
// The device handle of a texture, read through its data record when it has one (one level only); a
// null handle gives 0.
plGfxHandle ExecTextureDevice(const TextureHandle* t)
{
    if (!t)
        return 0;
    const TextureHandle* d = t->dataRecord ? t->dataRecord : t;
    return d->currentDevice;
}

// Picks the device buffer for this frame: a buffer flagged QD_BUF_DOUBLE alternates by frame
// parity, so frame 7 uses device[1] and frame 8 device[0]; other buffers always use device[0].
// Null gives 0.
plGfxHandle ExecIndexDevice(const IndexBuffer* b)
{
    if (!b)
        return 0;
    const bool odd = (b->state & QD_BUF_DOUBLE) && (qdDisplay.frameCounter & 1);
    return b->device[odd ? 1 : 0];
}

// Decodes a packed sampler block into the mirror. Stage-index arrays follow SB_INDICES in the
// order textures, filters, addressing, LOD, border, anisotropy; then come the address bytes, the
// filter triples and the anisotropy bytes; after word alignment come the texture pointers, the LOD
// words and the border words.
void ExecApplySamplerBlock(DeviceStateBlock& m, const uint8_t* s)
{
    // The border byte's low seven bits are its count; its top bit, tested below, decides whether
    // the non-texture lists are applied.
    const uint32_t tex = s[SB_TEX], filters = s[SB_FILTER], address = s[SB_ADDRESS], lod = s[SB_LOD],
                   aniso = s[SB_ANISO], border = s[SB_BORDER] & 0x7Fu;
    const uint8_t* texIdx = s + SB_INDICES;
    const uint8_t* filterIdx = texIdx + tex;
    const uint8_t* addressIdx = filterIdx + filters;
    const uint8_t* lodIdx = addressIdx + address;
    const uint8_t* borderIdx = lodIdx + lod;
    const uint8_t* anisoIdx = borderIdx + border;
    const uint8_t* addressBytes = anisoIdx + aniso;
    const uint8_t* filterBytes = addressBytes + address;
    const uint8_t* anisoBytes = filterBytes + 3 * filters;
    // Rounds the end of the byte arrays up to a multiple of 4, so an unpadded end of 13 gives 16.
    const uint32_t valuesAt = (static_cast<uint32_t>(anisoBytes + aniso - s) + 3u) & ~3u;
    const uint32_t lodAt = valuesAt + tex * RC_PTR;
    const uint32_t borderAt = lodAt + lod * 4;
    // Without the top bit only textures are applied, but every list is still counted so the
    // texture pointers are found at the right offset.
    if (s[SB_BORDER] & 0x80)
    {
        for (uint32_t i = 0; i < address; ++i)
            qdDsbTouch(m.addressing, addressIdx[i], addressBytes[i]);
        for (uint32_t i = 0; i < filters; ++i)
            qdDsbTouch(m.filters, filterIdx[i],
                       qdDsbFilters{filterBytes[3 * i], filterBytes[3 * i + 1], filterBytes[3 * i + 2]});
        for (uint32_t i = 0; i < lod; ++i)
            qdDsbTouch(m.lodBias, lodIdx[i], rcRead<uint32_t>(s, lodAt + 4 * i));
        for (uint32_t i = 0; i < border; ++i)
            qdDsbTouch(m.borderColour, borderIdx[i], rcRead<uint32_t>(s, borderAt + 4 * i));
        for (uint32_t i = 0; i < aniso; ++i)
            qdDsbTouch(m.maxAnisotropy, anisoIdx[i], static_cast<uint32_t>(anisoBytes[i]));
    }
    // Textures are applied in either case, each turned into its device handle by
    // ExecTextureDevice.
    for (uint32_t i = 0; i < tex; ++i)
        qdDsbTouch(m.textures, texIdx[i],
                   ExecTextureDevice(rcRead<const TextureHandle*>(s, valuesAt + i * RC_PTR)), false);
}

// Each 8-byte entry holds the value at +0 and the slot at +4; the count is the low seven bits at
// RS_COUNT, the same count ExecuteCommand uses for the command's size.
void ExecApplyRenderStates(DeviceStateBlock& m, const uint8_t* list)
{
    const uint32_t count = list[RS_COUNT] & 0x7Fu;
    for (uint32_t i = 0; i < count; ++i)
        qdDsbTouch(m.renderStates, rcRead<uint32_t>(list, RS_ENTRIES + 8 * i + 4),
                   rcRead<uint32_t>(list, RS_ENTRIES + 8 * i));
}

// Changes per-slot defaults rather than values and keeps nonDefault in step: a slot's bit ends up
// set exactly when its applied value differs from its new default.
void ExecApplyStateDefaults(DeviceStateBlock& m, const uint8_t* list)
{
    const uint32_t count = list[RS_COUNT] & 0x7Fu;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t value = rcRead<uint32_t>(list, RS_ENTRIES + 8 * i);
        const uint32_t slot = rcRead<uint32_t>(list, RS_ENTRIES + 8 * i + 4);
        // Out-of-range slots and unchanged defaults are skipped, so the mask changes only on a
        // real change of default.
        if (slot >= QD_DSB_RENDER_STATES || m.renderStates.defaults[slot] == value)
            continue;
        m.renderStates.defaults[slot] = value;
        if (m.renderStates.applied[slot] != value)
            m.renderStates.nonDefault |= 1u << slot;
        else
            m.renderStates.nonDefault &= ~(1u << slot);
    }
}

// A state record's optional parts sit back to back in the order samplers, vertex constants, pixel
// constants, each present by its flag bit; p advances past each part, so reading them in another
// order would misplace the next.
void ExecApplyStateRecord(DeviceStateBlock& m, const uint8_t* r)
{
    const uint8_t flags = r[SR_FLAGS];
    const uint32_t slot = rcRead<uint32_t>(r, SR_SLOT);
    const uint8_t* p = r + SR_SAMPLERS;
    if (flags & SR_HAS_SAMPLERS)
    {
        ExecApplySamplerBlock(m, p);
        // The sampler block stores its own size in 4-byte words at SB_SIZE.
        p += p[SB_SIZE] * 4u;
    }
    if (flags & SR_HAS_VERTEX)
    {
        const auto* block = reinterpret_cast<const ShaderConstantBlock*>(p);
        qdDsbSetVertexConstantBlock(&m, slot, block);
        p += qdConstantBlockSize(block);
    }
    if (flags & SR_HAS_PIXEL)
        qdDsbSetPixelConstantBlock(&m, slot, reinterpret_cast<const ShaderConstantBlock*>(p));
    // The render-state list is reached through a pointer in the record, not inline, and may be
    // null.
    if (const uint8_t* list = rcPointer(r, SR_LIST))
        ExecApplyRenderStates(m, list);
}

// Binds count consecutive streams starting at first. Each stride comes from the buffer, but a
// vertex format overrides it for streams 0-7; a null buffer with no format gets stride 0.
void ExecSetStreams(DeviceStateBlock& m, const uint8_t* c)
{
    const uint32_t first = c[VS_FIRST], count = c[VS_COUNT];
    const auto* format = rcRead<const VertexFormat*>(c, VS_FORMAT);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t stream = first + i;
        const auto* buffer = rcRead<const VertexBuffer*>(c, VS_BUFFERS + i * RC_PTR);
        uint32_t stride = buffer ? buffer->stride : 0;
        if (format && stream < 8)
            stride = format->streamStride[stream];
        qdDsbSetStreamBuffer(&m, stream, buffer, stride);
    }
    qdDsbTouch(m.declaration, 0, format ? format->declaration : 0u, false);
    // The indexed variant stores its index buffer pointer right after the count stream pointers.
    if (c[0] == RC_SET_INDEXED_STREAMS)
        qdDsbTouch(m.indices, 0, ExecIndexDevice(rcRead<const IndexBuffer*>(c, VS_BUFFERS + count * RC_PTR)),
                   false);
}

// The material's block keyed by a pass program: the first pair whose key matches gives base + offset.
const uint8_t* ExecFindBlock(const uint8_t* material, const uint8_t* base, const uint8_t* key)
{
    if (!material || !base)
        return nullptr;
    // The pair table's offset is stored in 4-byte words; each pair is a key pointer followed by a
    // 32-bit byte offset from base.
    const uint32_t pairs = material[MAT_PAIRS];
    const uint32_t table = rcRead<uint16_t>(material, MAT_PAIR_TABLE) * 4u;
    for (uint32_t i = 0; i < pairs; ++i)
        if (rcPointer(material, table + i * MAT_PAIR_SIZE) == key)
            return base + rcRead<uint32_t>(material, table + i * MAT_PAIR_SIZE + RC_PTR);
    return nullptr;
}

// The first program of the pass's chain, or null past the material's passes.
const uint8_t* ExecPassProgram(const uint8_t* material, uint32_t pass)
{
    if (!material || pass >= material[MAT_PASSES])
        return nullptr;
    return rcPointer(material, MAT_PROGRAMS + pass * RC_PTR);
}

float ExecBones[256 * 4]; // the gathered bone palette of one upload (main thread only)
} // namespace

// The bound override table starts with OT_SLOTS slot-table pointers; after them come OT_PAIRS
// pairs of instance pointer then key pointer, and the first pair whose key matches gives the
// instance. With no table bound the result is null.
const uint8_t* RenderLayer::FindInstance(const uint8_t* key) const
{
    if (!overrides)
        return nullptr;
    const uint32_t pairs = rcRead<uint16_t>(overrides, OT_PAIRS);
    const uint32_t table = OT_SLOT_TABLE + rcRead<uint16_t>(overrides, OT_SLOTS) * RC_PTR;
    for (uint32_t i = 0; i < pairs; ++i)
        if (rcPointer(overrides, table + i * OT_PAIR_SIZE + RC_PTR) == key)
            return rcPointer(overrides, table + i * OT_PAIR_SIZE);
    return nullptr;
}

void RenderLayer::ApplySlotRecord(const uint8_t* slotTable, uint32_t index)
{
    if (!slotTable)
        return;
    // Reads the record pointer at index in the slot table; a null entry applies nothing.
    if (const uint8_t* record = rcPointer(slotTable, ST_RECORDS + index * RC_PTR))
        ExecApplyStateRecord(mirror, record);
}

// The parameter block keyed by the program: in the instance's material with the instance's data, else in
// the material with its default base.
void RenderLayer::ApplyBlockFor(const uint8_t* material, const uint8_t* instance, const uint8_t* program,
                                bool)
{
    // The unnamed bool is not read; when no block is found the mirror is left unchanged.
    const uint8_t* block =
        instance ? ExecFindBlock(rcPointer(instance, MI_MATERIAL), instance + MI_DATA, program)
                 : ExecFindBlock(material, material ? rcPointer(material, MAT_BASE) : nullptr, program);
    if (block)
        ExecApplyStateRecord(mirror, block);
}

namespace
{
// The slot table of the bound override table's slot, or null.
const uint8_t* ExecSlotTable(const uint8_t* overrides, uint32_t slot)
{
    // Null when no table is bound or the slot lies past the table's OT_SLOTS count.
    if (!overrides || slot >= rcRead<uint16_t>(overrides, OT_SLOTS))
        return nullptr;
    return rcPointer(overrides, OT_SLOT_TABLE + slot * RC_PTR);
}
} // namespace

// Draws a material's pass chain. For each program it applies the optional samplers, the program's
// command run, the slot record for this pass and subpass and the parameter block, then flushes the
// mirror and draws once or repeatedly. Programs follow one another in memory until one has
// PP_CHAINED clear.
void RenderLayer::DrawChain(const uint8_t* program, const uint8_t* samplers, const uint8_t* slotTable,
                            const uint8_t* material, const uint8_t* instance, bool samplersEveryPass)
{
    // s and f hold the current program's subpass as integer and float, starting at the first
    // program's PP_SUBPASS and rising by one per chained program.
    uint32_t s = program[PP_SUBPASS];
    float f = static_cast<float>(s);
    for (const uint8_t* p = program; p;)
    {
        if (samplersEveryPass && samplers)
            ExecApplySamplerBlock(mirror, samplers);
        ExecuteRun(p + PP_RUN, p[PP_COUNT]);
        if (slotTable)
            ApplySlotRecord(slotTable, slotTable[ST_STRIDE] * passIndex + s);
        ApplyBlockFor(material, instance, p, false);
        // The flush comes after every state write and before the draw, so the draw sees this
        // program's state.
        qdFlushDeviceStateBlock(&mirror, nullptr);
        // Only bits 1 and 2 count: 0 draws once, 2 feeds the repeat constant to the vertex shader,
        // 4 to the pixel shader, 6 to both.
        const uint32_t mode = p[PP_REPEAT_MODE] & 6u;
        if (mode == 0)
        {
            CallDraw(currentDraw);
            // skipFlag records that a draw was issued; RC_MATERIAL_PASSES and the sampler-passes
            // command test it and then draw nothing.
            skipFlag = 1;
        }
        else
        {
            // A count of 0 draws once, as 1 does.
            uint32_t n = rcRead<uint16_t>(p, PP_REPEAT_COUNT);
            n = n ? n : 1;
            const uint32_t size = rcRead<uint16_t>(p, PP_SIZE) * 4u;
            // The two target registers sit in the last four bytes of the program record.
            const uint16_t vsReg = rcRead<uint16_t>(p, size - 4);
            const uint16_t psReg = rcRead<uint16_t>(p, size - 2);
            // The per-repeat constant is {subpass, repeat index, (i+1)/n, i/(n-1)}; with n = 4 the
            // draws see c[1] = 0, 1, 2, 3, c[2] = 0.25, 0.5, 0.75, 1 and c[3] = 0, 1/3, 2/3, 1.
            float c[4] = {f, 0.0f, 1.0f / static_cast<float>(n), 0.0f};
            for (uint32_t i = 0; i < n; ++i)
            {
                // The increments start at the second repeat, so n - 1 is at least 1 whenever it is
                // used as a divisor.
                if (i)
                {
                    c[1] += 1.0f;
                    c[2] += 1.0f / static_cast<float>(n);
                    c[3] += 1.0f / static_cast<float>(n - 1);
                }
                if (mirror.device && (mode == 2 || mode == 6))
                    mirror.device->SetVertexShaderConstantF(vsReg, c, 1);
                if (mirror.device && (mode == 4 || mode == 6))
                    mirror.device->SetPixelShaderConstantF(psReg, c, 1);
                CallDraw(currentDraw);
                skipFlag = 1;
            }
        }
        if (p[PP_CHAINED] == 0)
            break;
        ++s;
        f += 1.0f;
        // The next program starts PP_SIZE words after this one.
        p += rcRead<uint16_t>(p, PP_SIZE) * 4u;
    }
}

// Runs one command against the mirror and returns its byte size, which ExecuteRun uses to step
// through a run; material commands and unknown opcodes return 0.
uint32_t RenderLayer::ExecuteCommand(const uint8_t* c)
{
    const uint8_t op = c[0];
    switch (op)
    {
    case RC_SET_PASS:
        // passIndex chooses which pass entry the material commands below use.
        passIndex = c[1];
        return 4;
    case RC_MATERIAL_INSTANCE:
    {
        // An instance command carries its material pointer and its own parameter data at MI_DATA,
        // so the block is looked up there rather than through the override table.
        const uint8_t* material = rcPointer(c, MI_MATERIAL);
        if (const uint8_t* program = ExecPassProgram(material, passIndex))
        {
            ExecuteRun(program + PP_RUN, program[PP_COUNT]);
            if (const uint8_t* block = ExecFindBlock(material, c + MI_DATA, program))
                ExecApplyStateRecord(mirror, block);
        }
        return rcRead<uint32_t>(c, MI_SIZE);
    }
    case RC_MATERIAL:
    {
        // Unlike the RC_MATERIAL path in ExecuteList, this one also applies slot 0's record from
        // the override table for the current pass.
        const uint8_t* instance = FindInstance(c);
        const uint8_t* program = ExecPassProgram(c, passIndex);
        if (!program)
            return 0;
        ExecuteRun(program + PP_RUN, program[PP_COUNT]);
        if (const uint8_t* slot0 = ExecSlotTable(overrides, 0))
            ApplySlotRecord(slot0, slot0[ST_STRIDE] * passIndex);
        ApplyBlockFor(c, instance, program, false);
        return 0;
    }
    case RC_MATERIAL_PASSES:
    {
        // skipFlag, left set by an earlier draw or failure, suppresses this chain.
        if (skipFlag)
            return 0;
        if (const uint8_t* program = ExecPassProgram(c, passIndex))
            DrawChain(program, nullptr, ExecSlotTable(overrides, 0), c, FindInstance(c), false);
        return 0;
    }
    case RC_MESH_MATERIAL:
    case RC_MESH_MATERIAL_OPTIONAL:
    case RC_MESH_MATERIAL_OVERRIDES:
    case RC_MESH_MATERIAL_SAMPLERS:
    case RC_MESH_MATERIAL_SAMPLERS_OPTIONAL:
    case RC_MESH_MATERIAL_SAMPLER_PASSES:
    {
        // The size byte counts 4-byte words; there is one entry of MM_ENTRY_SIZE bytes per pass,
        // each holding a sampler pointer and then a program pointer.
        const uint32_t size = c[MM_SIZE] * 4u;
        // A pass index past the command's entries names nothing.
        if (size < MM_ENTRIES || passIndex >= (size - MM_ENTRIES) / MM_ENTRY_SIZE)
            return size;
        const uint32_t entry = MM_ENTRIES + passIndex * MM_ENTRY_SIZE;
        const uint8_t* samplers = rcPointer(c, entry);
        const uint8_t* program = rcPointer(c, entry + RC_PTR);
        const uint8_t* material = rcPointer(c, MM_MATERIAL);
        // The command names a slot of the bound override table; ExecSlotTable gives null when no
        // table is bound or the slot is out of range.
        const uint8_t* slotTable = ExecSlotTable(overrides, rcRead<uint16_t>(c, MM_SLOT));
        if (!program)
            return size;
        // This opcode draws the whole chain and reapplies the samplers before every program.
        if (op == RC_MESH_MATERIAL_SAMPLER_PASSES)
        {
            if (!skipFlag)
                DrawChain(program, samplers, slotTable, material, FindInstance(material), true);
            return size;
        }
        // Only the two sampler opcodes apply the pass's sampler block here.
        if (samplers && (op == RC_MESH_MATERIAL_SAMPLERS || op == RC_MESH_MATERIAL_SAMPLERS_OPTIONAL))
            ExecApplySamplerBlock(mirror, samplers);
        ExecuteRun(program + PP_RUN, program[PP_COUNT]);
        if (slotTable)
            ApplySlotRecord(slotTable, slotTable[ST_STRIDE] * passIndex);
        // The overrides opcode applies the slot record but not the material's parameter block.
        if (op != RC_MESH_MATERIAL_OVERRIDES)
            ApplyBlockFor(material, FindInstance(material), program, false);
        return size;
    }
    case RC_SET_SAMPLERS:
        ExecApplySamplerBlock(mirror, c);
        return c[SB_SIZE] * 4u;
    case RC_SET_RENDER_STATES:
        ExecApplyRenderStates(mirror, c);
        // A 4-byte header plus 8 bytes per entry, so 3 entries give 28 bytes.
        return (c[RS_COUNT] & 0x7Fu) * 8u + 4u;
    case RC_SET_RENDER_STATE_DEFAULTS:
        ExecApplyStateDefaults(mirror, c);
        return (c[RS_COUNT] & 0x7Fu) * 8u + 4u;
    case RC_SET_SHADERS:
        qdDsbSetVertexShaderRecord(&mirror, rcRead<const ShaderRecord*>(c, SS_VERTEX));
        qdDsbSetPixelShaderRecord(&mirror, rcRead<const ShaderRecord*>(c, SS_PIXEL));
        return SS_BYTES;
    case RC_SET_VERTEX_STREAMS:
    case RC_SET_INDEXED_STREAMS:
        ExecSetStreams(mirror, c);
        return RenderCommandSize(c);
    case RC_SET_VERTEX_FORMAT_AUX:
    {
        qdDsbSetAuxValue(&mirror, rcRead<uint32_t>(c, VF_AUX));
        const auto* format = rcRead<const VertexFormat*>(c, VF_FORMAT);
        qdDsbTouch(mirror.declaration, 0, format ? format->declaration : 0u, false);
        return VF_BYTES;
    }
    case RC_STATE_RECORD:
        ExecApplyStateRecord(mirror, c);
        return rcRead<uint16_t>(c, SR_WORDS) * 4u;
    case RC_CALL_RUN:
        ExecuteRun(rcPointer(c, CR_FIRST), rcRead<uint16_t>(c, CR_COUNT));
        return CR_BYTES;
    case RC_INLINE_RUN:
        // Fill bytes follow the header before the inline commands; the size returned is header
        // plus fill plus the offset that ExecuteRun reports.
        return IR_HEADER + c[IR_FILL] + ExecuteRun(c + IR_HEADER + c[IR_FILL], rcRead<uint16_t>(c, IR_COUNT));
    case RC_CLEAR:
    case RC_SELECT_TARGET:
    case RC_RESOLVE_TARGET:
    case RC_RESOLVE_SELECT_CLEAR:
    case RC_SET_VIEWPORT:
        return ExecuteTargetCommand(c);
    case RC_DRAW_HOOK:
    {
        // Four of each kind wait for a draw at most; a fifth is dropped.
        if (c[DH_FLAGS] & 1)
        {
            // hookCounts packs two counters, before-draw hooks in the low nibble and after-draw
            // hooks in the high nibble: 0x21 means one before and two after, and one more
            // before-hook makes it 0x22.
            const uint32_t n = hookCounts >> 4;
            if (n < 4)
            {
                afterHooks[n] = c;
                hookCounts = static_cast<uint8_t>((hookCounts & 0x0F) | ((n + 1) << 4));
            }
        }
        else
        {
            const uint32_t n = hookCounts & 0x0F;
            if (n < 4)
            {
                beforeHooks[n] = c;
                hookCounts = static_cast<uint8_t>((hookCounts & 0xF0) | (n + 1));
            }
        }
        // The next draw goes through RunDrawHooks, which restores defaultDraw afterwards.
        currentDraw = DrawMethod::RunHooks;
        return RenderCommandSize(c);
    }
    default: // 1, 5 outside a list, 19-25, 27 and 36 and above
        // Later chain commands see skipFlag and draw nothing.
        skipFlag = 1;
        return 0;
    }
}

// Runs count commands laid end to end from first. It returns the byte offset of the last command
// run, which is the sum of the sizes of the commands before it, because the loop returns before
// adding the last size.
uint32_t RenderLayer::ExecuteRun(const uint8_t* first, uint16_t count)
{
    // A run of no commands runs nothing (the count does not wrap round).
    if (!first || count == 0)
        return 0;
    uint32_t offset = 0;
    const uint8_t* c = first;
    for (;;)
    {
        uint32_t size;
        // Shader and state-record commands are handled here with the same effect as their
        // ExecuteCommand cases.
        if (c[0] == RC_SET_SHADERS)
        {
            qdDsbSetVertexShaderRecord(&mirror, rcRead<const ShaderRecord*>(c, SS_VERTEX));
            qdDsbSetPixelShaderRecord(&mirror, rcRead<const ShaderRecord*>(c, SS_PIXEL));
            size = SS_BYTES;
        }
        else if (c[0] == RC_STATE_RECORD)
        {
            ExecApplyStateRecord(mirror, c);
            size = rcRead<uint16_t>(c, SR_WORDS) * 4u;
        }
        else
            size = ExecuteCommand(c);
        if (--count == 0)
            return offset;
        offset += size;
        c += size;
    }
}

// Executes a list of command pointers and skips nulls. Binding an override table changes what
// later FindInstance and slot lookups read, so the order of the list matters.
void RenderLayer::ExecuteList(const uint8_t* const* first, const uint8_t* const* end)
{
    for (const uint8_t* const* p = first; p < end; ++p)
    {
        const uint8_t* c = *p;
        if (!c)
            continue;
        if (c[0] == RC_BIND_OVERRIDES)
            overrides = c;
        else if (c[0] == RC_MATERIAL)
        {
            // Inline: no slot record.
            const uint8_t* program = ExecPassProgram(c, passIndex);
            if (!program)
                continue;
            ExecuteRun(program + PP_RUN, program[PP_COUNT]);
            ApplyBlockFor(c, FindInstance(c), program, false);
        }
        else
            ExecuteCommand(c);
    }
}

// Group and MultiRect draw the layer's transform and draw ranges; RunHooks wraps one such draw in
// the queued hooks.
void RenderLayer::CallDraw(DrawMethod method)
{
    switch (method)
    {
    case DrawMethod::Group:
        DrawGroup();
        break;
    case DrawMethod::MultiRect:
        DrawGroupMultiRect();
        break;
    case DrawMethod::RunHooks:
        RunDrawHooks();
        break;
    }
}

void RenderLayer::RunDrawHooks()
{
    // Before-hooks run first, each given its data when DH_DATA_SIZE is nonzero and null otherwise;
    // a null function is skipped.
    const uint32_t before = hookCounts & 0x0F;
    for (uint32_t i = 0; i < before && i < 4; ++i)
        if (auto hook = rcRead<RenderDrawHook>(beforeHooks[i], DH_FUNCTION))
            hook(&mirror,
                 rcRead<uint16_t>(beforeHooks[i], DH_DATA_SIZE) ? beforeHooks[i] + DH_DATA : nullptr);
    // Clearing the before count frees its four slots once they have run.
    hookCounts &= 0xF0;
    // Falls back to Group when the default is RunHooks, which would otherwise call back into this
    // method.
    CallDraw(defaultDraw == DrawMethod::RunHooks ? DrawMethod::Group : defaultDraw);
    const uint32_t after = hookCounts >> 4;
    for (uint32_t i = 0; i < after && i < 4; ++i)
        if (auto hook = rcRead<RenderDrawHook>(afterHooks[i], DH_FUNCTION))
            hook(&mirror, rcRead<uint16_t>(afterHooks[i], DH_DATA_SIZE) ? afterHooks[i] + DH_DATA : nullptr);
    hookCounts &= 0x0F;
    // Undoes the switch that RC_DRAW_HOOK made to currentDraw.
    currentDraw = defaultDraw;
}

// Registers 0-7 from a transform record; false for any other record.
bool RenderLayer::UploadConstants(const uint8_t* t)
{
    plGfxDevice* d = mirror.device;
    if (!t || !d)
        return false;
    // The payload starts at the byte offset stored in t[TR_PAYLOAD].
    const uint8_t* payload = t + t[TR_PAYLOAD];
    switch (t[0])
    {
    // Registers 0-3 get world-view-projection and 4-7 the world; both matrices are kept
    // transposed, so the product takes W^T first and VP^T second.
    case RC_WORLD_TRANSFORM:
    {
        Matrix44 world, wvp;
        std::memcpy(&world, payload, 64);
        if (m_view)
            qmMatMultiply(wvp, world, m_view->viewProjectionT); // both transposed: VP^T x W^T
        else
            wvp = world;
        d->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
        d->SetVertexShaderConstantF(4, &world.m[0][0], 4);
        return true;
    }
    // The first matrix is uploaded as it stands; the second is optional, reached through a
    // pointer, and registers 4-7 stay untouched when it is null.
    case RC_TRANSFORM_PAIR:
    {
        Matrix44 first;
        std::memcpy(&first, payload, 64);
        d->SetVertexShaderConstantF(0, &first.m[0][0], 4);
        if (const auto* second = rcRead<const float*>(t, TP_SECOND))
            d->SetVertexShaderConstantF(4, second, 4);
        return true;
    }
    case RC_CONSTANT_MATRICES:
    {
        // Two matrices, 32 floats, go to registers 0-7 in a single call.
        float both[32];
        std::memcpy(both, payload, sizeof both);
        d->SetVertexShaderConstantF(0, both, 8);
        return true;
    }
    default:
        return false;
    }
}

namespace
{
// Each transform kind keeps its palette pointer at its own offset; any kind other than the first
// two is read as a constant-matrices record.
const float* ExecPaletteOf(const uint8_t* t)
{
    switch (t[0])
    {
    case RC_WORLD_TRANSFORM:
        return rcRead<const float*>(t, WT_PALETTE);
    case RC_TRANSFORM_PAIR:
        return rcRead<const float*>(t, TP_PALETTE);
    default:
        return rcRead<const float*>(t, CM_PALETTE);
    }
}
} // namespace

// One draw record under the transform record t; false for a record that is not a draw or a palette
// that does not fit the registers.
bool RenderLayer::IssueDraw(const uint8_t* c, const uint8_t* t)
{
    // Indexed draws take the vertex range 0 to streamZeroVertexCount from the mirror; the skinned
    // form uses base vertex 0 where the plain indexed form reads DI_BASE.
    plGfxDevice* d = mirror.device;
    if (!c || !d)
        return false;
    switch (c[0])
    {
    case RC_DRAW_PRIMITIVES:
        d->DrawPrimitive(static_cast<plGfxPrimitive>(c[DP_TYPE]), rcRead<uint32_t>(c, DP_START),
                         rcRead<uint16_t>(c, DP_COUNT));
        return true;
    case RC_DRAW_INDEXED:
        d->DrawIndexedPrimitive(static_cast<plGfxPrimitive>(c[DI_TYPE]), rcRead<uint16_t>(c, DI_BASE), 0,
                                mirror.streamZeroVertexCount, rcRead<uint32_t>(c, DI_START),
                                rcRead<uint16_t>(c, DI_COUNT));
        return true;
    case RC_DRAW_SKINNED:
        d->DrawIndexedPrimitive(static_cast<plGfxPrimitive>(c[DS_TYPE]), 0, 0, mirror.streamZeroVertexCount,
                                rcRead<uint32_t>(c, DS_START), rcRead<uint16_t>(c, DS_COUNT));
        return true;
    default:
        return false;
    }
    (void)t;
}

namespace
{
constexpr uint32_t kPaletteFirstRegister = 8;
// Each bone is a 3x4 matrix that takes three registers; with 256 registers this would leave 82
// bones.
constexpr uint32_t kExecPaletteBones = (PL_GFX_VS_REGISTERS - kPaletteFirstRegister) / 3;

// Identity bones: the palette of a skinned draw whose transform carries none (a rigid mesh of a skinned
// format, which its transform alone places).
const float* ExecIdentityPalette()
{
    // Built once, on first use: twelve floats per bone with 1 at positions 0, 5 and 10, the rows
    // of an identity 3x4 matrix.
    static const std::vector<float> bones = []
    {
        std::vector<float> b(kExecPaletteBones * 12, 0.0f);
        for (uint32_t i = 0; i < kExecPaletteBones; ++i)
            b[i * 12 + 0] = b[i * 12 + 5] = b[i * 12 + 10] = 1.0f;
        return b;
    }();
    return bones.data();
}
} // namespace

// The bone palette of a skinned draw, once per base, count and index source; false when the palette would
// pass the vertex registers (the draw is skipped).
static bool ExecUploadPalette(DeviceStateBlock& m, const uint8_t* c, const uint8_t* t)
{
    // The stored count is one less than the bone count, so 1 to 256 bones; with 256 registers, 83
    // bones would need 8 + 249 = 257 and fail.
    const uint32_t n = c[DS_BONES] + 1u;
    if (kPaletteFirstRegister + 3 * n > PL_GFX_VS_REGISTERS)
        return false;
    const float* base = ExecPaletteOf(t);
    const uint8_t* list = rcPointer(c, DS_INDEX_LIST);
    // With a single bone the index is inline; its value, widened to a pointer, acts as the cache
    // source, so single-bone draws with different indices do not share a cache entry.
    const void* source = n == 1 ? reinterpret_cast<const void*>(static_cast<uintptr_t>(c[DS_INLINE]))
                                : static_cast<const void*>(list);
    // The palette is not uploaded again when count, source and base all match the last one.
    if (m.palette.count == n && m.palette.source == source && m.palette.base == base)
        return true;
    // The cache is updated even with no device, so a later draw with the same key uploads nothing.
    m.palette = {base, n, source};
    if (!m.device)
        return true;
    // A transform without a palette gets identity bones.
    if (!base)
    {
        m.device->SetVertexShaderConstantF(kPaletteFirstRegister, ExecIdentityPalette(), 3 * n);
        return true;
    }
    const uint8_t* idx = n == 1 ? c + DS_INLINE : list;
    if (!idx)
        return true;
    // DS_FLAGS bit 0 marks contiguous bones, uploaded as n bones straight from base at idx[0];
    // otherwise each indexed bone is gathered into ExecBones first, so indices {5, 2} copy base
    // floats 60-71 and then 24-35.
    if (c[DS_FLAGS] & 1)
        m.device->SetVertexShaderConstantF(kPaletteFirstRegister, base + idx[0] * 12u, 3 * n);
    else
    {
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(ExecBones + i * 12, base + idx[i] * 12u, 48);
        m.device->SetVertexShaderConstantF(kPaletteFirstRegister, ExecBones, 3 * n);
    }
    return true;
}

// Pairs every transform record with every draw record in the range; a transform UploadConstants
// rejects, a palette that does not fit or a draw IssueDraw rejects ends the whole group with
// skipFlag set.
void RenderLayer::DrawGroup()
{
    for (const uint8_t* const* t = transformFirst; t < transformEnd; ++t)
    {
        if (!UploadConstants(*t))
        {
            skipFlag = 1;
            return;
        }
        for (const uint8_t* const* c = drawFirst; c < drawEnd; ++c)
        {
            if (*c && (*c)[0] == RC_DRAW_SKINNED && !ExecUploadPalette(mirror, *c, *t))
            {
                skipFlag = 1;
                return;
            }
            if (!IssueDraw(*c, *t))
            {
                skipFlag = 1;
                return;
            }
        }
    }
}

// Works like DrawGroup, but issues each draw once per pixel rect with the scissor set to that
// rect; with no rects or no rect array the draw is not issued at all.
void RenderLayer::DrawGroupMultiRect()
{
    for (const uint8_t* const* t = transformFirst; t < transformEnd; ++t)
    {
        if (!UploadConstants(*t))
        {
            skipFlag = 1;
            return;
        }
        for (const uint8_t* const* c = drawFirst; c < drawEnd; ++c)
        {
            if (*c && (*c)[0] == RC_DRAW_SKINNED && !ExecUploadPalette(mirror, *c, *t))
            {
                skipFlag = 1;
                return;
            }
            // Null or non-draw records end the group here, because the rect loop ignores
            // IssueDraw's result.
            if (!*c || (*c)[0] < RC_DRAW_PRIMITIVES || (*c)[0] > RC_DRAW_SKINNED)
            {
                skipFlag = 1;
                return;
            }
            for (uint32_t r = 0; r < rectCount && pixelRects; ++r)
            {
                // A rect is {x, y, width, height}; {10, 20, 100, 50} gives the device scissor {10,
                // 20, 110, 70}.
                const int32_t* px = pixelRects[r];
                // The height's top bit is dropped, and the top bit already in each scissor
                // mirror's fourth word is kept.
                const uint32_t h = static_cast<uint32_t>(px[3]) & 0x7FFFFFFFu;
                scissorPending[0] = scissorApplied[0] = static_cast<uint32_t>(px[0]);
                scissorPending[1] = scissorApplied[1] = static_cast<uint32_t>(px[1]);
                scissorPending[2] = scissorApplied[2] = static_cast<uint32_t>(px[2]);
                scissorPending[3] = (scissorPending[3] & 0x80000000u) | h;
                scissorApplied[3] = (scissorApplied[3] & 0x80000000u) | h;
                // Pending and applied now hold the same rect, and bit 1 of both the dirty and
                // force masks is cleared to match the scissor just set on the device.
                scissorDirty &= static_cast<uint8_t>(~2u);
                scissorForce &= static_cast<uint8_t>(~2u);
                if (mirror.device)
                    mirror.device->SetScissorRect(
                        {px[0], px[1], px[0] + px[2], px[1] + static_cast<int32_t>(h)});
                IssueDraw(*c, *t);
            }
        }
    }
}
