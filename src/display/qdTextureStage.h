// Texture stages: which texture each of the twenty stages shows, the two binders that give textures to
// the device, and the cached sampler states with their save stacks. Main thread only.
#pragma once

#include <cstdint>

struct TextureHandle;

constexpr uint32_t QD_TEXTURE_STAGES = 20; // 0-15 pixel samplers, 16-19 vertex samplers

// Sampler-state kinds.
constexpr uint32_t QD_SAMPLER_FILTER = 0;   // value: filter mode 1-6; extra: anisotropy for mode 6
constexpr uint32_t QD_SAMPLER_ADDRESS = 1;  // value: address bits; extra: border colour RGBA
constexpr uint32_t QD_SAMPLER_LOD_BIAS = 2; // value: float bits
constexpr uint32_t QD_SAMPLER_KINDS = 3;
constexpr uint32_t QD_SAMPLER_STACK = 7;

using qdTextureBinder = int (*)(uint32_t stage, TextureHandle* texture, int force);

int qdSetTexture(uint32_t stage, TextureHandle* texture);
int qdBindTexturePlain(uint32_t stage, TextureHandle* texture, int force);
int qdBindTextureModulate(uint32_t stage, TextureHandle* texture, int force);
qdTextureBinder qdGetTextureBinder();
// Engine render state 29's choice: 0 the plain binder, any other value the modulating one.
void qdSelectTextureBinder(uint32_t value);
TextureHandle* qdGetStageTexture(uint32_t stage);
// Engine render state 28: non-zero when the stage may take textures.
bool qdIsStageAvailable(uint32_t stage);
uint32_t qdGetMaterialSignature(uint32_t stage);
void qdSetMaterialSignature(uint32_t stage, uint32_t signature);
// Empties every stage that shows the texture (giving the device the white texture).
void qdUnbindTextureEverywhere(const TextureHandle* texture);

uint32_t qdGetSamplerState(uint32_t stage, uint32_t kind, uint32_t* extra);
int qdSetSamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra);
void qdApplySamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra);
int qdPushSamplerState(uint32_t stage, uint32_t kind, uint32_t value, uint32_t extra);
int qdPopSamplerState(uint32_t stage, uint32_t kind);
// The device was changed behind the cache: the next set reaches it even with the same pair.
void qdDirtySamplerState(uint32_t stage, uint32_t kind);
void qdDirtyAllSamplerStates();
// After a reset: every stage back to wrap, filter mode 2 and bias 0 where it differs or is dirty.
void qdResetSamplerStates();
// Forgets the bindings and cached pairs (default device states); with clearStacks the save stacks too.
void qdClearTextureStages(bool clearStacks);
