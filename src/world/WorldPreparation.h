// What preparing a loaded world asks of later layers: node-referencing behaviours resolve their links
// and the engine's reflection slots are made. Those layers install the hooks; without one the step is
// passed over.
#pragma once

class CFBehaviour;
class CFMode_World;
class Sector;

// Resolves the links of one node-referencing behaviour (kind 21) of the world.
using NodeReferenceResolver = void (*)(CFBehaviour* referencing, CFMode_World* world);
void SetNodeReferenceResolver(NodeReferenceResolver resolver);
// Runs the resolver over the sector's node-referencing behaviours (nothing without one).
void ResolveSectorNodeReferences(Sector* sector, CFMode_World* world);

// Allocates the engine's reflection slots for the world's reflection groups.
using ReflectionSlotAllocator = void (*)(CFMode_World* world);
void SetReflectionSlotAllocator(ReflectionSlotAllocator allocator);
