// The command interpreter's own block of device state: values set while a command list is decoded reach the
// device only at a flush, group by group, and states a draw did not set go back to their defaults. Main
// thread only.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <cstdint>

class plGfxDevice;

constexpr uint32_t QD_DSB_SAMPLERS = 16;
constexpr uint32_t QD_DSB_RENDER_STATES = 26; // the slots of qdExpandRenderState
constexpr uint32_t QD_DSB_STREAMS = 16;
constexpr uint32_t QD_DSB_CONSTANT_GROUP = 8; // registers a constant dirty bit covers

// One group of entries with its four masks: changed since the last flush, revert at the next flush,
// applied value differs from the default, and kept (not reverted) at the next flush.
template <typename T, uint32_t N>
struct qdDsbGroup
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
    bool operator==(const qdDsbStream&) const = default;
};

struct qdDsbShader
{
    qdDsbGroup<plGfxHandle, 1> program;
    float constants[256 * 4] = {};
    uint32_t dirtyGroups = 0; // one bit per QD_DSB_CONSTANT_GROUP registers
};

struct DeviceStateBlock
{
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
};

// Every entry to its default, everything applied to the device, the frame's target and depth bound.
void qdResetDeviceStateBlock(DeviceStateBlock* block, plGfxDevice* device);
// Applies the changed groups and reverts what a draw did not set.
void qdFlushDeviceStateBlock(DeviceStateBlock* block, plGfxDevice* device);
// Marks everything changed with default values, without device calls (the start of a command list).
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
void qdDsbSetVertexDeclaration(DeviceStateBlock* block, plGfxHandle declaration);
void qdDsbSetIndices(DeviceStateBlock* block, plGfxHandle indices);
