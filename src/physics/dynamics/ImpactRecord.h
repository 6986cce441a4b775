// An entry of the world's impact list for one step: a contact with its time, the relative velocity of the
// two bodies at it, and the impacts of one body pair standing together.
#pragma once

#include "physics/collision/ContactRecord.h"

#include <cstdint>

struct SimulationBody;

// Impact status bit (in the contact record's status word).
enum : uint32_t
{
    ImpactNoResponse = 0x4,
};

struct alignas(16) ImpactRecord
{
    ContactRecord record;      // time, status, normal ...
    float relativeVelocity[3]; // of A relative to B at the contact
    uint32_t handled;          // 0x1: taken in this pass
    SimulationBody* bodyA;
    SimulationBody* bodyB;
    ImpactRecord* next;
};
