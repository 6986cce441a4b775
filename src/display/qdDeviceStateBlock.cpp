// The deferred device-state block: pending values and masks per group, applied lowest entry first at a flush.
#include "display/qdDeviceStateBlock.h"

#include "display/qdDisplayState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr plGfxRs kSlotStates[QD_DSB_RENDER_STATES] = {
    plGfxRs::AlphaBlendEnable, plGfxRs::SrcBlend,          plGfxRs::DestBlend,         plGfxRs::AlphaTestEnable,
    plGfxRs::AlphaFunc,        plGfxRs::AlphaRef,          plGfxRs::CullMode,          plGfxRs::ZWriteEnable,
    plGfxRs::ZFunc,            plGfxRs::ColorWriteEnable,  plGfxRs::ColorWriteEnable1, plGfxRs::ColorWriteEnable2,
    plGfxRs::ColorWriteEnable3, plGfxRs::StencilEnable,    plGfxRs::TwoSidedStencilMode, plGfxRs::StencilFunc,
    plGfxRs::StencilRef,       plGfxRs::StencilFail,       plGfxRs::StencilZFail,      plGfxRs::StencilPass,
    plGfxRs::StencilMask,      plGfxRs::StencilWriteMask,  plGfxRs::CcwStencilFunc,    plGfxRs::CcwStencilFail,
    plGfxRs::CcwStencilZFail,  plGfxRs::CcwStencilPass,
};

constexpr uint8_t kDeBruijn[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                   31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

constexpr uint32_t All(uint32_t n)
{
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

template <typename T, uint32_t N, typename Apply>
void FlushGroup(qdDsbGroup<T, N>& g, Apply apply)
{
    uint32_t work = g.changed | (g.nonDefault & ~g.keep) | g.revert;
    g.keep = 0;
    while (work)
    {
        const uint32_t bit = work & (0u - work);
        const uint32_t i = kDeBruijn[(bit * 0x077CB531u) >> 27];
        work &= work - 1;
        if (g.changed & bit)
        {
            g.applied[i] = g.pending[i];
            if (g.applied[i] == g.defaults[i])
                g.nonDefault &= ~bit;
            else
                g.nonDefault |= bit;
        }
        else
        {
            g.pending[i] = g.applied[i] = g.defaults[i];
            g.nonDefault &= ~bit;
        }
        apply(i, g.applied[i]);
    }
    g.changed = 0;
    g.revert = 0;
}

template <typename T, uint32_t N>
void ToDefaults(qdDsbGroup<T, N>& g, uint32_t changed)
{
    for (uint32_t i = 0; i < N; ++i)
        g.pending[i] = g.applied[i] = g.defaults[i];
    g.changed = changed;
    g.revert = g.nonDefault = g.keep = 0;
}

template <typename T, uint32_t N>
void Set(qdDsbGroup<T, N>& g, uint32_t i, const T& value)
{
    if (i >= N)
        return;
    g.pending[i] = value;
    g.changed |= 1u << i;
}

void FixedDefaults(DeviceStateBlock* b)
{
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
    ToDefaults(s.program, changed);
    s.dirtyGroups = 0;
}

void SetConstants(qdDsbShader& s, uint32_t limit, uint32_t reg, const float* values, uint32_t count)
{
    if (!values || reg >= limit || count > limit - reg || !count)
        return;
    std::memcpy(s.constants + static_cast<size_t>(reg) * 4, values, static_cast<size_t>(count) * 16);
    for (uint32_t g = reg / QD_DSB_CONSTANT_GROUP; g <= (reg + count - 1) / QD_DSB_CONSTANT_GROUP; ++g)
        s.dirtyGroups |= 1u << g;
}

// Runs of dirty register groups, each one device call.
template <typename Upload>
void FlushConstants(qdDsbShader& s, uint32_t limit, Upload upload)
{
    uint32_t work = s.dirtyGroups;
    while (work)
    {
        const uint32_t first = kDeBruijn[((work & (0u - work)) * 0x077CB531u) >> 27];
        uint32_t last = first;
        while (last + 1 < 32 && (work & (1u << (last + 1))))
            ++last;
        const uint32_t reg = first * QD_DSB_CONSTANT_GROUP;
        const uint32_t end = std::min(limit, (last + 1) * QD_DSB_CONSTANT_GROUP);
        upload(reg, s.constants + static_cast<size_t>(reg) * 4, end - reg);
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
        const uint32_t f = flags & (clampBit | borderBit);
        return f == clampBit ? PL_GFX_ADDRESS_CLAMP : f == borderBit ? PL_GFX_ADDRESS_BORDER : PL_GFX_ADDRESS_WRAP;
    };
    const uint32_t u = mode(0x1, 0x8), v = mode(0x2, 0x10), w = mode(0x4, 0x20);
    *entry = static_cast<uint8_t>((u - 1) << 4 | (v - 1) << 2 | (w - 1));
}

void qdInitDeviceStateBlock(DeviceStateBlock* b)
{
    if (!b)
        return;
    FixedDefaults(b);
    const uint32_t samplers = All(QD_DSB_SAMPLERS);
    ToDefaults(b->addressing, samplers);
    ToDefaults(b->filters, samplers);
    ToDefaults(b->lodBias, samplers);
    ToDefaults(b->borderColour, samplers);
    ToDefaults(b->maxAnisotropy, samplers);
    ToDefaults(b->textures, samplers);
    ToDefaults(b->renderStates, All(QD_DSB_RENDER_STATES));
    ClearShader(b->vertexShader, 1);
    ClearShader(b->pixelShader, 1);
    ToDefaults(b->streams, All(QD_DSB_STREAMS));
    ToDefaults(b->declaration, 1);
    ToDefaults(b->indices, 1);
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

    FrameTargetRing* ring = qdGetFrameTargetRing();
    if (!ring || !ring->count)
        return;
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
    if (!b || !d)
        return;
    FlushGroup(b->addressing,
               [&](uint32_t s, uint8_t packed)
               {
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
    FlushGroup(b->lodBias, [&](uint32_t s, uint32_t v) { d->SetSamplerState(s, plGfxSamp::MipMapLodBias, v); });
    FlushGroup(b->borderColour, [&](uint32_t s, uint32_t v) { d->SetSamplerState(s, plGfxSamp::BorderColor, v); });
    FlushGroup(b->maxAnisotropy,
               [&](uint32_t s, uint32_t v) { d->SetSamplerState(s, plGfxSamp::MaxAnisotropy, v); });
    FlushGroup(b->textures, [&](uint32_t s, plGfxHandle t) { d->SetTexture(s, t); });
    FlushGroup(b->renderStates, [&](uint32_t s, uint32_t v) { d->SetRenderState(kSlotStates[s], v); });
    FlushGroup(b->vertexShader.program, [&](uint32_t, plGfxHandle p) { d->SetVertexShader(p); });
    FlushConstants(b->vertexShader, PL_GFX_VS_REGISTERS,
                   [&](uint32_t reg, const float* v, uint32_t n) { d->SetVertexShaderConstantF(reg, v, n); });
    FlushGroup(b->pixelShader.program, [&](uint32_t, plGfxHandle p) { d->SetPixelShader(p); });
    FlushConstants(b->pixelShader, PL_GFX_PS_REGISTERS,
                   [&](uint32_t reg, const float* v, uint32_t n) { d->SetPixelShaderConstantF(reg, v, n); });
    FlushGroup(b->streams,
               [&](uint32_t s, const qdDsbStream& st) { d->SetStreamSource(s, st.buffer, 0, st.stride); });
    FlushGroup(b->declaration, [&](uint32_t, plGfxHandle h) { d->SetVertexDeclaration(h); });
    FlushGroup(b->indices, [&](uint32_t, plGfxHandle h) { d->SetIndices(h); });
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
    if (slot < QD_DSB_RENDER_STATES)
        b->renderStates.keep |= 1u << slot;
}

void qdDsbSetVertexShader(DeviceStateBlock* b, plGfxHandle shader)
{
    Set(b->vertexShader.program, 0, shader);
}

void qdDsbSetPixelShader(DeviceStateBlock* b, plGfxHandle shader)
{
    Set(b->pixelShader.program, 0, shader);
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
    Set(b->streams, stream, qdDsbStream{buffer, stride});
}

void qdDsbSetVertexDeclaration(DeviceStateBlock* b, plGfxHandle declaration)
{
    Set(b->declaration, 0, declaration);
}

void qdDsbSetIndices(DeviceStateBlock* b, plGfxHandle indices)
{
    Set(b->indices, 0, indices);
}
