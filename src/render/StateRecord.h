// Material pass blocks: the StateRecord of one pass of a material, with its samplers, constant blocks and
// render states.
#pragma once

#include <cstdint>

struct Material;
struct TextureHandle;

// Stage masks by row: {mask, row}; a row without an entry takes the default mask.
struct StageMaskEntry
{
    uint32_t mask;
    uint8_t row;
};

struct StageMaskTable
{
    const StageMaskEntry* entries;
    uint32_t count;
    uint32_t defaultMask;
};

struct StateRecordArgs
{
    const Material* material = nullptr;
    uint32_t passType = 2; // 2, 3 or 4
    uint32_t row = 0;
    const TextureHandle* const* instanceTextures = nullptr; // by layer, or null
    uint32_t firstLayer = 0;
    uint32_t layerCount = 0;
    const uint32_t* reference = nullptr; // 26 render-state slot values the states are measured against
    uint32_t force = 0;                  // sampler force flags
    bool always = false;                 // a record even when it holds nothing
    bool withStates = false;
    uint32_t alignment = 4;
    const StageMaskTable* stageMasks = nullptr;
};

// The record's size (0: no record); written when out has room and the alignment.
uint32_t BuildStateRecord(const StateRecordArgs& args, uint8_t* out, uint32_t room);
// Marks a record's constant blocks stale so that their constants are sent again.
void ResetStateRecordCache(uint8_t* record);
