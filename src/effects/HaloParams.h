// The halo effects' entity-class parameters ("DefaultHaloEffect" and "DefaultSmokeHaloEffect"), read by
// name hash over the defaults.
#pragma once

#include <cstdint>

#include "effects/ParticleSystemParams.h"
#include "kernel/qmTypes.h"

// Class flags: bit n of the flags word.
enum : uint32_t
{
    HALO_CLASS_AXIS_ATTENUATION = 0x1,
    HALO_CLASS_PRIMARY = 0x2,
    HALO_CLASS_FACING_FADE = 0x4,
    HALO_CLASS_LINE = 0x8,
    HALO_CLASS_GLOW = 0x10,
};

struct HaloParams
{
    uint8_t primaryColour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t secondaryColour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int32_t facingMode = 1;
    uint32_t flags = HALO_CLASS_PRIMARY;
    float attenuationDistance = 448.0f;
    float smallestSize = 5.0f; // hundredths
    uint8_t fadeInBand = 60;
    ParticleResourceName primaryTexture = {0x275158ECu};
    void* boundPrimaryTexture = nullptr;
    ParticleResourceName primaryMesh = {0xF318A276u};
    void* boundPrimaryMesh = nullptr;
    uint16_t textureStage = 3;
    float radius = 65.0f;
    uint8_t sizePercent = 100;
    int32_t rendererMode = 1;
    float lineWidth = 190.0f, lineHeight = 85.0f;
    float viewOffset = 0.0f;
    ParticleResourceName glowTexture = {0x8ED6BFB5u};
    void* boundGlowTexture = nullptr;
    ParticleResourceName glowMesh = {0xF318A276u};
    void* boundGlowMesh = nullptr;
    float glowSize = 100.0f, glowDistance = 500.0f;
    uint8_t glowPercent = 100;
    float glowScale = 30.0f;
    float glowRange = 100.0f;

    // "DefaultSmokeHaloEffect"'s own.
    uint32_t scrollDivisor = 200;
    int32_t scrollRate = 200;
    Vec4 smokeDirection = {0.0f, -1.0f, 0.0f, 1.0f};
    bool scrollByDivisor = true;
    bool scrollByDistance = true;
    uint8_t layerDepth[3] = {50, 50, 0};
};

constexpr uint32_t kHaloParamCount = 26;
constexpr uint32_t kSmokeHaloParamCount = 34;

// The name hashes in declaration order (26 halo, then the smoke halo's 8).
const uint32_t* HaloParamHashes(uint32_t* count);
HaloParams HaloDefaults(bool smoke);
// Defaults, then what the entity class holds; damaged values are refused with a log line.
void ReadHaloParams(CFEntityClass* entityClass, bool smoke, HaloParams* out);
