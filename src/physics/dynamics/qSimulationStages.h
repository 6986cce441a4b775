// The per-body and per-pair stages of a sub-step: pre-integration (forces and drag), joint breaking and row
// preparation, springs, the body pass with speed limits, integration, the sleep test and sleeping, and the
// reduction of gathered contacts per body pair. On the thread that steps the world.
#pragma once

#include <cstdint>

struct ContactRecord;
struct SimulationBody;
struct SimulationWorld;

// Shape refresh, the force callback (the world's, else the default) and drag. Returns 1.
// The turn of a body with an align target: its rows become the target's up row U, then U x R1 and the rest
// (R1 its own second row); only the spin about U is kept.
void qSimulationAlignBody(SimulationBody* body);
int qSimulationPreIntegrate(SimulationWorld* world, SimulationBody* body, float* dt);
// Gravity times mass unless switched off for the world or the body.
void qSimulationDefaultForces(SimulationWorld* world, SimulationBody* body, float dt);
// Broken joints are disabled, reported and removed or destroyed; then the rows of the list are updated.
void qSimulationBreakJoints(SimulationWorld* world);
void qSimulationSprings(SimulationWorld* world, float dt);
// axisMask from axisMode, every awake body stepped, then the sleeping pass.
void qSimulationBodyPass(SimulationWorld* world, float dt);
void qSimulationBodyStep(SimulationWorld* world, SimulationBody* body, float dt);
void qSimulationSleepSimple(SimulationWorld* world);
void qSimulationSleepIslands(SimulationWorld* world);
// Runs of contacts of one body pair are reduced to their earliest and most spread points.
void qSimulationReduceContacts(SimulationWorld* world);
// Keeps at most 6 points with mode 6 (against a plane), else at most 4: the earliest, then each time the
// point farthest from those kept. flags bit 0x1: swept contacts (earliest time first). Returns the count.
int qContactReduceRun(ContactRecord* points, int count, uint32_t flags, int mode);
