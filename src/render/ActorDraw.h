// The renderer's actor draw entry: what an actor's render hands the drawing layer is drawn through the
// actor runtime onto the display (its meshes with their batches' materials and textures). Main thread.
#pragma once

#include <cstdint>

#include "runtime/resourcesystem/CFActorResource.h"

// The primitive groups a pass's batch mask draws: solid (batch bit 0x1) is group bit 0x1, colour-keyed
// (0x4) group bit 0x2, alpha (0x2) group bit 0x4.
uint32_t ActorDrawGroupMask(uint32_t batchMask);

// Draws one render call of an actor: a single model through its instance (the node tree with its world
// matrices), or without an instance its current level at the owner's placement. Nothing without a model;
// sub-model actors' records are not drawn here.
void ActorDrawOnDisplay(CFActorResource* actor, const ActorDrawCall& call, void* argument);

// Makes ActorDrawOnDisplay the actors' draw entry, and takes it away again.
void InstallActorDrawing();
void RemoveActorDrawing();
