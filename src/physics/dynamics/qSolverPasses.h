// The optional constraint-solver passes: the driver that runs the force, velocity and position passes over
// every island (together on shared rows when their modes agree), the force and velocity steps with their
// right-hand sides, and the velocity pass's impulse application. Process-wide state: one world at a time,
// on the stepping thread.
#pragma once

#include <cstdint>

struct SimulationWorld;

// The world options that enable the passes (contacts 0x01, 0x02, 0x04; joints 0x08, 0x10, 0x20).
constexpr uint32_t SolverPassOptionMask = 0x3F;

// Runs the enabled passes; nothing when no pass is enabled.
void qSimulationSolveConstraints(SimulationWorld* world);
// One pass step: n 0 begins the next island (0 when none is left); returns the rows.
int qSolverForceStep(SimulationWorld* world, int rows);
int qSolverVelocityStep(SimulationWorld* world, int rows);
void qSolverForceRhs(SimulationWorld* world, int rows);
void qSolverVelocityRhs(SimulationWorld* world, int rows);
void qSolverApplyImpulses(SimulationWorld* world, int rows);
// Marks every active contact and joint row pending for a pass (kind 0..2; 3 also numbers the islands).
void qSolverPreparePass(SimulationWorld* world, int kind);

// The driver's steps and preparation; tests install a recorder, null restores the defaults.
struct SolverPassTable
{
    int (*step[3])(SimulationWorld* world, int rows);
    void (*prepare)(SimulationWorld* world, int kind);
};
void qSolverSetPassTable(const SolverPassTable* table);
