// Measure-then-write cursor and single-record appenders.
#include "render/BuildCursor.h"

#include "display/qdRenderState.h"
#include "kernel/qkMemory.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"

// Both the measuring and the writing pass go through here. A block's measured size is therefore
// the sum of the sizes reserved in the same order of appends.
uint8_t* BuildCursorReserve(BuildCursor& c, uint32_t size)
{
    // A zero-size request neither advances the offset nor counts a record. It answers null, just
    // like a record that did not fit.
    if (size == 0)
        return nullptr;
    uint8_t* at = nullptr;
    // A record fits only with storage and only when offset + size stays within end - base.
    // Comparing the offset against capacity minus size keeps that sum from wrapping. Example:
    // capacity 64, offset 60, size 8 gives 60 > 56, so the answer is null.
    if (c.base && size <= uint64_t(c.end - c.base) && c.offset <= uint64_t(c.end - c.base) - size)
        at = c.base + c.offset;
    // The offset and the record count advance whether or not the record fit. A measuring cursor
    // thus ends with the block's total size and record count, and an overfull one ends with the
    // size it would have needed.
    c.offset += size;
    ++c.records;
    return at;
}

namespace
{
// Places a record of `size` bytes written by `write(out, room)`.
template <typename Write> uint8_t* Place(BuildCursor& c, uint32_t size, Write write)
{
    // The size comes from the writer called with no storage. The same writer then fills the
    // reserved bytes, with room equal to that size.
    uint8_t* at = BuildCursorReserve(c, size);
    if (at)
        write(at, size);
    return at;
}
} // namespace

// Only the low 31 bits of the alignment are kept in flags; the offset and record count start at
// zero.
BuildCursor BuildCursorMeasure(uint32_t alignment)
{
    return BuildCursor{nullptr, nullptr, 0, alignment & 0x7FFFFFFFu, 0};
}

BuildCursor BuildCursorOver(uint8_t* base, uint32_t size, uint32_t alignment)
{
    // A null base gives a null end, so the cursor only measures even when a size is passed.
    return BuildCursor{base, base ? base + size : nullptr, 0, alignment & 0x7FFFFFFFu, 0};
}

uint8_t* AllocateBuiltBlock(const BuildCursor& measured, const AllocDesc* desc)
{
    // An empty measure allocates nothing.
    if (measured.offset == 0)
        return nullptr;
    // An alignment of zero falls back to 8.
    const uint32_t alignment = measured.flags & 0x7FFFFFFFu;
    return static_cast<uint8_t*>(
        qkAllocate(measured.offset, desc, QK_KIND_RAW, alignment ? alignment : 8, "RenderBlock", 0));
}

bool EnginePrimitive(uint32_t type, uint32_t n, uint8_t* deviceType, uint32_t* vertices)
{
    // The table is indexed by engine type 0 to 8, and its entries are handed to the device as they
    // stand.
    static const uint8_t kDevice[9] = {1, 2, 3, 4, 5, 6, 5, 5, 5};
    // Types above 8 are refused before the table is read.
    if (type > 8)
        return false;
    uint32_t v = 0;
    switch (type)
    {
    // Worked counts for n = 5: type 0 gives 5, type 1 gives 10, type 2 gives 6, type 3 gives 15,
    // types 4 and 5 give 7, and types 6 and 8 give 20.
    case 0:
        v = n;
        break;
    case 1:
        v = 2 * n;
        break;
    case 2:
        v = n + 1;
        break;
    case 3:
        v = 3 * n;
        break;
    case 4:
    case 5:
        v = n + 2;
        break;
    case 6:
    case 8:
        v = 4 * n;
        break;
    // Only type 7 reaches this branch. It answers 0 vertices yet still returns true with a device
    // type.
    default:
        v = 0;
        break;
    }
    *deviceType = kDevice[type];
    *vertices = v;
    return true;
}

uint8_t* AppendSelectTarget(BuildCursor& c, const RenderTargetObject* target)
{
    // A null target and a target with a null set both reach the writer as a null set.
    const RenderTargetSet* set = target ? target->targetSet : nullptr;
    return Place(c, rcWriteSelectTarget(nullptr, 0, set),
                 [&](uint8_t* out, uint32_t room) { rcWriteSelectTarget(out, room, set); });
}

uint8_t* AppendCallRun(BuildCursor& c, uint16_t count, const uint8_t* run)
{
    return Place(c, rcWriteCallRun(nullptr, 0, run, count),
                 [&](uint8_t* out, uint32_t room) { rcWriteCallRun(out, room, run, count); });
}

uint8_t* AppendDrawPrimitives(BuildCursor& c, uint32_t type, uint32_t startVertex, uint16_t primitives)
{
    uint8_t device = 0;
    uint32_t vertices = 0;
    // Zero primitives or an unknown type are refused before anything is reserved, so the cursor
    // stays where it was.
    if (primitives == 0 || !EnginePrimitive(type, primitives, &device, &vertices))
        return nullptr;
    // The size is measured with zero fields. Only the write carries the device type, the counts
    // and the start vertex.
    return Place(c, rcWriteDrawPrimitives(nullptr, 0, 0, 0, 0, 0),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteDrawPrimitives(out, room, device, primitives, startVertex, vertices); });
}

uint8_t* AppendDrawIndexed(BuildCursor& c, uint32_t type, uint32_t startIndex, uint16_t primitives)
{
    uint8_t device = 0;
    uint32_t indices = 0;
    // Besides the general rejections, types 6 and 8 are refused here.
    if (primitives == 0 || type == 6 || type == 8 || !EnginePrimitive(type, primitives, &device, &indices))
        return nullptr;
    // The base vertex is written as 0. The index count comes from EnginePrimitive; for example,
    // type 3 with 4 primitives gives 12.
    return Place(c, rcWriteDrawIndexed(nullptr, 0, 0, 0, 0, 0, 0),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteDrawIndexed(out, room, device, 0, primitives, startIndex, indices); });
}

uint8_t* AppendDrawSkinned(BuildCursor& c, uint32_t boneCount, const uint8_t* bones, bool inlineFirst,
                           uint32_t type, uint32_t startIndex, uint16_t primitives)
{
    uint8_t device = 0;
    uint32_t indices = 0;
    // Bone counts from 1 to 256 are accepted, and a bone list is required.
    if (boneCount == 0 || boneCount > 256 || !bones || primitives == 0 || type == 6 || type == 8 ||
        !EnginePrimitive(type, primitives, &device, &indices))
        return nullptr;
    // Unlike the fixed-size records, this size is measured with the real bone list and count.
    const uint32_t size =
        rcWriteDrawSkinned(nullptr, 0, bones, boneCount, false, device, primitives, startIndex);
    return Place(c, size,
                 [&](uint8_t* out, uint32_t room)
                 {
                     rcWriteDrawSkinned(out, room, bones, boneCount, false, device, primitives, startIndex);
                     // Once the record is written, its index-list field holds the absolute address
                     // of its own inline area at rc::DS_INLINE. The block must therefore stay at
                     // the address it was built at.
                     if (inlineFirst)
                         rcWrite(out, rc::DS_INDEX_LIST, static_cast<const uint8_t*>(out + rc::DS_INLINE));
                 });
}

uint8_t* AppendSetShaders(BuildCursor& c, const ShaderRecord* vertex, const ShaderRecord* pixel)
{
    return Place(c, rcWriteSetShaders(nullptr, 0, vertex, pixel),
                 [&](uint8_t* out, uint32_t room) { rcWriteSetShaders(out, room, vertex, pixel); });
}

uint8_t* AppendInlineRun(BuildCursor& c, uint16_t value)
{
    return Place(c, rcWriteInlineRun(nullptr, 0, 0, value),
                 [&](uint8_t* out, uint32_t room) { rcWriteInlineRun(out, room, 0, value); });
}

uint8_t* AppendSetVertexStreams(BuildCursor& c, const VertexFormat* format, const VertexBuffer* buffer)
{
    // The single buffer is passed by its address as a one-entry stream array, starting at stream 0
    // and with no index buffer.
    return Place(c, rcWriteVertexStreams(nullptr, 0, 0, format, &buffer, 1, nullptr),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteVertexStreams(out, room, 0, format, &buffer, 1, nullptr); });
}

uint8_t* AppendSetIndexedStreams(BuildCursor& c, uint8_t first, uint8_t count, const VertexFormat* format,
                                 const IndexBuffer* indices, const VertexBuffer* const* buffers)
{
    // Without an index buffer nothing is reserved; AppendStreamRecord sends that case to the plain
    // vertex-stream record instead.
    if (!indices)
        return nullptr;
    return Place(c, rcWriteVertexStreams(nullptr, 0, first, format, buffers, count, indices),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteVertexStreams(out, room, first, format, buffers, count, indices); });
}

uint8_t* AppendStreamRecord(BuildCursor& c, const VertexFormat* format, const VertexBuffer* buffer,
                            const IndexBuffer* indices)
{
    return indices ? AppendSetIndexedStreams(c, 0, 1, format, indices, &buffer)
                   : AppendSetVertexStreams(c, format, buffer);
}

uint8_t* AppendShadersAndStream(BuildCursor& c, const ShaderRecord* vertex, const ShaderRecord* pixel,
                                const VertexFormat* format, const VertexBuffer* buffer,
                                const IndexBuffer* indices)
{
    // Both records advance the cursor even when the first did not fit. The stream record's own
    // address is dropped.
    uint8_t* first = AppendSetShaders(c, vertex, pixel);
    AppendStreamRecord(c, format, buffer, indices);
    return first;
}

namespace
{
// These are two 4x4 identity matrices back to back, 32 floats in all, used as the starting
// contents of the matrix records.
constexpr float kBuildIdentity[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

uint8_t* AppendWorldTransform(BuildCursor& c, const void* owner, uint32_t id)
{
    // The measuring call passes no matrices; the write fills them from kBuildIdentity.
    return Place(c, rcWriteWorldTransform(nullptr, 0, owner, nullptr, nullptr, id),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteWorldTransform(out, room, owner, nullptr, kBuildIdentity, id); });
}

uint8_t* AppendConstantMatrices(BuildCursor& c, uint32_t id)
{
    return Place(c, rcWriteConstantMatrices(nullptr, 0, nullptr, nullptr, id),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteConstantMatrices(out, room, nullptr, kBuildIdentity, id); });
}

uint8_t* AppendClear(BuildCursor& c)
{
    // The size is measured with all-zero fields; the write then fills the values the header lists.
    return Place(c, rcWriteClear(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                 [&](uint8_t* out, uint32_t room)
                 { rcWriteClear(out, room, 0, 0, 0, 0, 0xFF000000u, 1.0f, 0, 63); });
}

uint8_t* AppendSetViewport(BuildCursor& c)
{
    return Place(c, rcWriteSetViewport(nullptr, 0, 0, 0, 0, 0),
                 [&](uint8_t* out, uint32_t room) { rcWriteSetViewport(out, room, 0, 0, 0, 0); });
}

uint8_t* AppendSetRenderStates(BuildCursor& c, const MaterialRenderState* settings, uint32_t count,
                               const uint32_t* reference)
{
    // The table holds at most 127 pairs of (device value, slot). The first 127 that survive the
    // reference filter are kept, and later ones are dropped.
    uint32_t entries[127][2];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderStateSlot slots[4];
        // Each engine setting expands to at most four device slots; anything reported past four is
        // ignored.
        const uint32_t got = qdExpandRenderState(&settings[i], slots, 4);
        for (uint32_t k = 0; k < got && k < 4; ++k)
        {
            // A slot is skipped only when it is below 26 and the reference already holds the same
            // device value. Slots 26 and above are always written.
            if (reference && slots[k].slot < 26 && reference[slots[k].slot] == slots[k].deviceValue)
                continue;
            if (n == 127)
                break;
            entries[n][0] = slots[k].deviceValue;
            entries[n][1] = slots[k].slot;
            ++n;
        }
    }
    // When every expanded state matched the reference, nothing is reserved and the cursor does not
    // move.
    if (n == 0)
        return nullptr;
    return Place(c, rcWriteRenderStates(nullptr, 0, entries, n, false),
                 [&](uint8_t* out, uint32_t room) { rcWriteRenderStates(out, room, entries, n, false); });
}

uint8_t* BuildBlendStates(BuildCursor& c, uint32_t mode, const uint32_t* reference)
{
    MaterialRenderState settings[2] = {};
    // The settings start zeroed, so only the id and value are set. For example, mode 2 gives state
    // 3 = 2 and state 2 = 1, while mode 4 gives state 3 = 4 and state 2 = 0. Both then pass
    // through the reference filter.
    settings[0].id = 3, settings[0].value = mode;
    settings[1].id = 2, settings[1].value = mode != 4 ? 1 : 0;
    return AppendSetRenderStates(c, settings, 2, reference);
}
