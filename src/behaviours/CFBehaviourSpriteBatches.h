// The sprite-batch behaviour (kind 40): the camera-facing sprites a sector record places, grouped in
// batches of one texture and one blend mode. The world loader makes one per sector with batches and
// points it at the batches it read; the batches and sprites stay in the world's record block.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct WorldSpriteBatch;

class CFBehaviourSpriteBatches : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourSpriteBatches")

  public:
    // Draws in render variant 2; the node is made visible and enabled at once.
    explicit CFBehaviourSpriteBatches(CFWorldNode* node);

    // The entity class first; then each textured batch gets the texture resource of its hash under its
    // package key (the manager's shared one when it has it). A batch holding one already keeps it.
    void Activate(CFMode_World* world, void* a, void* b) override;
    // Releases every batch's texture resource.
    void Deactivate() override;
    ~CFBehaviourSpriteBatches() override;

    // Every sprite's extent (x and z by its width, y by its height); 0 for a node flagged 0x40000 and
    // for batches without sprites.
    int32_t GetBounds(void* box, void* radius) override;

    // Draws every batch's visible sprites as one joined strip per batch (render variant 2).
    void Render2(CFDisplayContext* context) override;

    // The batches are the world's (record block); the behaviour never frees them.
    void SetBatches(WorldSpriteBatch* array, int32_t count);

    WorldSpriteBatch* batches = nullptr;
    int32_t batchCount = 0;
    // The sector's pointer to this behaviour: cleared when the behaviour goes with its node instead.
    CFBehaviour** ownerSlot = nullptr;

  private:
    void ReleaseTextures();
};

// Registers the class in the behaviour class table (flags 1: its nodes draw). Null without a table.
ClassFactoryEntry* RegisterSpriteBatchesBehaviourClass();
