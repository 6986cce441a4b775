// Render-command records: opcodes, byte layouts, the size rule that walks runs, and the record writers.
#pragma once

#include <cstdint>
#include <cstring>

// Records are built by code in memory, never loaded: a pointer field holds a native address (8 bytes)
// and every field after it sits 4 bytes later than in the 4-byte-address layout. Fields lie on 4-byte
// boundaries at best; read and write them by copy.
constexpr uint32_t RC_PTR = sizeof(void*);
static_assert(RC_PTR == 8, "the record layouts below are those of 8-byte addresses");

enum RenderCommandOp : uint8_t
{
    RC_SET_PASS = 0,
    RC_PASS_PROGRAM = 1,
    RC_MATERIAL_INSTANCE = 2,
    RC_MATERIAL = 3,
    RC_MATERIAL_PASSES = 4,
    RC_BIND_OVERRIDES = 5,
    RC_MESH_MATERIAL = 6,
    RC_MESH_MATERIAL_OPTIONAL = 7,
    RC_MESH_MATERIAL_OVERRIDES = 8,
    RC_MESH_MATERIAL_SAMPLERS = 9,
    RC_MESH_MATERIAL_SAMPLERS_OPTIONAL = 10,
    RC_MESH_MATERIAL_SAMPLER_PASSES = 11,
    RC_SET_SAMPLERS = 12,
    RC_SET_RENDER_STATES = 13,
    RC_SET_RENDER_STATE_DEFAULTS = 14,
    RC_SET_SHADERS = 15,
    RC_SET_VERTEX_STREAMS = 16,
    RC_SET_INDEXED_STREAMS = 17,
    RC_SET_VERTEX_FORMAT_AUX = 18,
    RC_DRAW_PRIMITIVES = 19,
    RC_DRAW_INDEXED = 20,
    RC_DRAW_SKINNED = 21,
    RC_WORLD_TRANSFORM = 22,
    RC_TRANSFORM_PAIR = 23,
    RC_CONSTANT_MATRICES = 24,
    RC_DATA_RECORD = 25,
    RC_STATE_RECORD = 26,
    RC_DRAW_TABLE_HEADER = 27,
    RC_CALL_RUN = 28,
    RC_INLINE_RUN = 29,
    RC_CLEAR = 30,
    RC_SELECT_TARGET = 31,
    RC_RESOLVE_TARGET = 32,
    RC_RESOLVE_SELECT_CLEAR = 33,
    RC_SET_VIEWPORT = 34,
    RC_DRAW_HOOK = 35,
    RC_OP_COUNT = 36, // 36 and above are invalid
};

// Field offsets, one set for writers and walkers alike.
namespace rc
{
// PassProgram (1)
constexpr uint32_t PP_COUNT = 1, PP_REPEAT_MODE = 2, PP_CHAINED = 3, PP_SUBPASS = 4, PP_REPEAT_COUNT = 6,
                   PP_SIZE = 12, PP_RUN = 16;
// Material (3, 4): pass programs after the default base, chain lengths after them, pairs {key, offset}.
constexpr uint32_t MAT_PASSES = 1, MAT_PAIRS = 3, MAT_PAIR_TABLE = 4, MAT_BASE = 12, MAT_PROGRAMS = 36;
constexpr uint32_t MAT_PAIR_SIZE = RC_PTR + 4;
// MaterialInstance (2)
constexpr uint32_t MI_MATERIAL = 4, MI_SIZE = 12, MI_DATA = 20;
// OverrideTable (5): slot pointers from +8, pairs {instance, key} after them.
constexpr uint32_t OT_PAIRS = 2, OT_SLOTS = 4, OT_SIZE = 6, OT_SLOT_TABLE = 8, OT_PAIR_SIZE = 2 * RC_PTR;
// Slot table: byte 0 the stride, state-record pointers from +8.
constexpr uint32_t ST_STRIDE = 0, ST_RECORDS = 8;
// MeshMaterial family (6-11): entries {sampler block, pass program} per pass index.
constexpr uint32_t MM_SIZE = 2, MM_SLOT = 6, MM_MATERIAL = 8, MM_ENTRIES = 16, MM_ENTRY_SIZE = 2 * RC_PTR;
// SamplerBlock / SetSamplers (12)
constexpr uint32_t SB_TEX = 1, SB_FILTER = 2, SB_ADDRESS = 3, SB_LOD = 4, SB_ANISO = 5, SB_BORDER = 6,
                   SB_SIZE = 7, SB_INDICES = 8;
// RenderStateList (13, 14)
constexpr uint32_t RS_COUNT = 1, RS_ENTRIES = 2;
// SetShaders (15)
constexpr uint32_t SS_VERTEX = 4, SS_PIXEL = 4 + RC_PTR, SS_BYTES = 4 + 2 * RC_PTR;
// SetVertexStreams (16), SetIndexedStreams (17)
constexpr uint32_t VS_FIRST = 1, VS_COUNT = 2, VS_FORMAT = 4, VS_BUFFERS = 4 + RC_PTR;
// SetVertexFormatAux (18)
constexpr uint32_t VF_AUX = 4, VF_FORMAT = 8, VF_BYTES = 8 + RC_PTR;
// DrawPrimitives (19)
constexpr uint32_t DP_TYPE = 1, DP_COUNT = 2, DP_START = 4, DP_VERTICES = 8, DP_BYTES = 12;
// DrawIndexed (20)
constexpr uint32_t DI_TYPE = 1, DI_BASE = 2, DI_COUNT = 4, DI_START = 8, DI_INDICES = 12, DI_BYTES = 16;
// DrawSkinned (21)
constexpr uint32_t DS_BONES = 1, DS_INLINE = 2, DS_FLAGS = 3, DS_INDEX_LIST = 4, DS_TYPE = 4 + RC_PTR,
                   DS_COUNT = 6 + RC_PTR, DS_START = 8 + RC_PTR, DS_BYTES = 16 + RC_PTR;
// Transform records (22-24): size in words, payload offset, then per kind.
constexpr uint32_t TR_WORDS = 1, TR_PAYLOAD = 2;
// The bone palette base is the address of the palette's first 48-byte entry (three registers a bone).
constexpr uint32_t WT_OWNER = 4, WT_PALETTE = 4 + RC_PTR, WT_PAYLOAD = 4 + 2 * RC_PTR;
constexpr uint32_t TP_OWNER = 4, TP_PALETTE = 4 + RC_PTR, TP_SECOND = 4 + 2 * RC_PTR,
                   TP_PAYLOAD = 4 + 3 * RC_PTR;
constexpr uint32_t CM_PALETTE = 8, CM_PAYLOAD = 8 + RC_PTR;
// A world transform or constant matrices record built with an id keeps it in a word after the head, and the
// payload moves past it (its offset byte says where; nothing that executes a record reads the id).
constexpr uint32_t WT_ID = WT_PAYLOAD, CM_ID = CM_PAYLOAD;
// DataRecord (25)
constexpr uint32_t DR_WORDS = 14, DR_HEADER = 16;
// StateRecord (26)
constexpr uint32_t SR_FLAGS = 1, SR_WORDS = 2, SR_SLOT = 4, SR_LIST = 8, SR_SAMPLERS = 8 + RC_PTR;
constexpr uint8_t SR_HAS_SAMPLERS = 0x1, SR_HAS_LIST = 0x2, SR_HAS_VERTEX = 0x4, SR_HAS_PIXEL = 0x8;
// CallRun (28)
constexpr uint32_t CR_COUNT = 2, CR_FIRST = 4, CR_BYTES = 4 + RC_PTR;
// InlineRun (29)
constexpr uint32_t IR_FILL = 1, IR_COUNT = 2, IR_HEADER = 4;
// Clear (30) and the clear fields of ResolveSelectClear (33)
constexpr uint32_t CL_X = 4, CL_Y = 8, CL_W = 12, CL_H = 16, CL_COLOUR = 20, CL_DEPTH = 24, CL_STENCIL = 28,
                   CL_FLAGS = 32, CL_BYTES = 36;
constexpr uint32_t RSC_MODE = 1, RSC_SET = 36, RSC_BYTES = 36 + RC_PTR;
// SelectTarget (31), ResolveTarget (32)
constexpr uint32_t SEL_SET = 4, SEL_BYTES = 4 + RC_PTR;
constexpr uint32_t RT_MODE = 1, RT_BYTES = 4;
// SetViewport (34)
constexpr uint32_t VP_X = 4, VP_Y = 8, VP_W = 12, VP_H = 16, VP_BYTES = 20;
// DrawHook (35)
constexpr uint32_t DH_FLAGS = 1, DH_DATA_SIZE = 2, DH_FUNCTION = 4, DH_DATA = 4 + RC_PTR;

// Clear flags.
constexpr uint32_t CLEAR_COLOUR = 0x0F, CLEAR_DEPTH = 0x10, CLEAR_STENCIL = 0x20,
                   CLEAR_IGNORE_SCISSOR = 0x8000;
} // namespace rc

template <typename T> inline T rcRead(const void* record, uint32_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

template <typename T> inline void rcWrite(void* record, uint32_t offset, T value)
{
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

inline const uint8_t* rcPointer(const void* record, uint32_t offset)
{
    return rcRead<const uint8_t*>(record, offset);
}

// Mesh-material commands: opcodes 6 to 11.
inline bool rcIsMeshMaterial(uint8_t opcode)
{
    return opcode >= RC_MESH_MATERIAL && opcode <= RC_MESH_MATERIAL_SAMPLER_PASSES;
}

// The walk size of a record in bytes (the size rule); 0 for records without one (3, 4, 27, and invalid).
uint32_t RenderCommandSize(const uint8_t* command);
// The address `count` records after `first` in a run.
const uint8_t* RenderRunAdvance(const uint8_t* first, uint32_t count);

// A run of targets that SelectTarget picks from by the frame counter.
struct RenderTarget;
struct RenderTargetSet
{
    uint8_t count;
    uint8_t current; // rewritten on every selection
    uint8_t unused[2];
    RenderTarget** targets;
};

// A hook of a DrawHook record: (the layer's device-state mirror, its data or null).
struct DeviceStateBlock;
using RenderDrawHook = void (*)(DeviceStateBlock* mirror, const void* data);

struct ShaderRecord;
struct VertexBuffer;
struct IndexBuffer;
struct VertexFormat;
struct TextureHandle;

// Record writers. Each takes a destination and its room and answers the size it needs, writing only when
// the destination has room, so one function serves the measuring pass and the writing pass.
uint32_t rcWriteSetPass(void* out, uint32_t room, uint8_t pass);
// entries: count {value, slot} pairs; count 1-127.
uint32_t rcWriteRenderStates(void* out, uint32_t room, const uint32_t (*entries)[2], uint32_t count,
                             bool defaults);
uint32_t rcWriteSetShaders(void* out, uint32_t room, const ShaderRecord* vertex, const ShaderRecord* pixel);
uint32_t rcWriteVertexStreams(void* out, uint32_t room, uint8_t first, const VertexFormat* format,
                              const VertexBuffer* const* buffers, uint8_t count, const IndexBuffer* indices);
uint32_t rcWriteVertexFormatAux(void* out, uint32_t room, uint32_t aux, const VertexFormat* format);
uint32_t rcWriteDrawPrimitives(void* out, uint32_t room, uint8_t type, uint16_t primitives, uint32_t start,
                               uint32_t vertices);
uint32_t rcWriteDrawIndexed(void* out, uint32_t room, uint8_t type, uint16_t baseVertex, uint16_t primitives,
                            uint32_t startIndex, uint32_t indices);
// bones: count bone indices (1-256); consecutive: bit 0 of the flags byte. One bone keeps its index inline.
uint32_t rcWriteDrawSkinned(void* out, uint32_t room, const uint8_t* bones, uint32_t count, bool consecutive,
                            uint8_t type, uint16_t primitives, uint32_t startIndex);
// matrices as shader constants take them (transposed).
uint32_t rcWriteWorldTransform(void* out, uint32_t room, const void* owner, const float* palette,
                               const float* world16, uint32_t id = 0);
uint32_t rcWriteTransformPair(void* out, uint32_t room, const void* owner, const float* palette,
                              const float* first16, const float* second16);
uint32_t rcWriteConstantMatrices(void* out, uint32_t room, const float* palette, const float* matrices32,
                                 uint32_t id = 0);
uint32_t rcWriteCallRun(void* out, uint32_t room, const void* first, uint16_t count);
// The 4-byte header; the covered records follow after `fill` bytes.
uint32_t rcWriteInlineRun(void* out, uint32_t room, uint8_t fill, uint16_t count);
uint32_t rcWriteClear(void* out, uint32_t room, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
uint32_t rcWriteSelectTarget(void* out, uint32_t room, const RenderTargetSet* set);
uint32_t rcWriteResolveTarget(void* out, uint32_t room, uint8_t mode);
uint32_t rcWriteResolveSelectClear(void* out, uint32_t room, uint8_t mode, const RenderTargetSet* set,
                                   int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                                   float depth, uint32_t stencil, uint32_t flags);
uint32_t rcWriteSetViewport(void* out, uint32_t room, int32_t x, int32_t y, int32_t width, int32_t height);
uint32_t rcWriteDrawHook(void* out, uint32_t room, RenderDrawHook hook, bool after, const void* data,
                         uint16_t size);
