// The pass driver, the force and velocity steps and their right-hand sides, and the impulse application.
#include "physics/dynamics/qSolverPasses.h"

#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldAliases.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qConstraintGroups.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSolverIsland.h"

#include <cmath>

namespace
{
// Only depth past this is pushed out, at kSpPenetrationRate: a depth of 3 lowers the right-hand
// side by 7 × (3 − 2) = 7.
constexpr float kSpPenetrationAllowance = 2.0f;
constexpr float kSpPenetrationRate = 7.0f;
constexpr float kSpJointErrorRate = 25.0f;
// Row flag bit that makes a contact row start from its second stored value.
constexpr uint32_t kSpSecondRow = 0x400;
// World step flag: drops the angular term and sends impulses through the centre.
constexpr uint32_t kSpStepNoRotation = 0x10;
constexpr uint32_t kSpStepThroughCentre = 0x20;

int SpPositionStep(SimulationWorld* w, int n)
{
    return qSolverPositionStep(w, n);
}

// Steps are indexed by pass: 0 force, 1 velocity, 2 position. qSolverSetPassTable replaces the
// table, and null restores this one.
const SolverPassTable kSpDefaultTable = {{qSolverForceStep, qSolverVelocityStep, SpPositionStep},
                                         qSolverPreparePass};
SolverPassTable gSpTable = kSpDefaultTable;
// The world inside qSimulationSolveConstraints; any other world asking meanwhile is turned away.
const SimulationWorld* gSpSolving = nullptr;

bool SpMoving(const SimulationBody* b)
{
    return qBodyIsMoving(b);
}

bool SpAccumulating()
{
    return (SimSolver.solverMode & SolverAccumulate) != 0;
}

// A body's linear plus angular term at a lever arm (angular off with rotation off or body flag 0x100).
Vec4 SpBodyTerm(const SimulationWorld* w, const SimulationBody* b, const Vec4& lever, bool forces)
{
    // Only bodies that are dynamic and not frozen contribute; any other body, or none, gives zero.
    if (!b || (b->flags & (BodyDynamic | BodyFrozen)) != BodyDynamic)
        return kSimZeroVector;
    // Without geometry the inverse mass is 0, so forces give no linear term.
    const float inverseMass = b->geometry ? b->geometry->inverseMass : 0.0f;
    Vec4 linear = forces ? qSimScale3(b->force, inverseMass) : b->linearVelocity;
    if ((w->stepFlags & kSpStepNoRotation) || (b->flags & BodyNoRotation))
        return linear;
    Vec4 angular = b->angularVelocity;
    if (forces)
    {
        angular = b->torque;
        qmMatRotateVectorInPlace(b->inverseInertiaWorld, angular);
    }
    return qSimAdd3(linear, qSimCross3(lever, angular));
}

// b += A x start, with lambda starting from the stored values.
void SpAddStartValues(SimulationWorld* w, int n, const float* start)
{
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < n; ++j)
            sum += w->matrix[size_t(i) * size_t(n) + size_t(j)] * start[j];
        w->rhs[i] += sum;
        w->lambda[i] = start[i];
    }
}

void SpRunStep(SimulationWorld* w, int pass, int* n)
{
    *n = gSpTable.step[pass](w, *n);
}

// Passes that share rows: the first begins each island, the others run on its rows.
void SpRunTogether(SimulationWorld* w, const int* passes, int count)
{
    gSpTable.prepare(w, passes[0]);
    // One iteration per island, capped at 2^20. A 0 row count from the first pass ends the group.
    for (int guard = 0; guard < 1 << 20; ++guard)
    {
        int n = 0;
        SpRunStep(w, passes[0], &n);
        if (n == 0)
            return;
        for (int k = 1; k < count; ++k)
        {
            // Later passes get a copy of n, so their returns never change the count handed to the
            // next pass.
            int rows = n;
            SpRunStep(w, passes[k], &rows);
        }
    }
}

void SpRunAlone(SimulationWorld* w, int pass)
{
    SpRunTogether(w, &pass, 1);
}
} // namespace

void qSolverSetPassTable(const SolverPassTable* table)
{
    gSpTable = table ? *table : kSpDefaultTable;
}

void qSolverPreparePass(SimulationWorld* w, int kind)
{
    qSimulationBuildGroups(w, kind);
}

void qSimulationSolveConstraints(SimulationWorld* w)
{
    const uint32_t options = w->solverPassMask;
    int mode[3];
    bool enabled[3];
    for (int p = 0; p < 3; ++p)
    {
        // Bit p sets mode bit 0 and bit p+3 sets mode bit 1. A mask of 0x9 gives pass 0 mode 3 and
        // leaves passes 1 and 2 off.
        mode[p] = int((options >> p) & 1u) | int(((options >> (p + 3)) & 1u) << 1);
        enabled[p] = mode[p] != 0;
    }
    if (!enabled[0] && !enabled[1] && !enabled[2])
        return;
    if (gSpSolving && gSpSolving != w)
    {
        qkLog("Simulation: a second world asked for the solver while another is solved; skipped\n");
        return;
    }
    gSpSolving = w;
    // A disabled pass is compatible with any other. With pass 1 off and passes 0 and 2 in
    // different modes, pairs is 2 and each enabled pass runs alone.
    auto compatible = [&](int p, int q) { return !enabled[p] || !enabled[q] || mode[p] == mode[q]; };
    const bool c13 = compatible(0, 2), c12 = compatible(0, 1), c23 = compatible(1, 2);
    const int pairs = int(c13) + int(c12) + int(c23);
    if (pairs == 3)
    {
        int passes[3], count = 0;
        for (int p = 0; p < 3; ++p)
            if (enabled[p])
                passes[count++] = p;
        SpRunTogether(w, passes, count);
    }
    else if (pairs == 1)
    {
        // pairs of 1 needs all three enabled: the pair sharing a mode runs together and the odd
        // pass runs alone.
        if (c13)
        {
            const int together[2] = {0, 2};
            SpRunAlone(w, 1);
            SpRunTogether(w, together, 2);
        }
        else if (c12)
        {
            const int together[2] = {0, 1};
            SpRunTogether(w, together, 2);
            SpRunAlone(w, 2);
        }
        else
        {
            const int together[2] = {1, 2};
            SpRunAlone(w, 0);
            SpRunTogether(w, together, 2);
        }
    }
    else
    {
        for (int p = 0; p < 3; ++p)
            if (enabled[p])
                SpRunAlone(w, p);
    }
    gSpSolving = nullptr;
}

int qSolverForceStep(SimulationWorld* w, int n)
{
    qSolverSetPass(w, 0);
    return qSolverPassStep(n, w, qSolverApplyForces, qSolverForceRhs);
}

int qSolverVelocityStep(SimulationWorld* w, int n)
{
    qSolverSetPass(w, 1);
    return qSolverPassStep(n, w, qSolverApplyImpulses, qSolverVelocityRhs);
}

// Each row projects onto its direction the difference of the two bodies' acceleration terms at its
// levers. Consecutive rows of one owner reuse the cached term, and joint rows also recompute at
// row 0 and after an error-group end. start collects stored forces.
void qSolverForceRhs(SimulationWorld* w, int n)
{
    float* start = w->deltaLambda;
    const void* owner = nullptr;
    Vec4 cached = kSimZeroVector;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t f = w->rowFlags[i];
        if (f & SolverRowJoint)
        {
            auto* row = static_cast<JointRow*>(w->rowOwner[i]);
            if (owner != row || i == 0 || (w->rowFlags[i - 1] & SolverRowErrorGroupEnd))
                cached = qSimSub3(SpBodyTerm(w, row->bodyA, w->rowLeverA[i], true),
                                  SpBodyTerm(w, row->bodyB, w->rowLeverB[i], true));
            owner = row;
            w->rhs[i] = qSimDot3(w->rowDirection[i], cached);
            start[i] = qJointRowStoredForce(f, row);
            continue;
        }
        const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
        if (owner != c)
            qContactPointAcceleration(cached, w, c->bodyA, c->bodyB, c->record.point);
        owner = c;
        w->rhs[i] = qSimDot3(cached, c->record.normal);
        start[i] = (f & kSpSecondRow) ? c->cachedFriction : c->cachedNormal;
    }
    if (SpAccumulating())
        SpAddStartValues(w, n, start);
}

// Joint rows add their position error at weight kSpJointErrorRate. Contact rows take their normal
// relative velocity, less the push-out for depth past the allowance.
void qSolverVelocityRhs(SimulationWorld* w, int n)
{
    float* start = w->deltaLambda;
    const void* owner = nullptr;
    Vec4 cached = kSimZeroVector;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t f = w->rowFlags[i];
        if (f & SolverRowJoint)
        {
            auto* row = static_cast<JointRow*>(w->rowOwner[i]);
            Vec4 e;
            qJointRowError(row, f, e);
            if (owner != row || i == 0 || (w->rowFlags[i - 1] & SolverRowErrorGroupEnd))
                cached = qSimSub3(SpBodyTerm(w, row->bodyA, w->rowLeverA[i], false),
                                  SpBodyTerm(w, row->bodyB, w->rowLeverB[i], false));
            owner = row;
            const Vec4& j = w->rowDirection[i];
            w->rhs[i] = kSpJointErrorRate * qSimDot3(j, e) + qSimDot3(j, cached);
            start[i] = qJointRowStoredImpulse(f, row);
            continue;
        }
        const auto* c = static_cast<const SimulationContact*>(w->rowOwner[i]);
        if (owner != c)
            qContactRelativeVelocity(cached, w, c->bodyA, c->bodyB, c->record);
        owner = c;
        float b = qSimDot3(cached, c->record.normal);
        if (c->record.depth > kSpPenetrationAllowance)
            b -= kSpPenetrationRate * (c->record.depth - kSpPenetrationAllowance);
        w->rhs[i] = b;
        start[i] = (f & kSpSecondRow) ? c->storedImpulse2 : c->storedImpulse;
    }
    if (SpAccumulating())
        SpAddStartValues(w, n, start);
}

// Applies each row's lambda as equal and opposite impulses along its direction, at the row's
// levers unless a step flag sends them through the centre. Rows with a small result store 0 and
// apply nothing.
void qSolverApplyImpulses(SimulationWorld* w, int n)
{
    const float threshold = SimSolverTolerance;
    const bool centre = (w->stepFlags & (kSpStepThroughCentre | kSpStepNoRotation)) != 0;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t f = w->rowFlags[i];
        const float lambda = w->lambda[i];
        // The threshold is a speed, as in the violation test: a result is small by the speed it gives its own
        // row. Measured as an impulse, the rows of a light body (whose impulses are small) would be dropped
        // from a solution found with them, and the rows kept would then put energy into the body.
        const float diagonal = w->matrix[size_t(i) * size_t(n) + size_t(i)];
        // A lambda of 0.01 on a diagonal of 50 gives a speed of 0.5; a non-positive diagonal falls
        // back to |lambda|.
        const float speed = diagonal > 0.0f ? std::fabs(lambda) * diagonal : std::fabs(lambda);
        // Negated comparison, so a NaN speed also counts as small.
        const bool small = !(speed >= threshold);
        SimulationBody* a;
        SimulationBody* b;
        Vec4 d;
        if (f & SolverRowJoint)
        {
            auto* row = static_cast<JointRow*>(w->rowOwner[i]);
            if (small)
            {
                qJointRowStoreImpulse(f, row, 0.0f);
                continue;
            }
            a = row->bodyA;
            b = row->bodyB;
            d = w->rowDirection[i];
            qJointRowStoreImpulse(f, row, lambda);
        }
        else
        {
            auto* c = static_cast<SimulationContact*>(w->rowOwner[i]);
            if (small)
            {
                c->storedImpulse = 0.0f;
                // A small result on a contact's last row clears its second stored impulse too.
                if (f & SolverRowLast)
                    c->storedImpulse2 = 0.0f;
                continue;
            }
            a = c->bodyA;
            b = c->bodyB;
            d = c->record.normal;
            c->storedImpulse = lambda;
        }
        // Only moving bodies take the impulse; b receives it negated.
        if (SpMoving(a))
            qBodyApplyImpulse(a, lambda, d, centre ? nullptr : &w->rowLeverA[i]);
        if (SpMoving(b))
            qBodyApplyImpulse(b, -lambda, d, centre ? nullptr : &w->rowLeverB[i]);
    }
}
