// The per-system update of a sub-step: following bodies, then each system's own job by kind.
#pragma once

struct SimulationWorld;

void qSimulationSystemsUpdate(SimulationWorld* world, float dt);
