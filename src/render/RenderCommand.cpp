// The size rule of render-command records and their writers.
#include "render/RenderCommand.h"

#include <algorithm>

using namespace rc;

// Fixed-size records answer a constant; variable ones read their own count or size field. Fields
// that count words are multiplied by 4. The walk in RenderRunAdvance depends on this matching what
// the writers below produce.
uint32_t RenderCommandSize(const uint8_t* c)
{
    // A null record has size 0, which stops any walk built on this function.
    if (!c)
        return 0;
    switch (c[0])
    {
    case RC_SET_PASS:
        return 4;
    case RC_PASS_PROGRAM:
        // PassProgram keeps its length as a u16 word count at +12, so 5 words gives 20 bytes.
        return rcRead<uint16_t>(c, PP_SIZE) * 4u;
    case RC_MATERIAL_INSTANCE:
        // MaterialInstance alone stores its full byte size directly, as a u32.
        return rcRead<uint32_t>(c, MI_SIZE);
    case RC_BIND_OVERRIDES:
        return rcRead<uint16_t>(c, OT_SIZE) * 4u;
    case RC_MESH_MATERIAL:
    case RC_MESH_MATERIAL_OPTIONAL:
    case RC_MESH_MATERIAL_OVERRIDES:
    case RC_MESH_MATERIAL_SAMPLERS:
    case RC_MESH_MATERIAL_SAMPLERS_OPTIONAL:
    case RC_MESH_MATERIAL_SAMPLER_PASSES:
        // All six mesh-material opcodes share one layout: a word count in byte 2.
        return c[MM_SIZE] * 4u;
    case RC_SET_SAMPLERS:
        return c[SB_SIZE] * 4u;
    case RC_SET_RENDER_STATES:
    case RC_SET_RENDER_STATE_DEFAULTS:
        // Bit 7 of the count byte is masked off; each entry takes 8 bytes after a 4-byte head, so
        // 3 entries give 3*8+4 = 28 bytes.
        return (c[RS_COUNT] & 0x7Fu) * 8u + 4u;
    case RC_SET_SHADERS:
        return SS_BYTES;
    case RC_SET_VERTEX_STREAMS:
        // The head and format pointer take 12 bytes, then one pointer per buffer; 2 buffers give
        // 12 + 16 = 28 bytes.
        return c[VS_COUNT] * RC_PTR + VS_BUFFERS;
    case RC_SET_INDEXED_STREAMS:
        // The indexed form adds the index-buffer pointer after the buffers, so 2 buffers give 36
        // bytes.
        return c[VS_COUNT] * RC_PTR + VS_BUFFERS + RC_PTR;
    case RC_SET_VERTEX_FORMAT_AUX:
        return VF_BYTES;
    case RC_DRAW_PRIMITIVES:
        return DP_BYTES;
    case RC_DRAW_INDEXED:
        return DI_BYTES;
    case RC_DRAW_SKINNED:
        return DS_BYTES;
    case RC_WORLD_TRANSFORM:
    case RC_TRANSFORM_PAIR:
    case RC_CONSTANT_MATRICES:
        return c[TR_WORDS] * 4u;
    case RC_DATA_RECORD:
        // DataRecord counts only its body in words, at +14, and adds the 16-byte header; 3 words
        // give 28 bytes.
        return rcRead<uint16_t>(c, DR_WORDS) * 4u + DR_HEADER;
    case RC_STATE_RECORD:
        return rcRead<uint16_t>(c, SR_WORDS) * 4u;
    case RC_CALL_RUN:
        return CR_BYTES;
    case RC_INLINE_RUN:
        // InlineRun's size covers its 4-byte header plus the fill bytes, so a walk lands on the
        // first record it covers.
        return c[IR_FILL] + IR_HEADER;
    case RC_CLEAR:
        return CL_BYTES;
    case RC_SELECT_TARGET:
        return SEL_BYTES;
    case RC_RESOLVE_TARGET:
        return RT_BYTES;
    case RC_RESOLVE_SELECT_CLEAR:
        return RSC_BYTES;
    case RC_SET_VIEWPORT:
        return VP_BYTES;
    case RC_DRAW_HOOK:
        // The hook's data size is rounded up to a multiple of 4 and the 12-byte head is added; 5
        // data bytes give 8 + 12 = 20.
        return ((rcRead<uint16_t>(c, DH_DATA_SIZE) + 3u) & ~3u) + DH_DATA;
    default: // 3, 4 and 27 are reached by pointer only; 36 and above are invalid
        return 0;
    }
}

const uint8_t* RenderRunAdvance(const uint8_t* first, uint32_t count)
{
    // A record of size 0 does not move the pointer, so the remaining steps stay on it. A null
    // start returns null, and a count of 0 returns first unchanged.
    while (first && count--)
        first += RenderCommandSize(first);
    return first;
}

namespace
{
// Zeroes the record and writes its opcode when it fits; the size either way.
bool Begin(void* out, uint32_t room, uint32_t size, uint8_t op)
{
    // A null destination or too little room writes nothing. Every writer still returns its size,
    // so a call with a null destination only measures.
    if (!out || room < size)
        return false;
    // Zeroing first leaves the padding and any field a writer skips (an absent id, a null matrix)
    // at 0.
    std::memset(out, 0, size);
    static_cast<uint8_t*>(out)[0] = op;
    return true;
}

void WriteClearFields(void* out, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                      float depth, uint32_t stencil, uint32_t flags)
{
    rcWrite(out, CL_X, x);
    rcWrite(out, CL_Y, y);
    rcWrite(out, CL_W, width);
    rcWrite(out, CL_H, height);
    rcWrite(out, CL_COLOUR, colour);
    rcWrite(out, CL_DEPTH, depth);
    rcWrite(out, CL_STENCIL, stencil);
    rcWrite(out, CL_FLAGS, flags);
}
} // namespace

uint32_t rcWriteSetPass(void* out, uint32_t room, uint8_t pass)
{
    if (Begin(out, room, 4, RC_SET_PASS))
        static_cast<uint8_t*>(out)[1] = pass;
    return 4;
}

uint32_t rcWriteRenderStates(void* out, uint32_t room, const uint32_t (*entries)[2], uint32_t count,
                             bool defaults)
{
    // The count is capped at 127 because the size rule reads only the low seven bits of the count
    // byte. 3 entries need 28 bytes.
    count = std::min<uint32_t>(count, 127);
    const uint32_t size = count * 8 + 4;
    if (Begin(out, room, size, defaults ? RC_SET_RENDER_STATE_DEFAULTS : RC_SET_RENDER_STATES))
    {
        static_cast<uint8_t*>(out)[RS_COUNT] = static_cast<uint8_t>(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            rcWrite(out, RS_ENTRIES + i * 8, entries[i][0]);
            rcWrite(out, RS_ENTRIES + i * 8 + 4, entries[i][1]);
        }
    }
    return size;
}

uint32_t rcWriteSetShaders(void* out, uint32_t room, const ShaderRecord* vertex, const ShaderRecord* pixel)
{
    if (Begin(out, room, SS_BYTES, RC_SET_SHADERS))
    {
        rcWrite(out, SS_VERTEX, vertex);
        rcWrite(out, SS_PIXEL, pixel);
    }
    return SS_BYTES;
}

uint32_t rcWriteVertexStreams(void* out, uint32_t room, uint8_t first, const VertexFormat* format,
                              const VertexBuffer* const* buffers, uint8_t count, const IndexBuffer* indices)
{
    // An index buffer switches the opcode to 17 and adds one pointer after the buffers, matching
    // the size rule's extra RC_PTR.
    const uint32_t size = VS_BUFFERS + count * RC_PTR + (indices ? RC_PTR : 0);
    if (Begin(out, room, size, indices ? RC_SET_INDEXED_STREAMS : RC_SET_VERTEX_STREAMS))
    {
        uint8_t* p = static_cast<uint8_t*>(out);
        p[VS_FIRST] = first;
        p[VS_COUNT] = count;
        rcWrite(out, VS_FORMAT, format);
        for (uint32_t i = 0; i < count; ++i)
            rcWrite(out, VS_BUFFERS + i * RC_PTR, buffers ? buffers[i] : nullptr);
        if (indices)
            rcWrite(out, VS_BUFFERS + count * RC_PTR, indices);
    }
    return size;
}

uint32_t rcWriteVertexFormatAux(void* out, uint32_t room, uint32_t aux, const VertexFormat* format)
{
    if (Begin(out, room, VF_BYTES, RC_SET_VERTEX_FORMAT_AUX))
    {
        rcWrite(out, VF_AUX, aux);
        rcWrite(out, VF_FORMAT, format);
    }
    return VF_BYTES;
}

uint32_t rcWriteDrawPrimitives(void* out, uint32_t room, uint8_t type, uint16_t primitives, uint32_t start,
                               uint32_t vertices)
{
    if (Begin(out, room, DP_BYTES, RC_DRAW_PRIMITIVES))
    {
        static_cast<uint8_t*>(out)[DP_TYPE] = type;
        rcWrite(out, DP_COUNT, primitives);
        rcWrite(out, DP_START, start);
        rcWrite(out, DP_VERTICES, vertices);
    }
    return DP_BYTES;
}

uint32_t rcWriteDrawIndexed(void* out, uint32_t room, uint8_t type, uint16_t baseVertex, uint16_t primitives,
                            uint32_t startIndex, uint32_t indices)
{
    if (Begin(out, room, DI_BYTES, RC_DRAW_INDEXED))
    {
        static_cast<uint8_t*>(out)[DI_TYPE] = type;
        rcWrite(out, DI_BASE, baseVertex);
        rcWrite(out, DI_COUNT, primitives);
        rcWrite(out, DI_START, startIndex);
        rcWrite(out, DI_INDICES, indices);
    }
    return DI_BYTES;
}

uint32_t rcWriteDrawSkinned(void* out, uint32_t room, const uint8_t* bones, uint32_t count, bool consecutive,
                            uint8_t type, uint16_t primitives, uint32_t startIndex)
{
    // A bone count outside 1-256, or null bones, writes nothing but still reports DS_BYTES.
    if (count == 0 || count > 256 || !bones)
        return DS_BYTES;
    if (Begin(out, room, DS_BYTES, RC_DRAW_SKINNED))
    {
        uint8_t* p = static_cast<uint8_t*>(out);
        // The bone count is stored minus one so that 256 fits in the byte.
        p[DS_BONES] = static_cast<uint8_t>(count - 1);
        p[DS_INLINE] = bones[0];
        p[DS_FLAGS] = consecutive ? 1 : 0;
        // With a single bone the index-list pointer holds the address of the inline byte inside
        // this record. A copy of the record would therefore still point at the original.
        rcWrite(out, DS_INDEX_LIST, count == 1 ? static_cast<const uint8_t*>(p + DS_INLINE) : bones);
        p[DS_TYPE] = type;
        rcWrite(out, DS_COUNT, primitives);
        rcWrite(out, DS_START, startIndex);
    }
    return DS_BYTES;
}

uint32_t rcWriteWorldTransform(void* out, uint32_t room, const void* owner, const float* palette,
                               const float* world16, uint32_t id)
{
    // An id inserts a 4-byte word before the 64-byte matrix: the payload offset goes from 20 to 24
    // and the size from 84 to 88 bytes, which is 21 or 22 words.
    const uint32_t payload = WT_PAYLOAD + (id ? 4u : 0u);
    const uint32_t size = payload + 64;
    if (Begin(out, room, size, RC_WORLD_TRANSFORM))
    {
        uint8_t* p = static_cast<uint8_t*>(out);
        p[TR_WORDS] = static_cast<uint8_t>(size / 4);
        p[TR_PAYLOAD] = static_cast<uint8_t>(payload);
        rcWrite(out, WT_OWNER, owner);
        rcWrite(out, WT_PALETTE, palette);
        if (id)
            rcWrite(out, WT_ID, id);
        // A null matrix leaves the 64 payload bytes zeroed.
        if (world16)
            std::memcpy(p + payload, world16, 64);
    }
    return size;
}

uint32_t rcWriteTransformPair(void* out, uint32_t room, const void* owner, const float* palette,
                              const float* first16, const float* second16)
{
    const uint32_t size = TP_PAYLOAD + 64;
    if (Begin(out, room, size, RC_TRANSFORM_PAIR))
    {
        uint8_t* p = static_cast<uint8_t*>(out);
        p[TR_WORDS] = static_cast<uint8_t>(size / 4);
        p[TR_PAYLOAD] = TP_PAYLOAD;
        rcWrite(out, TP_OWNER, owner);
        rcWrite(out, TP_PALETTE, palette);
        // The second matrix is kept as a pointer; only the first is copied inline after the head.
        rcWrite(out, TP_SECOND, second16);
        if (first16)
            std::memcpy(p + TP_PAYLOAD, first16, 64);
    }
    return size;
}

uint32_t rcWriteConstantMatrices(void* out, uint32_t room, const float* palette, const float* matrices32,
                                 uint32_t id)
{
    // The payload offset is 16, or 20 with an id, followed by two 4x4 matrices of 128 bytes,
    // giving 144 or 148 bytes.
    const uint32_t payload = CM_PAYLOAD + (id ? 4u : 0u);
    const uint32_t size = payload + 128;
    if (Begin(out, room, size, RC_CONSTANT_MATRICES))
    {
        uint8_t* p = static_cast<uint8_t*>(out);
        p[TR_WORDS] = static_cast<uint8_t>(size / 4);
        p[TR_PAYLOAD] = static_cast<uint8_t>(payload);
        rcWrite(out, CM_PALETTE, palette);
        if (id)
            rcWrite(out, CM_ID, id);
        if (matrices32)
            std::memcpy(p + payload, matrices32, 128);
    }
    return size;
}

uint32_t rcWriteCallRun(void* out, uint32_t room, const void* first, uint16_t count)
{
    if (Begin(out, room, CR_BYTES, RC_CALL_RUN))
    {
        rcWrite(out, CR_COUNT, count);
        rcWrite(out, CR_FIRST, first);
    }
    return CR_BYTES;
}

uint32_t rcWriteInlineRun(void* out, uint32_t room, uint8_t fill, uint16_t count)
{
    // Only the header is written. The caller places the covered records `fill` bytes later, where
    // the size rule's step lands.
    if (Begin(out, room, IR_HEADER, RC_INLINE_RUN))
    {
        static_cast<uint8_t*>(out)[IR_FILL] = fill;
        rcWrite(out, IR_COUNT, count);
    }
    return IR_HEADER;
}

uint32_t rcWriteClear(void* out, uint32_t room, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    if (Begin(out, room, CL_BYTES, RC_CLEAR))
        WriteClearFields(out, x, y, width, height, colour, depth, stencil, flags);
    return CL_BYTES;
}

uint32_t rcWriteSelectTarget(void* out, uint32_t room, const RenderTargetSet* set)
{
    if (Begin(out, room, SEL_BYTES, RC_SELECT_TARGET))
        rcWrite(out, SEL_SET, set);
    return SEL_BYTES;
}

uint32_t rcWriteResolveTarget(void* out, uint32_t room, uint8_t mode)
{
    if (Begin(out, room, RT_BYTES, RC_RESOLVE_TARGET))
        static_cast<uint8_t*>(out)[RT_MODE] = mode;
    return RT_BYTES;
}

uint32_t rcWriteResolveSelectClear(void* out, uint32_t room, uint8_t mode, const RenderTargetSet* set,
                                   int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                                   float depth, uint32_t stencil, uint32_t flags)
{
    // This record reuses Clear's field offsets 4-35, keeps the resolve mode in byte 1 and the
    // target set at +36.
    if (Begin(out, room, RSC_BYTES, RC_RESOLVE_SELECT_CLEAR))
    {
        static_cast<uint8_t*>(out)[RSC_MODE] = mode;
        WriteClearFields(out, x, y, width, height, colour, depth, stencil, flags);
        rcWrite(out, RSC_SET, set);
    }
    return RSC_BYTES;
}

uint32_t rcWriteSetViewport(void* out, uint32_t room, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (Begin(out, room, VP_BYTES, RC_SET_VIEWPORT))
    {
        rcWrite(out, VP_X, x);
        rcWrite(out, VP_Y, y);
        rcWrite(out, VP_W, width);
        rcWrite(out, VP_H, height);
    }
    return VP_BYTES;
}

uint32_t rcWriteDrawHook(void* out, uint32_t room, RenderDrawHook hook, bool after, const void* data,
                         uint16_t size)
{
    // The data is rounded up the same way the size rule rounds it, so writer and walker agree on
    // the size.
    const uint32_t bytes = ((size + 3u) & ~3u) + DH_DATA;
    if (Begin(out, room, bytes, RC_DRAW_HOOK))
    {
        static_cast<uint8_t*>(out)[DH_FLAGS] = after ? 1 : 0;
        rcWrite(out, DH_DATA_SIZE, size);
        rcWrite(out, DH_FUNCTION, hook);
        // Data is copied only when there is some, and the rounding padding stays zero from Begin.
        if (data && size)
            std::memcpy(static_cast<uint8_t*>(out) + DH_DATA, data, size);
    }
    return bytes;
}
