// The world layer's entries of the hook table through which the dynamics core calls up.
#include "physics/dynamics/qSimulationWorld.h"

#include "physics/collision/CollisionWorld.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qBodyController.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyLinkModelNodes.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qContactPairs.h"
#include "physics/dynamics/qContactResponse.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qSimParticles.h"
#include "physics/dynamics/qSimSystemFromActor.h"
#include "physics/dynamics/qSimSystemModes.h"

namespace
{
void WlUpdateFlags(CollisionNodeHandle* node, uint32_t mask0, uint32_t value0, uint32_t mask1,
                   uint32_t value1, int refresh, int recurse)
{
    if (node && qCollisionNodeValid(*node))
        qCollisionNodeUpdateFlagsInWorld(*node, mask0, value0, mask1, value1, refresh != 0, recurse != 0);
}
void WlApplyPosition(SimulationBody* body, const Vec4& position, int keepStart)
{
    qBodyCommitPosition(body, position, keepStart != 0);
}
// The system builder's shape offset: the centre of mass moves within the shape (mass, inertia or null,
// joints, frame).
void WlRecentreShape(SimulationBody* body, const Vec4& offset, int mass, void* inertia, int shiftJoints,
                     int frame)
{
    qBodyMoveCentreOfMass(body, offset, float(mass), static_cast<const Matrix44*>(inertia), shiftJoints != 0,
                          frame);
}
// Springs, joint dampers and limits correct velocities with the contact response's impulse: taken from A,
// given to B, dynamic bodies only.
void WlCorrectVelocity(SimulationWorld* world, SimulationBody* a, SimulationBody* b, const Vec4& point,
                       float factor, const Vec4* vector, float limit, int)
{
    qContactVelocityImpulse(world, a, b, point, factor, vector, limit);
}
} // namespace

void qSimulationWorldLayerInstall()
{
    SimWorldHooks.collisionNodeDestroy = qCollisionNodeDestroyNode;
    SimWorldHooks.collisionNodeUpdateFlags = WlUpdateFlags;
    SimWorldHooks.collisionFlushDeferredRefresh = qCollisionEndDeferredRefresh;
    SimWorldHooks.bodyWake = qBodyWakeUp;
    SimWorldHooks.bodyCreate = qBodyCreateRecord;
    SimWorldHooks.bodySetFlags = qBodyChangeFlags;
    SimWorldHooks.bodySetOrientation = qBodyCommitOrientation;
    SimWorldHooks.bodyApplyPosition = WlApplyPosition;
    SimWorldHooks.bodyRecentreShape = WlRecentreShape;
    SimWorldHooks.collisionNodePairStep = qCollisionPairNodes;
    SimWorldHooks.simulationCorrectVelocityAtPoint = WlCorrectVelocity;
    SimWorldHooks.simSystemSetType = qSimSystemChangeType;
    qJointRowsInstall();
    qSimParticlesInstallHooks();
    qBodyLinkModelNodesInstall();
    qSimSystemFromActorInstall();
    qBodyControllerInstall();
}
