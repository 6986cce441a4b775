// The world's contact records: the collision pass of a sub-step, building rings of records from its raw
// contacts, the per-sub-step check and release, refreshing a moved body's rings and the impulse callback.
// All on the stepping thread; the callbacks run inside the step.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/ContactRecord.h"
#include "physics/dynamics/qBodyQueries.h"
#include "physics/dynamics/qContactBookkeeping.h"
#include "physics/dynamics/qContactHelpers.h"
#include "physics/dynamics/qGeometryInstance.h"
#include "physics/dynamics/qSolverIsland.h"

#include <cstdint>

struct ContactRecord;
struct SimulationBody;
struct SimulationContact;
struct SimulationWorld;

// Contact record flags of the collision pass and the response passes.
enum : uint32_t
{
    ContactSeen = 0x2,    // seen by this sub-step's check, or a reused resting contact
    ContactHandled = 0x8, // answered in the running impulse pass
    ContactShallow = 0x800,
    ContactCurrent = 0x1000,
    ContactHeavySupport = 0x2000,
};

// Raw contact slot flags.
enum : uint32_t
{
    WorldContactValid = 0x1,
    WorldContactResponded = 0x2,
    WorldContactOwned = 0x4, // with a non-zero owner: no record is made of it
    WorldContactHeavySupport = 0x8,
};

constexpr int ContactRestingInterval = 4;
constexpr float ContactRestingDisplacement2 = 4.0f;
constexpr float ContactShallowDepth = 0.1f;

void qSimulationCollisionPass(SimulationWorld* world);
void qSimulationBuildContacts(SimulationWorld* world);
void qSimulationCheckContacts(SimulationWorld* world);
// First record of the new or refilled ring, or null when the ring was released.
SimulationContact* qContactRefresh(SimulationWorld* world, SimulationContact* record,
                                   const ContactRecord* points, int n);
void qContactFill(SimulationWorld* world, SimulationContact* record, SimulationBody* a, SimulationBody* b,
                  const ContactRecord& point, uint32_t flags, float floorSnap, float wallSnap,
                  bool updateSupport);
void qBodyReleaseContacts(SimulationWorld* world, SimulationBody* body);
void qBodySyncCollision(SimulationWorld* world, SimulationBody* body);
// The default impulse callback of the pre-pass.
void qContactApplyImpulse(SimulationWorld* world, SimulationContact* record, bool toB, bool toA,
                          float impulseScale, float velocityScale);

// Removing a body from a contact callback: the removal waits until the stage is over.
void qContactStageBegin(SimulationWorld* world);
void qContactStageEnd(SimulationWorld* world);
// true when the removal was queued (a contact stage of this world is running).
bool qContactStageDefersRemoval(SimulationWorld* world, SimulationBody* body);

// The contact operations of the lower layer under the names the contact stages use.
inline void qContactRelease(SimulationWorld* world, SimulationContact* record, bool updateBodies)
{
    qSimulationRemovePairContacts(world, record, updateBodies ? 1 : 0);
}
inline void qContactUpdatePartners(SimulationWorld* world, SimulationBody* body, SimulationBody* other)
{
    qBodyUpdatePartners(world, body, other);
}
inline SimulationContact* qContactFindPairGroup(SimulationWorld* world, SimulationBody* a, SimulationBody* b)
{
    return qSimulationFindPairContact(world, a, b);
}
inline int qContactHeavySupportTest(const SimulationContact* contact, const SimulationBody* a,
                                    const SimulationBody* b)
{
    return qContactSupportSide(contact, a, b);
}
inline int qContactReducePoints(const SimulationBody* a, const SimulationBody* b, uint32_t flags,
                                ContactRecord* points, int count, uint32_t mode)
{
    return qContactsPrune(a, b, flags, points, count, mode);
}
inline int qContactPointsChanged(SimulationContact* ring, int count, const ContactRecord* points, int n,
                                 SimulationContact** matches)
{
    return qContactsMatch(ring, count, points, n, matches);
}
inline void qContactRelativeVelocity(Vec4& out, const SimulationWorld* world, const SimulationBody* a,
                                     const SimulationBody* b, const Vec4& point, int part)
{
    qBodyRelativePointVelocity(out, world, a, b, point, part);
}
// The relative velocity at a contact record's point, with the touched moving part of a hierarchy mesh.
inline void qContactRelativeVelocity(Vec4& out, const SimulationWorld* world, const SimulationBody* a,
                                     const SimulationBody* b, const ContactRecord& record)
{
    qBodyRelativePartVelocity(out, world, a, b, record.point, record.partB);
}
inline float qContactImpulseDirection(const SimulationContact* record, Vec4& out)
{
    return qContactChooseNormal(record, out);
}
inline float qContactEffectiveMass(const SimulationBody* a, const SimulationBody* b, const Vec4& point,
                                   const Vec4& direction)
{
    return qContactInverseMass(a, b, point, direction);
}
inline void qContactMaterials(const SimulationWorld* world, int part, const SimulationBody* a,
                              const SimulationBody* b, float* friction, float* restitution)
{
    qMaterialMix(world, part, a, b, friction, restitution);
}
// The normal impulse of a record: the world's first solver constant times the depth over scale, shared out
// among the ring's aligned records.
inline float qContactNormalImpulse(const SimulationWorld* world, const SimulationContact* record, float scale)
{
    return qContactRecoverySpeed(world, record, scale);
}
inline void qContactPointAcceleration(Vec4& out, const SimulationWorld* world, const SimulationBody* a,
                                      const SimulationBody* b, const Vec4& point)
{
    qBodyRelativePointAcceleration(out, world, a, b, point, 1);
}
