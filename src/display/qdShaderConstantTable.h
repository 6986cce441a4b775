// The named-constant table of a material's compiled shader pair: entries sorted by name hash, each with
// its uses (register, size and kind, block key). Filters set constants by name hash through it.
#pragma once

#include <cstdint>
#include <vector>

struct PostProcPass;
struct ShaderRecord;

constexpr uint16_t QD_CONSTANT_ABSENT = 0xFFFF;
// Use kinds.
constexpr uint32_t QD_CONSTANT_VERTEX = 0;
constexpr uint32_t QD_CONSTANT_PIXEL = 1;
constexpr uint32_t QD_CONSTANT_BOTH = 4; // every vertex and pixel use

struct ShaderConstantEntry
{
    uint32_t nameHash;
    uint16_t firstUse, useCount;
};

struct ShaderConstantUse
{
    uint16_t reg;        // in 16-byte registers
    uint16_t sizeAndKind; // bits 0-13 register count, 14-15 kind
    uint32_t key;        // the constant's handle index in its shader
};

struct ShaderConstantTable
{
    std::vector<ShaderConstantEntry> entries;
    std::vector<ShaderConstantUse> uses;

    // From the own-block constants of a vertex (kind 0) and a pixel (kind 1) shader; either may be null.
    void Build(const ShaderRecord* vertex, const ShaderRecord* pixel);
    // Binary search by name hash; QD_CONSTANT_ABSENT when the table lacks it.
    uint16_t Find(uint32_t nameHash) const;
    // Fills every use of the constant of the given kind (kinds 0 and 1 for QD_CONSTANT_BOTH) from values
    // (4 floats a register). 0 for an absent index; with a kind, 1 when a use matched; with kind 4, 1.
    int32_t Apply(ShaderRecord* vertex, ShaderRecord* pixel, uint16_t index, const float* values,
                  uint32_t kind) const;
};

// The anti-aliasing filters' constants for a w x h target (constants absent from the table are skipped).
enum class FilterConstants
{
    DlaaHighPrePass,
    DlaaMainPass,
    Edaa,
    Fxaa,
    Fxaa3,
};
void qdApplyFilterConstants(FilterConstants which, const ShaderConstantTable& table, ShaderRecord* vertex,
                            ShaderRecord* pixel, uint32_t width, uint32_t height);
// The same on a pipeline pass: the shaders of material 0 of its material's current set, sized by the pass's
// target, else the current one. 0 when the pass has no material, no shader or no size.
int qdApplyPassFilterConstants(FilterConstants which, const PostProcPass* pass);
