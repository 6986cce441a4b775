// Step passes over a world's bodies.
#include "physics/dynamics/qSimulationIntegrate.h"

#include "kernel/qmMatrix.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>

namespace
{
// Squared length of x, y and z only; w is ignored.
float Length2(const Vec4& v)
{
    return qSimDot3(v, v);
}

// The first body of list 0 or 1 and the step to the next; sentinels are passed over.
SimulationBody* First(SimulationWorld* w, int list)
{
    // List 0 is the active list; any other value selects the second list.
    return list == 0 ? w->activeHead.activeNext : w->secondHead.secondNext;
}

SimulationBody* Next(SimulationBody* b, int list)
{
    return list == 0 ? b->activeNext : b->secondNext;
}

SimulationBody* End(SimulationWorld* w, int list)
{
    return list == 0 ? &w->activeHead : &w->secondHead;
}

// Rest timing is always set. Resting itself is withheld from BodyNeverResting bodies.
void MarkResting(SimulationBody* b)
{
    b->state |= BodyRestTiming;
    if (!(b->state & BodyNeverResting))
        b->state |= BodyResting;
}

void SaveRestPose(const SimulationWorld* w, SimulationBody* b)
{
    b->restPosition = b->position;
    b->restOrientation = b->orientation;
    b->restStartTime = w->worldTime;
}

// The neighbours are spliced only when both links are set. The body's own links are cleared in
// every case, so calling this twice is harmless.
void UnlinkActive(SimulationBody* b)
{
    if (b->activeNext && b->activePrev)
    {
        b->activePrev->activeNext = b->activeNext;
        b->activeNext->activePrev = b->activePrev;
    }
    b->activeNext = b->activePrev = nullptr;
}
} // namespace

// Scales x, y and z so the length does not exceed max; w is kept and a zero vector is left alone.
// Example: v=(3,4,0) with max 2 gives l2=25>4, so k=0.4 and the result is (1.2,1.6,0).
void qmVec3ClampLengthInPlace(Vec4& v, float max)
{
    const float l2 = Length2(v);
    if (l2 > max * max && l2 > 0.0f)
    {
        const float k = max / std::sqrt(l2);
        v.x *= k;
        v.y *= k;
        v.z *= k;
    }
}

void qSimulationApplyForces(SimulationWorld* w, float dt)
{
    for (SimulationBody* b = First(w, 0); b && b != End(w, 0); b = Next(b, 0))
    {
        if (qSimulationIsListHead(w, b))
            continue;
        if (!(b->flags & BodyDiscardForces))
        {
            // A body without geometry gets zero inverse mass, so force leaves its velocity
            // unchanged.
            const float im = b->geometry ? b->geometry->inverseMass : 0.0f;
            b->linearAcceleration = qSimScale3(b->force, im);
            // A negative per-body limit falls back to the world's limit. The clamp allows 60 times
            // that limit.
            const float maxLinear = b->maxAcceleration >= 0.0f ? b->maxAcceleration : w->maxLinearAccel;
            qmVec3ClampLengthInPlace(b->linearAcceleration, 60.0f * maxLinear);
            qSimAddScaled3(b->linearVelocity, b->linearAcceleration, dt);
            if (!(b->flags & BodyNoRotation))
            {
                Vec4 a = b->torque;
                qmMatRotateVectorInPlace(b->inverseInertiaWorld, a);
                a.w = 1.0f;
                b->angularAcceleration = a;
                qmVec3ClampLengthInPlace(b->angularAcceleration, 60.0f * w->maxAngularAccel);
                qSimAddScaled3(b->angularVelocity, b->angularAcceleration, dt);
            }
        }
        // Force and torque are cleared for every body, including those that discard forces, so
        // nothing carries over to the next step.
        b->force = b->torque = kSimZeroVector;
    }
}

void qBodyUpdateRest(SimulationWorld* w, SimulationBody* b)
{
    const Vec4& v = b->linearVelocity;
    const Vec4& av = b->angularVelocity;
    Vec4 a = b->linearAcceleration;
    const Vec4& aa = b->angularAcceleration;
    // A body standing on a support whose answer is an impulse still feels its whole weight as a force:
    // it is as still as its force less the weight the support holds. A support found ahead of the body's
    // motion (no depth yet) holds nothing.
    if (b->supportContact && b->supportContact->record.depth > 0.0f)
    {
        Vec4 g;
        qBodyGetGravity(b, g);
        const Vec4 held = qSimSub3(a, g);
        if (Length2(held) < Length2(a))
            a = held;
    }
    bool tilted = false;
    // A face-resting body counts as tilted unless one rotation row's y entry has magnitude above
    // 0.9998.
    if (b->flags & BodyRestOnFace)
    {
        tilted = true;
        for (int r = 0; r < 3; ++r)
            if (std::fabs(b->rotation.m[r][1]) > 0.9998f)
                tilted = false;
    }
    const bool still = v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && av.x == 0.0f && av.y == 0.0f &&
                       av.z == 0.0f && a.x == 0.0f && a.y == 0.0f && a.z == 0.0f && aa.x == 0.0f &&
                       aa.y == 0.0f && aa.z == 0.0f;
    if (tilted && still)
    {
        MarkResting(b);
        SaveRestPose(w, b);
        return;
    }
    // 25 times a squared threshold is 5 times the speed. Motion that fast stops both resting and
    // timing at once.
    if (Length2(v) >= 25.0f * w->restLinearSpeed2 || Length2(av) >= 25.0f * w->restAngularSpeed2)
    {
        b->state &= ~(BodyResting | BodyRestTiming);
        return;
    }
    const bool timing = (w->stepFlags & SimStepRestTiming) != 0;
    const bool wasTiming = (b->state & BodyRestTiming) != 0;
    // The pose is saved at the first step of a timing run, and later drift is measured against it.
    if (timing && !wasTiming)
        SaveRestPose(w, b);
    const bool moving = tilted || Length2(v) >= w->restLinearSpeed2 || Length2(av) >= w->restAngularSpeed2 ||
                        Length2(a) >= w->restLinearAccel2 || Length2(aa) >= w->restAngularAccel2;
    if (!moving)
    {
        MarkResting(b);
        return;
    }
    b->state &= ~BodyResting;
    // Tilted bodies must hold still four times as long before the drift test is made.
    const float limit = tilted ? 4.0f * w->restTime : w->restTime;
    if (timing && wasTiming && w->worldTime > b->restStartTime + limit)
    {
        const Vec4 d = qSimSub3(b->position, b->restPosition);
        const Quaternion& q = b->orientation;
        const Quaternion& r = b->restOrientation;
        // q and -q are the same orientation, so the test uses |dot|; values near 1 mean little
        // turn since the saved pose.
        const float dot = q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w;
        if (Length2(d) < w->restDrift2 && 1.0f - std::fabs(dot) < w->restTurn)
            MarkResting(b);
        else
            b->state &= ~BodyRestTiming;
        return;
    }
    b->state |= BodyRestTiming;
}

int qSimulationForEachBody(SimulationWorld* w, SimBodyVisitFn callback, void* user, int list)
{
    // next is read before the callback runs, so the callback may unlink b. A zero return from the
    // callback stops the walk and returns 0.
    for (SimulationBody* b = First(w, list); b && b != End(w, list);)
    {
        SimulationBody* next = Next(b, list);
        if (!qSimulationIsListHead(w, b) && !callback(w, b, user))
            return 0;
        b = next;
    }
    return 1;
}

int qSimulationForEachBodyMasked(SimulationWorld* w, SimBodyVisitFn callback, void* user, int list,
                                 uint32_t mask, uint32_t value, int frontOnly)
{
    for (SimulationBody* b = First(w, list); b && b != End(w, list);)
    {
        SimulationBody* next = Next(b, list);
        if (!qSimulationIsListHead(w, b))
        {
            // With frontOnly, the walk stops at the first body without BodyNodeLinked, so only the
            // leading run of linked bodies is visited.
            if (frontOnly && !(b->flags & BodyNodeLinked))
                break;
            if ((b->flags & mask) == value && !callback(w, b, user))
                return 0;
        }
        b = next;
    }
    return 1;
}

// Moves the body in the all-list: unlinked bodies go to the front and linked bodies to the back.
// The body is then taken off the active list. An asleep body stays off it and gets null; any other
// body is inserted after the slot chosen by qSimulationActiveListSlot, which is returned.
SimulationBody* qSimulationRelinkBody(SimulationWorld* w, SimulationBody* b)
{
    const bool linked = b->nodeLink != nullptr;
    qBodySetFlags(b, BodyNodeLinked, linked ? BodyNodeLinked : 0u);
    // The hook may be unset: the bit must still follow the link for the list order below.
    b->flags = linked ? (b->flags | BodyNodeLinked) : (b->flags & ~BodyNodeLinked);
    if (b->allNext && b->allPrev)
    {
        b->allPrev->allNext = b->allNext;
        b->allNext->allPrev = b->allPrev;
    }
    SimulationBody& all = w->allHead;
    if (!linked)
    {
        b->allNext = all.allNext;
        b->allPrev = &all;
        all.allNext->allPrev = b;
        all.allNext = b;
    }
    else
    {
        b->allPrev = all.allPrev;
        b->allNext = &all;
        all.allPrev->allNext = b;
        all.allPrev = b;
    }
    UnlinkActive(b);
    if (b->state & BodyAsleep)
        return nullptr;
    SimulationBody* slot = nullptr;
    qSimulationActiveListSlot(w, b, &slot);
    b->activeNext = slot->activeNext;
    b->activePrev = slot;
    slot->activeNext->activePrev = b;
    slot->activeNext = b;
    return slot;
}
