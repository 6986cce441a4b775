// Texture stages, binders and the sampler-state cache.
#include "display/qdTextureStage.h"

#include "display/qdDevice_local.h"
#include "display/qdDisplayState.h"
#include "display/qdTexture.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstring>

namespace
{
// Cached value and extra of one sampler kind on one stage; extra is the border colour for the
// address kind and the anisotropy for filter mode 6.
struct SamplerPair
{
    uint32_t value, extra;
};

// The cache for one stage. bound is the data record last handed to the binder, signature is zeroed
// whenever a sampler state changes, dirty forces the next set of a kind to reach the device, and
// depth with saved forms a small push/pop stack per kind.
struct StageState
{
    TextureHandle* bound;
    uint32_t signature;
    SamplerPair pairs[QD_SAMPLER_KINDS];
    uint8_t dirty[QD_SAMPLER_KINDS];
    int32_t depth[QD_SAMPLER_KINDS];
    SamplerPair saved[QD_SAMPLER_KINDS][QD_SAMPLER_STACK];
};

StageState g_stages[QD_TEXTURE_STAGES];
// Starts as the modulate binder; qdSelectTextureBinder switches it.
qdTextureBinder g_binder = qdBindTextureModulate;
constexpr uint32_t kDefaultAnisotropy = 1;

// Yields 0 when no white texture exists yet, so callers bind nothing rather than a stale handle.
plGfxHandle WhiteDevice()
{
    TextureHandle* white = qdGetWhiteTexture();
    return white ? white->currentDevice : 0;
}

void StageZeroOp(uint32_t op)
{
    if (plGfxDevice* d = qdLiveDevice())
        d->SetTextureStageState(0, plGfxTss::ColorOp, op);
}

// Shows the white texture on the stage and, for stage 0 under the modulate binder, sets the colour
// op to select argument 2. The old texture's unbind callback runs before the cache forgets it.
void ClearStage(uint32_t stage, bool modulate)
{
    StageState& s = g_stages[stage];
    if (plGfxDevice* d = qdLiveDevice())
        d->SetTexture(stage, WhiteDevice());
    if (stage == 0 && modulate)
        StageZeroOp(PL_GFX_TOP_SELECTARG2);
    if (TextureHandle* old = s.bound; old && old->unbindCallback)
        old->unbindCallback(old, stage, old->unbindUser);
    s.bound = nullptr;
}

// Always returns 1, and does nothing for a stage out of range. With force set, previous counts as
// empty, so the device call is made even when the same texture is already cached. A texture
// without a device texture clears the stage only when something was cached and force is not set,
// or when the texture is null and force is set. Otherwise only the cache entry is dropped.
int Bind(uint32_t stage, TextureHandle* texture, int force, bool modulate)
{
    if (stage >= QD_TEXTURE_STAGES)
        return 1;
    StageState& s = g_stages[stage];
    TextureHandle* previous = force ? nullptr : s.bound;
    if (texture && texture->currentDevice)
    {
        // The colour op is switched to modulate only when the stage was empty, so repeated binds
        // skip the call.
        if (stage == 0 && modulate && !previous)
            StageZeroOp(PL_GFX_TOP_MODULATE);
        if (TextureHandle* old = s.bound; old && old->unbindCallback)
            old->unbindCallback(old, stage, old->unbindUser);
        s.bound = texture;
        // A bind callback that returns 0 stops the bind after the cache has been updated, without
        // a device call and with dirty left as it was.
        if (texture->bindCallback && !texture->bindCallback(texture, stage, texture->bindUser))
            return 1;
        // Rebinding the cached texture reaches the device only when the texture is marked dirty.
        if (texture == previous && !texture->dirty)
            return 1;
        if (plGfxDevice* d = qdLiveDevice())
            d->SetTexture(stage, texture->currentDevice);
        texture->dirty = 0;
        return 1;
    }
    if (!texture && force)
        ClearStage(stage, modulate);
    else if (!previous)
        s.bound = nullptr;
    else
        ClearStage(stage, modulate);
    return 1;
}

// Moves the low byte to the top: 0x11223344 becomes 0x44112233.
uint32_t RotateRight8(uint32_t v)
{
    return (v >> 8) | (v << 24);
}
} // namespace

int qdBindTexturePlain(uint32_t stage, TextureHandle* texture, int force)
{
    return Bind(stage, texture, force, false);
}

int qdBindTextureModulate(uint32_t stage, TextureHandle* texture, int force)
{
    return Bind(stage, texture, force, true);
}

qdTextureBinder qdGetTextureBinder()
{
    return g_binder;
}

// A nonzero value also sets stage 0's colour op to modulate at once. Zero leaves the op as it is.
void qdSelectTextureBinder(uint32_t value)
{
    g_binder = value ? qdBindTextureModulate : qdBindTexturePlain;
    if (value)
        StageZeroOp(PL_GFX_TOP_MODULATE);
}

// Besides the range check, a stage counts only when the render state enables texturing on it.
bool qdIsStageAvailable(uint32_t stage)
{
    return stage < QD_TEXTURE_STAGES && qdDisplay.renderStates.stageTexturing[stage] != 0;
}

// Binds the texture's data record, not the texture itself, and returns 0 only for an unavailable
// stage. When the record is already cached, no rebind happens and only the texture's own bind
// callback runs.
int qdSetTexture(uint32_t stage, TextureHandle* texture)
{
    if (!qdIsStageAvailable(stage))
        return 0;
    TextureHandle* data = texture ? texture->dataRecord : nullptr;
    if (data != g_stages[stage].bound)
        return g_binder(stage, data, 0);
    if (!data)
    {
        // Empty in the cache, but the device may still hold what it showed before a reset (or nothing,
        // which samples black under shaders): an untextured mesh must see white.
        plGfxDevice* d = qdLiveDevice();
        const plGfxHandle white = WhiteDevice();
        if (d && white && d->GetTexture(stage) != white)
            d->SetTexture(stage, white);
        return 1;
    }
    if (texture && texture->bindCallback)
        texture->bindCallback(texture, stage, texture->bindUser);
    return 1;
}

TextureHandle* qdGetStageTexture(uint32_t stage)
{
    return stage < QD_TEXTURE_STAGES ? g_stages[stage].bound : nullptr;
}

uint32_t qdGetMaterialSignature(uint32_t stage)
{
    return stage < QD_TEXTURE_STAGES ? g_stages[stage].signature : 0;
}

void qdSetMaterialSignature(uint32_t stage, uint32_t signature)
{
    if (stage < QD_TEXTURE_STAGES)
        g_stages[stage].signature = signature;
}

// The cache entry is dropped without running unbind callbacks, and the device gets the white
// texture.
void qdUnbindTextureEverywhere(const TextureHandle* texture)
{
    if (!texture)
        return;
    for (uint32_t stage = 0; stage < QD_TEXTURE_STAGES; ++stage)
        if (g_stages[stage].bound == texture)
        {
            g_stages[stage].bound = nullptr;
            if (plGfxDevice* d = qdLiveDevice())
                d->SetTexture(stage, WhiteDevice());
        }
}

// Yields 0, with extra 0, for a stage or kind out of range.
uint32_t qdGetSamplerState(uint32_t stage, uint32_t kind, uint32_t* extra)
{
    if (stage >= QD_TEXTURE_STAGES || kind >= QD_SAMPLER_KINDS)
    {
        if (extra)
            *extra = 0;
        return 0;
    }
    const SamplerPair& p = g_stages[stage].pairs[kind];
    if (extra)
        *extra = p.extra;
    return p.value;
}

void qdApplySamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra)
{
    if (stage >= QD_TEXTURE_STAGES || kind >= QD_SAMPLER_KINDS)
        return;
    // The pair is stored even without a live device, so the cache follows the request and the
    // state is applied once the device is live.
    g_stages[stage].pairs[kind] = {value, extra};
    plGfxDevice* d = qdLiveDevice();
    if (!d)
        return;
    switch (kind)
    {
    case QD_SAMPLER_FILTER:
    {
        // The columns are the mag, min and mip filters for each mode.
        static const uint32_t modes[7][3] = {
            {PL_GFX_FILTER_POINT, PL_GFX_FILTER_POINT, PL_GFX_FILTER_NONE}, // unknown modes as 1
            {PL_GFX_FILTER_POINT, PL_GFX_FILTER_POINT, PL_GFX_FILTER_NONE},
            {PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_NONE},
            {PL_GFX_FILTER_POINT, PL_GFX_FILTER_POINT, PL_GFX_FILTER_POINT},
            {PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_POINT},
            {PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR, PL_GFX_FILTER_LINEAR},
            {PL_GFX_FILTER_NONE, PL_GFX_FILTER_NONE, PL_GFX_FILTER_NONE},
        };
        // Any mode above 6 uses row 0, the same as mode 1.
        const uint32_t* m = modes[value <= 6 ? value : 0];
        d->SetSamplerState(stage, plGfxSamp::MagFilter, m[0]);
        d->SetSamplerState(stage, plGfxSamp::MinFilter, m[1]);
        d->SetSamplerState(stage, plGfxSamp::MipFilter, m[2]);
        break;
    }
    case QD_SAMPLER_ADDRESS:
    {
        // Bits 0x01 and 0x08 pick U, and 0x02 and 0x10 pick V. Both bits or neither gives wrap.
        // For example, 0x0A gives a border U and a clamped V.
        uint32_t u = value & 0x09, v = value & 0x12;
        d->SetSamplerState(stage, plGfxSamp::AddressU,
                           u == 0x01   ? PL_GFX_ADDRESS_CLAMP
                           : u == 0x08 ? PL_GFX_ADDRESS_BORDER
                                       : PL_GFX_ADDRESS_WRAP);
        d->SetSamplerState(stage, plGfxSamp::AddressV,
                           v == 0x02   ? PL_GFX_ADDRESS_CLAMP
                           : v == 0x10 ? PL_GFX_ADDRESS_BORDER
                                       : PL_GFX_ADDRESS_WRAP);
        // The border colour is sent only when U is border, whatever V is.
        if (u == 0x08)
            d->SetSamplerState(stage, plGfxSamp::BorderColor, RotateRight8(extra));
        break;
    }
    case QD_SAMPLER_LOD_BIAS:
        // The value is passed to the device as given.
        d->SetSamplerState(stage, plGfxSamp::MipMapLodBias, value);
        break;
    default:
        break;
    }
}

// Returns 0 when the state was applied, and 1 when nothing changed or the arguments are out of
// range.
int qdSetSamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra)
{
    if (stage >= QD_TEXTURE_STAGES || kind >= QD_SAMPLER_KINDS)
        return 1;
    // Filling in the default anisotropy before the comparison lets a repeated mode-6 call with
    // extra 0 match the stored pair.
    if (kind == QD_SAMPLER_FILTER && value == 6 && extra == 0)
        extra = kDefaultAnisotropy;
    StageState& s = g_stages[stage];
    if (!s.dirty[kind] && s.pairs[kind].value == value && s.pairs[kind].extra == extra)
        return 1;
    s.dirty[kind] = 0;
    qdApplySamplerState(stage, kind, value, extra);
    s.signature = 0;
    return 0;
}

// Depth grows on every push, even past the stack. A pop then stays matched with its push, but that
// pop restores nothing. Only pushes within the stack save the current pair.
int qdPushSamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra)
{
    if (stage >= QD_TEXTURE_STAGES || kind >= QD_SAMPLER_KINDS)
        return 1;
    StageState& s = g_stages[stage];
    int32_t& depth = s.depth[kind];
    if (depth >= 0 && depth < static_cast<int32_t>(QD_SAMPLER_STACK))
        s.saved[kind][depth] = s.pairs[kind];
    ++depth;
    return qdSetSamplerState(stage, kind, value, extra);
}

int qdPopSamplerState(uint32_t stage, uint32_t kind)
{
    if (stage >= QD_TEXTURE_STAGES || kind >= QD_SAMPLER_KINDS)
        return 3;
    StageState& s = g_stages[stage];
    // Extra pops drive depth below zero and return 3. Later pushes at a negative depth save
    // nothing until depth is back to zero.
    int32_t depth = --s.depth[kind];
    if (depth < 0 || depth >= static_cast<int32_t>(QD_SAMPLER_STACK))
        return 3;
    const SamplerPair p = s.saved[kind][depth];
    return qdSetSamplerState(stage, kind, p.value, p.extra);
}

void qdDirtySamplerState(uint32_t stage, uint32_t kind)
{
    if (stage >= QD_TEXTURE_STAGES || kind >= QD_SAMPLER_KINDS)
        return;
    g_stages[stage].dirty[kind] = 1;
    g_stages[stage].signature = 0;
}

void qdDirtyAllSamplerStates()
{
    for (uint32_t stage = 0; stage < QD_TEXTURE_STAGES; ++stage)
        for (uint32_t kind = 0; kind < QD_SAMPLER_KINDS; ++kind)
            qdDirtySamplerState(stage, kind);
}

// Sends only the kinds that are dirty or differ from the defaults, and zeroes every stage's
// signature.
void qdResetSamplerStates()
{
    static const SamplerPair defaults[QD_SAMPLER_KINDS] = {{2, 0}, {0, 0}, {0, 0}};
    for (uint32_t stage = 0; stage < QD_TEXTURE_STAGES; ++stage)
    {
        StageState& s = g_stages[stage];
        for (uint32_t kind = 0; kind < QD_SAMPLER_KINDS; ++kind)
            if (s.dirty[kind] || s.pairs[kind].value != defaults[kind].value ||
                s.pairs[kind].extra != defaults[kind].extra)
            {
                s.dirty[kind] = 0;
                qdApplySamplerState(stage, kind, defaults[kind].value, defaults[kind].extra);
            }
        s.signature = 0;
    }
}

// Makes no device calls and runs no unbind callbacks. Zeroed pairs marked dirty make the next set
// of each kind reach the device whatever its value. The push stacks survive unless clearStacks is
// set.
void qdClearTextureStages(bool clearStacks)
{
    for (StageState& s : g_stages)
    {
        s.bound = nullptr;
        s.signature = 0;
        std::memset(s.pairs, 0, sizeof(s.pairs));
        std::memset(s.dirty, 1, sizeof(s.dirty));
        if (clearStacks)
        {
            std::memset(s.depth, 0, sizeof(s.depth));
            std::memset(s.saved, 0, sizeof(s.saved));
        }
    }
}
