// The particle system's parameter rows and their reading from an entity class.
#include "effects/ParticleSystemParams.h"

#include <cstring>

#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"

// A row keyed by hash, written at the field's byte offset within ParticleSystemParams; each offset
// fits in 16 bits for this record.
#define PSP_ROW(name, hash, kind, field) {name, hash, kind, uint16_t(offsetof(ParticleSystemParams, field))}

// Follows the struct's order. The name travels with the row, but reading goes by hash and kind
// only.
static const ParticleParamRow kParticleSystemRows[] = {
    PSP_ROW("Texture", 0xAE276118u, PPK_RESOURCE, texture),
    PSP_ROW("Material", 0x5FBF1999u, PPK_RESOURCE, material),
    PSP_ROW("SheetColumns", 0x393C618Cu, PPK_UINT8, sheetColumns),
    PSP_ROW("SheetRows", 0x3DFD7C3Bu, PPK_UINT8, sheetRows),
    PSP_ROW("RandomStartFrame", 0xE79088BDu, PPK_BOOL, randomStartFrame),
    PSP_ROW("LoopAnimation", 0x95981073u, PPK_BOOL, loopAnimation),
    PSP_ROW("FramesPerSecond", 0xAFF36F43u, PPK_FLOAT, framesPerSecond),
    PSP_ROW("SubImageCount", 0x12B8314Cu, PPK_INT32, subImageCount),
    PSP_ROW("RandomSubImage", 0x98676EC2u, PPK_BOOL, randomSubImage),
    PSP_ROW("SubImage", 0x1C18822Fu, PPK_INT32, subImage),
    PSP_ROW("BlendMode", 0x40B32EA6u, PPK_ENUM, blendMode),
    PSP_ROW("StartColour", 0xA7C38F1Eu, PPK_COLOUR, startColour),
    PSP_ROW("EndColour", 0x3F530924u, PPK_COLOUR, endColour),
    PSP_ROW("MaxParticles", 0x34803B53u, PPK_INT32, maxParticles),
    PSP_ROW("LocalSpace", 0x650A5CE3u, PPK_BOOL, localSpace),
    PSP_ROW("Alignment", 0x991E3D59u, PPK_ENUM, alignment),
    PSP_ROW("SortMode", 0xD74397FAu, PPK_ENUM, sortMode),
    PSP_ROW("CreateWithPackage", 0x976AA1F1u, PPK_BOOL, createWithPackage),
    PSP_ROW("Life", 0xECB594E0u, PPK_FLOAT, life),
    PSP_ROW("LifeRandom", 0xF7AFC979u, PPK_FLOAT, lifeRandom),
    PSP_ROW("FadeInTime", 0xA962E68Au, PPK_FLOAT, fadeInTime),
    PSP_ROW("FadeOutTime", 0xAE912BBAu, PPK_FLOAT, fadeOutTime),
    PSP_ROW("EmitInterval", 0x54EBE4CDu, PPK_FLOAT, emitInterval),
    PSP_ROW("ParticlesPerEmit", 0xBF67D163u, PPK_INT32, particlesPerEmit),
    PSP_ROW("FullRateDistance", 0x67126BBAu, PPK_FLOAT, fullRateDistance),
    PSP_ROW("CutOffDistance", 0x0854215Du, PPK_FLOAT, cutOffDistance),
    PSP_ROW("StartDelay", 0x003BAA1Eu, PPK_FLOAT, startDelay),
    PSP_ROW("Speed", 0x347BCF6Du, PPK_FLOAT, speed),
    PSP_ROW("SpeedRandom", 0xD7C43F32u, PPK_FLOAT, speedRandom),
    PSP_ROW("InheritVelocity", 0xEFF352FFu, PPK_BOOL, inheritVelocity),
    PSP_ROW("Drag", 0x70B9D9E1u, PPK_FLOAT, drag),
    PSP_ROW("SpreadX", 0x64CC2BAEu, PPK_FLOAT, spreadX),
    PSP_ROW("SpreadY", 0x600D3619u, PPK_FLOAT, spreadY),
    PSP_ROW("GridSpread", 0x42A1A4AAu, PPK_BOOL, gridSpread),
    PSP_ROW("EmitRadiusMin", 0x59513E26u, PPK_FLOAT, emitRadiusMin),
    PSP_ROW("EmitRadiusMax", 0x532159F9u, PPK_FLOAT, emitRadiusMax),
    PSP_ROW("ApplyForce", 0xA6FA8980u, PPK_BOOL, applyForce),
    PSP_ROW("Force", 0xD1FF6100u, PPK_VECTOR, force),
    PSP_ROW("ForceInLocalSpace", 0xBF68F759u, PPK_BOOL, forceInLocalSpace),
    PSP_ROW("Size", 0xB862DB14u, PPK_FLOAT, size),
    PSP_ROW("SizeRandom", 0x6F1AB74Au, PPK_FLOAT, sizeRandom),
    PSP_ROW("SizeGrowth", 0xC2E17539u, PPK_FLOAT, sizeGrowth),
    PSP_ROW("Rotation", 0x99F5018Bu, PPK_FLOAT, rotation),
    PSP_ROW("RotationRandom", 0xC6432167u, PPK_FLOAT, rotationRandom),
    PSP_ROW("Spin", 0xB6C9B10Fu, PPK_FLOAT, spin),
    PSP_ROW("SpinRandom", 0x2985DB4Au, PPK_FLOAT, spinRandom),
    PSP_ROW("MinSpin", 0x27121FA7u, PPK_FLOAT, minSpin),
    PSP_ROW("Scale", 0x215BFAD7u, PPK_FLOAT, scale),
    PSP_ROW("FloorCollision", 0x9F91FC9Cu, PPK_BOOL, floorCollision),
    PSP_ROW("Restitution", 0xE2A9919Cu, PPK_FLOAT, restitution),
    PSP_ROW("FloorHeight", 0xF5EC7FC6u, PPK_FLOAT, floorHeight),
    PSP_ROW("Simulate", 0xBF70FF7Cu, PPK_BOOL, simulate),
};

#undef PSP_ROW

// count may be null. The table is static, so the returned pointer stays valid for the whole run.
const ParticleParamRow* ParticleSystemParamRows(uint32_t* count)
{
    if (count)
        *count = uint32_t(sizeof(kParticleSystemRows) / sizeof(kParticleSystemRows[0]));
    return kParticleSystemRows;
}

// One value by its kind; false when the data holds the name under an unexpected kind.
static bool ReadParticleParamValue(const ReflectedParam& p, ParticleParamKind kind, uint8_t* at)
{
    // Each kind tries its accessors in a fixed order and takes the first that yields, so a value
    // held in another compatible form still lands in the field.
    switch (kind)
    {
    case PPK_FLOAT:
        // memcpy makes no assumption that at is aligned, since offsets are raw byte positions in
        // the record.
        if (const float* f = p.GetFloat(0))
            return memcpy(at, f, 4), true;
        break;
    // A boolean becomes 0 or 1 from a byte, from a flag word masked by the parameter's bitMask, or
    // from a nonzero int32.
    case PPK_BOOL:
        if (const uint8_t* b = p.GetByte(0))
            return *at = *b != 0, true;
        if (const uint32_t* bits = p.GetFlagBits(0))
            return *at = (*bits & p.bitMask) != 0, true;
        if (const int32_t* i = p.GetInt32(0))
            return *at = *i != 0, true;
        break;
    case PPK_UINT8:
        // UINT8 prefers the uint8 accessor and falls back to a raw byte.
        if (const uint8_t* b = p.GetUInt8(0))
            return *at = *b, true;
        if (const uint8_t* b = p.GetByte(0))
            return *at = *b, true;
        break;
    case PPK_INT32:
    // Enum fields are 4-byte integers, so int32, enum and uint32 sources all copy 4 bytes.
    case PPK_ENUM:
        if (const int32_t* i = p.GetInt32(0))
            return memcpy(at, i, 4), true;
        if (const uint32_t* e = p.GetEnum(0))
            return memcpy(at, e, 4), true;
        if (const uint32_t* u = p.GetUInt32(0))
            return memcpy(at, u, 4), true;
        break;
    case PPK_COLOUR:
        if (const uint8_t* c = p.GetColour(0))
            return memcpy(at, c, 4), true;
        break;
    case PPK_VECTOR:
        // Copies 16 bytes, the size of the Vec4 fields these rows target.
        if (const float* v = p.GetVector3(0))
            return memcpy(at, v, 16), true;
        break;
    case PPK_RESOURCE:
        // Stores the bound resource pointer itself, which is null when the reference has no
        // binding.
        if (const auto* r = static_cast<const ResourceRef*>(p.ElementOf(ParamKindHash::Resource, 0)))
        {
            void* bound = r->resource;
            return memcpy(at, &bound, sizeof(bound)), true;
        }
        break;
    case PPK_RESOURCE_NAME:
        if (const auto* r = static_cast<const ResourceRef*>(p.ElementOf(ParamKindHash::Resource, 0)))
        {
            // Stores the reference's name hash and package word instead, for fields that keep the
            // name rather than the binding.
            const ParticleResourceName name{r->nameHash, r->packageWord};
            return memcpy(at, &name, sizeof(name)), true;
        }
        break;
    }
    // An unknown kind, or no accessor that yields, writes nothing.
    return false;
}

// Does nothing when the class, rows or record is null. A name that is missing, or held in a form
// no accessor reads, keeps its field's earlier value, because the read's result is not checked.
void ReadParticleParams(CFEntityClass* ec, const ParticleParamRow* rows, uint32_t count, void* record)
{
    if (!ec || !rows || !record)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        ReflectedParam p{};
        if (ec->FindParam(rows[i].hash, &p))
            ReadParticleParamValue(p, rows[i].kind, static_cast<uint8_t*>(record) + rows[i].offset);
    }
}

// Reads all 52 rows over params, so the caller sets the defaults first, for example with a
// default-constructed record.
void ReadParticleSystemParams(CFEntityClass* ec, ParticleSystemParams* params)
{
    uint32_t count = 0;
    const ParticleParamRow* rows = ParticleSystemParamRows(&count);
    ReadParticleParams(ec, rows, count, params);
}
