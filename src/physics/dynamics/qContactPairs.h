// The pair search of the contact stage: the walk over the collision world's node tree, the per-pair filter
// and order, contact generation for two bodies, and the double-buffered batch that collides triangle-mesh
// pairs on task pool 0 while the walk goes on. Everything but the batch jobs runs on the stepping thread;
// the queue is process-wide, so one world's contact stage runs at a time.
#pragma once

#include "kernel/qmTypes.h"
#include "kernel/services/qkTaskPool.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/HandlePool.h"
#include "physics/dynamics/SimWorldOps.h"

#include <cstdint>

struct MeshFrontier;
struct SimulationBody;
struct SimulationContact;
struct SimulationWorld;

// One queued pair of the mesh batch.
struct alignas(16) ContactPairRecord
{
    SimulationBody* bodyA;
    SimulationBody* bodyB;
    Vec4 displacement;           // A's motion minus B's
    const Vec4* displacementRef; // &displacement, or null when the pair is not swept
    uint32_t testFlags;
    SimulationContact* previousConstraint;
    ContactRecord* output; // this pair's place in its side's output area
    uint8_t maxContacts;
    uint8_t produced; // written by the job
    uint8_t swept;
    // A's system cache of B's parts as it stood when the pair was queued: the cache to test with, or null;
    // nothingNear 1 when the cache found none of B near A (the pair then has no contacts).
    uint8_t nothingNear;
    const MeshFrontier* meshCache;
};

constexpr int ContactBatchPairs = 256;
constexpr int ContactBatchContacts = 256;

// How batches are run: start returns a handle for wait (null when it already ran them). The default runs
// them on kernel task pool 0, or on the caller when that pool does not exist. Tests install a recorder.
struct ContactBatchRunner
{
    void* (*start)(const char* name, ContactPairRecord* records, uint32_t count, int category);
    void (*wait)(void* handle);
};
// null restores the default.
void qContactSetBatchRunner(const ContactBatchRunner* runner);

// Sibling list from first to end (the list's sentinel word). 0, or -1 when the callback aborted.
int qCollisionWalkPairs(void* context, const CollisionNodeHandle& first, const CollisionNodeHandle& end,
                        SimNodePairCallback callback, void* user);
// The pair step (installed as SimWorldOps' collisionNodePairStep): overlap, callback, then opening.
int qCollisionPairNodes(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                        uint32_t stateA, uint32_t stateB, SimNodePairCallback callback, void* user);
// context is the collision world; contextFlags 0x2 forbids the swept test.
bool qCollisionNodesOverlap(void* context, uint32_t contextFlags, const CollisionNodeHandle& a,
                            const CollisionNodeHandle& b, uint32_t stateA, uint32_t stateB);
// The contact stage's callback; user is the simulation world. Returns 0 for body pairs (the walk goes on)
// and 1 for a node without a body, which is then opened.
int qContactPairCallback(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                         void* user);
// Returns the pair's budget when batched, else the contacts it added.
int qContactAddPair(SimulationWorld* world, SimulationBody* a, SimulationBody* b);
// Collects the running side into the world's contact array and starts the current one.
void qContactBatchFlush(SimulationWorld* world);
// The walk's closing flushes: one when pairs are queued and one that collects the last side.
void qContactBatchFinish(SimulationWorld* world);
// Contacts written (at most maximum).
int qCollideBodies(SimulationBody* a, SimulationBody* b, const Vec4* displacement, uint32_t testFlags,
                   ContactRecord* output, int maximum);
// The job callback over a run of records.
void qCollideBodiesJob(ContactPairRecord* records, uint32_t count);
// The pair search of one collision pass: walks the top-level list against itself and flushes.
int qContactPairSearch(SimulationWorld* world);
// One world's contact stage at a time: false (with one log line) when another world's stage is running.
bool qContactPairSearchOwned(const SimulationWorld* world);
