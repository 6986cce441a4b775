// The sectors' link to the simulation worlds: a sector's static collision node made in the world of the
// main sector's simulation behaviour.
#pragma once

struct SimulationWorld;
class CFBehaviour;

// The world a simulation behaviour (kind 42) holds. The simulation behaviour has not landed: until it
// installs its answer, no behaviour has a world and sectors make no static node.
using SimulationWorldOfFn = SimulationWorld* (*)(CFBehaviour* simulation);
void SetSimulationWorldOf(SimulationWorldOfFn fn);

// Installs the link with the sectors.
void InstallSimulationSectorLink();
