// The command interpreter's own block of device state: values set while a command list is decoded reach the
// device only at a flush, group by group, and states a draw did not set go back to their defaults. Main
// thread only.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <cstdint>

class plGfxDevice;
struct VertexBuffer;
struct ShaderRecord;
struct ShaderConstant;
struct ShaderConstantBlock; // an embedded block, read through the QD_SCB_ layout below

constexpr uint32_t QD_DSB_SAMPLERS = 16;
constexpr uint32_t QD_DSB_RENDER_STATES = 26; // the slots of qdExpandRenderState
constexpr uint32_t QD_DSB_STREAMS = 16;
constexpr uint32_t QD_DSB_CONSTANT_GROUP = 8; // registers a constant dirty bit covers
constexpr uint32_t QD_DSB_CONSTANT_SLOTS = 4; // constant blocks per shader stage; slot 3 takes a shader's own

// A shader-constant block as command records embed it: a header of native fields, then the vectors at
// the next 4-byte boundary (16 bytes each). Fields may lie on 4-byte boundaries only: read them by copy.
constexpr uint32_t QD_SCB_VECTORS = 0;     // pointer to the vectors
constexpr uint32_t QD_SCB_FIRST = 8;       // 16-bit first register
constexpr uint32_t QD_SCB_COUNT = 10;      // 16-bit vector count
constexpr uint32_t QD_SCB_PARAMETERS = 12; // pointer to the parameter table
constexpr uint32_t QD_SCB_FLAGS = 20;      // bit 29 per-frame parameters, low 10 bits parameter count
constexpr uint32_t QD_SCB_STAMP = 24;      // frame stamp
constexpr uint32_t QD_SCB_HEADER = 28;
constexpr uint32_t QD_SCB_PER_FRAME = 0x20000000;
// Bytes the block at `block` occupies: header, then 16 bytes a vector.
uint32_t qdConstantBlockSize(const ShaderConstantBlock* block);
// Writes a block header for `count` vectors that follow it (measure-then-write: null or short room writes
// nothing); answers the block's size.
uint32_t qdWriteConstantBlock(void* destination, uint32_t room, uint16_t firstRegister, uint16_t count,
                              uint32_t flags, const float* vectors);
// A block for registers first..first + span - 1 naming its parameter table (count constants, the low 10
// bits of the flags), vectors zeroed; answers the size (null or short room writes nothing).
uint32_t qdBuildConstantBlock(void* destination, uint32_t room, const ShaderConstant* constants, uint32_t count,
                              uint16_t first, uint16_t span, uint32_t flags);

// One group of entries with its four masks: changed since the last flush, revert at the next flush,
// applied value differs from the default, and kept (not reverted) at the next flush.
template <typename T, uint32_t N> struct qdDsbGroup
{
    uint32_t changed = 0, revert = 0, nonDefault = 0, keep = 0;
    T pending[N] = {}, applied[N] = {}, defaults[N] = {};
};

struct qdDsbFilters
{
    uint8_t minFilter, magFilter, mipFilter;
    bool operator==(const qdDsbFilters&) const = default;
};

struct qdDsbStream
{
    plGfxHandle buffer;
    uint32_t stride;
    const VertexBuffer* source; // when set, the flush binds its copy of the frame's parity
    bool operator==(const qdDsbStream&) const = default;
};

struct qdDsbShader
{
    qdDsbGroup<plGfxHandle, 1> program;
    float constants[256 * 4] = {};
    uint32_t dirtyGroups = 0; // one bit per QD_DSB_CONSTANT_GROUP registers
    // The record behind the program, for its own constant block; set with the program.
    const ShaderRecord* pendingRecord = nullptr;
    const ShaderRecord* appliedRecord = nullptr;
    // Constant-block slots: changed (address differs from applied), forced and kept (set since the flush).
    const ShaderConstantBlock* pendingBlocks[QD_DSB_CONSTANT_SLOTS] = {};
    const ShaderConstantBlock* appliedBlocks[QD_DSB_CONSTANT_SLOTS] = {};
    uint8_t blocksChanged = 0, blocksRevert = 0, blocksKeep = 0;
};

// What the last bone-palette upload was; a vertex-shader change forgets it.
struct qdDsbPaletteCache
{
    const void* base = nullptr;
    uint32_t count = 0;
    const void* source = nullptr;
};

struct DeviceStateBlock
{
    plGfxDevice* device = nullptr; // where a flush without a device argument goes
    qdDsbGroup<uint8_t, QD_DSB_SAMPLERS> addressing;
    qdDsbGroup<qdDsbFilters, QD_DSB_SAMPLERS> filters;
    qdDsbGroup<uint32_t, QD_DSB_SAMPLERS> lodBias; // float bits
    qdDsbGroup<uint32_t, QD_DSB_SAMPLERS> borderColour;
    qdDsbGroup<uint32_t, QD_DSB_SAMPLERS> maxAnisotropy;
    qdDsbGroup<plGfxHandle, QD_DSB_SAMPLERS> textures;
    qdDsbGroup<uint32_t, QD_DSB_RENDER_STATES> renderStates; // device values of the slots
    qdDsbShader vertexShader, pixelShader;
    qdDsbGroup<qdDsbStream, QD_DSB_STREAMS> streams;
    qdDsbGroup<plGfxHandle, 1> declaration;
    qdDsbGroup<plGfxHandle, 1> indices;
    const plGfxHandle* whiteTexture = nullptr; // looked up once and kept
    // A value that reaches no device state; kept for whoever reads the applied copy.
    uint32_t auxPending = 0, auxApplied = 0;
    uint8_t auxChanged = 0, auxRevert = 0;
    uint32_t streamZeroVertexCount = 0; // of the buffer on stream 0 at the last flush that bound one
    qdDsbPaletteCache palette;
};

// The interpreter's way of setting one entry: the pending value, changed when it differs from the applied
// one (cleared when equal), and kept over the next flush unless `keep` is false (textures and streams).
template <typename T, uint32_t N>
inline void qdDsbTouch(qdDsbGroup<T, N>& g, uint32_t i, const T& value, bool keep = true)
{
    if (i >= N)
        return;
    const uint32_t bit = 1u << i;
    g.pending[i] = value;
    if (g.applied[i] == value)
        g.changed &= ~bit;
    else
        g.changed |= bit;
    if (keep)
        g.keep |= bit;
}

// Every entry to its default, everything applied to the device, the frame's target and depth bound.
void qdResetDeviceStateBlock(DeviceStateBlock* block, plGfxDevice* device);
// Applies the changed groups and reverts what a draw did not set. A null device: the block's own.
void qdFlushDeviceStateBlock(DeviceStateBlock* block, plGfxDevice* device);
// The render-state group alone, as the full flush applies it (before a clear).
void qdFlushDeviceStateRenderStates(DeviceStateBlock* block, plGfxDevice* device);
// Marks everything changed with default values, without device calls (the start of a command list);
// clears shaders, constant blocks, index buffer, vertex format, the auxiliary value and the palette cache.
void qdInitDeviceStateBlock(DeviceStateBlock* block);
// Packs the U, V and W addressing of engine address flags into one byte (two bits each, the mode less one).
void qdPackSamplerAddress(uint8_t* entry, uint32_t flags);

// What the interpreter sets while decoding; reaches the device at the next flush.
void qdDsbSetSamplerAddress(DeviceStateBlock* block, uint32_t sampler, uint32_t flags);
void qdDsbSetSamplerFilters(DeviceStateBlock* block, uint32_t sampler, uint8_t minFilter, uint8_t magFilter,
                            uint8_t mipFilter);
void qdDsbSetSamplerLodBias(DeviceStateBlock* block, uint32_t sampler, float bias);
void qdDsbSetSamplerBorderColour(DeviceStateBlock* block, uint32_t sampler, uint32_t colour);
void qdDsbSetSamplerMaxAnisotropy(DeviceStateBlock* block, uint32_t sampler, uint32_t anisotropy);
void qdDsbSetTexture(DeviceStateBlock* block, uint32_t stage, plGfxHandle texture);
void qdDsbSetRenderState(DeviceStateBlock* block, uint32_t slot, uint32_t value);
// Keeps a state at its applied value over the next flush.
void qdDsbKeepRenderState(DeviceStateBlock* block, uint32_t slot);
void qdDsbSetVertexShader(DeviceStateBlock* block, plGfxHandle shader);
void qdDsbSetPixelShader(DeviceStateBlock* block, plGfxHandle shader);
void qdDsbSetVertexConstants(DeviceStateBlock* block, uint32_t reg, const float* values, uint32_t count);
void qdDsbSetPixelConstants(DeviceStateBlock* block, uint32_t reg, const float* values, uint32_t count);
void qdDsbSetStreamSource(DeviceStateBlock* block, uint32_t stream, plGfxHandle buffer, uint32_t stride);
// A display-layer buffer on a stream: bound at the flush with the copy of the frame's parity.
void qdDsbSetStreamBuffer(DeviceStateBlock* block, uint32_t stream, const VertexBuffer* buffer,
                          uint32_t stride);
// A shader record as the stage's program (its device program), with its own constant block.
void qdDsbSetVertexShaderRecord(DeviceStateBlock* block, const ShaderRecord* shader);
void qdDsbSetPixelShaderRecord(DeviceStateBlock* block, const ShaderRecord* shader);
// One constant-block slot (0-3) of a stage; compared by address.
void qdDsbSetVertexConstantBlock(DeviceStateBlock* block, uint32_t slot,
                                 const ShaderConstantBlock* constants);
void qdDsbSetPixelConstantBlock(DeviceStateBlock* block, uint32_t slot, const ShaderConstantBlock* constants);
void qdDsbSetAuxValue(DeviceStateBlock* block, uint32_t value);
void qdDsbSetVertexDeclaration(DeviceStateBlock* block, plGfxHandle declaration);
void qdDsbSetIndices(DeviceStateBlock* block, plGfxHandle indices);
