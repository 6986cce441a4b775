// Program-wide tunables shared by collision and simulation, with their defaults.
#include "physics/dynamics/SimTunables.h"

#include <cfloat>

// Defines the program-wide tunables of collision and simulation with their starting values. Every
// one except PlanarDefaultNormal is a plain non-const global, so a run-time change made anywhere
// is seen by every later reader.
int32_t MeshFrontierCacheEnabled = 1;
int32_t MeshSharedEdgeCullEnabled = 1;
const float PlanarDefaultNormal[2] = {1.0f, 0.0f};
// Example of the inertia floor: with the ratio at 500, diagonal moments (1000, 1, 1) get a floor
// of 1000 / 500 = 2 and become (1000, 2, 2).
float SimMinInertiaRatio = 500.0f;
float MeshLargeSphereRadius = 25.0f;
float SimSolverTolerance = 5.0f;
float SimPositionErrorScale = 1.0f;
float SimJointErrorRate = 25.0f;
float SimContactErrorRate = 7.0f;
float SimContactSlop = 2.0f;
float SimJointPointSpacing = 0.25f;
float SimLimitConeFactors[2] = {0.3f, 0.6f};
float SimLimitTwistFactors[2] = {0.05f, 0.4f};
int32_t SimMeshContactLimits[2] = {4, 4};
int32_t SimDefaultContactCapacity = 8;
float SimSlopeForceFactor = 0.2f;
int32_t SimRecycledGroupId = -1;
// Entry i pairs with SimMaterialTable[i]. Both arrays are sized by SimMaterialCount: a longer
// initializer list fails to compile, and a shorter one leaves the remaining entries zero.
float SimMaterialDensities[SimMaterialCount] = {1000, 1000, 100,  500, 2000, 700, 920, 2400,
                                                2500, 2500, 8000, 950, 1300, 600, 100};
// Each row lists restitution, friction, materialParam2, materialParam3 and materialParam4. Only
// the last row changes materialParam3 and materialParam4 from 1.
SimMaterial SimMaterialTable[SimMaterialCount] = {
    {0.5f, 0.5f, 0.01f, 1.0f, 1.0f}, {0.1f, 0.4f, 0.04f, 1.0f, 1.0f}, {0.2f, 0.3f, 0.03f, 1.0f, 1.0f},
    {0.3f, 0.4f, 0.02f, 1.0f, 1.0f}, {0.4f, 0.8f, 0.05f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.01f, 1.0f, 1.0f},
    {0.6f, 0.1f, 0.0f, 1.0f, 1.0f},  {0.7f, 0.7f, 0.01f, 1.0f, 1.0f}, {0.8f, 0.7f, 0.01f, 1.0f, 1.0f},
    {0.9f, 0.1f, 0.0f, 1.0f, 1.0f},  {1.0f, 0.5f, 0.01f, 1.0f, 1.0f}, {1.1f, 1.0f, 0.01f, 1.0f, 1.0f},
    {0.2f, 1.0f, 0.01f, 1.0f, 1.0f}, {0.1f, 1.0f, 0.01f, 1.0f, 1.0f}, {0.1f, 1.0f, 0.01f, 100.0f, 5000.0f},
};
float SimToiRestTolerance = 0.01f;
float SimToiMaxRestTime = 0.001f;
int32_t SimCollisionArrayLimit = 256;
int32_t SimCollisionArrayCapacity = 256;
int32_t SimMeshFrontierEnabled = 1;
int32_t SimMeshFrontierAge = 1;
int32_t SimContactReusePeriod = 4;
float SimContactWakeDepth = 0.1f;
float SimSupportNormalLimit = 0.5f;
// Each piece is (length, slope). The first five lengths add up to 36, and the FLT_MAX length of
// the sixth piece gives the curve no finite end.
SimCurvePiece SimPenetrationCurve[6] = {{1, 0.3f}, {1, 0.5f}, {2, 1}, {2, 1.6f}, {30, 2}, {FLT_MAX, 0.1f}};
int32_t SimPenetrationCurveEnabled = 1;
int32_t SimApproachSpeedLimitEnabled = 1;
float SimApproachSpeedLimit = 20.0f;
// The x values rise from -1 to 100000. y climbs from 0 to a peak of 550 at x 4500 and is back at 0
// from x 10000 on.
SimCurvePoint SimDriveCurvePoints[13] = {{-1, 0},     {0, 400},    {200, 400},  {1000, 450}, {2000, 475},
                                         {3000, 500}, {4000, 525}, {4500, 550}, {5000, 525}, {6000, 450},
                                         {7000, 300}, {10000, 0},  {100000, 0}};
