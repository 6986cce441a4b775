// Program-wide tunables shared by collision and simulation: plain values the program may change at run time.
#pragma once

#include <cstdint>

// One row of the default material table.
struct SimMaterial
{
    float restitution;
    float friction;
    float materialParam2;
    float materialParam3;
    float materialParam4;
};

// One piece of the penetration-recovery curve.
struct SimCurvePiece
{
    float length;
    float slope;
};

struct SimCurvePoint
{
    float x, y;
};

constexpr int SimMaterialCount = 15;

extern int32_t MeshFrontierCacheEnabled;
extern int32_t MeshSharedEdgeCullEnabled;
// The planar circle tests' normal when two centres coincide; never changed.
extern const float PlanarDefaultNormal[2];
// Each diagonal moment of inertia is raised to at least the largest one divided by this (0 or less: no
// floor).
extern float SimMinInertiaRatio;
extern float MeshLargeSphereRadius;
extern float SimSolverTolerance; // overwritten from the world's solverTolerance before each pass
extern float SimPositionErrorScale;
extern float SimJointErrorRate;
extern float SimContactErrorRate;
extern float SimContactSlop;
// Reset to 0.25 x scale by qSimulationSetScale; joints copy it when they are made.
extern float SimJointPointSpacing;
extern float SimLimitConeFactors[2];
extern float SimLimitTwistFactors[2];
extern int32_t SimMeshContactLimits[2];
extern int32_t SimDefaultContactCapacity;
extern float SimSlopeForceFactor;
extern int32_t SimRecycledGroupId;
extern float SimMaterialDensities[SimMaterialCount];
extern SimMaterial SimMaterialTable[SimMaterialCount];
extern float SimToiRestTolerance;
extern float SimToiMaxRestTime;
extern int32_t SimCollisionArrayLimit;
extern int32_t SimCollisionArrayCapacity;
extern int32_t SimMeshFrontierEnabled;
extern int32_t SimMeshFrontierAge;
extern int32_t SimContactReusePeriod;
extern float SimContactWakeDepth;
extern float SimSupportNormalLimit;
extern SimCurvePiece SimPenetrationCurve[6];
extern int32_t SimPenetrationCurveEnabled;
extern int32_t SimApproachSpeedLimitEnabled;
extern float SimApproachSpeedLimit;
extern SimCurvePoint SimDriveCurvePoints[13];
