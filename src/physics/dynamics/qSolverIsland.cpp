// Island selection, row building, the island matrix and the pass driver.
#include "physics/dynamics/qSolverIsland.h"

#include "kernel/qkMemPrimitives.h"
#include "kernel/qmVector.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSolverLcp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

// The one state record of the island being built and solved; every function here reads or writes
// it, so islands of different worlds cannot be in progress at once.
SimSolverState SimSolver = {};

namespace
{
// Joint errors and limit violations within this band on either side of zero give no row.
constexpr float kLimitThreshold = 0.002f;

bool WorldHasContacts(const SimulationWorld* w)
{
    // A positive count alone is not enough; the contact array must also exist before it is walked.
    return w->contactCount > 0 && w->contacts;
}

bool WorldHasJoints(const SimulationWorld* w)
{
    // The joint list is circular through the world's head node, so it is empty when the head's
    // next link is null or points back at the head.
    return w->jointHead.nextJoint && w->jointHead.nextJoint != &w->jointHead;
}

bool NoRotation()
{
    return (SimSolver.worldFlags & SimWorldNoRotation) != 0;
}

Vec4 Negated(const Vec4& v)
{
    // Only x, y and z are negated; w is kept as it was.
    return {-v.x, -v.y, -v.z, v.w};
}

float InverseMass(const SimulationBody* b)
{
    // A body without geometry gets zero inverse mass, so it adds nothing to any linear response.
    return b->geometry ? b->geometry->inverseMass : 0.0f;
}

void ClearBlock(void* p, size_t bytes)
{
    std::memset(p, 0, bytes);
}

// Moving bodies of island row i (null when not moving).
void RowBodies(const SimulationWorld* w, int i, SimulationBody** a, SimulationBody** b)
{
    // The owner's type depends on SolverRowJoint: joint rows point at a JointRow, all other rows
    // at a SimulationContact.
    SimulationBody* ba;
    SimulationBody* bb;
    if (w->rowFlags[i] & SolverRowJoint)
    {
        const auto* row = static_cast<const JointRow*>(w->rowOwner[i]);
        ba = row->bodyA;
        bb = row->bodyB;
    }
    else
    {
        const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
        ba = c->bodyA;
        bb = c->bodyB;
    }
    *a = qBodyIsMoving(ba) ? ba : nullptr;
    *b = qBodyIsMoving(bb) ? bb : nullptr;
}

// Linear block is d scaled by inverse mass; the angular block stays zero when rotation is off for
// the world or for this body.
void BodyBlocks(const SimulationBody* body, const Vec4& d, const Vec4& lever, Vec4& lin, Vec4& ang)
{
    lin = qSimScale3(d, InverseMass(body));
    if (NoRotation() || (body->flags & BodyNoRotation))
        ang = kSimZeroVector;
    else
    {
        ang = kSimZeroVector;
        qBodyAngularResponse(body, ang, d, lever);
    }
}

void Blocks(const Vec4& d, SimulationBody* a, SimulationBody* b, const Vec4& leverA, const Vec4& leverB,
            Vec4& linA, Vec4& angA, Vec4& linB, Vec4& angB)
{
    // All four blocks start at zero, so a body that is not moving contributes nothing.
    linA = angA = linB = angB = kSimZeroVector;
    if (qBodyIsMoving(a))
        BodyBlocks(a, d, leverA, linA, angA);
    // B is given -d, so B's blocks already carry the minus sign that the matrix and pushes rely
    // on.
    if (qBodyIsMoving(b))
        BodyBlocks(b, Negated(d), leverB, linB, angB);
}

// Adds one solver row of a joint row when there is room; returns the row's index or -1.
struct RowWriter
{
    SimulationWorld* w;
    // Keeps counting past the capacity so that the overflow can be reported with the island's full
    // size.
    int count = 0;   // rows of the island, written or not
    int written = 0; // rows within the capacity
    // Rows past rowCapacity are counted but never stored; written therefore ends equal to the
    // smaller of count and rowCapacity.
    int add(uint32_t flags, void* owner)
    {
        const int i = count++;
        if (i >= w->rowCapacity)
            return -1;
        w->rowFlags[i] = flags;
        w->rowOwner[i] = owner;
        written = count;
        return i;
    }
    void orFlags(int i, uint32_t bits)
    {
        // Bounds-checked so that callers can mark the last row even when it was dropped for
        // capacity.
        if (i >= 0 && i < w->rowCapacity)
            w->rowFlags[i] |= bits;
    }
};

// The rows of one joint row; returns how many it gave.
int BuildJointRows(RowWriter& out, JointRow* row)
{
    SimulationWorld* w = out.w;
    const int first = out.count;
    const uint32_t mode = SimSolver.solverMode;
    // Marks the joint row as taken, so qSolverNextIsland will not start another island from it.
    row->flags |= JointUngrouped;
    if ((mode & SolverSinglePointRow) && (row->flags & JointPointRow))
    {
        out.add(0x6000a00u, row);
    }
    else
    {
        const int freeCount = row->freeAxisCount;
        for (int i = 0; i < 3; ++i)
        {
            // The last freeCount axes are free: with freeCount 1, axes 0 and 1 give equality rows
            // and only axis 2 is checked against its error.
            const bool isFree = i >= 3 - freeCount;
            // With a round limit, at most one free-axis row is added. With freeCount 3, for
            // example, axis 0 is tested, and the loop stops at i 1 because 3 > 2.
            if ((row->flags & JointRoundLimit) && freeCount > 3 - i)
                break;
            const uint32_t axisBit = SolverRowAxis0 << i;
            if (!isFree)
            {
                out.add(axisBit | SolverRowJoint | SolverRowEquality, row);
                continue;
            }
            const float err = row->axisError[i];
            // A free axis whose error lies inside plus or minus kLimitThreshold needs no row.
            if (!(err > kLimitThreshold || err < -kLimitThreshold))
                continue;
            uint32_t f = axisBit | SolverRowJoint;
            // A zero limit pins the axis with an equality row; any other limit gives a one-sided
            // row and marks the island as needing the complementarity solve.
            if (row->axisLimit[i] == 0.0f)
                f |= SolverRowEquality;
            else
            {
                f |= SolverRowOneSided;
                SimSolver.boundedRows = 1;
            }
            // Negative error sets the flag that makes qJointRowDirection negate the axis.
            if (err < -kLimitThreshold)
                f |= SolverRowNegative;
            if (row->flags & JointRoundLimit)
            {
                f |= i == 0 ? SolverRowRoundAxis0 : SolverRowRoundOther;
                out.add(f, row);
                break;
            }
            out.add(f, row);
        }
        if ((mode & SolverLimitRows) && (row->flags & JointLimitRows) && (row->flags & JointLimitsActive))
        {
            auto limitRow = [&](uint32_t f)
            {
                // Before each limit row the row just before it is closed as an error group, so
                // each limit keeps its own error.
                if (out.count > first)
                    out.orFlags(out.count - 1, SolverRowErrorGroupEnd);
                out.add(f, row);
                SimSolver.boundedRows = 1;
            };
            if ((row->flags & JointConeInUse) && row->coneLimit)
            {
                // The sign of the cone violation picks the row's flags, and with them the
                // direction's sign.
                const float v = row->coneLimit->violation;
                if (v > kLimitThreshold)
                    limitRow(0x8900u);
                else if (v < -kLimitThreshold)
                    limitRow(0x1008900u);
            }
            else if ((row->flags & JointAltLimit) && row->coneLimit)
            {
                const JointPlaneLimitRecord* alt = qJointPlaneLimit(row);
                // One row for each active plane; the plane index is carried as SolverRowPlane0 <<
                // k, which the direction, error and force functions decode again.
                for (int k = 0; k < 4; ++k)
                    if (alt->activePlanes & (1u << k))
                        limitRow((SolverRowPlane0 << k) | 0x900u);
            }
            if ((row->flags & JointTwistInUse) && row->twistLimit)
            {
                const float v = row->twistLimit->violation;
                if (v > kLimitThreshold)
                    limitRow(0x100900u);
                else if (v < -kLimitThreshold)
                    limitRow(0x1100900u);
            }
        }
    }
    // The joint's final row is marked as last and as the end of its error group.
    if (out.count > first)
        out.orFlags(out.count - 1, SolverRowLast | SolverRowErrorGroupEnd);
    // Directions and lever arms of the rows that fit.
    for (int i = first; i < out.count && i < w->rowCapacity; ++i)
    {
        const uint32_t f = w->rowFlags[i];
        qJointRowDirection(row, f, w->rowDirection[i]);
        // A side that is not moving gets a zero lever arm, so it adds no angular term.
        if (qBodyIsMoving(row->bodyA))
            qJointRowLeverArm(row, 0, w->rowLeverA[i], f);
        else
            w->rowLeverA[i] = kSimZeroVector;
        if (qBodyIsMoving(row->bodyB))
            qJointRowLeverArm(row, 1, w->rowLeverB[i], f);
        else
            w->rowLeverB[i] = kSimZeroVector;
    }
    return out.count - first;
}

void LogOverflow(const SimulationWorld* w, int rows)
{
    // Logs at most once for each world and world-time pair, although islands are built for every
    // pass.
    if (SimSolver.overflowWorld == w && SimSolver.overflowTime == w->worldTime)
        return;
    SimSolver.overflowWorld = w;
    SimSolver.overflowTime = w->worldTime;
    qkLog("qSolverBuildIsland: island of %d rows over the row capacity %d; solving the first %d\n", rows,
          w->rowCapacity, w->rowCapacity);
}

void BuildMatrix(SimulationWorld* w, int n)
{
    float* a = w->matrix;
    // With angular coupling off, the matrix keeps only the linear terms.
    const bool angular = !(SimSolver.worldFlags & SimWorldNoAngularCoupling);
    for (int i = 0; i < n; ++i)
    {
        SimulationBody *ai, *bi;
        RowBodies(w, i, &ai, &bi);
        Vec4 linA, angA, linB, angB;
        Blocks(w->rowDirection[i], ai, bi, w->rowLeverA[i], w->rowLeverB[i], linA, angA, linB, angB);
        for (int j = 0; j < n; ++j)
        {
            // The matrix is symmetric, so each entry below the diagonal is copied from the one
            // above it that was already computed.
            if (j < i)
            {
                a[size_t(i) * n + j] = a[size_t(j) * n + i];
                continue;
            }
            SimulationBody *aj, *bj;
            RowBodies(w, j, &aj, &bj);
            const Vec4& dj = w->rowDirection[j];
            float sum = 0.0f;
            // Body X of row i (blocks already signed) against its part in row j.
            auto term = [&](SimulationBody* x, const Vec4& lin, const Vec4& ang)
            {
                if (!x)
                    return;
                float s;
                const Vec4* lever;
                // The sign says how body X takes part in row j: +1 as that row's A, -1 as its B. A
                // body in neither row adds nothing.
                if (x == aj)
                {
                    s = 1.0f;
                    lever = &w->rowLeverA[j];
                }
                else if (x == bj)
                {
                    s = -1.0f;
                    lever = &w->rowLeverB[j];
                }
                else
                    return;
                // Entry (i,j) sums, over the bodies the rows share, dj·lin plus ang·(dj×lever).
                // Example: one shared body A with inverse mass 2, no rotation, and equal unit
                // directions gives 2.
                float t = qSimDot3(lin, dj);
                if (angular)
                    t += qSimDot3(ang, qSimCross3(dj, *lever));
                sum += s * t;
            };
            term(ai, linA, angA);
            term(bi, linB, angB);
            // Rows that share no moving body keep a zero entry.
            a[size_t(i) * n + j] = sum;
        }
    }
}

// Applies +v along the row's direction to A and -v to B, at the lever arms unless rotation is off.
void PushBodies(SimulationWorld* w, int i, float v)
{
    // Uses the same moving-only bodies as the matrix, so a push reaches only bodies that had a
    // column.
    SimulationBody *a, *b;
    RowBodies(w, i, &a, &b);
    const Vec4& d = w->rowDirection[i];
    auto push = [&](SimulationBody* x, float s, const Vec4& lever)
    {
        if (!x)
            return;
        // With rotation off, the impulse is added straight to the force, and sleeping or frozen
        // bodies are left alone.
        if (NoRotation())
        {
            if (!(x->state & BodyAsleep) && !(x->flags & BodyFrozen))
                qSimAddScaled3(x->force, d, s);
        }
        else
            qBodyAddForceAtPoint(x, s, d, &lever);
    };
    push(a, v, w->rowLeverA[i]);
    push(b, -v, w->rowLeverB[i]);
}
} // namespace

void qSolverSetPass(SimulationWorld* w, int pass)
{
    // Out-of-range passes change nothing; the previous pass's tolerance and pending bits stay in
    // force.
    if (pass < 0 || pass > 2)
        return;
    // The pass index shifts the base pass bits, so each pass has its own contact and joint bits in
    // solverPassMask.
    SimSolverTolerance = w->solverTolerance[pass];
    SimSolver.contactsPending = (w->solverPassMask & (SolverPassContacts0 << pass)) ? 1 : 0;
    SimSolver.jointsPending = (w->solverPassMask & (SolverPassJoints0 << pass)) ? 1 : 0;
}

int qSolverBeginIsland(SimulationWorld* w)
{
    // A world made without solver rows has no islands: building one would only report its overflow, once
    // for every pass of every sub-step.
    if (w->rowCapacity <= 0)
        return 0;
    SimSolver.world = w;
    // Only the two rotation bits of the world flags are copied; the other flags play no part in
    // the solve.
    SimSolver.worldFlags = w->flags & (SimWorldNoRotation | SimWorldNoAngularCoupling);
    SimSolver.solverMode = w->solverMode;
    // The pending bits must already be set, for example by qSolverSetPass, or no island is
    // started.
    if ((WorldHasContacts(w) && SimSolver.contactsPending) || (WorldHasJoints(w) && SimSolver.jointsPending))
    {
        // Selection may clear both pending bits when every contact and joint is already grouped;
        // then nothing is built and 0 is returned.
        qSolverNextIsland(w);
        if (SimSolver.contactsPending || SimSolver.jointsPending)
            return qSolverBuildIsland(w);
    }
    return 0;
}

void qSolverNextIsland(SimulationWorld* w)
{
    SimSolver.firstContact = nullptr;
    SimSolver.firstJoint = nullptr;
    bool contactIsland = false;
    if (SimSolver.contactsPending)
    {
        SimSolver.contactsPending = 0;
        // contactLast is an index, so the scan includes it.
        for (int i = 0; w->contacts && i <= w->contactLast; ++i)
        {
            SimulationContact* c = &w->contacts[i];
            // The first active contact not yet placed in an island seeds the new island, and its
            // body A's group becomes the island group.
            if ((c->flags & ContactActive) && !(c->flags & ContactUngrouped))
            {
                SimSolver.contactsPending = 1;
                SimSolver.firstContact = c;
                SimSolver.islandGroup = c->bodyA ? c->bodyA->groupId : 0;
                contactIsland = true;
                // In this mode a contact island carries no joint rows.
                if (SimSolver.solverMode & SolverContactsAlone)
                    SimSolver.jointsPending = 0;
                break;
            }
        }
    }
    if (SimSolver.jointsPending)
    {
        SimSolver.jointsPending = 0;
        for (JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
        {
            if (!(r->flags & JointEnabled) || (r->flags & JointUngrouped))
                continue;
            // In a contact island, only joints whose first present body is in the island group can
            // join it.
            if (contactIsland)
            {
                const SimulationBody* b = r->bodyA ? r->bodyA : r->bodyB;
                if (!b || b->groupId != SimSolver.islandGroup)
                    continue;
            }
            SimSolver.jointsPending = 1;
            SimSolver.firstJoint = r;
            break;
        }
    }
}

int qSolverBuildIsland(SimulationWorld* w)
{
    // Pending bits are cleared for whatever the world lacks, and a world without row storage
    // builds nothing at all.
    if (!WorldHasContacts(w))
        SimSolver.contactsPending = 0;
    if (!WorldHasJoints(w) || w->rowCapacity <= 0)
        SimSolver.jointsPending = 0;
    if (w->rowCapacity <= 0)
        SimSolver.contactsPending = 0;
    if (!SimSolver.contactsPending && !SimSolver.jointsPending)
        return 0;
    // Reset for each island; BuildJointRows sets it again when a one-sided or limit row appears.
    SimSolver.boundedRows = 0;
    RowWriter out{w};
    if (SimSolver.contactsPending && SimSolver.firstContact)
    {
        SimulationContact* c = SimSolver.firstContact;
        do
        {
            // A held contact gives a two-sided equality row; any other contact gives a one-sided
            // row that is also last in its group.
            const uint32_t rowFlags = (c->flags & ContactHeld)
                                          ? uint32_t(SolverRowEquality)
                                          : uint32_t(SolverRowLast) | uint32_t(SolverRowOneSided);
            const int i = out.add(rowFlags, c);
            // The contact is marked as taken even when its row fell beyond the capacity, so that
            // row is dropped rather than left for a later island.
            c->flags |= ContactUngrouped;
            if (i >= 0)
            {
                w->rowDirection[i] = c->record.normal;
                w->rowLeverA[i] = c->bodyA ? qSimSub3(c->record.point, c->bodyA->position) : kSimZeroVector;
                w->rowLeverB[i] =
                    qBodyIsMoving(c->bodyB) ? qSimSub3(c->record.point, c->bodyB->position) : kSimZeroVector;
            }
            // Contacts of a group form a ring through groupNext, and the walk ends on returning to
            // the first contact.
            c = c->groupNext;
        } while (c && c != SimSolver.firstContact);
    }
    if (SimSolver.jointsPending && SimSolver.firstJoint)
    {
        JointRow* start = SimSolver.firstJoint;
        JointRow* r = start;
        int empty = 0;
        bool leading = true;
        do
        {
            const int firstRow = out.count;
            if (BuildJointRows(out, r) == 0)
            {
                ++empty;
                // Joints at the front of the ring that give no rows move the island's start past
                // themselves.
                if (leading && r->groupNext && r->groupNext != start)
                    SimSolver.firstJoint = r->groupNext;
            }
            else
            {
                leading = false;
                // The count saturates so that long runs never reach the flag bits.
                out.orFlags(firstRow, uint32_t(empty > 255 ? 255 : empty));
                empty = 0;
            }
            r = r->groupNext;
        } while (r && r != start);
    }
    if (out.count > w->rowCapacity)
        LogOverflow(w, out.count);
    const int n = out.written;
    if (n == 0)
        return 0;
    // Multipliers, skip marks and the n×n matrix are cleared for this island's size only, before
    // the matrix is filled.
    ClearBlock(w->lambda, sizeof(float) * size_t(n));
    ClearBlock(w->rowSkip, sizeof(int32_t) * size_t(n));
    ClearBlock(w->matrix, sizeof(float) * size_t(n) * size_t(n));
    BuildMatrix(w, n);
    return n;
}

int qSolverSolveIsland(int n, SimulationWorld* w, SolverPassFn apply, SolverPassFn rhs)
{
    // A row count of zero means no island is active yet, so one is begun and built here.
    qSolverSetWorld(w);
    if (n == 0)
    {
        n = qSolverBeginIsland(w);
        if (n == 0)
            return 0;
    }
    rhs(w, n);
    const float tol = SimSolverTolerance;
    bool trigger = false;
    for (int i = 0; i < n && !trigger; ++i)
    {
        const float b = w->rhs[i];
        // A one-sided row that is not an equality triggers only when its value is below -tol;
        // every other row triggers when its absolute value is over tol. Example: with tol 0.01, b
        // = 0.5 on a contact triggers nothing.
        trigger = (w->rowFlags[i] & SolverRowOneSided) && !(w->rowFlags[i] & SolverRowEquality)
                      ? b < -tol
                      : std::fabs(b) > tol;
    }
    if (!trigger)
    {
        // Without a trigger nothing is solved; only accumulate mode applies the multipliers it
        // already holds.
        if (SimSolver.solverMode & SolverAccumulate)
            apply(w, n);
        return n;
    }
    float* x = w->reducedSolution;
    if (SimSolver.solverMode & SolverIterative)
    {
        for (int i = 0; i < n; ++i)
        {
            // The right-hand side is negated in place before it goes to the iterative solver.
            w->rhs[i] = -w->rhs[i];
            const float d = w->matrix[size_t(i) * n + i];
            // A zero diagonal leaves its row where it is.
            w->inverseDiagonal[i] = d != 0.0f ? 1.0f / d : 0.0f;
        }
        qSolverGaussSeidel(w->matrix, w->rhs, x, w->inverseDiagonal, n, 0.0f, 3, 0);
    }
    else
    {
        // Elimination works on a copy, so the matrix is still intact for the complementarity solve
        // below.
        std::memcpy(w->eliminationCopy, w->matrix, sizeof(float) * size_t(n) * size_t(n));
        for (int i = 0; i < n; ++i)
            w->eliminationRhs[i] = -w->rhs[i];
        qSolverEliminateRow(w->eliminationCopy, w->eliminationRhs, n, 0, n);
        qSolverSolveEliminated(w->eliminationCopy, w->eliminationRhs, x, n);
    }
    for (int i = 0; i < n; ++i)
    {
        // A FLT_MAX entry in the solution is taken as zero.
        const float xi = x[i] == FLT_MAX ? 0.0f : x[i];
        // Accumulate mode adds this solve's result to the stored multipliers; otherwise the result
        // replaces them.
        w->lambda[i] = (SimSolver.solverMode & SolverAccumulate) ? w->lambda[i] + xi : xi;
    }
    // Pure equality islands keep the linear solution; contacts or bounded rows go on to the
    // complementarity solve, which starts from these multipliers.
    if (SimSolver.contactsPending || SimSolver.boundedRows)
    {
        ClearBlock(w->w, sizeof(float) * size_t(n));
        qSolverLcp(w->matrix, w->eliminationCopy, w->lambda, w->w, w->reduced, w->reducedSolution,
                   w->reducedRhs, w->deltaLambda, w->deltaW, w->rowState, w->rowSkip, w->rowFriction, n,
                   w->rowFlags, w->reducedRows);
    }
    apply(w, n);
    return n;
}

int qSolverProjectPositions(SimulationWorld* w, int n)
{
    // The position pass takes its tolerance and pending bits from the world directly instead of
    // through qSolverSetPass.
    SimSolverTolerance = w->solverTolerance[2];
    SimSolver.contactsPending = (w->solverPassMask & 0x4u) ? 1 : 0;
    SimSolver.jointsPending = (w->solverPassMask & 0x20u) ? 1 : 0;
    return qSolverSolveIsland(n, w, qSolverApplyCorrections, qSolverPositionErrors);
}

void qSolverPositionErrors(SimulationWorld* w, int n)
{
    const float scale = SimPositionErrorScale;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t f = w->rowFlags[i];
        if (f & SolverRowJoint)
        {
            Vec4 e;
            qJointRowPositionError(static_cast<const JointRow*>(w->rowOwner[i]), f, e);
            // A joint row's value is its position error projected on the row direction, scaled by
            // SimPositionErrorScale.
            w->rhs[i] = qSimDot3(w->rowDirection[i], e) * scale;
            continue;
        }
        const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
        if (!SimSolver.hasCachedError)
        {
            // The first contact of an error group sets the cached error to normal × -depth.
            // Example: normal (0,1,0) and depth 0.02 give (0,-0.02,0), so the row's value is -0.02
            // × scale.
            SimSolver.cachedError = qSimScale3(c->record.normal, -c->record.depth);
            SimSolver.hasCachedError = 1;
        }
        w->rhs[i] = qSimDot3(c->record.normal, SimSolver.cachedError) * scale;
        // A contact's row ends its error group (held contacts keep one row too).
        if (f & (SolverRowErrorGroupEnd | SolverRowLast) || (f & SolverRowEquality))
            SimSolver.hasCachedError = 0;
    }
}

void qSolverApplyForces(SimulationWorld* w, int n)
{
    const float tol = SimSolverTolerance;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t f = w->rowFlags[i];
        const float v = w->lambda[i];
        if (f & SolverRowJoint)
        {
            auto* row = static_cast<JointRow*>(w->rowOwner[i]);
            // Multipliers under the tolerance are stored as zero force and push nothing.
            if (std::fabs(v) < tol)
            {
                qJointRowSetForce(f, row, 0.0f);
                continue;
            }
            PushBodies(w, i, v);
            qJointRowSetForce(f, row, v);
            continue;
        }
        auto* c = static_cast<SimulationContact*>(w->rowOwner[i]);
        if (std::fabs(v) < tol)
        {
            // A contact with a negligible multiplier has its cached normal and friction values
            // cleared.
            c->cachedNormal = 0.0f;
            c->cachedFriction = 0.0f;
            continue;
        }
        PushBodies(w, i, v);
    }
}

namespace
{
// The turns of one position pass, summed per body before any is applied: rows whose large turns cancel only
// in sum (a hinge at its limit) would otherwise tear the joint. Kept per thread and reused, never shrunk.
struct CorrectionTurns
{
    std::vector<SimulationBody*> bodies;
    std::vector<Vec4> turns;
    // The table size is a power of two, so a probe index wraps with a mask.
    std::vector<int32_t> slots; // open addressing over body pointers; -1 empty

    void Reset(int rows)
    {
        bodies.clear();
        turns.clear();
        size_t want = 16;
        // Size is the smallest power of two at least 16 and at least 4 × rows. Example: 5 rows
        // give 32. Each row adds at most two bodies, so no more than half the slots are ever taken
        // and the probe always finds a free one.
        while (want < size_t(rows) * 4)
            want *= 2;
        if (slots.size() < want)
            slots.resize(want);
        std::fill(slots.begin(), slots.begin() + ptrdiff_t(want), -1);
        used = want;
    }
    void Add(SimulationBody* b, const Vec4& w)
    {
        // Body pointers are shifted by 4 and multiplied by a constant to spread them over the
        // slots.
        size_t h = (reinterpret_cast<uintptr_t>(b) >> 4) * 0x9E3779B97F4A7C15ull;
        for (size_t k = h & (used - 1);; k = (k + 1) & (used - 1))
        {
            if (slots[k] < 0)
            {
                slots[k] = int32_t(bodies.size());
                bodies.push_back(b);
                turns.push_back(w);
                return;
            }
            // A body seen before has its turn added to the sum already kept for it.
            if (bodies[size_t(slots[k])] == b)
            {
                qSimAddScaled3(turns[size_t(slots[k])], w, 1.0f);
                return;
            }
        }
    }
    // Set by Reset, which must come before Add.
    size_t used = 16;
};
thread_local CorrectionTurns tCorrectionTurns;
} // namespace

void qSolverApplyCorrections(SimulationWorld* w, int n)
{
    const float tol = SimSolverTolerance;
    // With rotation off, only linear corrections are made and no turns are summed.
    const bool turn = !NoRotation();
    CorrectionTurns& turns = tCorrectionTurns;
    turns.Reset(n);
    for (int i = 0; i < n; ++i)
    {
        const float v = w->lambda[i];
        // Written as a negated test, so a NaN multiplier is also skipped.
        if (!(std::fabs(v) >= tol))
            continue;
        SimulationBody* a;
        SimulationBody* b;
        if (w->rowFlags[i] & SolverRowJoint)
        {
            const auto* row = static_cast<const JointRow*>(w->rowOwner[i]);
            a = qBodyIsMoving(row->bodyA) ? row->bodyA : nullptr;
            b = row->bodyB;
        }
        else
        {
            const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
            a = c->bodyA;
            b = c->bodyB;
        }
        const Vec4& d = w->rowDirection[i];
        if (a)
        {
            // Linear corrections are applied at once, row by row; only the turns are held back and
            // summed.
            qBodyApplyPositionCorrection(a, v, d, nullptr);
            // Sleeping bodies are moved linearly but get no turn.
            if (turn && !(a->state & BodyAsleep))
                turns.Add(a, qBodyPositionCorrectionTurn(a, v, d, w->rowLeverA[i]));
        }
        if (qBodyIsMoving(b))
        {
            qBodyApplyPositionCorrection(b, -v, d, nullptr);
            if (turn && !(b->state & BodyAsleep))
                turns.Add(b, qBodyPositionCorrectionTurn(b, -v, d, w->rowLeverB[i]));
        }
    }
    // Each body's summed turn is applied once, after every row has been seen.
    for (size_t k = 0; k < turns.bodies.size(); ++k)
        qBodyApplyCorrectionTurn(turns.bodies[k], turns.turns[k]);
}

void qSolverContactBlocks(const SimulationContact* c, const Vec4& leverA, const Vec4& leverB, Vec4& linA,
                          Vec4& angA, Vec4& linB, Vec4& angB, SimulationBody** bodyA, SimulationBody** bodyB)
{
    // Contact rows use the contact normal as their direction.
    Blocks(c->record.normal, c->bodyA, c->bodyB, leverA, leverB, linA, angA, linB, angB);
    *bodyA = c->bodyA;
    *bodyB = c->bodyB;
}

void qSolverJointBlocks(const Vec4& d, const JointRow* row, const Vec4& leverA, const Vec4& leverB,
                        Vec4& linA, Vec4& angA, Vec4& linB, Vec4& angB, SimulationBody** bodyA,
                        SimulationBody** bodyB)
{
    Blocks(d, row->bodyA, row->bodyB, leverA, leverB, linA, angA, linB, angB);
    *bodyA = row->bodyA;
    *bodyB = row->bodyB;
}

void qJointRowLeverArm(const JointRow* row, int side, Vec4& out, uint32_t f)
{
    // Flags are tested in a fixed order: round rows, then cone, planes, twist, relative-to-first,
    // and last the plain anchors.
    if (f & (SolverRowRoundOther | SolverRowRoundAxis0))
        out = side == 0 ? row->worldAnchorA : row->worldAnchorB;
    else if ((f & SolverRowCone) && row->coneLimit)
        out = side == 0 ? row->coneLimit->tipAWorld : row->coneLimit->tipBWorld;
    else if ((f & SolverRowPlanes) && row->coneLimit)
        out = side == 0 ? qJointPlaneLimit(row)->pointA : qJointPlaneLimit(row)->pointB;
    else if ((f & SolverRowTwist) && row->twistLimit)
        out = side == 0 ? row->twistLimit->tipAWorld : row->twistLimit->tipBWorld;
    else if (side == 0 && !(f & SolverRowPoint) && (row->flags & JointRelativeToFirst) && row->firstRow &&
             row->bodyA)
    {
        // Base is the world point of the first row's B anchor, or the first row's A anchor when
        // that row has no body B. Adding this row's A anchor and subtracting body A's position
        // turns it into a lever from body A.
        const JointRow* first = row->firstRow;
        const Vec4 base =
            first->bodyB ? qSimAdd3(first->worldAnchorB, first->bodyB->position) : first->worldAnchorA;
        out = qSimSub3(qSimAdd3(base, row->worldAnchorA), row->bodyA->position);
    }
    else
        out = side == 0 ? row->worldAnchorA : row->worldAnchorB;
}

void qJointRowDirection(const JointRow* row, uint32_t f, Vec4& out)
{
    const bool negative = (f & SolverRowNegative) != 0;
    if (f & (SolverRowRoundOther | SolverRowRoundAxis0))
        out = row->separationDir;
    else if ((f & SolverRowCone) && row->coneLimit)
        out = negative ? Negated(row->coneLimit->normal) : row->coneLimit->normal;
    else if ((f & SolverRowPlanes) && row->coneLimit)
    {
        // The lowest set plane bit picks the index, the same SolverRowPlane0 << k bit set when the
        // row was built; with none of the first three set, the index is 3.
        const int k = (f & 0x10000) ? 0 : (f & 0x20000) ? 1 : (f & 0x40000) ? 2 : 3;
        // Plane normals are always negated, whatever SolverRowNegative says.
        out = Negated(qJointPlaneLimit(row)->planeNormal[k]);
    }
    else if ((f & SolverRowTwist) && row->twistLimit)
        out = negative ? Negated(row->twistLimit->normal) : row->twistLimit->normal;
    else if (f & SolverRowPoint)
        out = row->separationDir;
    else
    {
        const int k = (f & SolverRowAxis0) ? 0 : (f & SolverRowAxis1) ? 1 : 2;
        // Axis rows use frame A's world axis k, negated when the error that made the row was
        // negative.
        out = negative ? Negated(row->frameAWorld[k]) : row->frameAWorld[k];
    }
}

void qJointRowPositionError(const JointRow* row, uint32_t f, Vec4& out)
{
    // Round rows skip the cone, plane and twist errors and fall through to the negated separation.
    if ((f & SolverRowCone) && !(f & (SolverRowRoundOther | SolverRowRoundAxis0)) && row->coneLimit)
    {
        const Vec3& e = row->coneLimit->error;
        // Errors come out negated, with w set to 1.
        out = {-e.x, -e.y, -e.z, 1.0f};
    }
    else if ((f & SolverRowPlanes) && !(f & (SolverRowRoundOther | SolverRowRoundAxis0)) && row->coneLimit)
    {
        const int k = (f & 0x10000) ? 0 : (f & 0x20000) ? 1 : (f & 0x40000) ? 2 : 3;
        const JointPlaneLimitRecord* alt = qJointPlaneLimit(row);
        // A plane's error is its normal scaled by its depth, then negated.
        out = Negated(qSimScale3(alt->planeNormal[k], alt->planeDepth[k]));
    }
    else if ((f & SolverRowTwist) && !(f & (SolverRowRoundOther | SolverRowRoundAxis0)) && row->twistLimit)
    {
        const Vec3& e = row->twistLimit->error;
        out = {-e.x, -e.y, -e.z, 1.0f};
    }
    else
        out = Negated(row->separation);
}

namespace
{
// The cached value of a solver row: second = the velocity pass's.
float* ForceSlot(uint32_t f, JointRow* row, bool second)
{
    // Round, point and axis rows keep their values in the x, y or z of the joint's force vector;
    // limit rows keep them in their limit records.
    Vec4& cf = second ? row->constraintForce2 : row->constraintForce;
    if (f & SolverRowRoundOther)
        return &cf.y;
    if (f & SolverRowRoundAxis0)
        return &cf.x;
    if ((f & SolverRowCone) && row->coneLimit)
        return second ? &row->coneLimit->forceCache2 : &row->coneLimit->forceCache1;
    if ((f & SolverRowPlanes) && row->coneLimit)
    {
        const int k = (f & 0x10000) ? 0 : (f & 0x20000) ? 1 : (f & 0x40000) ? 2 : 3;
        JointPlaneLimitRecord* alt = qJointPlaneLimit(row);
        return second ? &alt->planeForce2[k] : &alt->planeForce[k];
    }
    if ((f & SolverRowTwist) && row->twistLimit)
        return second ? &row->twistLimit->forceCache2 : &row->twistLimit->forceCache1;
    if (f & SolverRowPoint)
        return &cf.x;
    if (f & SolverRowAxis1)
        return &cf.y;
    if (f & SolverRowAxis2)
        return &cf.z;
    // Axis 0 rows, and any row that matches nothing above, use x.
    return &cf.x;
}
} // namespace

float qJointRowGetForce(uint32_t f, const JointRow* row)
{
    // Getter casts away const only to share the slot lookup; it only reads.
    return *ForceSlot(f, const_cast<JointRow*>(row), false);
}

void qJointRowSetForce(uint32_t f, JointRow* row, float value)
{
    *ForceSlot(f, row, false) = value;
}

float qJointRowGetForce2(uint32_t f, const JointRow* row)
{
    return *ForceSlot(f, const_cast<JointRow*>(row), true);
}

void qJointRowSetForce2(uint32_t f, JointRow* row, float value)
{
    *ForceSlot(f, row, true) = value;
}

void qContactFrictionDirection(SimulationContact* c, Vec4& out, const Vec4& n)
{
    const Vec4& v = c->relativeVelocity;
    // Relative velocity less its part along the normal. Example: v (1,2,0) with normal (0,1,0)
    // gives (1,0,0).
    Vec4 t = qSimSub3(v, qSimScale3(n, qSimDot3(v, n)));
    // Tiny components are set to zero before the direction is normalised.
    if (std::fabs(t.x) < 1e-10f)
        t.x = 0.0f;
    if (std::fabs(t.y) < 1e-10f)
        t.y = 0.0f;
    if (std::fabs(t.z) < 1e-10f)
        t.z = 0.0f;
    // out gets the tangent without normalising; the contact keeps the normalised direction and is
    // marked as having a valid friction direction.
    out = t;
    qmVectorNormalise(c->frictionDirection, t);
    c->flags |= ContactFrictionValid;
}
