// The halo effects' parameters.
#include "effects/HaloParams.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"

// Name hashes of every halo parameter: 26 used by both halo classes, then 8 read only for the
// smoke halo. The array is sized by kSmokeHaloParamCount, so its entries must match that count.
static const uint32_t kHashes[kSmokeHaloParamCount] = {
    0x30EDDDA8u, 0xE45F936Eu, 0xD943CC79u, 0x1B012820u, 0xDCE6563Au, 0xD9B3C72Fu, 0x5B11E2D7u, 0xE627E0ACu,
    0x5AE274DFu, 0xD4E916B4u, 0x5EF67EA8u, 0x83DEDE71u, 0xCD2C5E7Cu, 0xF66893C5u, 0xD3EE8BECu, 0x64ACB681u,
    0x65293314u, 0xB4A754EEu, 0x8072CDBBu, 0x0C87EE59u, 0xF5D24EDEu, 0xF94CBFFFu, 0x36CF256Fu, 0x7B216403u,
    0x3996734Bu, 0xE9CFA569u,
    // The smoke halo's.
    0x828A799Au, 0x92E2951Au, 0x8FFEFA75u, 0x579D62CCu, 0x273A2700u, 0xCBF36211u, 0x7870CC7Bu, 0xFDEB7080u};

// Always reports 34 entries, smoke ones included, whichever class asks.
const uint32_t* HaloParamHashes(uint32_t* count)
{
    if (count)
        *count = kSmokeHaloParamCount;
    return kHashes;
}

// The smoke halo's defaults differ from the plain halo's only in the primary and glow mesh names,
// which both get the same hash.
HaloParams HaloDefaults(bool smoke)
{
    HaloParams p;
    if (smoke)
        p.primaryMesh.nameHash = p.glowMesh.nameHash = 0x20F0C9FFu;
    return p;
}

// A row with an empty name, keyed by hash and written at the field's byte offset in HaloParams.
// Any record passed with these rows must therefore be a HaloParams.
#define HALO_ROW(hash, kind, field)                                                                          \
    {                                                                                                        \
        "", hash, kind, uint16_t(offsetof(HaloParams, field))                                                \
    }

// The parameters read directly. The remaining listed hashes are the flags, the float pairs and the
// smoke values, which ReadHaloParams handles by hand.
static const ParticleParamRow kRows[] = {
    HALO_ROW(0x30EDDDA8u, PPK_COLOUR, primaryColour),
    HALO_ROW(0xE45F936Eu, PPK_COLOUR, secondaryColour),
    HALO_ROW(0xD943CC79u, PPK_INT32, facingMode),
    HALO_ROW(0xD9B3C72Fu, PPK_FLOAT, attenuationDistance),
    HALO_ROW(0x5B11E2D7u, PPK_FLOAT, smallestSize),
    HALO_ROW(0xE627E0ACu, PPK_UINT8, fadeInBand),
    HALO_ROW(0xD4E916B4u, PPK_RESOURCE_NAME, primaryTexture),
    HALO_ROW(0x5EF67EA8u, PPK_RESOURCE_NAME, primaryMesh),
    HALO_ROW(0xCD2C5E7Cu, PPK_FLOAT, radius),
    HALO_ROW(0xD3EE8BECu, PPK_UINT8, sizePercent),
    HALO_ROW(0x65293314u, PPK_INT32, rendererMode),
    HALO_ROW(0x8072CDBBu, PPK_FLOAT, viewOffset),
    HALO_ROW(0xF5D24EDEu, PPK_RESOURCE_NAME, glowTexture),
    HALO_ROW(0xF94CBFFFu, PPK_RESOURCE_NAME, glowMesh),
    HALO_ROW(0x7B216403u, PPK_UINT8, glowPercent),
    HALO_ROW(0x3996734Bu, PPK_FLOAT, glowScale),
    HALO_ROW(0xE9CFA569u, PPK_FLOAT, glowRange),
};

// The four resource parameters again, under the same hashes as their name rows, but storing the
// bound resource pointer. Each resource parameter therefore fills both its name field and its
// binding field.
static const ParticleParamRow kBindingRows[] = {
    HALO_ROW(0xD4E916B4u, PPK_RESOURCE, boundPrimaryTexture),
    HALO_ROW(0x5EF67EA8u, PPK_RESOURCE, boundPrimaryMesh),
    HALO_ROW(0xF5D24EDEu, PPK_RESOURCE, boundGlowTexture),
    HALO_ROW(0xF94CBFFFu, PPK_RESOURCE, boundGlowMesh),
};

static const ParticleParamRow kSmokeRows[] = {
    HALO_ROW(0x92E2951Au, PPK_INT32, scrollRate),     HALO_ROW(0x8FFEFA75u, PPK_VECTOR, smokeDirection),
    HALO_ROW(0x579D62CCu, PPK_BOOL, scrollByDivisor), HALO_ROW(0x273A2700u, PPK_BOOL, scrollByDistance),
    HALO_ROW(0xCBF36211u, PPK_UINT8, layerDepth[0]),  HALO_ROW(0x7870CC7Bu, PPK_UINT8, layerDepth[1]),
    HALO_ROW(0xFDEB7080u, PPK_UINT8, layerDepth[2]),
};

#undef HALO_ROW

// The flag parameters: (hash, bit of the flags word).
static const struct
{
    // One boolean parameter per class flag bit.
    uint32_t hash, bit;
} kFlagRows[] = {{0xDCE6563Au, HALO_CLASS_AXIS_ATTENUATION},
                 {0x5AE274DFu, HALO_CLASS_PRIMARY},
                 {0xF66893C5u, HALO_CLASS_FACING_FADE},
                 {0x64ACB681u, HALO_CLASS_LINE},
                 {0x0C87EE59u, HALO_CLASS_GLOW}};

// Order matters here. The whole flags word is read first, then each boolean flag row overrides its
// own bit, and the range checks run last on the merged values.
void ReadHaloParams(CFEntityClass* ec, bool smoke, HaloParams* out)
{
    *out = HaloDefaults(smoke);
    if (!ec)
        return;
    ReadParticleParams(ec, kRows, sizeof(kRows) / sizeof(kRows[0]), out);
    ReadParticleParams(ec, kBindingRows, sizeof(kBindingRows) / sizeof(kBindingRows[0]), out);
    ReflectedParam p{};
    if (ec->FindParam(0x1B012820u, &p))
    {
        // The flags word is tried as a flag word, then as an unsigned integer, then as a signed
        // integer; the first accessor that yields a value wins.
        if (const uint32_t* w = p.GetFlagWord(0))
            out->flags = *w;
        else if (const uint32_t* u = p.GetUInt32(0))
            out->flags = *u;
        else if (const int32_t* i = p.GetInt32(0))
            out->flags = uint32_t(*i);
    }
    for (const auto& f : kFlagRows)
    {
        // Starts from the current bit, so an absent parameter leaves the bit as the flags word or
        // the default set it.
        bool on = (out->flags & f.bit) != 0;
        // Offset 0 with the bool itself as the record, so ReadParticleParams writes the parameter
        // straight into on.
        const ParticleParamRow row{"", f.hash, PPK_BOOL, 0};
        ReadParticleParams(ec, &row, 1, &on);
        out->flags = on ? (out->flags | f.bit) : (out->flags & ~f.bit);
    }
    if (ec->FindParam(0x83DEDE71u, &p))
    {
        // An int32 stage is cut to 16 bits. For example, 70000 becomes 4464, which the range check
        // below then refuses.
        if (const uint16_t* s = p.GetUInt16(0))
            out->textureStage = *s;
        else if (const int32_t* i = p.GetInt32(0))
            out->textureStage = uint16_t(*i);
    }
    if (ec->FindParam(0xB4A754EEu, &p))
    {
        // Element 0 and element 1 of the same parameter fill the pair; a missing element keeps its
        // default.
        if (const float* a = p.GetFloat(0))
            out->lineWidth = *a;
        if (const float* b = p.GetFloat(1))
            out->lineHeight = *b;
    }
    if (ec->FindParam(0x36CF256Fu, &p))
    {
        if (const float* a = p.GetFloat(0))
            out->glowSize = *a;
        if (const float* b = p.GetFloat(1))
            out->glowDistance = *b;
    }
    if (smoke)
    {
        ReadParticleParams(ec, kSmokeRows, sizeof(kSmokeRows) / sizeof(kSmokeRows[0]), out);
        if (ec->FindParam(0x828A799Au, &p))
        {
            if (const uint32_t* u = p.GetUInt32(0))
                out->scrollDivisor = *u;
            else if (const int32_t* i = p.GetInt32(0))
                out->scrollDivisor = uint32_t(*i);
        }
    }
    // A texture stage beyond the pixel samplers would bind nowhere.
    if (out->textureStage >= 16)
    {
        qkLog("HaloEffect: texture stage %u out of range, stage 3 is used\n", unsigned(out->textureStage));
        out->textureStage = 3;
    }
    // Above 100 the band would make (100 - band) negative in the batch's fade-in size; 120, for
    // example, gives -20.
    if (out->fadeInBand > 100)
    {
        qkLog("HaloEffect: fade-in band %u above 100, 60 is used\n", unsigned(out->fadeInBand));
        out->fadeInBand = 60;
    }
}
