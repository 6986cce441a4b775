// The particles of a particle system over one update: integration, the link passes and the update that runs
// them after the emission callback.
#pragma once

struct SimulationSystem;

// Nothing without a world, for dt not positive or with no live particle.
void qSimParticlesIntegrate(SimulationSystem* system, float dt);
// One pass over links 0..lastLink, from the last with reverse.
void qSimParticlesSolveLinks(SimulationSystem* system, float dt, bool reverse);
// The emission clock and callback, the integration, then linkPasses link passes of alternating order.
void qSimParticleSystemUpdate(SimulationSystem* system, float dt);
// The integration and link pass entries of the dynamics core's hook table.
void qSimParticlesInstallHooks();
