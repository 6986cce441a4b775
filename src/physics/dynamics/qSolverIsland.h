// Constraint rows of an island and the driver of its solve: picks the next island of contacts and joint
// rows, builds one solver row per contact and constrained joint direction, the dense matrix J M^-1 J^T, and
// runs the force, velocity and position passes through their right-hand-side and apply callbacks. The
// state is process-wide: one island of one world at a time, on the stepping thread.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct JointRow;
struct SimulationBody;
struct SimulationContact;
struct SimulationWorld;

// Solver row flags beyond the kind bits of the complementarity solver.
enum : uint32_t
{
    SolverRowJoint = 0x800,
    SolverRowAxis0 = 0x1000,
    SolverRowAxis1 = 0x2000,
    SolverRowAxis2 = 0x4000,
    SolverRowCone = 0x8000,
    SolverRowPlane0 = 0x10000,
    SolverRowPlanes = 0xF0000,
    SolverRowTwist = 0x100000,
    SolverRowRoundOther = 0x200000,
    SolverRowRoundAxis0 = 0x400000,
    SolverRowLast = 0x800000,
    SolverRowNegative = 0x1000000,
    SolverRowErrorGroupEnd = 0x2000000,
    SolverRowPoint = 0x4000000,
    SolverRowSkipCount = 0xFF, // joint rows before this one that gave no row
};

// Process-wide state of the island being built and solved.
struct SimSolverState
{
    SimulationWorld* world;
    SimulationContact* firstContact;
    JointRow* firstJoint;
    int32_t contactsPending;
    int32_t jointsPending;
    int32_t islandGroup;
    uint32_t worldFlags; // the world's no-rotation and no-angular-coupling bits
    uint32_t solverMode;
    int32_t boundedRows;
    int32_t hasCachedError;
    Vec4 cachedError;
    // The last world and time an over-capacity island was logged for.
    const SimulationWorld* overflowWorld;
    float overflowTime;
};

extern SimSolverState SimSolver;

// Right-hand side or apply callback of a pass.
using SolverPassFn = void (*)(SimulationWorld* world, int rows);

// The tolerance and pending bits of pass 0 (force), 1 (velocity) or 2 (position) from the world.
void qSolverSetPass(SimulationWorld* world, int pass);
// 0 (no island) for a world without solver rows.
int qSolverBeginIsland(SimulationWorld* world);
void qSolverNextIsland(SimulationWorld* world);
int qSolverBuildIsland(SimulationWorld* world);
int qSolverSolveIsland(int rows, SimulationWorld* world, SolverPassFn apply, SolverPassFn rhs);
int qSolverProjectPositions(SimulationWorld* world, int rows);
void qSolverPositionErrors(SimulationWorld* world, int rows);
void qSolverApplyForces(SimulationWorld* world, int rows);
void qSolverApplyCorrections(SimulationWorld* world, int rows);

// Blocks of a row: linear and angular responses of A and of B (B's carry the minus sign).
void qSolverContactBlocks(const SimulationContact* contact, const Vec4& leverA, const Vec4& leverB,
                          Vec4& linA, Vec4& angA, Vec4& linB, Vec4& angB, SimulationBody** bodyA,
                          SimulationBody** bodyB);
void qSolverJointBlocks(const Vec4& direction, const JointRow* row, const Vec4& leverA, const Vec4& leverB,
                        Vec4& linA, Vec4& angA, Vec4& linB, Vec4& angB, SimulationBody** bodyA,
                        SimulationBody** bodyB);

void qJointRowLeverArm(const JointRow* row, int side, Vec4& out, uint32_t rowFlags);
void qJointRowDirection(const JointRow* row, uint32_t rowFlags, Vec4& out);
void qJointRowPositionError(const JointRow* row, uint32_t rowFlags, Vec4& out);
float qJointRowGetForce(uint32_t rowFlags, const JointRow* row);
void qJointRowSetForce(uint32_t rowFlags, JointRow* row, float value);
float qJointRowGetForce2(uint32_t rowFlags, const JointRow* row);
void qJointRowSetForce2(uint32_t rowFlags, JointRow* row, float value);
// out = the relative velocity less its part along the normal; the contact keeps its unit direction.
void qContactFrictionDirection(SimulationContact* contact, Vec4& out, const Vec4& normal);
