// The per-system update of a sub-step: following bodies, then each collected system's own work by kind, in
// batched jobs "Simulation Systems Update / Ragdoll" (kind 2 springs and block solve, kind 4 drag, kind 6 level
// reset; every other kind solves its joint block while a body is awake). Particle systems (kind 5) query the
// collision world and update on the caller instead.
#pragma once

struct SimulationWorld;

void qSimulationSystemsUpdate(SimulationWorld* world, float dt);
