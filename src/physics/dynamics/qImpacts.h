// The step's impacts in time order: advance every body to the earliest impact, let the world's contact
// response answer it, and the passes that answer resting impacts or all of them at once.
#pragma once

struct ImpactRecord;
struct SimulationWorld;

int qImpactIsResting(const ImpactRecord* impact);
// Returns the time consumed.
float qSimulationAdvanceToImpact(SimulationWorld* world, float dt);
void qSimulationRespondResting(SimulationWorld* world, float dt);
void qSimulationRespondAll(SimulationWorld* world);
// Frees this thread's list of the pairs answered together (kept between steps so a step allocates nothing).
void qImpactsReleaseScratch();
