// The prop renderable: three levels of detail, each a model draw table with its constant block, submitted
// to the layer of the draw context.
#pragma once

#include "render/Renderable.h"

#include <cstdint>

struct ActorModel;
struct ActorInstance;
struct ModelDrawTable;

// One level of a prop renderable.
struct PropLevelBinding
{
    ModelDrawTable* table = nullptr;
    const uint8_t* constants = nullptr; // the renderable's constant block
    const uint8_t* overrides = nullptr; // its BindOverrides command, or null
    uint8_t* block = nullptr;           // storage of the overrides

    // Clears, then takes the model's draw table for the level; false when none could be had.
    bool Set(const ActorModel* model, uint32_t level, uint32_t buildFlags);
    void Clear();
};

namespace tarsktech::engine::render
{

// One slot mesh of an instance of an instanced render object: the level's table entry drawn under the
// listed constant blocks (the renderable's own, or every instance's naming the mesh when its vertex format
// is instanced; the other instances then list nothing for it).
struct PropSlotDraw
{
    uint8_t level;
    uint8_t entry;
    uint8_t recordCount;
    const uint8_t* const* records;
};

class MultiMethodPropRenderer : public Renderable
{
  public:
    static constexpr uint32_t kLevels = 3;

    MultiMethodPropRenderer() = default;
    ~MultiMethodPropRenderer() override; // clears the levels, the last first
    // The level of the context's variant: its table on the context's layer with the constant block.
    void Draw(const RenderDrawContext& context) override;
    // The overrides command of level index, 0 when it has no table.
    uint32_t GetRecordValue(uint32_t index) override;
    // The level's overrides command itself.
    const uint8_t* Overrides(uint32_t index) const;

    PropLevelBinding levels[kLevels];
    const uint8_t* constants = nullptr;
    const ActorInstance* instance = nullptr; // posed nodes of multi-node models, or null
    bool noMeshes = false; // an instance of an instanced render object that names no mesh: draws nothing
    // An instance of an instanced render object draws its slot meshes only (owned by the prop).
    const PropSlotDraw* slotDraws = nullptr;
    uint16_t slotDrawCount = 0;
};

} // namespace tarsktech::engine::render

// Registers the prop renderable in the prop family's factory table (made when missing).
bool RegisterPropRendererClass();
