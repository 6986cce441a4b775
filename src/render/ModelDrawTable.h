// Model draw tables: one model's level of detail turned once into the draw items that layers queue (per
// node and variant, up to three passes of items), reference counted and cached per model and level.
// Main thread.
#pragma once

#include "render/RenderLayer.h"

#include <cstdint>

struct ActorModel;
struct AllocDesc;

// Build flags.
constexpr uint32_t MDT_ALTERNATIVE_SHADERS = 0x2; // with bit 2 clear
constexpr uint32_t MDT_NO_PASS_2 = 0x4;
constexpr uint32_t MDT_MAX_VARIANTS = 5;

struct ModelDrawTable
{
    uint8_t header[16]; // the DrawTableHeader command: entries, variants, 0, the value 1
    MeshDrawTable table;
    const ActorModel* model;
    uint32_t level;
    uint16_t references;
    uint32_t itemCount; // draw items over all entries
    uint32_t drawCount; // draw records over all items
    // The bindings the items' state commands hold.
    const uint8_t** bindings;
    uint32_t bindingCount;
};

// The stock shader pair of a vertex type: false when parts of that type are not drawn.
bool ModelDrawStockShaders(uint32_t vertexType, uint32_t buildFlags, uint32_t modelFlags,
                           uint32_t* vertexShader, uint32_t* pixelShader);

// The index of the table entry (node × variants + variant) that draws the model's mesh record `mesh`, or -1
// when no entry of the table's level draws it.
int32_t ModelDrawEntryOfMesh(const ModelDrawTable* table, const uint8_t* mesh);

namespace ModelDrawTables
{
// The cached table with one more reference, else a new one; null for a level beyond the model's, or when
// nothing would draw, or without memory.
ModelDrawTable* Acquire(const ActorModel* model, uint32_t level, uint32_t buildFlags, const AllocDesc* desc);
void Release(ModelDrawTable* table);
uint32_t LiveCount();
} // namespace ModelDrawTables
