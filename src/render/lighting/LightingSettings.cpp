// Decoding the world's lighting settings and deriving the lit mode's pass flags.
#include "render/lighting/LightingSettings.h"

#include "kernel/services/qkLog.h"
#include "render/lighting/LightingRenderTarget.h"

namespace tarsktech::lighting
{
namespace
{
// The order matches the PASS_* indices, so an index reads its own name directly.
const char* const kPassNames[PASS_NAME_COUNT] = {
    "Shadow Map Generation",
    "Geometry Pre-pass",
    "Reduced Resolution Downsize",
    "Screen Space Shadow Mapping",
    "Matrix Light Accumulation",
    "Light Accumulation",
    "Upsize Lighting Result And/Or Restore Z",
    "Main Pass (Deferred Lit)",
    "Main Pass (Forward Lit)",
    "Post Processing",
    "2D Overlays",
};

// Assembled byte by byte as little-endian, so neither alignment nor host byte order matters; bytes
// 78 56 34 12 give 0x12345678.
uint32_t SettingsU32(const uint8_t* d, uint32_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

uint16_t SettingsU16(const uint8_t* d, uint32_t at)
{
    return uint16_t(d[at] | d[at + 1] << 8);
}

// The links over the pass table: a slot is given by its mask bit and its entry together; one without the
// other is a damaged table, and that slot draws nothing rather than something the world did not ask for.
void LinkPassTable(WorldLightingSettings& s, LightingSettingsStore* store)
{
    // Layers are written contiguously per pass, at most 11 passes of 2 slots, which exactly fills
    // the store's 22 layer records.
    uint32_t passCount = 0, layerCount = 0;
    for (uint32_t p = 0; p < PASS_NAME_COUNT; ++p)
    {
        const uint32_t firstLayer = layerCount;
        for (uint32_t slot = 0; slot < 2; ++slot)
        {
            // Slot s of pass p is bit 2p+s, e.g. pass 5 slot 1 is bit 11; pass 10 slot 1 is bit
            // 21, the highest bit read.
            const bool bit = (s.passMask >> (2 * p + slot)) & 1u;
            const uint32_t* entry = s.passTable[p][slot];
            // An entry counts as given when either its bucket mask or its layer mask word is
            // non-zero.
            const bool given = entry[0] != 0 || entry[1] != 0;
            if (!bit && !given)
                continue;
            LayerSettings& layer = store->layers[layerCount++];
            // The record starts with masks 0, so a slot whose bit and entry disagree keeps masks 0
            // and draws nothing.
            layer = {slot, 0, 0};
            if (bit && given)
                layer = {slot, entry[0], entry[1]};
            else
                qkLog("LitWorldMode: layer %u of \"%s\" has %s, it draws nothing\n", slot, kPassNames[p],
                      bit ? "a mask bit without its masks" : "masks without its mask bit");
        }
        // A pass gets a record only when at least one of its slots produced a layer record.
        if (layerCount != firstLayer)
            store->passes[passCount++] = {p, &store->layers[firstLayer], layerCount - firstLayer};
    }
    // The links point into the store, not into the settings, so the store must live as long as the
    // links are used.
    store->prePass = s.prePass;
    // No pass records leaves passes null, which FindPassSettings treats as no settings at all.
    s.links.passes = passCount ? store->passes : nullptr;
    s.links.passCount = passCount;
    s.links.prePass = &store->prePass;
}
} // namespace

const char* PassName(uint32_t index)
{
    return index < PASS_NAME_COUNT ? kPassNames[index] : nullptr;
}

bool ReadWorldLightingSettings(const uint8_t* data, uint32_t size, LightingSettingsStore* store,
                               WorldLightingSettings* out)
{
    *out = WorldLightingSettings();
    // Missing data or a zero first byte means lighting off and is not a refusal, even when the
    // buffer is shorter than the record.
    if (!data || size == 0 || data[0] == 0)
        return true;
    // The highest byte read is pass 10, slot 1, word 1 of the pass table: 288 + 160 + 8 + 4 + 3 =
    // 463, so 464 bytes cover every read.
    if (size < kLightingSettingsSize)
    {
        qkLog("LitWorldMode: lighting settings of %u bytes refused (%u needed), lighting off\n", size,
              kLightingSettingsSize);
        return false;
    }
    WorldLightingSettings& s = *out;
    s.lightingOn = data[0];
    s.mainClearGiven = data[1];
    // Three bytes each: the main clear is bytes 2 to 4 and the accumulation clear bytes 6 to 8.
    for (int i = 0; i < 3; ++i)
    {
        s.mainClear[i] = data[2 + i];
        s.accumulationClear[i] = data[6 + i];
    }
    s.passMask = SettingsU32(data, 12);
    s.shadowMapsWanted = data[16];
    s.shadowFilterKind = SettingsU32(data, 24);
    s.shadowAssistantMaterialHash = SettingsU32(data, 28);
    s.assistantIterations = data[32];
    s.assistantTargetPrecision = data[33];
    s.assistantTargetFilter = data[34];
    s.shadowFilterBlur = data[53];
    s.shadowBlurMaterialHash = SettingsU32(data, 60);
    s.shadowMapSize = SettingsU32(data, 68);
    s.shadowTargetOption = data[72];
    s.shadowStreams = data[73];
    s.streamBufferK = SettingsU32(data, 76);
    s.streamRecordK = SettingsU32(data, 80);
    s.prePass = {data[84], data[85]};
    s.forwardMain = data[96];
    s.deferred[0] = data[103];
    s.deferred[1] = data[106];
    s.matrixLights = data[107];
    s.screenShadows = data[108];
    s.screenShadowBuffers = data[132];
    s.screenShadowGrouping = data[133];
    s.screenShadowBlurMaterialHash = SettingsU32(data, 140);
    s.reducedAllowed = data[148];
    s.screenShadowsReduced = data[152];
    s.matrixReduced = data[153];
    s.reductionMode = SettingsU32(data, 156);
    s.maxReducedWidth = SettingsU16(data, 160);
    s.maxReducedHeight = SettingsU16(data, 162);
    // The four material hashes sit 12 bytes apart, at offsets 168, 180, 192 and 204.
    for (uint32_t i = 0; i < 4; ++i)
        s.reducedMaterialHash[i] = SettingsU32(data, 168 + 12 * i);
    s.viewportManagerEnabled = SettingsU32(data, 212);
    s.lightBufferMode = SettingsU32(data, 224);
    s.lightBufferFormat = SettingsU32(data, 228);
    s.explicitSizeGiven = data[237];
    s.explicitWidth = SettingsU16(data, 238);
    s.explicitHeight = SettingsU16(data, 240);
    s.postProcessingOn = SettingsU32(data, 244);
    s.postChainHash = SettingsU32(data, 248);
    s.postTextureHash[0] = SettingsU32(data, 260);
    s.postTextureHash[1] = SettingsU32(data, 272);
    for (uint32_t p = 0; p < PASS_NAME_COUNT; ++p)
        for (uint32_t slot = 0; slot < 2; ++slot)
            for (uint32_t w = 0; w < 2; ++w)
                s.passTable[p][slot][w] = SettingsU32(data, kLightingPassTableAt + 16 * p + 8 * slot + 4 * w);
    // Without a store the links stay empty and every pass lookup later finds nothing.
    if (store)
        LinkPassTable(s, store);
    return true;
}

// The outputs take the display size before anything else, so lighting off still reports it; sides
// past 65535 are truncated to 16 bits.
uint32_t ComputeLitFlags(const WorldLightingSettings& s, uint32_t displayWidth, uint32_t displayHeight,
                         const ShadowLimits& limits, uint16_t* reducedWidth, uint16_t* reducedHeight)
{
    *reducedWidth = uint16_t(displayWidth);
    *reducedHeight = uint16_t(displayHeight);
    if (!s.lightingOn)
        return 0;
    uint32_t flags = 0;
    if (s.forwardMain)
        flags |= LIT_FORWARD_MAIN;
    // Shadow maps need all four of these non-zero and then must fit the device limits below.
    if (s.shadowMapsWanted && s.shadowTargetOption && s.shadowMapSize && s.shadowStreams)
    {
        // The map's bytes and the streams' budgets are products that overflow 32 bits: counted in 64.
        const uint64_t mapBytes = uint64_t(s.shadowMapSize) * s.shadowMapSize * 4u;
        const uint64_t bufferBytes = uint64_t(s.streamBufferK) * 1024u;
        const uint64_t recordBytes = uint64_t(s.streamRecordK) * 1024u;
        const uint64_t maxMap = uint64_t(limits.maxMapSize) * limits.maxMapSize * 4u;
        if (s.shadowMapSize > limits.maxMapSize || mapBytes > maxMap || bufferBytes > limits.maxStreamBytes ||
            recordBytes > limits.maxStreamBytes)
            qkLog("LitWorldMode: shadow maps of size %u with budgets %u K and %u K exceed the device, "
                  "no shadow maps\n",
                  s.shadowMapSize, s.streamBufferK, s.streamRecordK);
        else
            flags |= LIT_SHADOW_MAPS;
    }
    // Deferred lighting needs both deferred bytes, and matrix lights are only considered under it.
    if (s.deferred[0] && s.deferred[1])
    {
        flags |= LIT_DEFERRED;
        if (s.matrixLights)
            flags |= LIT_MATRIX_LIGHTS;
    }
    // Screen-space shadows need deferred lighting and shadow maps that passed the device limits.
    if ((flags & LIT_DEFERRED) && (flags & LIT_SHADOW_MAPS) && s.screenShadows)
        flags |= LIT_SCREEN_SHADOWS;
    // Each reduced pass sets LIT_REDUCED with its own bit; without deferred lighting or permission
    // none are set.
    if ((flags & LIT_DEFERRED) && s.reducedAllowed)
    {
        if ((flags & LIT_SCREEN_SHADOWS) && s.screenShadowsReduced)
            flags |= LIT_SCREEN_SHADOWS_REDUCED | LIT_REDUCED;
        if ((flags & LIT_MATRIX_LIGHTS) && s.matrixReduced)
            flags |= LIT_MATRIX_REDUCED | LIT_REDUCED;
    }
    // LIT_REDUCED is 0x40, the bit ComputeReducedSize checks, so the size is only reduced when
    // some pass asked for it.
    ReducedSizeSettings r = {};
    r.displayWidth = displayWidth;
    r.displayHeight = displayHeight;
    r.lightBufferMode = s.lightBufferMode;
    // The explicit size is passed only when the settings say it is given; otherwise 0 leaves the
    // display size in use.
    r.explicitWidth = s.explicitSizeGiven ? s.explicitWidth : 0;
    r.explicitHeight = s.explicitSizeGiven ? s.explicitHeight : 0;
    r.modeFlags = flags;
    r.reductionMode = s.reductionMode;
    r.maxWidth = s.maxReducedWidth;
    r.maxHeight = s.maxReducedHeight;
    uint32_t w = 0, h = 0;
    bool reduced = ComputeReducedSize(r, &w, &h);
    // Mode 2 reduces only when the clamp gives less than the display itself.
    if (reduced && s.reductionMode == 2 && w == displayWidth && h == displayHeight)
        reduced = false;
    *reducedWidth = uint16_t(w);
    *reducedHeight = uint16_t(h);
    // With no reduction every reduced bit is cleared, so no reduced pass is selected at full size.
    // Example: an explicit 2560x1440 clamped to a 1920x1080 maximum on a 1920x1080 display reports
    // a reduction that the check above turns off.
    if (!reduced)
        flags &= ~(LIT_REDUCED | LIT_SCREEN_SHADOWS_REDUCED | LIT_MATRIX_REDUCED | LIT_REDUCED_UNUSED);
    // Post-processing is selected independently of deferred lighting.
    if (s.postProcessingOn)
        flags |= LIT_POST_PROCESSING;
    // Light buffer mode 1 adds the second light surface; formats 1 and 2 also select the light
    // inputs.
    if (s.lightBufferMode == 1)
    {
        flags |= LIT_TWO_LIGHT_SURFACES;
        if (s.lightBufferFormat == 1 || s.lightBufferFormat == 2)
            flags |= LIT_LIGHT_INPUTS;
        else
            flags &= ~LIT_LIGHT_INPUTS;
    }
    return flags;
}

// Linear over at most 11 records; the first record with the index wins.
const PassSettings* FindPassSettings(const LightingSettingsLinks& links, uint32_t passIndex)
{
    if (!links.passes)
        return nullptr;
    for (uint32_t i = 0; i < links.passCount; ++i)
        if (links.passes[i].passIndex == passIndex)
            return &links.passes[i];
    return nullptr;
}

// Both outputs are zeroed first, so a failed lookup leaves 0 and 0.
bool PassLayerMasks(const LightingSettingsLinks& links, uint32_t passIndex, uint32_t slot,
                    uint32_t* bucketMask, uint32_t* layerMask)
{
    *bucketMask = 0;
    *layerMask = 0;
    const PassSettings* pass = FindPassSettings(links, passIndex);
    // A pass record with a null layer list counts as found, with no slot.
    if (pass && pass->layers)
        for (uint32_t i = 0; i < pass->layerCount; ++i)
            if (pass->layers[i].slot == slot)
            {
                *bucketMask = pass->layers[i].bucketMask & 0xFFFu & 0xFFE1u;
                *layerMask = pass->layers[i].layerMask & 0xFFFFFFu;
                return true;
            }
    const char* name = PassName(passIndex);
    // The log says "pass" when no pass record exists and "layer" when the pass exists but lacks
    // the slot.
    qkLog("LitWorldMode: no %s settings for layer %u of \"%s\", it draws nothing\n", pass ? "layer" : "pass",
          slot, name ? name : "?");
    return false;
}
} // namespace tarsktech::lighting
