// The names the simulation world layer uses for operations of the dynamics core: each is the same function
// under its second name.
#pragma once

#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qConstraintGroups.h"
#include "physics/dynamics/qForceGenerator.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSolverIsland.h"
#include "physics/dynamics/qSolverLcp.h"
#include "physics/dynamics/qWater.h"

// The result is whatever qBodyPairEffectiveMass returns for the same two pointers, so any handling
// of a null body is that function's.
inline float qBodyPairMass(const SimulationBody* a, const SimulationBody* b)
{
    return qBodyPairEffectiveMass(a, b);
}

inline void qBodyClearTinyVelocity(SimulationBody* body)
{
    qBodySnapSmallVelocity(body);
}

inline int qBodySphereTest(const SimulationBody* body, const Vec4& centre, float radius)
{
    return qBodySphereTouchesBounds(body, centre, radius);
}

// out goes through unchanged, so both the int result and what ends up in *out come from
// qSimulationActiveListSlot.
inline int qSimulationAwakePosition(SimulationWorld* world, const SimulationBody* body, SimulationBody** out)
{
    return qSimulationActiveListSlot(world, body, out);
}

// dst is filled by qmQuatAngularVelocity from from, to and time exactly as given.
inline void qQuatAngularVelocity(Vec4& dst, const Quaternion& from, const Quaternion& to, float time)
{
    qmQuatAngularVelocity(dst, from, to, time);
}

// The water system's new position goes to qWaterSetPosition, and its int result is returned as is.
inline int qPlaneMove(SimulationSystem* water, const Vec4& position)
{
    return qWaterSetPosition(water, position);
}

inline int qPlaneTurn(SimulationSystem* water, const Quaternion& q)
{
    return qWaterSetOrientation(water, q);
}

// Unlike the move and turn wrappers above, which pass an int back, this one returns nothing.
inline void qPlaneSetLevel(SimulationSystem* water, float level)
{
    qWaterSetDepth(water, level);
}

inline void qGeometryComputeInertia(CollisionGeometry* geometry)
{
    qCollisionGeometryComputeInertia(geometry);
}

inline void qGeometrySetInertia(CollisionGeometry* geometry, const Matrix44& tensor)
{
    qCollisionGeometrySetInertia(geometry, tensor);
}

inline void qGeometryUpdateRadius(CollisionGeometry* geometry)
{
    qCollisionGeometryComputeRadius(geometry);
}

inline void qGeometryUpdateSize(CollisionGeometry* geometry)
{
    qCollisionGeometryComputeVolume(geometry);
}

// m, b, n, k and pivots reach qSolverEliminateRow in the same order, and the two arrays are passed
// non-const.
inline void qLcpFactorRow(float* m, float* b, int n, int k, int pivots)
{
    qSolverEliminateRow(m, b, n, k, pivots);
}

inline void qLcpSubstitute(float* m, float* b, float* x, int n)
{
    qSolverSolveEliminated(m, b, x, n);
}

// Of the arrays, only x is passed non-const. tolerance, iterations and warm go to
// qSolverGaussSeidel untouched.
inline void qLcpSolveIterative(const float* a, const float* b, float* x, const float* inverseDiagonal, int n,
                               float tolerance, int iterations, int warm)
{
    qSolverGaussSeidel(a, b, x, inverseDiagonal, n, tolerance, iterations, warm);
}

// rows comes before world here, the reverse of the position wrappers below. apply and rhs are
// handed on as the two SolverPassFn callbacks in that order.
inline int qSolverPassStep(int rows, SimulationWorld* world, SolverPassFn apply, SolverPassFn rhs)
{
    return qSolverSolveIsland(rows, world, apply, rhs);
}

inline void qSolverPositionRhs(SimulationWorld* world, int rows)
{
    qSolverPositionErrors(world, rows);
}

inline void qSolverApplyPositions(SimulationWorld* world, int rows)
{
    qSolverApplyCorrections(world, rows);
}

inline int qSolverPositionStep(SimulationWorld* world, int rows)
{
    return qSolverProjectPositions(world, rows);
}

inline void qJointRowError(const JointRow* row, uint32_t rowFlags, Vec4& out)
{
    qJointRowPositionError(row, rowFlags, out);
}

// rowFlags comes before row, the reverse of qJointRowError. The impulse reader and writer below
// keep this order, and the writer takes value last.
inline float qJointRowStoredForce(uint32_t rowFlags, const JointRow* row)
{
    return qJointRowGetForce(rowFlags, row);
}

// Reads through qJointRowGetForce2, the getter that pairs with qJointRowSetForce2, which
// qJointRowStoreImpulse writes through.
inline float qJointRowStoredImpulse(uint32_t rowFlags, const JointRow* row)
{
    return qJointRowGetForce2(rowFlags, row);
}

inline void qJointRowStoreImpulse(uint32_t rowFlags, JointRow* row, float value)
{
    qJointRowSetForce2(rowFlags, row, value);
}

inline void qContactTangent(SimulationContact* contact, Vec4& out, const Vec4& normal)
{
    qContactFrictionDirection(contact, out, normal);
}

inline void qJointSplitGroups(SimulationWorld* world, JointRow* row)
{
    qJointGroupsOnRemove(world, row);
}

// Response curves and force generators under the generator step's names.
inline float qCurveValue(const ResponseCurve* curve, float x, int clamp)
{
    return qResponseCurveEvaluate(curve, x, clamp);
}

// lift and drag are three-float arrays handed to qForceGeneratorAerodynamics, and its float result
// is passed back.
inline float qControllerWingForce(const SimulationForceGenerator* generator, float lift[3], float drag[3])
{
    return qForceGeneratorAerodynamics(generator, lift, drag);
}

// speed and magnitude are non-const pointers given to qForceGeneratorSpeedForce; this wrapper
// writes neither of them itself.
inline void qControllerAxisDrive(const ForceGeneratorSpeedParams* params, const SimulationBody* body, float* speed,
                                 float* magnitude)
{
    qForceGeneratorSpeedForce(params, body, speed, magnitude);
}

// block is untyped, so its layout is whatever qForceGeneratorSetParams reads for this generator.
inline void qBodyControllerLoad(SimulationForceGenerator* generator, const void* block)
{
    qForceGeneratorSetParams(generator, block);
}
