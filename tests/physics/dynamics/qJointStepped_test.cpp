// Joints stepped on the test world through the island solver: a pendulum's period, anchors that stay
// together, a hinge held at its limit, and a joint that breaks under a rising load.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include "physics/dynamics/qJoint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
// The world layer's per-step joint preparation, as far as these scenes need it: frames, the anchor
// separation with free and limited parts removed, and the limit records.
void PrepareRow(SimulationWorld& w, JointRow* r)
{
    qJointUpdateFrames(r);
    const Vec4 pa = r->bodyA ? qSimAdd3(r->bodyA->position, r->worldAnchorA) : r->worldAnchorA;
    const Vec4 pb = r->bodyB ? qSimAdd3(r->bodyB->position, r->worldAnchorB) : r->worldAnchorB;
    const Vec4 d = qSimSub3(pb, pa);
    Vec4 sep = kSimZeroVector;
    for (int k = 0; k < 3; ++k)
    {
        const Vec4& axis = r->frameAWorld[k];
        const float c = qSimDot3(d, axis);
        float e = c;
        if (k >= 3 - r->freeAxisCount)
        {
            const float lim = r->axisLimit[k];
            e = c > lim ? c - lim : c < -lim ? c + lim : 0.0f;
        }
        r->axisError[k] = e;
        qSimAddScaled3(sep, axis, e);
    }
    r->separation = sep;
    const float l = std::sqrt(qSimDot3(sep, sep));
    r->separationDir = l > 0.0f ? qSimScale3(sep, 1.0f / l) : V(1, 0, 0);
    r->flags &= ~JointLimitsActive;
    if (r->flags & JointTwistInUse)
        qJointUpdateTwistTip(r);
    for (JointLimitRecord* rec : {(r->flags & JointConeInUse) ? r->coneLimit : nullptr,
                                  (r->flags & JointTwistInUse) ? r->twistLimit : nullptr})
        if (rec)
        {
            qJointLimitError(r, r->bodyA, r->bodyB, r->bodyA != nullptr, r->bodyB != nullptr, rec);
            if (rec->violation != 0.0f)
                r->flags |= JointLimitsActive;
        }
    (void)w;
}

Vec4 PointRate(const SimulationBody* b, const Vec4& lever, bool acceleration)
{
    if (!qBodyIsMoving(b))
        return kSimZeroVector;
    Vec4 lin, ang;
    if (acceleration)
    {
        lin = qSimScale3(b->force, b->geometry->inverseMass);
        ang = b->torque;
        qmMatRotateVectorInPlace(b->inverseInertiaWorld, ang);
    }
    else
    {
        lin = b->linearVelocity;
        ang = b->angularVelocity;
    }
    return qSimAdd3(lin, qSimCross3(lever, ang));
}

void Bodies(const SimulationWorld* w, int i, SimulationBody** a, SimulationBody** b)
{
    const auto* r = static_cast<const JointRow*>(w->rowOwner[i]);
    *a = r->bodyA;
    *b = r->bodyB;
}

float Rate(const SimulationWorld* w, int i, bool acceleration)
{
    SimulationBody *a, *b;
    Bodies(w, i, &a, &b);
    const Vec4 va = PointRate(a, w->rowLeverA[i], acceleration);
    const Vec4 vb = PointRate(b, w->rowLeverB[i], acceleration);
    return qSimDot3(w->rowDirection[i], qSimSub3(va, vb));
}

void ForceRhs(SimulationWorld* w, int n)
{
    for (int i = 0; i < n; ++i)
        w->rhs[i] = Rate(w, i, true);
}

void VelocityRhs(SimulationWorld* w, int n)
{
    for (int i = 0; i < n; ++i)
        w->rhs[i] = Rate(w, i, false);
}

void ApplyImpulses(SimulationWorld* w, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float v = w->lambda[i];
        SimulationBody *a, *b;
        Bodies(w, i, &a, &b);
        const Vec4& d = w->rowDirection[i];
        auto push = [&](SimulationBody* x, float s, const Vec4& lever)
        {
            if (!qBodyIsMoving(x))
                return;
            qSimAddScaled3(x->linearVelocity, d, s * x->geometry->inverseMass);
            Vec4 dw;
            qBodyAngularResponse(x, dw, qSimScale3(d, s), lever);
            qSimAddScaled3(x->angularVelocity, dw, 1.0f);
        };
        push(a, v, w->rowLeverA[i]);
        push(b, -v, w->rowLeverB[i]);
    }
}

// Joints only: gravity and external forces, the force pass, velocities, the velocity pass, positions, the
// position pass.
struct JointScene
{
    SimTestWorld t;
    std::vector<SimulationBody*> bodies;
    std::vector<JointRow*> joints;

    JointScene()
    {
        t.world.gravity = V(0, -9.8f, 0);
        t.world.solverMode = SolverLimitRows;
        // The passes skip impulses below their tolerance while the solve counted them: keep it well under
        // the joint errors measured here.
        t.world.solverTolerance[0] = t.world.solverTolerance[1] = t.world.solverTolerance[2] = 1e-7f;
    }
    ~JointScene()
    {
        for (JointRow* j : joints)
            qJointRelease(j);
    }

    SimulationBody* Box(const Vec4& position, float half, float mass)
    {
        return Box(position, V(half, half, half), mass);
    }
    SimulationBody* Box(const Vec4& position, const Vec4& half, float mass)
    {
        SimulationBody* b = t.AddBox(position, half, mass);
        bodies.push_back(b);
        return b;
    }

    JointRow* Add(JointRow* j)
    {
        joints.push_back(j);
        for (int i = 0; i < qJointRowCount(j->kind, j); ++i)
        {
            j[i].flags |= JointEnabled;
            t.AddJoint(j + i);
        }
        return j;
    }

    void Prepare()
    {
        for (JointRow* j : joints)
            for (int i = 0; i < qJointRowCount(j->kind, j); ++i)
                PrepareRow(t.world, j + i);
    }

    void RunPass(int pass)
    {
        qSimulationBuildGroups(&t.world, pass);
        qSolverSetPass(&t.world, pass);
        for (int guard = 0; guard < 1000; ++guard)
        {
            int n;
            if (pass == 0)
                n = qSolverSolveIsland(0, &t.world, qSolverApplyForces, ForceRhs);
            else if (pass == 1)
                n = qSolverSolveIsland(0, &t.world, ApplyImpulses, VelocityRhs);
            else
            {
                // The solver's own position pass.
                SimSolverTolerance = t.world.solverTolerance[2];
                SimSolver.contactsPending = 0;
                SimSolver.jointsPending = 1;
                n = qSolverSolveIsland(0, &t.world, qSolverApplyCorrections, qSolverPositionErrors);
            }
            if (n == 0)
                break;
        }
    }

    // extra: a force added to each body before the force pass (null: gravity only).
    void Step(float dt, const Vec4* extra = nullptr)
    {
        for (SimulationBody* b : bodies)
            if (qBodyIsMoving(b))
            {
                Vec4 g;
                qBodyGetGravity(b, g);
                qBodyAddForceAtPoint(b, b->geometry->mass, g, nullptr);
                if (extra)
                    qBodyAddForceAtPoint(b, 1.0f, *extra, nullptr);
            }
        Prepare();
        RunPass(0);
        qSimulationApplyForces(&t.world, dt);
        RunPass(1);
        for (SimulationBody* b : bodies)
            if (qBodyIsMoving(b))
            {
                qSimulationIntegrateBody(&t.world, b, dt);
                b->position = b->predictedPosition;
                b->orientation = b->predictedOrientation;
                SimTestWorld::Refresh(b);
            }
        Prepare();
        RunPass(2);
        for (SimulationBody* b : bodies)
            SimTestWorld::Refresh(b);
        Prepare();

        t.world.worldTime += dt;
    }
};

float AnchorGap(const JointRow* r)
{
    const Vec4 pa = r->bodyA ? qSimAdd3(r->bodyA->position, r->worldAnchorA) : r->worldAnchorA;
    const Vec4 pb = r->bodyB ? qSimAdd3(r->bodyB->position, r->worldAnchorB) : r->worldAnchorB;
    const Vec4 d = qSimSub3(pb, pa);
    return std::sqrt(qSimDot3(d, d));
}
} // namespace

TEST(qJointStepped, PendulumPeriod)
{
    JointScene s;
    const float length = 1.0f, start = 0.05f;
    const Vec4 at = V(length * std::sin(start), -length * std::cos(start), 0);
    SimulationBody* bob = s.Box(at, 0.02f, 1.0f);
    const Vec4 anchorB = qSimScale3(at, -1.0f);
    s.Add(qJointCreateBall(nullptr, nullptr, bob, nullptr, &anchorB, 0, 0));
    const float dt = 1.0f / 240.0f;
    // Times of the swings through the bottom from +x to -x, interpolated within the step.
    std::vector<double> crossings;
    float prev = bob->position.x;
    for (int i = 0; i < 240 * 7 && crossings.size() < 4; ++i)
    {
        s.Step(dt);
        const float x = bob->position.x;
        if (prev > 0.0f && x <= 0.0f)
            crossings.push_back((i + prev / (prev - x)) * dt);
        prev = x;
    }
    ASSERT_GE(crossings.size(), 3u);
    const double period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    const double expected = 2.0 * M_PI * std::sqrt(length / 9.8);
    EXPECT_NEAR(period, expected, 0.02 * expected);
}

TEST(qJointStepped, BallAnchorsStayTogether)
{
    JointScene s;
    // A two-link chain from a fixed point, released sideways, with some spin on the second link.
    SimulationBody* a = s.Box(V(0.5f, 0, 0), 0.1f, 1.0f);
    SimulationBody* b = s.Box(V(1.0f, 0, 0.1f), 0.1f, 2.0f);
    b->angularVelocity = V(0.5f, 1.0f, -0.3f);
    const Vec4 pivotA = V(-0.5f, 0, 0);
    const Vec4 linkA = V(0.25f, 0, 0.05f), linkB = V(-0.25f, 0, -0.05f);
    JointRow* top = s.Add(qJointCreateBall(nullptr, nullptr, a, nullptr, &pivotA, 0, 0));
    JointRow* mid = s.Add(qJointCreateBall(nullptr, a, b, &linkA, &linkB, 0, 0));
    float worst = 0.0f;
    for (int i = 0; i < 600; ++i)
    {
        s.Step(1.0f / 120.0f);
        worst = std::max(worst, std::max(AnchorGap(top), AnchorGap(mid)));
    }
    EXPECT_LT(worst, 0.01f * SimJointPointSpacing);
    // The chain did swing.
    EXPECT_LT(a->position.y, -0.1f);
}

TEST(qJointStepped, LimitedHingeHoldsItsLimit)
{
    // A bar hinged about z at its end, level at creation; gravity swings it down, the limit stops it at -0.5
    // rad. A short bar takes large turns from each row of the position pass, which cancel only in sum.
    const struct
    {
        float half, overshoot;
    } bars[] = {{1.0f, 0.01f}, {0.25f, 0.02f}};
    for (const auto& [half, overshoot] : bars)
    {
        SCOPED_TRACE(half);
        JointScene s;
        SimulationBody* bar = s.Box(V(half, 0, 0), V(half, 0.05f, 0.05f), 1.0f);
        const Vec4 anchorB = V(-half, 0, 0);
        JointRow* h = s.Add(
            qJointCreateHingeLimited(nullptr, nullptr, bar, nullptr, &anchorB, V(0, 0, 1), -0.5f, 0.5f, 0, 0));
        ASSERT_NE(h->coneLimit, nullptr);
        float worstViolation = 0.0f, lowest = 0.0f, worstGap = 0.0f;
        for (int i = 0; i < 600; ++i)
        {
            s.Step(1.0f / 120.0f);
            worstViolation = std::max(worstViolation, h->coneLimit->violation);
            lowest = std::min(lowest, std::atan2(bar->position.y, bar->position.x));
            worstGap = std::max(worstGap, AnchorGap(h));
        }
        // Limit rows start past the solver's limit threshold (0.002); the passes hold the limit there, within
        // the test world's usual pass tolerance.
        EXPECT_LE(worstViolation, 0.002f + 1e-4f);
        EXPECT_GT(lowest, -0.5f - overshoot);
        EXPECT_LT(lowest, -0.45f); // it did reach the limit
        EXPECT_LT(worstGap, 0.01f);
    }
}

TEST(qJointStepped, BreaksOnTheStepTheForcePassesItsLimit)
{
    JointScene s;
    SimulationBody* bob = s.Box(V(0, -1, 0), 0.1f, 2.0f);
    const Vec4 anchorB = V(0, 1, 0);
    JointRow* j = s.Add(qJointCreateBall(nullptr, nullptr, bob, nullptr, &anchorB, 0, 0));
    qJointSetBreakLimits(j, JointBreakForceAbove, 60.0f, 0.0f, 77);
    // The load on the joint is the weight (19.6) plus a downward pull rising by 1 each step: past 60 on the
    // step whose pull is 41.
    int broke = -1;
    for (int i = 0; i < 100 && broke < 0; ++i)
    {
        const Vec4 pull = V(0, -float(i), 0);
        s.Step(1.0f / 120.0f, &pull);
        if (qJointCheckBreak(j) == JointBreakForceAbove)
            broke = i;
        else
            EXPECT_LE(qSimDot3(j->constraintForce, j->constraintForce), j->breakForceMax2);
    }
    EXPECT_EQ(broke, 41);
    EXPECT_EQ(j->breakUserValue, 77);
}
