// What preparing a loaded world asks of later layers: node-referencing behaviours resolve their links
// and the engine's reflection slots are made. Those layers install the hooks; without one the step is
// passed over.
#pragma once

class CFBehaviour;
class CFMode_World;
class Sector;
struct ViewTestContext;

// Resolves the links of one node-referencing behaviour (kind 21) of the world.
using NodeReferenceResolver = void (*)(CFBehaviour* referencing, CFMode_World* world);
void SetNodeReferenceResolver(NodeReferenceResolver resolver);
// Runs the resolver over the sector's node-referencing behaviours (nothing without one).
void ResolveSectorNodeReferences(Sector* sector, CFMode_World* world);
// Turns the reference groups the world file left into node-referencing behaviours on their nodes; a
// group whose node is not there yet stays with the world. Runs before the links are resolved.
using NodeReferenceGroupTaker = void (*)(CFMode_World* world);
void SetNodeReferenceGroupTaker(NodeReferenceGroupTaker taker);
// The per-view pass of one node-referencing behaviour (the view being drawn).
using NodeReferencingViewPass = void (*)(CFBehaviour* referencing, const ViewTestContext* view);
void SetNodeReferencingViewPass(NodeReferencingViewPass pass);
// Runs the pass over every sector's node-referencing behaviours while the world has any.
void RunNodeReferencingViewPass(CFMode_World* world, const ViewTestContext* view);

// Allocates the engine's reflection slots for the world's reflection groups.
using ReflectionSlotAllocator = void (*)(CFMode_World* world);
void SetReflectionSlotAllocator(ReflectionSlotAllocator allocator);
