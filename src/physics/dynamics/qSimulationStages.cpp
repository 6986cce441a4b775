// Body stages of the sub-step.
#include "physics/dynamics/qSimulationStages.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyController.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qConstraintGroups.h"
#include "physics/dynamics/qContactHelpers.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationIntegrate.h"
#include "physics/dynamics/qSimulationJoints.h"

#include <bitset>
#include <cmath>

namespace
{
// One bit per island number; one world runs its island pass at a time.
std::bitset<1024> gIslandMarks;

// Length taken as the square root of the three-component dot product of v with itself.
float SsLength(const Vec4& v)
{
    return std::sqrt(qSimDot3(v, v));
}

// True when the world was created with SimCreateNeverSleep; the body step and the body pass then
// skip every rest test and every sleep call.
bool SsNeverSleep(const SimulationWorld* w)
{
    return (w->createFlags & SimCreateNeverSleep) != 0;
}

bool SsAnimatedShape(const SimulationBody* b)
{
    // Shape type 5 with variant 2: pieces that follow an animated model.
    return b->geometry && b->geometry->shapeType == 5 && b->geometry->userWord == 2;
}

// The next awake body after b, sentinels passed over.
SimulationBody* SsNextAwake(SimulationWorld* w, SimulationBody* b)
{
    // The walk starts after b, so b itself is never returned; a null link ends it with null.
    SimulationBody* n = b->activeNext;
    // Other list heads in the active ring are stepped over; the world's own active head stops the
    // walk and is returned, which callers treat as the end.
    while (n && n != &w->activeHead && qSimulationIsListHead(w, n))
        n = n->activeNext;
    return n;
}

// Starting from the head yields the first real awake body, or the head or null when there is none.
SimulationBody* SsFirstAwake(SimulationWorld* w)
{
    return SsNextAwake(w, &w->activeHead);
}

// Sends every body of the ring formed through sleepNext to sleep, stopping on return to start or
// at a null link.
void SsSleepRing(SimulationBody* start)
{
    SimulationBody* b = start;
    do
    {
        // The link is read before the body sleeps, so the walk does not rely on sleepNext
        // afterwards.
        SimulationBody* next = b->sleepNext;
        qBodySleep(b, true, false, false);
        b = next;
    } while (b && b != start);
}

// The local anchor rotated by the body's rotation matrix and offset by its position gives the
// anchor's world point.
Vec4 SsWorldAnchor(const SimulationBody* b, const Vec4& anchor)
{
    Vec4 r = anchor;
    qmMatRotateVectorInPlace(b->rotation, r);
    return qSimAdd3(b->position, r);
}

// Squared distance, so points can be compared without square roots.
float SsDist2(const Vec4& a, const Vec4& b)
{
    const Vec4 d = qSimSub3(a, b);
    return qSimDot3(d, d);
}
} // namespace

void qSimulationAlignBody(SimulationBody* b)
{
    const SimulationBody* t = b->alignTarget;
    if (!t)
        return;
    // The target's first matrix row serves as up; w is set to 1 as for the other vectors here.
    const Vec4 up = {t->rotation.m[0][0], t->rotation.m[0][1], t->rotation.m[0][2], 1.0f};
    const Vec4 r1 = {b->rotation.m[1][0], b->rotation.m[1][1], b->rotation.m[1][2], 1.0f};
    // x is perpendicular to both up and b's own second row, and z = x × up then completes the
    // frame with up kept exactly.
    Vec4 x = qSimCross3(up, r1);
    qmVectorNormalise(x, x);
    Vec4 z = qSimCross3(x, up);
    qmVectorNormalise(z, z);
    // The body is woken before its orientation changes.
    qBodyWake(b);
    Matrix44 m;
    // Orientation, rotation and its transpose all come from one quaternion built from these axes,
    // so they agree.
    qmMatFromAxes(m, &x, z, up);
    Quaternion q;
    qmMatToQuat(q, m);
    b->orientation = q;
    qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, q);
    qBodySetOrientation(b, q);
    // The angular velocity is projected onto up: with (1,2,3) and up (0,0,1) it becomes (0,0,3).
    b->angularVelocity = qSimScale3(up, qSimDot3(b->angularVelocity, up));
}

int qSimulationPreIntegrate(SimulationWorld* w, SimulationBody* b, float* dt)
{
    // A null dt means the world's sub-step time.
    const float h = dt ? *dt : w->subStepTime;
    qSimulationAlignBody(b);
    if (w->forceCallback)
        w->forceCallback(w, b, h);
    else
        qSimulationDefaultForces(w, b, h);
    // No drag for frozen or 0x80 bodies, when world flag 0x200 is set, without geometry, or
    // without a positive viscosity and step.
    if ((b->flags & (BodyFrozen | 0x80u)) || (w->stepFlags & 0x200u) || !b->geometry ||
        w->viscosity <= 0.0f || h <= 0.0f)
        return 1;
    float cL = 0.0f, cA = 0.0f;
    qBodyDragCoefficients(w, b, &cL, &cA);
    const float r = b->geometry->boundingRadius;
    const float s = w->lengthScale > 0.0f ? w->lengthScale : 1.0f;
    // Linear drag grows with speed divided by the length scale, the bounding radius and the
    // coefficient; angular drag does not depend on speed.
    const float dL = (SsLength(b->linearVelocity) / s) * 18.849556f * r * cL;
    const float dA = 18.849556f * r * cA * s * s;
    // viscosity × mass × k equals mass / h, the force that cancels the velocity in one step, so
    // the min caps drag there: m 2, h 0.01, viscosity 0.5 give k 200 and at most -200 × v.
    const float k = 1.0f / (w->viscosity * h);
    const float inertia = b->geometry->inertia.m[0][0];
    qSimAddScaled3(b->force, b->linearVelocity, -w->viscosity * std::fmin(dL, b->geometry->mass * k));
    // The same cap for spin uses the first diagonal entry of the inertia.
    qSimAddScaled3(b->torque, b->angularVelocity, -w->viscosity * std::fmin(dA, inertia * k));
    return 1;
}

void qSimulationDefaultForces(SimulationWorld* w, SimulationBody* b, float dt)
{
    // Gravity is skipped when the world switches it off, for bodies with flag 0x40, frozen bodies,
    // state 0x400 or no geometry.
    if (!((w->stepFlags & SimStepNoGravity) || (b->flags & (0x40u | BodyFrozen)) || (b->state & 0x400u) ||
          !b->geometry))
    {
        Vec4 g;
        qBodyGetGravity(b, g);
        qSimAddScaled3(b->force, g, b->geometry->mass);
    }
    // Controllers run in every case, gravity or not.
    qBodyControllersRun(b, dt);
}

void qSimulationBreakJoints(SimulationWorld* w)
{
    if (w->jointCount <= 0)
        return;
    JointRow* head = &w->jointHead;
    for (JointRow* r = head->nextJoint; r && r != head;)
    {
        // A joint spans a block of consecutive rows; only its first row carries the break settings
        // and the row count.
        JointRow* first = qJointFirstRow(r);
        const int n = qJointRowCount(first->kind, first);
        // The walk goes on with the first row of the next joint.
        JointRow* next = r->nextJoint;
        // Links that point back into the block [first, first + n) are passed over, so the next
        // step lands on another joint.
        while (next != head && next >= first && next < first + n)
            next = next->nextJoint;
        // Each joint is tested once, at its first row, and only when breakable, enabled, in the
        // force pass and with at least one awake body.
        const bool candidate = r == first && (first->breakFlags & JointBreakEnabled) &&
                               (first->flags & JointEnabled) && !(first->flags & JointSkipForcePass) &&
                               ((first->bodyA && !(first->bodyA->state & BodyAsleep)) ||
                                (first->bodyB && !(first->bodyB->state & BodyAsleep)));
        if (candidate)
            if (const uint32_t reason = qJointCheckBreak(first))
            {
                // Disabled before the callback, so the callback already sees it disabled.
                qJointSetFlags(first, JointEnabled, 0);
                if (first->breakCallback)
                    first->breakCallback(first, reason);
                if (first->breakFlags & JointBreakDestroy)
                {
                    // The row returned by the removal resumes the walk (the head when none), since
                    // the removed joint's links are not followed again; removal comes before
                    // destruction.
                    JointRow* after = qSimulationRemoveJoint(w, first);
                    qJointDestroy(first);
                    next = after ? after : head;
                }
                else if (first->breakFlags & JointBreakRemove)
                {
                    JointRow* after = qSimulationRemoveJoint(w, first);
                    next = after ? after : head;
                }
            }
        r = next;
    }
    // A second walk over the list as left by the removals; joints disabled above are skipped
    // unless they carry 0x100.
    for (JointRow* r = head->nextJoint; r && r != head; r = r->nextJoint)
        if ((r->flags & (JointEnabled | 0x100u)) && !(r->flags & JointSkipForcePass))
            qJointUpdateRows(r, false);
}

void qSimulationSprings(SimulationWorld* w, float dt)
{
    if (w->springCount <= 0 || !w->springList)
        return;
    SimulationSpring* head = w->springList;
    for (SimulationSpring* s = head->next; s && s != head;)
    {
        // Saved first, because a broken spring is unlinked from the list.
        SimulationSpring* next = s->next;
        // Without a body, the anchor is a fixed world point.
        const Vec4 pA = s->bodyA ? SsWorldAnchor(s->bodyA, s->anchorA) : s->anchorA;
        const Vec4 pB = s->bodyB ? SsWorldAnchor(s->bodyB, s->anchorB) : s->anchorB;
        Vec4 d = qSimSub3(pB, pA);
        float l = SsLength(d);
        Vec4 n = kSimZeroVector;
        // Lengths below the smallest normal float count as zero, with a zero direction, so no
        // division by zero happens.
        if (l < 1.1754944e-38f)
            l = 0.0f;
        else
            n = qSimScale3(d, 1.0f / l);
        // With a rest length the force follows the axis by the stretch (l 3, rest 2 gives d = n);
        // with rest length 0 the raw difference is used.
        if (s->restLength != 0.0f)
            d = qSimScale3(n, l - s->restLength);
        const Vec4 f = qSimScale3(d, s->stiffness);
        // Springs with flag 0x4 break when the squared force exceeds breakThreshold.
        if ((s->flags & 0x4u) && qSimDot3(f, f) > s->breakThreshold)
        {
            s->flags &= ~0x1u;
            qSimulationRemoveSpring(w, s);
            s = next;
            continue;
        }
        // A is pulled by +f towards B and B by −f; each also gets torque from its anchor's offset
        // to its position.
        for (int side = 0; side < 2; ++side)
        {
            SimulationBody* b = side == 0 ? s->bodyA : s->bodyB;
            if (!b || (b->state & BodyAsleep) || (b->flags & BodyFrozen))
                continue;
            const float sign = side == 0 ? 1.0f : -1.0f;
            qSimAddScaled3(b->force, f, sign);
            if (!(b->flags & BodyNoRotation))
            {
                const Vec4 at = qSimSub3(side == 0 ? pA : pB, b->position);
                qBodyAddTorqueFromForce(b, qSimScale3(f, sign), at);
            }
        }
        if (s->damping != 0.0f)
        {
            // A against B: the impulse is taken from A along it, so the damper slows the pair's stretching
            // (B against A, as once written, would speed it up).
            Vec4 v;
            // Without A, B's point velocity is negated to keep the sense of A against B.
            if (s->bodyA)
                qBodyRelativePointVelocity(v, w, s->bodyA, s->bodyB, pA, 0);
            else
            {
                qBodyRelativePointVelocity(v, w, s->bodyB, nullptr, pA, 0);
                v = qSimScale3(v, -1.0f);
            }
            // Only the part along the spring axis is damped, scaled by damping × dt.
            const Vec4 along = qSimScale3(n, qSimDot3(v, n));
            qSimulationCorrectVelocityAtPoint(w, s->bodyA, s->bodyB, pA, s->damping * dt, &along, -1.0f, 0);
        }
        s = next;
    }
}

void qSimulationBodyStep(SimulationWorld* w, SimulationBody* b, float dt)
{
    if (b->flags & BodyDynamic)
    {
        // A non-negative per-body limit wins over the world's; either caps the length of the
        // linear velocity.
        const float maxSpeed = b->maxAcceleration >= 0.0f ? b->maxAcceleration : w->maxLinearAccel;
        qmVec3ClampLengthInPlace(b->linearVelocity, maxSpeed);
        qmVec3ClampLengthInPlace(b->angularVelocity, w->maxAngularAccel);
        // A world integrator replaces the default one entirely.
        if (w->integrator)
            w->integrator(w, b, dt);
        else
            qSimulationIntegrateBody(w, b, dt);
        // The rest test runs unless the world never sleeps or the body has flag 0x800.
        if (!SsNeverSleep(w) && !(b->flags & 0x800u))
            qBodyUpdateRest(w, b);
        return;
    }
    // Bodies that are not dynamic go to sleep at once, unless the world never sleeps or the body
    // follows an animated model.
    if (!SsNeverSleep(w) && !SsAnimatedShape(b))
        qBodySleep(b, false, false, false);
}

void qSimulationBodyPass(SimulationWorld* w, float dt)
{
    // Mode 0 keeps every axis, 1 to 3 zero z, y and x, and 4 to 6 keep only x, y or z; any other
    // mode falls back to 0.
    static const Vec4 kMasks[7] = {{1, 1, 1, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1},
                                   {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const int mode = w->axisMode >= 1 && w->axisMode <= 6 ? w->axisMode : 0;
    w->axisMask = kMasks[mode];
    // The integration reads the mask through the velocity multipliers.
    w->velocityMultipliers[0] = w->axisMask.x;
    w->velocityMultipliers[1] = w->axisMask.y;
    w->velocityMultipliers[2] = w->axisMask.z;
    for (SimulationBody* b = SsFirstAwake(w); b && b != &w->activeHead;)
    {
        // Read before stepping, since the step can send b to sleep.
        SimulationBody* next = SsNextAwake(w, b);
        qSimulationBodyStep(w, b, dt);
        b = next;
    }
    if (SsNeverSleep(w))
        return;
    if (w->createFlags & SimCreateSimpleSleep)
        qSimulationSleepSimple(w);
    else
        qSimulationSleepIslands(w);
}

void qSimulationSleepSimple(SimulationWorld* w)
{
    if (SimulationSystem* head = w->systemList)
        for (SimulationSystem* s = head->listNext; s && s != head; s = s->listNext)
        {
            // Only systems of type 2 that have bodies are considered.
            if (s->type != 2 || !s->bodies || s->bodyCount <= 0)
                continue;
            // A system sleeps only as a whole: every body must exist, be allowed to sleep, be
            // awake, lack 0x100 and belong to no joint group.
            bool all = true;
            for (int i = 0; i < s->bodyCount && all; ++i)
            {
                const SimulationBody* b = s->bodies[i];
                all = b && (b->state & BodyMaySleep) && !(b->state & (BodyAsleep | 0x100u)) &&
                      b->jointGroup == 0;
            }
            if (!all)
                continue;
            // Bodies 1 to n−1 sleep before body 0.
            for (int i = 1; i < s->bodyCount; ++i)
                qBodySleep(s->bodies[i], false, false, false);
            qBodySleep(s->bodies[0], false, false, false);
        }
    // Then free bodies that may sleep go to sleep one by one; bodies in a joint group never sleep
    // in this mode.
    for (SimulationBody* b = SsFirstAwake(w); b && b != &w->activeHead;)
    {
        SimulationBody* next = SsNextAwake(w, b);
        if (!(b->state & 0x100u) && b->jointGroup == 0 && !b->system && (b->state & BodyMaySleep))
            qBodySleep(b, false, false, false);
        b = next;
    }
}

void qSimulationSleepIslands(SimulationWorld* w)
{
    // Stops early when no awake body may sleep, so the groups are not built for nothing.
    bool any = false;
    for (SimulationBody* b = SsFirstAwake(w); b && b != &w->activeHead && !any; b = SsNextAwake(w, b))
        any = (b->state & BodyMaySleep) != 0;
    if (!any)
        return;
    // Building the groups gives each body the island number in groupId that the walk below reads.
    qSimulationBuildGroups(w, 3);
    // A mark means the island has been found to stay awake.
    gIslandMarks.reset();
    for (SimulationBody* b = SsFirstAwake(w); b && b != &w->activeHead;)
    {
        SimulationBody* next = SsNextAwake(w, b);
        const int island = b->groupId;
        const bool maySleep = (b->state & BodyMaySleep) != 0;
        // A body in island 0 sleeps alone if it may.
        if (island == 0)
        {
            if (maySleep)
                qBodySleep(b, false, false, false);
            b = next;
            continue;
        }
        // Only islands 1 to 1023 can be marked; bodies of others are checked again each time they
        // are met.
        const bool marked = island > 0 && island < 1024 && gIslandMarks.test(size_t(island));
        if (marked)
        {
            b = next;
            continue;
        }
        if (!maySleep)
        {
            if (island > 0 && island < 1024)
                gIslandMarks.set(size_t(island));
            b = next;
            continue;
        }
        // Chain the rest of the island behind b; one body that may not sleep keeps the island awake.
        SimulationBody* tail = b;
        bool keep = false;
        // The rest of the active list is scanned for members of the same island, chained one after
        // another through sleepNext.
        for (SimulationBody* o = next; o && o != &w->activeHead; o = SsNextAwake(w, o))
        {
            if (o->groupId != island)
                continue;
            if (!(o->state & BodyMaySleep))
            {
                keep = true;
                if (island < 1024)
                    gIslandMarks.set(size_t(island));
                break;
            }
            tail->sleepNext = o;
            tail = o;
        }
        if (keep)
        {
            b = next;
            continue;
        }
        // Closing the ring: b, o1 and o2 become b → o1 → o2 → b.
        tail->sleepNext = b;
        // The walk must not step onto a body of the ring that is going to sleep.
        while (next && next != &w->activeHead && next->groupId == island)
            next = SsNextAwake(w, next);
        SsSleepRing(b);
        b = next;
    }
}

int qContactReduceRun(ContactRecord* p, int n, uint32_t flags, int mode)
{
    // Up to six points are kept against a plane, up to four otherwise.
    const int keep = mode == 6 ? 6 : 4;
    // Zero or one point is returned as is; a negative count gives 0.
    if (n <= 1)
        return n < 0 ? 0 : n;
    // The earliest (swept) or deepest contact first.
    int best = 0;
    // With flag 0x1 the earliest time wins, otherwise the greatest depth.
    for (int i = 1; i < n; ++i)
        if ((flags & 0x1u) ? p[i].time < p[best].time : p[i].depth > p[best].depth)
            best = i;
    std::swap(p[0], p[best]);
    int kept = 1;
    while (kept < keep && kept < n)
    {
        int far = -1;
        float farD = 0.0f;
        // Each candidate's distance is the squared distance to its nearest kept point; the largest
        // is kept next.
        for (int i = kept; i < n; ++i)
        {
            float d = 3.4028235e38f;
            for (int k = 0; k < kept; ++k)
                d = std::fmin(d, SsDist2(p[i].point, p[k].point));
            // Strictly greater than 0, so points on top of a kept one are never chosen: points at
            // 0, 1 and 5 with 0 kept give distances 1 and 25, so 5 comes next, then 1.
            if (d > farD)
            {
                farD = d;
                far = i;
            }
        }
        if (far < 0)
            break; // every other point sits on a kept one
        std::swap(p[kept], p[far]);
        ++kept;
    }
    return kept;
}

void qSimulationReduceContacts(SimulationWorld* w)
{
    // The gathered slots are reduced; the records' live count is the contact bookkeeping's own.
    if (w->contactSlotCount > w->contactCapacity)
        w->contactSlotCount = w->contactCapacity;
    // The slot count was just clamped to the capacity.
    WorldContact* c = w->contactSlots;
    const int count = w->contactSlotCount;
    // Nothing happens without slots or scratch space.
    if (!c || count <= 0 || !w->pairScratch || w->pairScratchCapacity <= 0)
        return;
    int written = 0;
    for (int i = 0; i < count;)
    {
        SimulationBody* a = c[i].bodyA;
        SimulationBody* b = c[i].bodyB;
        // A run is consecutive slots with the same bodyA and bodyB; slots of one pair elsewhere
        // form separate runs.
        int end = i + 1;
        while (end < count && c[end].bodyA == a && c[end].bodyB == b)
            ++end;
        // The first slot's flags and link apply to the whole run.
        const uint32_t flags = c[i].flags;
        const uint32_t link = c[i].link;
        const bool swept = (flags & 0x4u) != 0;
        int n = end - i;
        // A run longer than the scratch is cut to its capacity, and the extra slots are dropped.
        if (n > w->pairScratchCapacity)
            n = w->pairScratchCapacity;
        ContactRecord* s = w->pairScratch;
        // Unswept times are set to 1, so the time filter below keeps every reduced point.
        for (int k = 0; k < n; ++k)
        {
            s[k] = c[i + k].record;
            if (!swept)
                s[k].time = 1.0f;
        }
        // A plane as body B selects mode 6 (six points), anything else four.
        const int mode = (b && b->geometry && b->geometry->shapeType == ShapePlane) ? 6 : 2;
        const int r = qContactReduceRun(s, n, swept ? 23u : 22u, mode);
        // A run with a contact ring is refreshed by the contact bookkeeping; until it is joined here the
        // run is written back like a run without one.
        float m = s[0].time;
        // Swept: the limit is the first kept time above 0.001, else 0.001; times 0.0005, 0.3, 0.2
        // give 0.3, so all three stay.
        if (swept)
        {
            m = 0.001f;
            for (int k = 0; k < r; ++k)
                if (s[k].time > 0.001f)
                {
                    m = s[k].time;
                    break;
                }
        }
        for (int k = 0; k < r; ++k)
        {
            if (s[k].time > m)
                continue;
            // written never passes i, and the run was copied to scratch, so writing back in place
            // overwrites no unread slot.
            WorldContact& out = c[written++];
            out.record = s[k];
            // Flag 0x2 is added to every written contact.
            out.flags = flags | 0x2u;
            out.bodyA = a;
            out.bodyB = b;
            out.link = link;
        }
        i = end;
    }
    w->contactSlotCount = written;
}
