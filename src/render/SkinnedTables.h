// The shared per-(row, column) material pass records of a skinned model instance, counted per instance.
#pragma once

#include <cstdint>

struct Material;
struct SkinnedTables;
struct TextureHandle;

// What an instance offers: rows x columns material passes (null where a cell has none) and the instance's
// textures by layer (or null).
struct SkinnedInstance
{
    const Material* const* passes = nullptr;
    uint32_t rows = 0, columns = 0;
    const TextureHandle* const* textures = nullptr;
    SkinnedTables* tables = nullptr; // cached
};

struct SkinnedTables
{
    uint16_t rows, columns;
    int32_t refCount;
    const SkinnedInstance* instance;
    uint8_t** records; // rows x columns, null where a cell built nothing
};

// The instance's tables, built on first use and counted; null when allocation fails.
SkinnedTables* BuildSkinnedTables(SkinnedInstance& instance);
// Drops one reference; the last one clears the records' constant caches and frees the tables.
void ReleaseSkinnedTables(SkinnedInstance& instance);
