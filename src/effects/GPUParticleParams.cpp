// The GPU particle system's parameter rows, class defaults and the checks of its data.
#include "effects/GPUParticleParams.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"

// Builds a row from a parameter name, its precomputed hash, the value kind and the field's byte
// offset in GPUParticleParams, narrowed to 16 bits.
#define GPU_ROW(name, hash, kind, field)                                                                     \
    {                                                                                                        \
        name, hash, kind, uint16_t(offsetof(GPUParticleParams, field))                                       \
    }

// Rows every class reads (33), listed first so that every class's rows share this prefix.
static const ParticleParamRow kBaseRows[] = {
    GPU_ROW("Count", 0x34803B53u, PPK_INT32, count),
    GPU_ROW("PositionWBase", 0xB862DB14u, PPK_FLOAT, positionWBase),
    GPU_ROW("PositionWSpread", 0x6F1AB74Au, PPK_FLOAT, positionWSpread),
    GPU_ROW("SizeDelta", 0xC2E17539u, PPK_FLOAT, sizeDelta),
    GPU_ROW("VelocityWBase", 0xECB594E0u, PPK_FLOAT, velocityWBase),
    GPU_ROW("VelocityWSpread", 0xF7AFC979u, PPK_FLOAT, velocityWSpread),
    GPU_ROW("SpawnBox", 0xCCE62146u, PPK_VECTOR, spawnBox),
    GPU_ROW("RandomSeeding", 0xF11AA1D2u, PPK_BOOL, randomSeeding),
    GPU_ROW("UseGravity", 0xA6FA8980u, PPK_BOOL, useGravity),
    GPU_ROW("Gravity", 0xD1FF6100u, PPK_VECTOR, gravity),
    GPU_ROW("GravityShader", 0x0049A39Au, PPK_RESOURCE_NAME, shaders[GPU_SHADER_GRAVITY]),
    GPU_ROW("AirShader", 0x4C2BF405u, PPK_RESOURCE_NAME, shaders[GPU_SHADER_AIR]),
    GPU_ROW("AirResistance", 0x3DCAC8E1u, PPK_FLOAT, airResistance),
    GPU_ROW("CollisionShader", 0x6C6D388Eu, PPK_RESOURCE_NAME, shaders[GPU_SHADER_COLLISION]),
    GPU_ROW("MeshCollision", 0xCD1B668Eu, PPK_BOOL, meshCollision),
    GPU_ROW("MeshTriangleLimit", 0xE85252A8u, PPK_INT32, meshTriangleLimit),
    GPU_ROW("CollisionRestitution", 0xC2510952u, PPK_FLOAT, collisionRestitution),
    GPU_ROW("CollisionRepel", 0xF46A38EBu, PPK_FLOAT, collisionRepel),
    GPU_ROW("RepelShader", 0x4DB63AD0u, PPK_RESOURCE_NAME, shaders[GPU_SHADER_REPEL]),
    GPU_ROW("RepelRestitution", 0xFFD7556Au, PPK_FLOAT, repelRestitution),
    GPU_ROW("RepelFactor", 0xC9EC64D3u, PPK_FLOAT, repelFactor),
    GPU_ROW("SequencePasses", 0xD74397FAu, PPK_BOOL, sequencePasses),
    GPU_ROW("SequenceCount", 0xA8E47CBAu, PPK_INT32, sequenceCount),
    GPU_ROW("SequenceShader1", 0x16B94A81u, PPK_RESOURCE_NAME, shaders[GPU_SHADER_SEQUENCE1]),
    GPU_ROW("SequenceShader2", 0xFA5B2FDFu, PPK_RESOURCE_NAME, shaders[GPU_SHADER_SEQUENCE2]),
    GPU_ROW("SequenceShader3", 0xA1FAF315u, PPK_RESOURCE_NAME, shaders[GPU_SHADER_SEQUENCE3]),
    GPU_ROW("SequenceShader4", 0x275EF8D4u, PPK_RESOURCE_NAME, shaders[GPU_SHADER_SEQUENCE4]),
    GPU_ROW("SpawnShader", 0x6FDFE58Du, PPK_RESOURCE_NAME, shaders[GPU_SHADER_SPAWN]),
    GPU_ROW("KeepPositions", 0x82F571B3u, PPK_BOOL, keepPositions),
    GPU_ROW("CustomX", 0x7DF233F1u, PPK_FLOAT, custom[0]),
    GPU_ROW("CustomY", 0x79332E46u, PPK_FLOAT, custom[1]),
    GPU_ROW("CustomZ", 0x7470089Fu, PPK_FLOAT, custom[2]),
    GPU_ROW("CustomW", 0x45BD8E4Cu, PPK_FLOAT, custom[3]),
};

// Extra rows (20) read only by the default and fog classes.
static const ParticleParamRow kDefaultRows[] = {
    GPU_ROW("RotationBase", 0x99F5018Bu, PPK_FLOAT, rotationBase),
    GPU_ROW("RotationSpread", 0xC6432167u, PPK_FLOAT, rotationSpread),
    GPU_ROW("SpinBase", 0xB6C9B10Fu, PPK_FLOAT, spinBase),
    GPU_ROW("SpinSpread", 0x2985DB4Au, PPK_FLOAT, spinSpread),
    GPU_ROW("SpinMinimum", 0x27121FA7u, PPK_FLOAT, spinMinimum),
    GPU_ROW("Texture", 0xAE276118u, PPK_RESOURCE_NAME, texture),
    GPU_ROW("FramesAcross", 0x393C618Cu, PPK_INT32, framesAcross),
    GPU_ROW("FramesDown", 0x3DFD7C3Bu, PPK_INT32, framesDown),
    GPU_ROW("SecondTexture", 0xCA78F39Au, PPK_RESOURCE_NAME, secondTexture),
    GPU_ROW("StartColour", 0xA7C38F1Eu, PPK_COLOUR, startColour),
    GPU_ROW("EndColour", 0x3F530924u, PPK_COLOUR, endColour),
    GPU_ROW("FadeIn", 0xA962E68Au, PPK_FLOAT, fadeIn),
    GPU_ROW("FadeOut", 0xAE912BBAu, PPK_FLOAT, fadeOut),
    GPU_ROW("RenderScale", 0xCB48F54Eu, PPK_FLOAT, renderScale),
    GPU_ROW("MaxSizeOnScreen", 0xBA794D46u, PPK_FLOAT, maxSizeOnScreen),
    GPU_ROW("MinCameraDistance", 0x3E36C3FAu, PPK_FLOAT, minCameraDistance),
    GPU_ROW("GroundFadeUpper", 0xAF6F4C08u, PPK_FLOAT, groundFadeUpper),
    GPU_ROW("GroundFadeLower", 0xA496D06Bu, PPK_FLOAT, groundFadeLower),
    GPU_ROW("GroundFadeRelative", 0xA0A46DA3u, PPK_BOOL, groundFadeRelative),
    GPU_ROW("FadeVelocity", 0xEF6DA4FCu, PPK_FLOAT, fadeVelocity),
};

// Rows (2) read only by the actor class; actorUnused has no bound pointer, so
// ReadGPUParticleBindings skips it.
static const ParticleParamRow kActorRows[] = {
    GPU_ROW("ActorUnused", 0xD2AFBEDEu, PPK_RESOURCE_NAME, actorUnused),
    GPU_ROW("Actor", 0x65B18696u, PPK_RESOURCE_NAME, actor),
};

#undef GPU_ROW

GPUParticleClass GPUParticleClassOf(uint32_t classHash)
{
    // Hashed once, on the first call; any other hash falls through to the base class.
    static const uint32_t kDefault = qkNameHash("DefaultGPUParticleSystem");
    static const uint32_t kFog = qkNameHash("GPUParticleSystem_Fog");
    static const uint32_t kActor = qkNameHash("DefaultGPUActorParticleSystem");
    if (classHash == kDefault)
        return GPU_CLASS_DEFAULT;
    if (classHash == kFog)
        return GPU_CLASS_FOG;
    if (classHash == kActor)
        return GPU_CLASS_ACTOR;
    return GPU_CLASS_BASE;
}

GPUParticleParams GPUParticleDefaults(GPUParticleClass cls)
{
    // Starts from the member initializers; the base and actor classes use them unchanged.
    GPUParticleParams p;
    if (cls == GPU_CLASS_DEFAULT)
        p.count = 2048;
    if (cls == GPU_CLASS_FOG)
    {
        p.count = 1024;
        p.positionWBase = 40.0f;
        p.spawnBox = {1400.0f, 0.0f, 0.0f, 1.0f};
        p.randomSeeding = false;
        p.useGravity = false;
        p.collisionRestitution = -1.0f;
        p.collisionRepel = 3.0f;
        p.repelRestitution = -1.0f;
        p.repelFactor = 0.05f;
        p.shaders[GPU_SHADER_SPAWN].nameHash = 0x486FAB01u;
        p.spinSpread = 0.1f;
        p.spinMinimum = 1.0f;
        p.texture.nameHash = 0xCF3C5532u;
        const uint8_t colour[4] = {0x7F, 0x7F, 0x7F, 0x12};
        memcpy(p.startColour, colour, 4);
        memcpy(p.endColour, colour, 4);
        p.fadeIn = p.fadeOut = 1400.0f;
        p.renderScale = 4.5f;
    }
    return p;
}

uint32_t GPUParticleParamRows(GPUParticleClass cls, ParticleParamRow* out)
{
    // Base rows come first, then the class's own; out needs room for at most 53 rows (the default
    // and fog classes), and callers pass 64.
    uint32_t n = 0;
    for (const ParticleParamRow& r : kBaseRows)
        out[n++] = r;
    if (cls == GPU_CLASS_DEFAULT || cls == GPU_CLASS_FOG)
        for (const ParticleParamRow& r : kDefaultRows)
            out[n++] = r;
    if (cls == GPU_CLASS_ACTOR)
        for (const ParticleParamRow& r : kActorRows)
            out[n++] = r;
    return n;
}

static bool Finite(float x)
{
    // False for NaN and for both infinities.
    return std::isfinite(x);
}

// A refused value: one log line, the default back.
template <class T> static void Refuse(const char* what, T* value, T fallback, uint32_t* refused)
{
    // Counts the refusal, logs one line per refused value and writes the fallback; value and
    // fallback must have the same type.
    ++*refused;
    qkLog("GPUParticleSystem: %s out of range, the default is used\n", what);
    *value = fallback;
}

void ReadGPUParticleParams(CFEntityClass* ec, GPUParticleClass cls, GPUParticleParams* out)
{
    *out = GPUParticleDefaults(cls);
    // 64 rows is more than the largest class needs (53).
    ParticleParamRow rows[64];
    const uint32_t n = GPUParticleParamRows(cls, rows);
    ReadParticleParams(ec, rows, n, out);
    // The checks run last so that they see the values just read.
    CheckGPUParticleParams(cls, out);
}

uint32_t CheckGPUParticleParams(GPUParticleClass cls, GPUParticleParams* out)
{
    uint32_t refused = 0;
    // Fallbacks come from the same class's defaults, so a refused count becomes 2048 for the
    // default class but 1024 for the base or fog class.
    const GPUParticleParams d = GPUParticleDefaults(cls);
    // Valid counts run from 1 to 262144 (512 * 512); zero and negatives are refused.
    if (out->count <= 0 || out->count > kGPUParticleCountLimit)
        Refuse("particle count", &out->count, d.count, &refused);
    // Sequence count must be 0 to 64 inclusive.
    if (out->sequenceCount < 0 || out->sequenceCount > kGPUSequenceCountLimit)
        Refuse("sequence count", &out->sequenceCount, d.sequenceCount, &refused);
    // Only negatives are refused; a limit of 0 is kept.
    if (out->meshTriangleLimit < 0)
        Refuse("mesh triangle limit", &out->meshTriangleLimit, d.meshTriangleLimit, &refused);
    const Vec4& b = out->spawnBox;
    // Any non-finite or negative x, y or z resets the whole vector; w is not checked.
    if (!Finite(b.x) || !Finite(b.y) || !Finite(b.z) || b.x < 0.0f || b.y < 0.0f || b.z < 0.0f)
        Refuse("spawn box", &out->spawnBox, d.spawnBox, &refused);
    // The two levels are reset together and counted as one refusal.
    if (!Finite(out->groundFadeUpper) || !Finite(out->groundFadeLower))
    {
        Refuse("ground-fade level", &out->groundFadeUpper, d.groundFadeUpper, &refused);
        out->groundFadeLower = d.groundFadeLower;
    }
    // Frames across and down must be 1 to 256; the fallback is a literal 1, not read from the
    // class defaults.
    if (out->framesAcross < 1 || out->framesAcross > 256)
        Refuse("frames across", &out->framesAcross, 1, &refused);
    if (out->framesDown < 1 || out->framesDown > 256)
        Refuse("frames down", &out->framesDown, 1, &refused);
    return refused;
}

void ReadGPUParticleBindings(CFEntityClass* ec, GPUParticleClass cls, GPUParticleParams* p)
{
    ParticleParamRow rows[64];
    const uint32_t n = GPUParticleParamRows(cls, rows);
    // The same rows read as bound resources into the pointer beside each name.
    for (uint32_t i = 0; i < n; ++i)
    {
        // Only resource-name rows carry a reference that can be bound.
        if (rows[i].kind != PPK_RESOURCE_NAME)
            continue;
        const size_t at = rows[i].offset;
        void** bound = nullptr;
        // Matches the row's offset against each shader slot; slot s lives at the shaders array's
        // offset plus s names.
        for (uint32_t s = 0; s < GPU_SHADER_COUNT; ++s)
            if (at == offsetof(GPUParticleParams, shaders) + s * sizeof(ParticleResourceName))
                bound = &p->boundShaders[s];
        if (at == offsetof(GPUParticleParams, texture))
            bound = &p->boundTexture;
        if (at == offsetof(GPUParticleParams, secondTexture))
            bound = &p->boundSecondTexture;
        if (at == offsetof(GPUParticleParams, actor))
            bound = &p->boundActor;
        // Rows with no matching pointer, such as actorUnused, are left alone.
        if (!bound)
            continue;
        *bound = nullptr;
        // Same name and hash, read as a bound resource at offset 0, so the value lands directly in
        // the pointer passed as the base.
        const ParticleParamRow row{rows[i].name, rows[i].hash, PPK_RESOURCE, 0};
        ReadParticleParams(ec, &row, 1, bound);
    }
}
