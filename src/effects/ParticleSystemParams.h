// The particle system's entity-class parameters ("DefaultParticleSystem"), read by name hash with the
// type's defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/qmTypes.h"

class CFEntityClass;

// A parameter's kind as the particle systems read it.
enum ParticleParamKind : uint8_t
{
    PPK_FLOAT,
    PPK_BOOL,
    PPK_UINT8,
    PPK_INT32,
    PPK_ENUM,
    PPK_COLOUR,   // four half-range bytes r, g, b, a
    PPK_VECTOR,   // x, y, z, w
    PPK_RESOURCE, // the bound resource (null when none)
    PPK_RESOURCE_NAME, // the reference's name hash and package word (ParticleResourceName)
};

struct ParticleResourceName
{
    uint32_t nameHash = 0;
    uint32_t packageWord = 4; // package mode
};

struct ParticleParamRow
{
    const char* name;
    uint32_t hash; // the key: data is found by it
    ParticleParamKind kind;
    uint16_t offset; // within the parameter record
};

struct ParticleSystemParams
{
    void* texture = nullptr;  // bound texture resource record
    void* material = nullptr; // bound material resource record
    uint8_t sheetColumns = 1;
    uint8_t sheetRows = 1;
    bool randomStartFrame = false;
    bool loopAnimation = false;
    float framesPerSecond = 30.0f;
    int32_t subImageCount = 1;
    bool randomSubImage = false;
    int32_t subImage = 0;
    uint32_t blendMode = 0;
    uint8_t startColour[4] = {127, 127, 127, 127};
    uint8_t endColour[4] = {127, 127, 127, 127};
    int32_t maxParticles = 50;
    bool localSpace = false;
    uint32_t alignment = 0;
    uint32_t sortMode = 2;
    bool createWithPackage = false;
    float life = 2.0f;
    float lifeRandom = 1.0f;
    float fadeInTime = 0.5f;
    float fadeOutTime = 0.5f;
    float emitInterval = 0.1f;
    int32_t particlesPerEmit = 1;
    float fullRateDistance = 2000.0f;
    float cutOffDistance = 5000.0f;
    float startDelay = 0.0f;
    float speed = 100.0f;
    float speedRandom = 20.0f;
    bool inheritVelocity = false;
    float drag = 0.01f;
    float spreadX = 0.0f;
    float spreadY = 0.0f;
    bool gridSpread = false;
    float emitRadiusMin = 0.0f;
    float emitRadiusMax = 0.0f;
    bool applyForce = true;
    Vec4 force = {0.0f, -980.0f, 0.0f, 1.0f};
    bool forceInLocalSpace = false;
    float size = 50.0f;
    float sizeRandom = 20.0f;
    float sizeGrowth = 500.0f;
    float rotation = 0.0f;
    float rotationRandom = 0.0f;
    float spin = 0.0f;
    float spinRandom = 1.0f;
    float minSpin = 0.0f;
    float scale = 1.0f;
    bool floorCollision = false;
    float restitution = 1.0f;
    float floorHeight = 0.0f;
    bool simulate = false;
};

// The 52 rows of "DefaultParticleSystem" in the type's order.
const ParticleParamRow* ParticleSystemParamRows(uint32_t* count);

// Copies every parameter the entity class holds over the record; the others keep their values.
// Null entity class: nothing changes.
void ReadParticleParams(CFEntityClass* entityClass, const ParticleParamRow* rows, uint32_t count, void* record);
void ReadParticleSystemParams(CFEntityClass* entityClass, ParticleSystemParams* params);
