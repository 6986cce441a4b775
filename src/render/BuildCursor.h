// Measure-then-write building of render-command blocks: a cursor that measures with no storage and
// writes with it, and the appenders of single records.
#pragma once

#include <cstdint>

struct AllocDesc;
struct IndexBuffer;
struct MaterialRenderState;
struct ShaderRecord;
struct VertexBuffer;
struct VertexFormat;
class RenderTargetObject;

struct BuildCursor
{
    uint8_t* base; // null: measure only
    uint8_t* end;
    uint32_t offset;
    uint32_t flags;   // low 31 bits: the alignment the block's storage needs
    uint32_t records; // records appended
};

// A measuring cursor, and one over storage of `size` bytes.
BuildCursor BuildCursorMeasure(uint32_t alignment);
BuildCursor BuildCursorOver(uint8_t* base, uint32_t size, uint32_t alignment);
// Allocates the measured size from the descriptor (the current category when null) with the cursor's
// alignment; null for an empty measure or a failed allocation.
uint8_t* AllocateBuiltBlock(const BuildCursor& measured, const AllocDesc* desc);

// Advances the cursor by a record of `size` bytes (none for 0): where to write it, or null when measuring
// or when it does not fit.
uint8_t* BuildCursorReserve(BuildCursor& c, uint32_t size);

// Device primitive type and vertex (or index) count of n engine primitives; false for a type above 8.
bool EnginePrimitive(uint32_t type, uint32_t n, uint8_t* deviceType, uint32_t* vertices);

// Appenders: each advances the cursor by the record's size and writes it when the storage has room;
// the record's address, or null when measuring, when it did not fit or when it is rejected (then the
// cursor does not move).
uint8_t* AppendSelectTarget(BuildCursor& c, const RenderTargetObject* target);
uint8_t* AppendCallRun(BuildCursor& c, uint16_t count, const uint8_t* run);
// Rejected for 0 primitives or a type above 8.
uint8_t* AppendDrawPrimitives(BuildCursor& c, uint32_t type, uint32_t startVertex, uint16_t primitives);
// Rejected also for quad types 6 and 8; base vertex 0.
uint8_t* AppendDrawIndexed(BuildCursor& c, uint32_t type, uint32_t startIndex, uint16_t primitives);
// Rejected like DrawIndexed, or without bones; inlineFirst points the record at its own copy of the first
// bone index instead of the list.
uint8_t* AppendDrawSkinned(BuildCursor& c, uint32_t boneCount, const uint8_t* bones, bool inlineFirst,
                           uint32_t type, uint32_t startIndex, uint16_t primitives);
uint8_t* AppendSetShaders(BuildCursor& c, const ShaderRecord* vertex, const ShaderRecord* pixel);
uint8_t* AppendInlineRun(BuildCursor& c, uint16_t value);
uint8_t* AppendSetVertexStreams(BuildCursor& c, const VertexFormat* format, const VertexBuffer* buffer);
uint8_t* AppendSetIndexedStreams(BuildCursor& c, uint8_t first, uint8_t count, const VertexFormat* format,
                                 const IndexBuffer* indices, const VertexBuffer* const* buffers);
// SetIndexedStreams of one stream with an index buffer, else SetVertexStreams.
uint8_t* AppendStreamRecord(BuildCursor& c, const VertexFormat* format, const VertexBuffer* buffer,
                            const IndexBuffer* indices);
// SetShaders then the stream record; answers the first.
uint8_t* AppendShadersAndStream(BuildCursor& c, const ShaderRecord* vertex, const ShaderRecord* pixel,
                                const VertexFormat* format, const VertexBuffer* buffer,
                                const IndexBuffer* indices);
// A WorldTransform or ConstantMatrices record of the owner, identity matrices until set; a non-zero id
// (the owner's, or the caller's own) is kept after the head.
uint8_t* AppendWorldTransform(BuildCursor& c, const void* owner, uint32_t id);
uint8_t* AppendConstantMatrices(BuildCursor& c, uint32_t id);
// Colour 0xFF000000, depth 1, stencil 0, flags 63.
uint8_t* AppendClear(BuildCursor& c);
uint8_t* AppendSetViewport(BuildCursor& c);
// Engine settings expanded to device states, leaving out those equal to reference (26 slot values, or
// null); rejected when nothing is left.
uint8_t* AppendSetRenderStates(BuildCursor& c, const MaterialRenderState* settings, uint32_t count,
                               const uint32_t* reference);
// Engine state 3 = mode and state 2 = 1 unless the mode is 4.
uint8_t* BuildBlendStates(BuildCursor& c, uint32_t mode, const uint32_t* reference = nullptr);
