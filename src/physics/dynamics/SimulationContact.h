// The world's contact record: a pair test's contact with the two bodies, the solver's bookkeeping and the
// values the force pass caches.
#pragma once

#include "physics/collision/ContactRecord.h"

#include <cstdint>

struct SimulationBody;

// Contact flag bits.
enum : uint32_t
{
    ContactActive = 0x1,
    ContactHeld = 0x10, // its row is an equality that does not end the contact
    ContactFrictionValid = 0x80,
    ContactUngrouped = 0x200, // not yet taken into a group or island in this pass
    ContactSkip0x400 = 0x400, // kinds the grouping passes over in the solver passes
    ContactSkip0x800 = 0x800, // and in the full grouping too
};

struct alignas(16) SimulationContact
{
    ContactRecord record;
    SimulationBody* bodyA;
    SimulationBody* bodyB; // null: the world
    uint32_t flags;
    SimulationContact* groupNext; // the group's contact ring
    int32_t chainCount;
    SimulationContact* chainNext;
    int32_t pairIndex;
    int32_t reuseCounter;
    Vec4 relativeVelocity; // of B's contact point relative to A's
    Vec4 secondNormal;
    Vec4 frictionDirection;
    float cachedNormal;
    float cachedFriction;
    Vec4 leverA, leverB;
    // The ring's previous record, and the velocity pass's results (the force pass's are cachedNormal and
    // cachedFriction) kept as the next solve's start values.
    SimulationContact* chainPrev;
    float storedImpulse;
    float storedImpulse2;
};

// One slot of the world's pair table.
struct SimBodyPair
{
    SimulationBody* bodyA;
    SimulationBody* bodyB;
};

// Beside each pair-table entry: its neighbours in the lists of the entries naming its first body ([0]) and its
// second body ([1]), -1 at either end; the list heads are the bodies' `pairHead`.
struct SimPairLinks
{
    int32_t next[2];
    int32_t prev[2];
};

// One contact slot of the world: a pair test's contact with its flags word, the two bodies and a link word.
struct alignas(16) WorldContact
{
    ContactRecord record;
    uint32_t flags;
    SimulationBody* bodyA;
    SimulationBody* bodyB;
    uint32_t link;                // owner: non-zero when another consumer takes the contact
    SimulationContact* previous; // the pair's contact record of the previous sub-step, or null
};
