// Particles of a particle system: adding one, joining chains, the deformation limit of a linked pair and
// the trace line the integration and constraint passes write for one chosen particle.
#pragma once

#include "physics/dynamics/SimParticle.h"

struct SimulationSystem;

// The first free slot (lifetime 0) at the system's first body, at rest; the slot keeps lifetime. Null when
// every slot is live.
SimParticle* qParticleAdd(SimulationSystem* system, float lifetime);
// Appends the chain that holds first to the end of the chain that holds second; nothing when they are one.
void qParticleChainJoin(SimParticle* first, SimParticle* second);
// Pulls the link's pair back so that its length changes by at most the system's deformationLimit against
// the previous positions, and adds the correction x inverseStep to each particle's velocity.
void qParticleApplyDeformationLimit(SimulationSystem* system, float inverseStep, const SimParticleLink* pair);
// One plain log line with the label, position and velocity. 0 for a null particle.
int qParticleTrace(const SimParticle* particle, const char* label);

// The same functions under the simulation world's names.
inline constexpr auto& qSimParticleAdd = qParticleAdd;
inline constexpr auto& qSimParticleLinkLimit = qParticleApplyDeformationLimit;
inline constexpr auto& qSimParticleTrace = qParticleTrace;
