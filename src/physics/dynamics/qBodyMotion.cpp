// Body motion between steps: waking and its sleep ring, sleeping, velocities, forces, system velocities.
#include "physics/dynamics/qBodyMotion.h"

#include "display/qdDisplay.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qGeometryInstance.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <cmath>
#include <mutex>

namespace
{
// The body that began the current sleep-ring wake, or null. It is read and written only under
// gBmWakeLock, which recursive wakes keep holding.
SimulationBody* gBmRingStarter = nullptr;

float BmLength2(const Vec4& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Refuses NaN or infinite x, y or z with a log line; w is not checked.
bool BmFinite(const Vec4& v, const char* what)
{
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
        return true;
    qkLog("%s: a velocity that is not finite is refused\n", what);
    return false;
}

// Is any child of the node a content node of an awake body?
bool BmHasAwakeChild(const CollisionNodeHandle& node)
{
    // The child list is circular from s. The walk starts at s's next and stops on reaching s
    // again, so s itself is never tested.
    const CollisionNodeHandle s = qCollisionNodeRef(node, NodeChildList);
    if (!qCollisionNodeValid(s))
        return false;
    for (CollisionNodeHandle c = qCollisionNodeRef(s, NodeNext); !qCollisionNodeSame(c, s);
         c = qCollisionNodeRef(c, NodeNext))
    {
        const auto* owner = static_cast<const SimulationBody*>(qCollisionNodeUserData(c));
        if (owner && !(owner->state & BodyAsleep) && !qCollisionNodeAsleep(c))
            return true;
    }
    return false;
}

Vec4 BmToWorld(const SimulationBody* b, const Vec4& v, int space)
{
    // Space 0 means body space, rotated into world space. Any other value returns v unchanged. The
    // w component is kept.
    if (space != 0)
        return v;
    Vec4 out;
    qmMatRotateVector(out, b->rotation, v);
    out.w = v.w;
    return out;
}
} // namespace

namespace
{
// Waking changes the world's awake list and the collision nodes, which the system jobs of stages 9 and 11
// share: one wake at a time. Awake bodies never take the lock.
std::recursive_mutex gBmWakeLock;
} // namespace

void qBodyWakeBody(SimulationBody* b, bool force)
{
    // An unforced wake leaves bodies the system put to sleep.
    if (!force && (b->state & BodySleptBySystem))
        return;
    // This unlocked test lets awake or non-dynamic bodies skip the lock. The asleep test is
    // repeated under it.
    if (!(b->state & BodyAsleep) || !(b->flags & BodyDynamic))
        return;
    std::lock_guard<std::recursive_mutex> hold(gBmWakeLock);
    if (!(b->state & BodyAsleep))
        return; // another job woke it first
    b->state = (b->state & ~(BodyAsleep | BodyMaySleep | BodyStill | BodySleptBySystem)) | BodyJustWoken;
    const CollisionNodeHandle node = qBodyNode(b);
    if (qCollisionNodeValid(node))
        qCollisionNodeSetFlags(node, NodeWordAsleep, 0, NodeWordAsleep, 0, true, true);
    // The body is linked into the active list only if it is not already there, after the slot the
    // world picks.
    if (b->world && !b->activeNext)
    {
        SimulationBody* slot = nullptr;
        qSimulationActiveListSlot(b->world, b, &slot);
        b->activePrev = slot;
        b->activeNext = slot->activeNext;
        slot->activeNext->activePrev = b;
        slot->activeNext = b;
    }
    // Waking zeroes velocity, so setters must wake before they write a new velocity.
    b->linearVelocity = b->angularVelocity = kSimZeroVector;
    if (b->sleepCallback)
        b->sleepCallback(b->world, b);
    // The wake spreads along sleepNext, breaking each link unless the world uses
    // SimCreateSimpleSleep. In a ring A, B, C, A, waking A records A, then wakes B and C. C's next
    // is A, so the walk stops, and A clears the starter. An already awake next ends the walk at
    // the early return.
    SimulationBody* next = b->sleepNext;
    if (!next)
        return;
    if (b->world && !(b->world->createFlags & SimCreateSimpleSleep))
        b->sleepNext = nullptr;
    const bool starter = gBmRingStarter == nullptr;
    if (starter)
        gBmRingStarter = b;
    else if (next == gBmRingStarter)
        return;
    qBodyWakeBody(next, force);
    if (starter)
        gBmRingStarter = nullptr;
}

void qBodySleep(SimulationBody* b, bool keepRing, bool bySystem, bool force)
{
    if (b->state & BodyAsleep)
        return;
    if (!force && ((b->flags & 0x800) || (b->state & 0x20)))
        return;
    // Without keepRing, a later wake of this body no longer spreads.
    if (!keepRing)
        b->sleepNext = nullptr;
    const CollisionNodeHandle node = qBodyNode(b);
    // Sleep is refused while a child node holds an awake body. Note that sleepNext may already be
    // dropped at this point.
    if (b->world && qCollisionNodeValid(node) && BmHasAwakeChild(node))
        return;
    b->state |= BodyAsleep | (bySystem ? BodySleptBySystem : 0u);
    if (qCollisionNodeValid(node))
        qCollisionNodeSetFlags(node, NodeWordAsleep, NodeWordAsleep, NodeWordAsleep, NodeWordAsleep, true,
                               true);
    // The body leaves its group, support contact and active list, and its predicted pose becomes
    // the current one.
    b->groupId = 0;
    b->supportContact = nullptr;
    if (b->world && b->activeNext)
    {
        b->activeNext->activePrev = b->activePrev;
        b->activePrev->activeNext = b->activeNext;
    }
    b->activeNext = b->activePrev = nullptr;
    b->linearVelocity = b->angularVelocity = kSimZeroVector;
    b->stepDisplacement = kSimZeroVector;
    b->force = b->torque = kSimZeroVector;
    b->predictedPosition = b->previousPosition = b->position;
    b->predictedOrientation = b->orientation;
    if (b->sleepCallback)
        b->sleepCallback(b->world, b);
    if (b->state & BodyPlaceOnSleep)
        qGeometryPlace(b, b->position, b->orientation);
    if (b->world && qCollisionNodeValid(node))
    {
        const CollisionNodeHandle parent = qCollisionNodeRef(node, NodeParent);
        if (qCollisionNodeValid(parent))
            qCollisionNodeRefresh(b->world->collisionWorld, parent, RefreshBounds | RefreshClimb);
    }
    b->sleepStamp = qdGetFrameCounter();
}

void qBodySetLinearVelocity(SimulationBody* b, const Vec4& v, int space)
{
    if (!BmFinite(v, "qBodySetLinearVelocity"))
        return;
    // A velocity at or under the threshold stores zero without waking.
    if (BmLength2(v) <= BodyMovingSpeed2)
    {
        b->linearVelocity = kSimZeroVector;
        return;
    }
    qBodyWakeBody(b, false);
    // Space 0 writes only x, y and z and keeps the stored w. Other spaces copy v whole.
    if (space == 0)
    {
        const Vec4 w = BmToWorld(b, v, 0);
        b->linearVelocity.x = w.x;
        b->linearVelocity.y = w.y;
        b->linearVelocity.z = w.z;
    }
    else
        b->linearVelocity = v;
    qBodySnapSmallVelocity(b);
}

void qBodySetLinearVelocityKeepFall(SimulationBody* b, const Vec4& v, int space)
{
    // In space 0, the current velocity is turned into body space with rotationT to match v.
    Vec4 c = b->linearVelocity;
    if (space == 0)
        qmMatRotateVector(c, b->rotationT, b->linearVelocity);
    Vec4 g;
    qBodyGetGravityDirection(b, g);
    // This keeps the current component along g. With g (0,-1,0), current (0,-5,0) and v (3,0,0),
    // along is 5, giving (3,-5,0).
    const float along = (g.x * c.x + g.y * c.y + g.z * c.z) - (g.x * v.x + g.y * v.y + g.z * v.z);
    const Vec4 kept = {v.x + g.x * along, v.y + g.y * along, v.z + g.z * along, v.w};
    qBodySetLinearVelocity(b, kept, space);
}

void qBodySetAngularVelocity(SimulationBody* b, const Vec4& w, int space)
{
    if (!BmFinite(w, "qBodySetAngularVelocity"))
        return;
    // Unlike the linear setter, a small angular velocity is still stored, just without waking.
    if (BmLength2(w) > BodyMovingSpeed2)
        qBodyWakeBody(b, false);
    b->angularVelocity = BmToWorld(b, w, space);
}

void qBodyAddForce(SimulationBody* b, const Vec4& f, const Vec4* point)
{
    // A frozen body ignores added force, but qBodyAddTorque has no such check.
    if (b->flags & BodyFrozen)
        return;
    qBodyWakeBody(b, false);
    qBodyAddForceAtPoint(b, 1.0f, f, point);
}

void qBodyAddTorque(SimulationBody* b, const Vec4& t)
{
    qBodyWakeBody(b, false);
    b->torque.x += t.x;
    b->torque.y += t.y;
    b->torque.z += t.z;
}

void qSimSystemSetLinearVelocity(SimulationSystem* s, const Vec4& v, bool clearAngular, bool relative)
{
    if (!BmFinite(v, "qSimSystemSetLinearVelocity"))
        return;
    const SimulationBody* reference =
        s->firstBody ? s->firstBody : (s->bodyCount > 0 ? s->bodies[0] : nullptr);
    Vec4 delta = v;
    // With reference (1,0,0), v (3,0,0) and a body at (2,0,0), delta is (2,0,0), so the body gets
    // (4,0,0).
    if (relative && reference)
        delta = qSimSub3(v, reference->linearVelocity);
    auto apply = [&](SimulationBody* b, const Vec4& value, bool all)
    {
        // Values above the threshold wake the body before being written. Smaller values zero it.
        // clearAngular applies either way.
        if (BmLength2(value) > BodyMovingSpeed2)
        {
            qBodyWakeBody(b, false);
            if (all)
                b->linearVelocity = value;
            else
            {
                b->linearVelocity.x = value.x;
                b->linearVelocity.y = value.y;
                b->linearVelocity.z = value.z;
            }
            qBodySnapSmallVelocity(b);
        }
        else
            b->linearVelocity = kSimZeroVector;
        if (clearAngular)
            b->angularVelocity = kSimZeroVector;
    };
    // The reference moves too: read every relative value before any body changes.
    const Vec4 start = reference ? reference->linearVelocity : kSimZeroVector;
    for (int i = 0; i < s->bodyCount && s->bodies; ++i)
        if (SimulationBody* b = s->bodies[i])
        {
            if (relative)
            {
                const Vec4 own = (b == reference) ? start : b->linearVelocity;
                apply(b, qSimAdd3(own, delta), false);
            }
            else
                apply(b, v, true);
        }
    // The root always gets the absolute v, even when relative is set.
    if (s->rootBody)
        apply(s->rootBody, v, true);
}

void qBodyBlendLinearVelocity(SimulationBody* b, const Vec4& target, float rate, bool keepFall)
{
    if (!BmFinite(target, "qBodyBlendLinearVelocity"))
        return;
    // The wake test uses the target before the fall adjustment.
    const float s = BmLength2(target);
    Vec4 t = target;
    if (keepFall)
    {
        Vec4 g;
        qBodyGetGravityDirection(b, g);
        const float along = qSimDot3(g, b->linearVelocity) - qSimDot3(g, t);
        t = {t.x + g.x * along, t.y + g.y * along, t.z + g.z * along, t.w};
    }
    if (s > BodyMovingSpeed2)
        qBodyWakeBody(b, false);
    Vec4& v = b->linearVelocity;
    // Each step moves the velocity a fraction rate toward t. From 0 toward 4 with rate 0.25, it
    // gives 1. Unlike the angular blend, w is blended too.
    v = {v.x + (t.x - v.x) * rate, v.y + (t.y - v.y) * rate, v.z + (t.z - v.z) * rate,
         v.w + (t.w - v.w) * rate};
    qBodySnapSmallVelocity(b);
}

void qBodyBlendAngularVelocity(SimulationBody* b, const Vec4& target, float rate)
{
    if (!BmFinite(target, "qBodyBlendAngularVelocity"))
        return;
    if (BmLength2(target) > BodyMovingSpeed2)
        qBodyWakeBody(b, false);
    Vec4& w = b->angularVelocity;
    w.x += (target.x - w.x) * rate;
    w.y += (target.y - w.y) * rate;
    w.z += (target.z - w.z) * rate;
    qBodySnapSmallVelocity(b);
}

void qBodyTurnTo(SimulationBody* b, const Quaternion& q, int mode)
{
    qBodyWakeBody(b, false);
    // The body is woken before it is turned.
    qBodySetOrientationAbout(b, q, mode);
}

void qBodyRefreshParentBounds(SimulationBody* b, bool climb)
{
    const CollisionNodeHandle node = qBodyNode(b);
    if (!b->world || !qCollisionNodeValid(node))
        return;
    const CollisionNodeHandle parent = qCollisionNodeRef(node, NodeParent);
    if (qCollisionNodeValid(parent))
        qCollisionNodeRefresh(b->world->collisionWorld, parent,
                              climb ? RefreshBounds | RefreshClimb : RefreshBounds);
}

void qSimSystemSetAngularVelocity(SimulationSystem* s, const Vec4& w, bool setLinear, bool relative)
{
    if (!BmFinite(w, "qSimSystemSetAngularVelocity"))
        return;
    SimulationBody* reference = s->firstBody ? s->firstBody : (s->bodyCount > 0 ? s->bodies[0] : nullptr);
    // Every value is read before any body changes: the reference is one of the bodies.
    const Vec4 refAngular = reference ? reference->angularVelocity : kSimZeroVector;
    const Vec4 refLinear = reference ? reference->linearVelocity : kSimZeroVector;
    const Vec4 refPosition = reference ? reference->position : kSimZeroVector;
    const Vec4 delta = relative ? qSimSub3(w, refAngular) : w;
    for (int i = 0; i < s->bodyCount && s->bodies; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b)
            continue;
        const Vec4 own = b == reference ? refAngular : b->angularVelocity;
        const Vec4 value = relative ? qSimAdd3(own, delta) : w;
        if (BmLength2(value) > BodyMovingSpeed2)
            qBodyWakeBody(b, false);
        // The stored w is kept.
        b->angularVelocity = {value.x, value.y, value.z, b->angularVelocity.w};
        if (!setLinear || b == reference)
            continue;
        const Vec4 r = qSimSub3(b->position, refPosition);
        // Other bodies take rigid motion about the reference. With r (1,0,0), w (0,0,2) and a
        // still reference, the linear velocity is (0,-2,0).
        const Vec4 v = relative ? qSimAdd3(b->linearVelocity, qSimCross3(r, delta))
                                : qSimAdd3(refLinear, qSimCross3(r, w));
        if (BmLength2(v) > BodyMovingSpeed2)
        {
            qBodyWakeBody(b, false);
            b->linearVelocity.x = v.x;
            b->linearVelocity.y = v.y;
            b->linearVelocity.z = v.z;
            qBodySnapSmallVelocity(b);
        }
        else
            b->linearVelocity = kSimZeroVector;
    }
    // The root takes the absolute w, with no linear change, and is written even below the
    // threshold.
    if (SimulationBody* root = s->rootBody)
    {
        if (BmLength2(w) > BodyMovingSpeed2)
            qBodyWakeBody(root, false);
        root->angularVelocity = w;
    }
}

void qSimSystemWake(SimulationSystem* s, bool force)
{
    for (int i = 0; i < s->bodyCount && s->bodies; ++i)
        if (SimulationBody* b = s->bodies[i])
            qBodyWakeBody(b, force);
    if (s->rootBody)
        qBodyWakeBody(s->rootBody, force);
}

namespace
{
void BmSetNodeFlags(const CollisionNodeHandle& node, uint32_t mask0, uint32_t value0, uint32_t mask1,
                    uint32_t value1, bool refresh)
{
    if (!qCollisionNodeValid(node))
        return;
    // A node in a world updates through it, so the world stays in step. A loose node has its flag
    // words set directly.
    if (qCollisionNodeWorld(node))
        qCollisionNodeUpdateFlagsInWorld(node, mask0, value0, mask1, value1, refresh, false);
    else
        qCollisionNodeSetFlagWords(node, mask0, value0, mask1, value1);
}
} // namespace

void qSimSystemSetCollisionFlags(SimulationSystem* s, uint32_t mask0, uint32_t value0, uint32_t mask1,
                                 uint32_t value1, bool refresh)
{
    for (int i = 0; i < s->bodyCount && s->bodies; ++i)
        if (SimulationBody* b = s->bodies[i])
            BmSetNodeFlags(qBodyNode(b), mask0, value0, mask1, value1, false);
    if (s->rootBody)
        BmSetNodeFlags(qBodyNode(s->rootBody), mask0, value0, mask1, value1, refresh);
    for (int i : {2, 1, 0})
        BmSetNodeFlags(s->nodes[i], mask0, value0, mask1, value1, refresh);
}
