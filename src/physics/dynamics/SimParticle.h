// A point particle of a particle system and the distance link that ties two of them together.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

// particleFlags bits of one particle.
enum : uint32_t
{
    ParticleAtRest = 0x1,    // every component of the step displacement is at most 0.0002 in size
    ParticleKinematic = 0x2, // moves only by its velocity; never moved by the deformation limit
};

// Particle-system flags (SimulationSystem::particleFlags).
enum : uint32_t
{
    ParticleSystemNoDrag = 0x1,
    ParticleSystemNoGravity = 0x2,
    ParticleSystemChains = 0x4,
    ParticleSystemCountAttachments = 0x8,
    ParticleSystemCountCollisions = 0x10,
    ParticleSystemLinks = 0x20,       // the update runs link passes
    ParticleSystemPushBodies = 0x40,  // touched dynamic bodies are pushed back
    ParticleSystemReverse = 0x100,    // the next link pass runs last link first
    ParticleSystemTrace = 0x200,      // trace the system's traced particle
    ParticleSystemLinkLimits = 0x400, // the deformation limit after each link
};

struct alignas(16) SimParticle
{
    Vec4 force;        // accumulated in the step (w = 1)
    Vec4 acceleration; // force / the system's particle mass
    Vec4 velocity;
    Vec4 stepDisplacement; // velocity x the step time
    Vec4 prevPosition;     // at the start of the step
    Vec4 position;
    uint32_t particleFlags; // 1 at creation
    int32_t collisionCount;
    int32_t attachCount;
    float radius;           // 0: the system's particle radius
    SimParticle* chainNext; // null at the ends
    SimParticle* chainPrev;
    uint32_t chainWords[2]; // cleared with the chain; not read here
};

// A distance constraint between two particles: q is particleA, p is particleB.
struct SimParticleLink
{
    SimParticle* particleA;
    SimParticle* particleB;
    float stiffness;
    float restLength; // positive
    uint32_t flags;   // 0x1 disabled
    uint32_t word;
};
