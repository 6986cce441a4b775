// Particle and halo renderables.
#include "render/ParticleRenderers.h"

#include <cstring>

#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "render/DynamicContainers.h"
#include "render/QuadBatch.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/SamplerBlock.h"

namespace tarsktech::engine::render
{
namespace
{
// The device states of a blend mode: blending on (off for mode 4) and the mode's factors (one/zero for
// mode 4), so that every mode rewrites the same entries in place. At most 8.
uint32_t ParticleBlendSlots(uint32_t mode, uint32_t (*entries)[2])
{
    // Each entry is (value, 0, state): state 2 switches blending and state 3 takes the mode;
    // qdExpandRenderState turns each into up to four device slots.
    const MaterialRenderState states[2] = {{mode == 4 ? 0u : 1u, 0, 2}, {mode, 0, 3}};
    uint32_t n = 0;
    for (const MaterialRenderState& s : states)
    {
        RenderStateSlot slots[4];
        const uint32_t got = qdExpandRenderState(&s, slots, 4);
        // Each state is capped at four slots, so n is at most 8 and fits the caller's entries[8].
        for (uint32_t i = 0; i < got && i < 4; ++i, ++n)
        {
            entries[n][0] = slots[i].deviceValue;
            entries[n][1] = slots[i].slot;
        }
    }
    return n;
}

uint32_t ParticleGroupKey(const RenderDrawContext& context, const void* stateCommand)
{
    // The depth is clamped to 24 bits so that it fits under the key's top byte.
    const uint32_t depth = context.depth < 0xFFFFFFu ? context.depth : 0xFFFFFFu;
    uint32_t low;
    const uint32_t flags = context.layer ? context.layer->flags : 0;
    if (flags & RL_SORT_FAR_FIRST)
        low = 0xFFFFFFu - depth;
    else if (flags & RL_SORT_STATE)
        low = uint32_t(reinterpret_cast<uintptr_t>(stateCommand) >> 3) & 0xFFFFFFu;
    else
        low = depth;
    // The top byte comes from bits 8 to 15 of orderWord and bit 0 is always 1; for example
    // orderWord 0x0300 and depth 0x10 give 0x03000011.
    return ((context.orderWord >> 8) & 0xFFu) << 24 | (low & 0xFFFFFEu) | 1u;
}
} // namespace

// Produces the same packing as PackHalfRangeColour's out form, but returns the word instead of
// writing it.
uint32_t PackHalfRangeColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    auto up = [](uint8_t v) -> uint32_t
    {
        if (v >= 127)
            return 255;
        return uint32_t(v) * 2u;
    };
    return up(alpha) << 24 | up(red) << 16 | up(green) << 8 | up(blue);
}

MultiMethodParticleSystemRenderer::MultiMethodParticleSystemRenderer(bool withTrail) : trail(withTrail)
{
    vertexFormat = kFormat;
    // The quads' containers live while a renderer does.
    AcquireFormatContainers();
    // The renderer needs both the format container for its vertices and the dynamic containers for
    // the shared quad index buffer.
    AcquireDynamicContainers();
}

MultiMethodParticleSystemRenderer::~MultiMethodParticleSystemRenderer()
{
    ReleaseCommands();
    ReleaseDynamicContainers();
    ReleaseFormatContainers();
}

void MultiMethodParticleSystemRenderer::Bind(ParticleSystemSource* system)
{
    behaviour = system;
    // A null system only clears the behaviour; the blend mode stays as it was.
    if (system)
        blendMode = system->Data().blendMode;
}

void MultiMethodParticleSystemRenderer::Unbind()
{
    behaviour = nullptr;
}

// With a null out this only measures and returns the total size; with a buffer it writes the
// records and keeps pointers to each one.
uint32_t MultiMethodParticleSystemRenderer::BuildCommands(uint8_t* out, uint32_t room)
{
    uint32_t at = 0;
    const uint32_t runSize = rcWriteInlineRun(nullptr, 0, 0, 0);
    // If even the run header does not fit, run stays null and no command is placed in the run.
    uint8_t* run = out && room >= runSize ? out : nullptr;
    at += runSize;
    // The run's commands lie end to end after it: the first that does not fit ends them, and the run
    // covers those written.
    uint16_t count = 0;
    bool open = run != nullptr;
    // While measuring, sizes just add up; while writing, the first record that does not fit closes
    // the run, and every later one returns null even if it would fit, so count matches the records
    // that lie end to end.
    auto place = [&](uint32_t size) -> uint8_t*
    {
        if (!out)
        {
            at += size;
            return nullptr;
        }
        if (!open || room < at + size)
        {
            open = false;
            return nullptr;
        }
        uint8_t* p = out + at;
        at += size;
        ++count;
        return p;
    };
    uint32_t entries[8][2] = {};
    const uint32_t n = ParticleBlendSlots(blendMode, entries);
    // The blend record is measured once more to get the exact room to write it into.
    uint8_t* blend = n ? place(rcWriteRenderStates(nullptr, 0, entries, n, false)) : nullptr;
    if (blend)
        rcWriteRenderStates(blend, rcWriteRenderStates(nullptr, 0, entries, n, false), entries, n, false);
    // The particles' quads: the format's vertex container over the shared quad indices.
    const VertexBuffer* stream = g_formatContainers[kFormat].buffer[0];
    const IndexBuffer* quads = g_dynamicContainers[QUAD_INDEX_CONTAINER].buffer;
    VertexFormat* format = FormatContainerVertexFormat(kFormat);
    const uint32_t streamSize = rcWriteVertexStreams(nullptr, 0, 0, format, &stream, 1, quads);
    uint8_t* streams = place(streamSize);
    if (streams)
        rcWriteVertexStreams(streams, streamSize, 0, format, &stream, 1, quads);
    // The bound texture, or the stock white one.
    const TextureHandle* textures[1] = {BoundTexture()};
    // No sampler settings are passed, so stage 0 gets the texture with the block's default
    // settings.
    const uint32_t samplerSize = BuildSamplerBlock(textures, nullptr, 0, 1, nullptr, 0, true, 0, 0);
    uint8_t* sampler = samplerSize ? place(samplerSize) : nullptr;
    if (sampler)
        BuildSamplerBlock(textures, nullptr, 0, 1, sampler, samplerSize, true, 0, 0);
    Matrix44 identity;
    qmMatrix44Identity(identity);
    const uint32_t constantSize = rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr);
    // The constant block lies after the run's commands and outside the run's count, with its own
    // room check.
    uint8_t* block = out && room >= at + constantSize ? out + at : nullptr;
    if (block)
        rcWriteWorldTransform(block, constantSize, this, nullptr, &identity.m[0][0]);
    at += constantSize;
    // The run header is written last because count is known only once every record has been
    // placed.
    if (run)
        rcWriteInlineRun(run, runSize, 0, count);
    // Pointers are stored only on the writing pass, so the measuring pass leaves earlier ones
    // alone.
    if (out)
    {
        inlineRun = run;
        blendCommand = blend;
        streamCommand = streams;
        samplerCommand = sampler;
        constants = block;
    }
    return at;
}

const TextureHandle* MultiMethodParticleSystemRenderer::BoundTexture() const
{
    // The texture field is read as a resource record and used as a texture only when its type is
    // QK_RES_TEXTURE.
    const auto* record = behaviour ? static_cast<const QkResourceRecord*>(behaviour->Data().texture) : nullptr;
    if (record && record->type == QK_RES_TEXTURE)
        return static_cast<const TextureHandle*>(behaviour->Data().texture);
    return qdGetWhiteTexture();
}

bool MultiMethodParticleSystemRenderer::Build()
{
    // The measuring pass counts every record, so the writing pass into exactly that size fits them
    // all.
    ReleaseCommands();
    const uint32_t size = BuildCommands(nullptr, 0);
    commandBlock = static_cast<uint8_t*>(QK_ALLOC(size, qkAllocDesc(QK_AD_RENDER)));
    if (!commandBlock)
        return false;
    BuildCommands(commandBlock, size);
    return true;
}

void MultiMethodParticleSystemRenderer::ReleaseCommands()
{
    QK_FREE(commandBlock);
    commandBlock = nullptr;
    inlineRun = blendCommand = streamCommand = samplerCommand = constants = nullptr;
}

void MultiMethodParticleSystemRenderer::SetBlendMode(uint32_t mode)
{
    blendMode = mode;
    if (!blendCommand)
        return;
    uint32_t entries[8][2] = {};
    const uint32_t n = ParticleBlendSlots(mode, entries);
    // Each device state that the mode sets is written over the command's entry of the same slot.
    const uint32_t held = blendCommand[rc::RS_COUNT];
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < held; ++k)
        {
            uint32_t slot;
            std::memcpy(&slot, blendCommand + rc::RS_ENTRIES + k * 8 + 4, 4);
            if (slot == entries[i][1])
                std::memcpy(blendCommand + rc::RS_ENTRIES + k * 8, &entries[i][0], 4);
        }
}

void MultiMethodParticleSystemRenderer::UpdateTransform(const Matrix44* nodeMatrix)
{
    if (!behaviour)
        return;
    const ParticleData& data = behaviour->Data();
    if (constants)
    {
        // Bit 0 of transformFlag records that the payload holds a node matrix, so identity is
        // written back only once, when the data's flag is turned off.
        if (data.transformFlag && nodeMatrix)
        {
            Matrix44 t;
            // Stored transposed, as the constant payload holds matrices.
            qmMatTranspose(t, *nodeMatrix);
            std::memcpy(constants + rc::WT_PAYLOAD, &t, sizeof t);
            transformFlag |= 1;
        }
        else if (transformFlag & 1)
        {
            Matrix44 identity;
            qmMatrix44Identity(identity);
            std::memcpy(constants + rc::WT_PAYLOAD, &identity, sizeof identity);
            transformFlag &= uint8_t(~1u);
        }
    }
    // A changed mode patches the blend command in place without rebuilding the block.
    if (data.blendMode != blendMode)
        SetBlendMode(data.blendMode);
}

bool MultiMethodParticleSystemRenderer::DrawGroup(const RenderDrawContext& context, bool trails)
{
    // Draw has already checked behaviour, so it is not null here.
    const uint32_t live = behaviour->LiveCount();
    if (!live || !context.layer)
        return false;
    uint32_t first = 0;
    // Four vertices are reserved per live particle; the builder answers how many quads it wrote,
    // and that count times four vertices is drawn.
    uint8_t* vertices = ReserveFormatVertices(kFormat, live * 4, &first);
    const uint32_t written = trails ? behaviour->BuildTrailQuads(context.view, vertices, live)
                                    : behaviour->BuildQuads(context.view, vertices, live);
    if (!written || !vertices)
        return false;
    RenderLayer* layer = context.layer;
    // The commands are appended in order: run, state command, the quad draws, and the constants
    // last.
    if (inlineRun)
        layer->AppendCommand(inlineRun);
    if (stateCommand)
        layer->AppendCommand(stateCommand);
    EmitQuadDraws(layer, written * 4, first);
    if (constants)
        layer->AppendConstants(constants);
    // The key is set on the group that has just been filled, so that the layer sorts this draw by
    // order, depth or state.
    if (RenderGroupHeader* g = layer->CurrentGroup())
        g->key = ParticleGroupKey(context, stateCommand);
    return true;
}

void MultiMethodParticleSystemRenderer::Draw(const RenderDrawContext& context)
{
    // Only variant 0 draws, and only when there are live particles.
    if (context.variant != 0 || !behaviour || behaviour->LiveCount() == 0)
        return;
    DrawGroup(context, false);
    // Trails go into a second group that is drawn after the particles.
    if (trail)
        DrawGroup(context, true);
}

MultiMethodHaloRenderer::MultiMethodHaloRenderer()
{
    vertexFormat = kFormat;
    // The quads' containers live while a renderer does.
    AcquireFormatContainers();
    AcquireDynamicContainers();
}

MultiMethodHaloRenderer::~MultiMethodHaloRenderer()
{
    ReleaseCommands();
    ReleaseDynamicContainers();
    ReleaseFormatContainers();
}

uint32_t MultiMethodHaloRenderer::BuildCommands(uint8_t* out, uint32_t room)
{
    uint32_t at = 0;
    const uint32_t runSize = rcWriteInlineRun(nullptr, 0, 0, 0);
    uint8_t* run = out && room >= runSize ? out : nullptr;
    at += runSize;
    // The run covers the commands that lie end to end after it, up to the first that does not fit.
    uint16_t count = 0;
    bool open = run != nullptr;
    auto place = [&](uint32_t size) -> uint8_t*
    {
        // Once a record does not fit, open stays false; at still grows, so the returned size
        // counts every record, and count counts only the records placed.
        open = open && room >= at + size;
        uint8_t* p = open ? out + at : nullptr;
        at += size;
        count = uint16_t(count + (p ? 1 : 0));
        return p;
    };
    // Without these the quads would draw through whatever streams the group before left bound.
    const VertexBuffer* stream = g_formatContainers[kFormat].buffer[0];
    const IndexBuffer* quads = g_dynamicContainers[QUAD_INDEX_CONTAINER].buffer;
    VertexFormat* format = FormatContainerVertexFormat(kFormat);
    const uint32_t streamSize = rcWriteVertexStreams(nullptr, 0, 0, format, &stream, 1, quads);
    if (uint8_t* streams = place(streamSize))
        rcWriteVertexStreams(streams, streamSize, 0, format, &stream, 1, quads);
    // Halos always sample the stock white texture.
    const TextureHandle* textures[1] = {qdGetWhiteTexture()};
    const uint32_t samplerSize = BuildSamplerBlock(textures, nullptr, 0, 1, nullptr, 0, true, 0, 0);
    if (uint8_t* sampler = samplerSize ? place(samplerSize) : nullptr)
        BuildSamplerBlock(textures, nullptr, 0, 1, sampler, samplerSize, true, 0, 0);
    Matrix44 identity;
    qmMatrix44Identity(identity);
    const uint32_t constantSize = rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr);
    uint8_t* block = out && room >= at + constantSize ? out + at : nullptr;
    if (block)
        rcWriteWorldTransform(block, constantSize, this, nullptr, &identity.m[0][0]);
    at += constantSize;
    if (run)
        rcWriteInlineRun(run, runSize, 0, count);
    if (out)
    {
        inlineRun = run;
        constants = block;
    }
    return at;
}

void MultiMethodHaloRenderer::ReleaseCommands()
{
    QK_FREE(commandBlock);
    commandBlock = inlineRun = constants = nullptr;
}

bool MultiMethodHaloRenderer::Bind(HaloSource* source)
{
    Unbind();
    // Unbinding first means that a failed Bind leaves nothing bound.
    if (!source)
        return false;
    const HaloData& d = source->Data();
    const bool core = (d.flags & HALO_CORE_PAIR) != 0, glow = (d.flags & HALO_GLOW_PAIR) != 0;
    // A halo with neither the core pair nor the glow pair set is refused.
    if (!core && !glow)
        return false;
    halo = source;
    ReleaseCommands();
    const uint32_t size = BuildCommands(nullptr, 0);
    commandBlock = static_cast<uint8_t*>(QK_ALLOC(size, qkAllocDesc(QK_AD_RENDER)));
    // If the allocation fails, inlineRun stays null, so Draw returns at once.
    if (commandBlock)
        BuildCommands(commandBlock, size);
    // Slots 0 and 1 belong to the core and slots 2 and 3 to the glow; for example, core only with
    // all four set stores slots 0 and 1 and leaves callbacks at 2.
    for (int i = 0; i < 4; ++i)
        if ((i < 2 ? core : glow) && d.resources[i])
        {
            resources[i] = d.resources[i];
            ++callbacks;
        }
    return true;
}

void MultiMethodHaloRenderer::Unbind()
{
    halo = nullptr;
    ReleaseCommands();
    for (const void*& r : resources)
        r = nullptr;
    callbacks = 0;
}

void MultiMethodHaloRenderer::Draw(const RenderDrawContext& context)
{
    if (!halo || context.variant != 0 || !context.layer || !inlineRun)
        return;
    bool core = false, glow = false;
    halo->QueryVisibility(&core, &glow);
    const bool eight = (halo->Data().flags & HALO_EIGHT_VERTEX_CORE) != 0;
    // An eight-vertex core plus a glow needs 12 vertices, and the glow then starts at first+8.
    const uint32_t coreVertices = core ? (eight ? 8u : 4u) : 0u;
    const uint32_t total = coreVertices + (glow ? 4u : 0u);
    if (!total)
        return;
    uint32_t first = 0;
    uint8_t* vertices = ReserveFormatVertices(kFormat, total, &first);
    if (!vertices)
        return;
    // Each part opens its own group with the shared run; its draws never join the group before.
    auto part = [&](uint32_t n, uint32_t from)
    {
        // The run is appended again for each part, so that each part opens its own group.
        context.layer->AppendCommand(inlineRun);
        EmitQuadDraws(context.layer, n, from);
        if (constants)
            context.layer->AppendConstants(constants);
        if (RenderGroupHeader* g = context.layer->CurrentGroup())
            g->key = ParticleGroupKey(context, nullptr);
    };
    if (core)
    {
        halo->BuildCore(vertices, eight);
        part(coreVertices, first);
    }
    if (glow)
    {
        // The glow's vertices follow the core's in the reservation, so it is written at
        // first+coreVertices rather than through vertices.
        halo->BuildGlow(FormatContainerVertex(kFormat, 0, first + coreVertices));
        part(4, first + coreVertices);
    }
}
} // namespace tarsktech::engine::render
