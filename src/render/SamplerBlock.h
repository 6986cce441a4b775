// Sampler settings and the SetSamplers blocks built from textures and settings.
#pragma once

#include <cstdint>

struct TextureHandle;

struct SamplerSettings
{
    uint8_t address = 0; // packed addressing; bits 0x38 call for a border colour
    uint8_t filter = 5;  // kind 1-6
    uint8_t anisotropy = 0;
    float lodBias = 0.0f;
    uint32_t border = 0;

    // Eight stages' records of address 0, filter 5, no anisotropy, lod bias or border.
    static void InitEight(SamplerSettings out[8]);
};

// Force flags: entries written even when they hold defaults.
constexpr uint32_t SAMPLER_FORCE_ADDRESS = 0x1, SAMPLER_FORCE_FILTER = 0x2, SAMPLER_FORCE_LOD = 0x4,
                   SAMPLER_FORCE_BORDER = 0x8, SAMPLER_FORCE_ANISOTROPY = 0x10;

void ValidateSamplerSettings(SamplerSettings& s);
// (min, mag, mip) device filters of a kind 1-6.
void SamplerFilterTriple(uint8_t kind, uint8_t out[3]);
SamplerSettings TextureSamplerSettings(const TextureHandle* texture);

// The size of the SetSamplers record over stages first .. first + count - 1 (0 when no stage is
// included); written when room allows. textures and settings are indexed by stage; settings may be null.
uint32_t BuildSamplerBlock(const TextureHandle* const* textures, const SamplerSettings* settings,
                           uint32_t first, uint32_t count, uint8_t* out, uint32_t room, bool includeEmpty,
                           uint32_t skipMask, uint32_t force);
// Changes one stage of a built record in place, never adding entries; 0 when the stage is not in it.
int UpdateSamplerStage(uint8_t* record, uint32_t stage, const TextureHandle* texture,
                       SamplerSettings settings);
int UpdateSamplerStageFromTexture(uint8_t* record, const TextureHandle* texture, uint32_t stage);
// Stages 0 .. count - 1 addressed by the complement of the flags' two low bits, built only when those bits
// differ from *cached (updated once written); else 0.
uint32_t BuildAddressBlock(uint8_t stageFlags, const TextureHandle* const* textures, uint32_t count,
                           uint8_t* cached, uint8_t* out, uint32_t room);
