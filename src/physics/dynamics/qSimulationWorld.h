// The simulation world as one record and one block: creation and destruction, linking and removing bodies,
// the box query, and the world layer's entries of the dynamics core's hook table.
#pragma once

#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationWorld.h"

#include <cstdint>

struct SimMaterial;

// world null: the header is allocated. N contacts, M pair scratch (below 1: 8), K joints, D the matrix size
// (negative: derived from the counts with creation flag 0x4, capped at 200). materials null: the built-in
// table. Bad arguments (negative N, K or M beyond the limits, a table with no rows) are refused with one log
// line and null; nothing is kept. With creation flag 0x20000000 the simulation thread is started; when it
// cannot start, the world is destroyed and the answer is null.
SimulationWorld* qSimulationCreate(SimulationWorld* world, int contacts, uint32_t createFlags,
                                   SimMaterial* materials, int materialCount, int pairScratch, int joints,
                                   uint32_t userValue, int matrixSize, uint32_t creatorValue);
// Releases the block, the collision world, the world's joints list and bodies; a caller's header is kept
// and gets createFlags bit 0x40000000.
void qSimulationDestroy(SimulationWorld* world);
// The matrix dimension creation uses (rounded up to a multiple of 4).
int qSimulationMatrixSize(int contacts, int joints, uint32_t createFlags, int matrixSize);

// The body's collision node handle.
CollisionNodeHandle qBodyNode(const SimulationBody* body);
void qBodySetNode(SimulationBody* body, const CollisionNodeHandle& node);

// Sets flag 0x8000000 with an animation link and places the body in the all-bodies list (front with the
// flag, back without) and, awake, in the awake ring.
void qSimulationSortBody(SimulationWorld* world, SimulationBody* body);
void qSimulationLinkBody(SimulationWorld* world, SimulationBody* body, const CollisionNodeHandle& parent);
void qSimulationAddBody(SimulationWorld* world, SimulationBody* body, const CollisionNodeHandle& parent);
// Listeners first (in list order), then the body leaves its node's world, its contacts and the lists.
void qSimulationRemoveBody(SimulationWorld* world, SimulationBody* body);
// Puts a body to sleep: state 0x1, out of the awake ring, its node's words 0x10.
void qSimulationBodySleep(SimulationWorld* world, SimulationBody* body);

// Called with each found owner; 0 stops the query.
using SimBoxVisitorFn = int (*)(SimulationWorld* world, void* owner, const CollisionBox* box, void* value);
// Owners (userData) of the nodes whose boxes overlap the box and pass the filter (group as categories,
// mask as excludes). With results, a full array stops the walk. Returns the number of owners taken.
int qSimulationBoxQuery(SimulationWorld* world, const CollisionBox& box, uint32_t group, uint32_t mask,
                        void** results, int capacity, SimBoxVisitorFn visitor, void* value);

// Fills the world layer's entries of SimWorldHooks (node destruction, flag updates, the deferred refresh,
// body creation, flags and waking).
void qSimulationWorldLayerInstall();

// A sector's static node: created with state 1089 and added under the collision world's shared default
// parent (the top level). Writes the node's first 32 bits to *word; false when no node was made.
bool qSimulationCreateStaticNode(SimulationWorld* world, uint32_t* word);
// Removes the node of that word from its world and destroys it; nothing for 0xFFFFFFFF or a word no page holds.
void qSimulationDestroyStaticNode(uint32_t word);
