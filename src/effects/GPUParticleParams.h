// The GPU particle system's entity-class parameters ("GPUParticleSystemBase" and its three classes),
// read by name hash over the class's defaults.
#pragma once

#include <cstdint>

#include "effects/ParticleSystemParams.h"
#include "kernel/qmTypes.h"

// Which class's defaults a record starts from.
enum GPUParticleClass : uint8_t
{
    GPU_CLASS_BASE,    // "GPUParticleSystemBase"
    GPU_CLASS_DEFAULT, // "DefaultGPUParticleSystem"
    GPU_CLASS_FOG,     // "GPUParticleSystem_Fog"
    GPU_CLASS_ACTOR,   // "DefaultGPUActorParticleSystem"
};

// Shader slots, in the behaviour's order.
enum : uint32_t
{
    GPU_SHADER_GRAVITY,
    GPU_SHADER_AIR,
    GPU_SHADER_REPEL,
    GPU_SHADER_COLLISION,
    GPU_SHADER_SEQUENCE1,
    GPU_SHADER_SEQUENCE2,
    GPU_SHADER_SEQUENCE3,
    GPU_SHADER_SEQUENCE4,
    GPU_SHADER_SPAWN,
    GPU_SHADER_COUNT,
};

// The largest particle count a class may ask for (a 512 by 512 state).
constexpr int32_t kGPUParticleCountLimit = 512 * 512;
constexpr int32_t kGPUSequenceCountLimit = 64;

struct GPUParticleParams
{
    int32_t count = 1024;
    float positionWBase = 20.0f;
    float positionWSpread = 5.0f;
    float sizeDelta = 0.0f;
    float velocityWBase = 5.0f;
    float velocityWSpread = 1.0f;
    Vec4 spawnBox = {100.0f, 100.0f, 100.0f, 1.0f};
    bool randomSeeding = true;
    bool useGravity = true;
    Vec4 gravity = {0.0f, -980.0f, 0.0f, 1.0f};
    float airResistance = 1.0f;
    bool meshCollision = false;
    int32_t meshTriangleLimit = 300;
    float collisionRestitution = 0.1f;
    float collisionRepel = 4.0f;
    float repelRestitution = 0.1f;
    float repelFactor = 0.4f;
    bool sequencePasses = false;
    int32_t sequenceCount = 4;
    bool keepPositions = true;
    float custom[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Shader names in slot order, and what the entity class bound them to (null: unresolved).
    ParticleResourceName shaders[GPU_SHADER_COUNT] = {{0xC02CB959u}, {0xCBBA7983u}, {0x128138BAu},
                                                      {0x3CB3906Au}, {0x58FC913Fu}, {0x5FCC06E1u},
                                                      {0x5C3D8C88u}, {0x5B0D1B56u}, {0xB0220559u}};
    void* boundShaders[GPU_SHADER_COUNT] = {};

    // "DefaultGPUParticleSystem"'s own.
    float rotationBase = 0.0f;
    float rotationSpread = 180.0f;
    float spinBase = 0.0f;
    float spinSpread = 1.0f;
    float spinMinimum = 0.0f;
    ParticleResourceName texture = {0xCD55A0BBu};
    void* boundTexture = nullptr;
    int32_t framesAcross = 1;
    int32_t framesDown = 1;
    ParticleResourceName secondTexture = {0};
    void* boundSecondTexture = nullptr;
    uint8_t startColour[4] = {0x7F, 0x7F, 0x7F, 0x4B};
    uint8_t endColour[4] = {0x7F, 0x7F, 0x7F, 0x19};
    float fadeIn = 0.5f;
    float fadeOut = 0.5f;
    float renderScale = 1.0f;
    float maxSizeOnScreen = 1000.0f;
    float minCameraDistance = 10.0f;
    float groundFadeUpper = -9000.0f;
    float groundFadeLower = -10000.0f;
    bool groundFadeRelative = false;
    float fadeVelocity = -1.0f;

    // "DefaultGPUActorParticleSystem"'s own.
    ParticleResourceName actorUnused = {0};
    ParticleResourceName actor = {0xB52A6FA1u};
    void* boundActor = nullptr;
};

// The class of an entity class by its name hash (the base for any other).
GPUParticleClass GPUParticleClassOf(uint32_t classHash);
// The defaults of a class.
GPUParticleParams GPUParticleDefaults(GPUParticleClass cls);
// The parameter rows of a class in declaration order: 33 for the base, 53 for the default and fog
// classes, 35 for the actor class. Rows are written into `out`, which has room for 64.
uint32_t GPUParticleParamRows(GPUParticleClass cls, ParticleParamRow* out);
// The class's defaults, then every parameter the entity class holds, then the checks of damaged data
// (each refused value logged once and replaced by its default). Null entity class: the defaults.
void ReadGPUParticleParams(CFEntityClass* entityClass, GPUParticleClass cls, GPUParticleParams* out);
// The checks alone: each damaged value (count, sequence count, triangle limit, spawn box, ground-fade
// levels, frames) logged and put back to its default; answers how many were refused.
uint32_t CheckGPUParticleParams(GPUParticleClass cls, GPUParticleParams* params);
// The bound resources of the references (shaders, textures, actor) as the entity class holds them now.
void ReadGPUParticleBindings(CFEntityClass* entityClass, GPUParticleClass cls, GPUParticleParams* params);
