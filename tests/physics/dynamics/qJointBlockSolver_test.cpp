// The joint block solver: assembly against an explicit J M^-1 J^T in double precision (dense and profile),
// set-up rules, the threshold, the sweeps, impulses, and a chain stepped on the test world.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/qJoint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct BlockRowGeometry
{
    Vec4 d, a, b;
};

BlockRowGeometry BlockRow(const JointRow* joint, int r)
{
    const JointRow* row = r < 3 ? joint : joint + 1;
    return {row->frameAWorld[r < 3 ? r : r - 3], row->worldAnchorA, row->worldAnchorB};
}

// One row of J M^-1 against another, in double: for each body both rows touch, the linear and angular parts.
double Explicit(const JointRow* ji, int ri, const JointRow* jj, int rj)
{
    const BlockRowGeometry gi = BlockRow(ji, ri), gj = BlockRow(jj, rj);
    double sum = 0.0;
    // Rate of a row: d . (v_A + a x w_A) - d . (v_B + b x w_B): J_A = (d, d x a), J_B = -(d, d x b).
    auto part = [&](const SimulationBody* body, const BlockRowGeometry& g, int side, double J[6])
    {
        (void)body;
        const Vec4 lever = side == 0 ? g.a : g.b;
        const double s = side == 0 ? 1.0 : -1.0;
        const double dx = g.d.x, dy = g.d.y, dz = g.d.z, ax = lever.x, ay = lever.y, az = lever.z;
        J[0] = s * dx, J[1] = s * dy, J[2] = s * dz;
        J[3] = s * (dy * az - dz * ay), J[4] = s * (dz * ax - dx * az), J[5] = s * (dx * ay - dy * ax);
    };
    const SimulationBody* bi[2] = {ji[ri < 3 ? 0 : 1].bodyA, ji[ri < 3 ? 0 : 1].bodyB};
    const SimulationBody* bj[2] = {jj[rj < 3 ? 0 : 1].bodyA, jj[rj < 3 ? 0 : 1].bodyB};
    for (int si = 0; si < 2; ++si)
        for (int sj = 0; sj < 2; ++sj)
        {
            const SimulationBody* b = bi[si];
            if (!b || b != bj[sj] || !(b->flags & BodyDynamic))
                continue;
            double Ji[6], Jj[6];
            part(b, gi, si, Ji);
            part(b, gj, sj, Jj);
            const double im = b->geometry->inverseMass;
            sum += im * (Ji[0] * Jj[0] + Ji[1] * Jj[1] + Ji[2] * Jj[2]);
            // Row-vector inverse inertia: (J_i,ang M) . J_j,ang.
            const Matrix44& m = b->inverseInertiaWorld;
            for (int c = 0; c < 3; ++c)
            {
                double t = 0.0;
                for (int r = 0; r < 3; ++r)
                    t += Ji[3 + r] * double(m.m[r][c]);
                sum += t * Jj[3 + c];
            }
        }
    return sum;
}

// A tree of joints over turned boxes: joint i has the parent body as A (the world for the first) and body i
// as B; every third joint hangs off the same parent as the one before it, so that siblings share body A.
struct JointTree
{
    SimTestWorld t;
    std::vector<SimulationBody*> bodies;
    std::vector<JointRow*> joints;

    JointTree(int count, unsigned seed, bool mixedKinds = true)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < count; ++i)
        {
            SimulationBody* b = t.AddBox(V(float(i), u(rng), u(rng)), V(0.3f + 0.1f * u(rng), 0.2f, 0.25f),
                                         1.0f + 0.5f * float(i % 3));
            qmQuatFromAxisAngle(b->orientation, V(0.6f, 0.0f, 0.8f), u(rng) * 2.0f);
            SimTestWorld::Refresh(b);
            bodies.push_back(b);
        }
        const int32_t kinds[] = {0, 5, 1, 6, 23, 10, 0};
        for (int i = 0; i < count; ++i)
        {
            const int parent = (i % 3 == 2) ? i - 2 : i - 1;
            SimulationBody* a = parent >= 0 ? bodies[size_t(parent)] : nullptr;
            const Vec4 anchorA = V(0.2f, 0.1f * u(rng), 0.05f), anchorB = V(-0.2f, 0.1f, 0.1f * u(rng));
            const int32_t kind = mixedKinds ? kinds[i % 7] : 0;
            JointCreateParams p = {};
            p.p[0] = 0.0f, p.p[1] = 0.6f, p.p[2] = 0.8f;
            p.p[4] = 0.0f, p.p[5] = 1.0f, p.p[6] = 0.0f;
            if (kind == 1)
                p.p[8] = 0.5f, p.p[9] = -0.2f, p.p[10] = 0.2f;
            if (kind == 6)
                p.p[4] = -0.5f, p.p[5] = 0.5f;
            if (kind == 23)
                p.p[4] = -0.1f, p.p[5] = 0.3f;
            uint32_t flags = 1;
            if (kind == 10)
            {
                // Axle and suspension given in world orientation, perpendicular: the wheel's frame is
                // orthonormal, as the blocks take every frame to be.
                p.p[0] = 0.0f, p.p[1] = 0.0f, p.p[2] = 1.0f;
                p.p[10] = FLT_MAX, p.p[11] = FLT_MAX;
                flags |= JointWorldParams;
            }
            joints.push_back(
                qJointCreateOfKind(nullptr, a, bodies[size_t(i)], &anchorA, &anchorB, flags, kind, &p, 0));
        }
    }
    ~JointTree()
    {
        for (JointRow* j : joints)
            qJointRelease(j);
    }
};

void ExpectMatchesExplicit(JointBlockSolver* s)
{
    int checked = 0;
    for (int k = 0; k < s->jointCount; ++k)
        for (int l = 0; l < s->jointCount; ++l)
            for (int i = 0; i < s->rows[k]; ++i)
                for (int j = 0; j < s->rows[l]; ++j)
                {
                    const int r = s->firstRow[k] + i, c = s->firstRow[l] + j;
                    const double e = Explicit(s->joints[k], i, s->joints[l], j);
                    const float* stored = qJointBlockEntry(s, r, c);
                    if (!stored)
                    {
                        EXPECT_EQ(e, 0.0) << "unstored " << r << "," << c;
                        continue;
                    }
                    const double scale = std::sqrt(std::fabs(Explicit(s->joints[k], i, s->joints[k], i) *
                                                             Explicit(s->joints[l], j, s->joints[l], j)));
                    EXPECT_NEAR(*stored, e, 1e-5 * (std::fabs(e) + scale)) << r << "," << c;
                    ++checked;
                }
    EXPECT_GT(checked, 0);
}
} // namespace

TEST(qJointBlockSolver, AssemblyMatchesExplicitProducts)
{
    for (unsigned seed : {1u, 2u, 3u})
        for (uint32_t flags : {0u, 1u})
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " flags " << flags);
            JointTree tree(14, seed);
            JointBlockSolver* s = qJointBlockSolverCreate(nullptr, tree.joints.data(),
                                                          int(tree.joints.size()), flags, 0, nullptr);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->flags & JointBlockProfile, flags);
            ExpectMatchesExplicit(s);
            // Bodies turned and moved: a build follows them, sibling blocks included.
            for (SimulationBody* b : tree.bodies)
            {
                qmQuatFromAxisAngle(b->orientation, V(0, 1, 0), 0.3f * float(b->bodyId));
                SimTestWorld::Refresh(b);
            }
            for (JointRow* j : tree.joints)
                qJointRefreshRows(j);
            qJointBlockBuild(s);
            ExpectMatchesExplicit(s);
            qJointBlockSolverDestroy(s);
        }
}

TEST(qJointBlockSolver, RowsByKindAndFiveRowCoupling)
{
    const int expected[24] = {3, 3, 0, 0, 0, 5, 5, 5, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(qJointBlockRowsOfKind(k), expected[k]) << k;
    // A hinge between a body and the world: rows 0/3 and 1/4 share an axis (linear term), 0 and 4 do not.
    SimTestWorld t;
    SimulationBody* b = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 2.0f);
    JointRow* h = qJointCreateHinge(nullptr, nullptr, b, nullptr, nullptr, V(0, 0, 1), V(0, 0, 1), 0, 0);
    JointRow* list[1] = {h};
    JointBlockSolver* s = qJointBlockSolverCreate(nullptr, list, 1, 0, 0, nullptr);
    ASSERT_EQ(s->rowCount, 5);
    // Lever arms lie along the axis: angular terms of rows along x and y through anchors on z.
    const float im = 0.5f;
    const float ang03 = float(Explicit(h, 0, h, 3)) - im;
    EXPECT_NEAR(*qJointBlockEntry(s, 0, 3), im + ang03, 1e-6f);
    EXPECT_NEAR(*qJointBlockEntry(s, 0, 4), float(Explicit(h, 0, h, 4)), 1e-6f);
    EXPECT_NEAR(*qJointBlockEntry(s, 1, 4), float(Explicit(h, 1, h, 4)), 1e-6f);
    EXPECT_EQ(*qJointBlockEntry(s, 0, 3), *qJointBlockEntry(s, 3, 0));
    qJointBlockSolverDestroy(s);
    qJointRelease(h);
}

TEST(qJointBlockSolver, SetUpPairsStorageAndLayout)
{
    SimTestWorld t;
    SimulationBody* p = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* q = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* r = t.AddBox(V(2, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    // j0: world-p, j1: q-p (shares only body B with j0), j2: p-r, j3: q-r (body A shared with j1), j4: a
    // weld p-q (no rows, still a joint of the list).
    JointRow* j[5] = {
        qJointCreateBall(nullptr, nullptr, p, nullptr, nullptr, 0, 0),
        qJointCreateBall(nullptr, q, p, nullptr, nullptr, 0, 0),
        qJointCreateBall(nullptr, p, r, nullptr, nullptr, 0, 0),
        qJointCreateBall(nullptr, q, r, nullptr, nullptr, 0, 0),
        qJointCreateWeld(nullptr, p, q, nullptr, nullptr, 0, 0),
    };
    ASSERT_NE(j[1]->flags & JointFixedFrame, 0u);
    JointBlockSolver* s = qJointBlockSolverCreate(nullptr, j, 5, 0, 0x1234, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rowCount, 12);
    EXPECT_EQ(s->rows[4], 0);
    EXPECT_EQ(s->userWord, 0x1234u);
    // Pairs (the second joint's body A shared): j0-j2 and j0-j4 through p, j1-j2 through p, j4-j1 and j4-j3
    // through q; j2 and j3 share only body B, j2 and j4 only body A: no pair.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < s->pairCount; ++i)
        pairs.emplace_back(s->pairs[2 * i], s->pairs[2 * i + 1]);
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 2}, {0, 4}, {1, 2}, {4, 1}, {4, 3}}));
    for (int i = 0; i < s->pairCount; ++i)
    {
        // The second joint's body A is the shared body.
        const JointRow* first = j[s->pairs[2 * i]];
        const JointRow* second = j[s->pairs[2 * i + 1]];
        EXPECT_TRUE(second->bodyA == first->bodyA || second->bodyA == first->bodyB);
    }
    // Kinds 0 and 1 meeting through body A lose their fixed frame; j0 (world A) keeps it.
    EXPECT_EQ(j[1]->flags & JointFixedFrame, 0u);
    EXPECT_EQ(j[3]->flags & JointFixedFrame, 0u);
    EXPECT_NE(j[0]->flags & JointFixedFrame, 0u);
    // Sharing only body B: the block stays zero.
    EXPECT_EQ(*qJointBlockEntry(s, s->firstRow[2], s->firstRow[3]), 0.0f);
    // One 64-byte aligned block in the record's order.
    const uintptr_t base = uintptr_t(s->block);
    EXPECT_EQ(base % 64, 0u);
    const void* order[] = {s->matrix,   s->rhs,   s->solution, s->inverseDiagonal, s->workA, s->workB,
                           s->firstRow, s->pairs, s->rows};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i)
    {
        EXPECT_EQ(uintptr_t(order[i]) % 64, 0u) << i;
        if (i != 0)
        {
            EXPECT_GT(uintptr_t(order[i]), uintptr_t(order[i - 1])) << i;
        }
    }
    qJointBlockSolverDestroy(s);
    for (JointRow* x : j)
        qJointRelease(x);
}

// Three joints of 3, 2 and 5 rows over four bodies: all share with the middle one, and the first with the
// last too, except for the tail that decides the profile estimate.
TEST(qJointBlockSolver, ProfileKeptUpToNineTenths)
{
    SimTestWorld t;
    SimulationBody* b[6];
    for (int i = 0; i < 6; ++i)
        b[i] = t.AddBox(V(float(i), 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    struct Case
    {
        int bodies[4][2]; // bodies A, B of four joints (-1 world)
        int32_t kinds[4];
        bool profile;
    } cases[] = {
        // 2, 3, 2, 3 rows (n = 10); j0-j2 and j1-j3 far apart: 14 + 30 + 20 + 24 = 88 <= 90: profile.
        {{{-1, 0}, {0, 1}, {0, 2}, {1, 3}}, {23, 0, 23, 0}, true},
        // Every joint on body 0: 100 > 90: dense.
        {{{-1, 0}, {0, 1}, {0, 2}, {0, 3}}, {23, 0, 23, 0}, false},
    };
    for (const Case& c : cases)
    {
        std::vector<JointRow*> joints;
        for (int i = 0; i < 4; ++i)
        {
            SimulationBody* a = c.bodies[i][0] >= 0 ? b[c.bodies[i][0]] : nullptr;
            JointCreateParams p = {};
            p.p[0] = 1, p.p[4] = -0.1f, p.p[5] = 0.1f;
            joints.push_back(
                qJointCreateOfKind(nullptr, a, b[c.bodies[i][1]], nullptr, nullptr, 0, c.kinds[i], &p, 0));
        }
        JointBlockSolver* s =
            qJointBlockSolverCreate(nullptr, joints.data(), 4, JointBlockProfile, 0, nullptr);
        EXPECT_EQ((s->flags & JointBlockProfile) != 0, c.profile);
        ExpectMatchesExplicit(s);
        qJointBlockSolverDestroy(s);
        for (JointRow* j : joints)
            qJointRelease(j);
    }
}

TEST(qJointBlockSolver, ProfileOfExactlyNineTenthsIsKept)
{
    SimTestWorld t;
    SimulationBody* b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = t.AddBox(V(float(i), 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    // Rows 3, 3, 2, 2 (n = 10). Joint i has body i as B and the listed body as A.
    struct Case
    {
        int parents[4];
        bool profile;
    } cases[] = {
        // Spans 6, 10, 10, 10 wide (j0 meets j1 and j3, j1 meets j2): 90, exactly 0.9 n^2: kept.
        {{-1, 0, 1, 0}, true},
        // Every joint on body 0: 100: dense.
        {{-1, 0, 0, 0}, false},
    };
    const int32_t kinds[4] = {0, 0, 23, 23};
    for (const Case& c : cases)
    {
        std::vector<JointRow*> joints;
        for (int i = 0; i < 4; ++i)
        {
            JointCreateParams p = {};
            p.p[0] = 1, p.p[4] = -0.1f, p.p[5] = 0.1f;
            SimulationBody* a = c.parents[i] >= 0 ? b[c.parents[i]] : nullptr;
            joints.push_back(qJointCreateOfKind(nullptr, a, b[i], nullptr, nullptr, 0, kinds[i], &p, 0));
        }
        JointBlockSolver* s =
            qJointBlockSolverCreate(nullptr, joints.data(), 4, JointBlockProfile, 0, nullptr);
        EXPECT_EQ((s->flags & JointBlockProfile) != 0, c.profile) << c.parents[2];
        if (c.profile)
        {
            int stored = 0;
            for (int r = 0; r < s->rowCount; ++r)
                stored += s->profileWidth[r];
            EXPECT_EQ(stored, 90);
        }
        ExpectMatchesExplicit(s);
        qJointBlockSolverDestroy(s);
        for (JointRow* j : joints)
            qJointRelease(j);
    }
}

TEST(qJointBlockSolver, ThresholdSweepsAndImpulses)
{
    SimTestWorld t;
    SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 2.0f);
    b->world = nullptr; // no world: the threshold is 0.0001
    const Vec4 anchorB = V(-1, 0, 0);
    JointRow* j = qJointCreateBall(nullptr, nullptr, b, nullptr, &anchorB, 0, 0);
    JointRow* list[1] = {j};
    JointBlockSolver* s = qJointBlockSolverCreate(nullptr, list, 1, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(s->threshold, 0.0001f);
    b->linearVelocity = V(0, 0.00009f, 0);
    EXPECT_EQ(qJointBlockErrors(s), 0);
    b->linearVelocity = V(0, 0.00011f, 0);
    EXPECT_EQ(qJointBlockErrors(s), 1);
    // The solve stops the anchor: B's anchor velocity along every row goes to 0 (the ball's rows are
    // independent enough for 7 sweeps).
    b->linearVelocity = V(0.3f, 1.0f, -0.2f);
    b->angularVelocity = V(0.1f, 0.2f, 0.3f);
    ASSERT_EQ(qJointBlockErrors(s), 1);
    qJointBlockBuild(s);
    qJointBlockGaussSeidel(s, s->rhs, s->solution, s->inverseDiagonal);
    EXPECT_NE(s->flags & JointBlockInverseReady, 0u);
    qJointBlockApply(s);
    Vec4 v;
    qJointBlockAnchorVelocity(j, v);
    EXPECT_LT(std::sqrt(qSimDot3(v, v)), 1e-3f);
    EXPECT_EQ(j->constraintForce2.x, s->solution[0]);
    qJointBlockSolverDestroy(s);
    qJointRelease(j);

    // -P at anchor A, +P at anchor B.
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* c = t.AddBox(V(2, 0, 0), V(0.2f, 0.2f, 0.2f), 4.0f);
    const Vec4 la = V(0, 1, 0), lc = V(0, -1, 0);
    JointRow* k = qJointCreateBall(nullptr, a, c, &la, &lc, 0, 0);
    qJointBlockApplyImpulse(k, V(2, 0, 0));
    EXPECT_FLOAT_EQ(a->linearVelocity.x, -2.0f);
    EXPECT_FLOAT_EQ(c->linearVelocity.x, 0.5f);
    Vec4 expectA = qSimCross3(V(2, 0, 0), la), expectC = qSimCross3(V(2, 0, 0), lc);
    qmMatRotateVectorInPlace(a->inverseInertiaWorld, expectA);
    qmMatRotateVectorInPlace(c->inverseInertiaWorld, expectC);
    EXPECT_FLOAT_EQ(a->angularVelocity.z, -expectA.z);
    EXPECT_FLOAT_EQ(c->angularVelocity.z, expectC.z);
    qJointRelease(k);
}

TEST(qJointBlockSolver, GaussSeidelStartAndSweeps)
{
    // A two-row system by hand: [[4, 1], [1, 3]] x = [1, 2]; start x = rhs / diagonal, then 7 sweeps.
    JointBlockSolver s = {};
    float m[4] = {4, 1, 1, 3}, rhs[2] = {1, 2}, x[2], inv[2];
    s.matrix = m;
    s.inverseDiagonal = inv;
    s.rowCount = s.stride = 2;
    qJointBlockGaussSeidel(&s, rhs, x, inv);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(inv[0], 0.25f);
    double ex[2] = {0.25, 2.0 / 3.0};
    for (int sweep = 0; sweep < 7; ++sweep)
    {
        ex[0] = (1.0 - ex[1]) / 4.0;
        ex[1] = (2.0 - ex[0]) / 3.0;
    }
    EXPECT_NEAR(x[0], ex[0], 1e-6);
    EXPECT_NEAR(x[1], ex[1], 1e-6);
    // A zero diagonal (both bodies static) gives inverse 0: its row does nothing, no NaN.
    float z[4] = {0, 0, 0, 2}, zr[2] = {5, 1}, zx[2], zi[2];
    s.matrix = z;
    s.inverseDiagonal = zi;
    s.flags = 0;
    qJointBlockGaussSeidel(&s, zr, zx, zi);
    EXPECT_EQ(zi[0], 0.0f);
    EXPECT_EQ(zx[0], 0.0f);
    EXPECT_FLOAT_EQ(zx[1], 0.5f);
}

namespace
{
// Position errors along the first rows' constrained axes, as the world fills them: d . (anchor B - anchor A).
void FillErrors(JointRow* j)
{
    for (int r = 0; r < qJointRowCount(j->kind, j); ++r)
    {
        JointRow& row = j[r];
        const Vec4 pa = row.bodyA ? qSimAdd3(row.bodyA->position, row.worldAnchorA) : row.worldAnchorA;
        const Vec4 pb = row.bodyB ? qSimAdd3(row.bodyB->position, row.worldAnchorB) : row.worldAnchorB;
        for (int k = 0; k < 3; ++k)
            row.axisError[k] = qSimDot3(row.frameAWorld[k], qSimSub3(pb, pa));
    }
}

float ChainStep(SimTestWorld& t, std::vector<SimulationBody*>& bodies, std::vector<JointRow*>& joints,
                JointBlockSolver* s, float dt)
{
    for (SimulationBody* b : bodies)
    {
        Vec4 g;
        qBodyGetGravity(b, g);
        qBodyAddForceAtPoint(b, b->geometry->mass, g, nullptr);
    }
    qSimulationApplyForces(&t.world, dt);
    for (JointRow* j : joints)
    {
        qJointRefreshRows(j);
        FillErrors(j);
    }
    if (qJointBlockErrors(s))
    {
        qJointBlockBuild(s);
        qJointBlockGaussSeidel(s, s->rhs, s->solution, s->inverseDiagonal);
        qJointBlockApply(s);
    }
    for (SimulationBody* b : bodies)
    {
        qSimulationIntegrateBody(&t.world, b, dt);
        b->position = b->predictedPosition;
        b->orientation = b->predictedOrientation;
        SimTestWorld::Refresh(b);
    }
    float worst = 0.0f;
    for (JointRow* j : joints)
    {
        qJointRefreshRows(j);
        const Vec4 pa = j->bodyA ? qSimAdd3(j->bodyA->position, j->worldAnchorA) : j->worldAnchorA;
        const Vec4 pb = qSimAdd3(j->bodyB->position, j->worldAnchorB);
        const Vec4 d = qSimSub3(pb, pa);
        worst = std::max(worst, std::sqrt(qSimDot3(d, d)));
    }
    return worst;
}
} // namespace

TEST(qJointBlockSolver, HangingChainHoldsItsAnchors)
{
    SimTestWorld t;
    t.world.gravity = V(0, -9.8f, 0);
    std::vector<SimulationBody*> bodies;
    std::vector<JointRow*> joints;
    const float link = 0.3f;
    for (int i = 0; i < 10; ++i)
    {
        // Hanging straight, the lower links pushed sideways.
        SimulationBody* b = t.AddBox(V(0, -link * (float(i) + 0.5f), 0), V(0.05f, link / 2, 0.05f), 1.0f,
                                     V(0.05f * float(i), 0, 0.02f * float(i)));
        bodies.push_back(b);
        const Vec4 top = V(0, link / 2, 0), bottom = V(0, -link / 2, 0);
        const Vec4 pivot = V(0, 0, 0);
        joints.push_back(i == 0 ? qJointCreateBall(nullptr, nullptr, b, &pivot, &top, 0, 0)
                                : qJointCreateBall(nullptr, bodies[size_t(i) - 1], b, &bottom, &top, 0, 0));
    }
    JointBlockSolver* s = qJointBlockSolverCreate(nullptr, joints.data(), 10, JointBlockProfile, 0, nullptr);
    ASSERT_NE(s, nullptr);
    float worst = 0.0f;
    // Seven sweeps leave part of each step's weight unsolved along ten links; at 240 steps a second that sag
    // stays under the bound.
    for (int i = 0; i < 480; ++i)
        worst = std::max(worst, ChainStep(t, bodies, joints, s, 1.0f / 240.0f));
    EXPECT_LT(worst, 0.01f * SimJointPointSpacing);
    qJointBlockSolverDestroy(s);
    for (JointRow* j : joints)
        qJointRelease(j);
}

TEST(qJointBlockSolver, FreeChainKeepsItsMomentum)
{
    SimTestWorld t; // no gravity
    std::vector<SimulationBody*> bodies;
    std::vector<JointRow*> joints;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 10; ++i)
    {
        SimulationBody* b =
            t.AddBox(V(0.3f * float(i), 0, 0), V(0.15f, 0.05f, 0.05f), 1.0f + 0.2f * float(i));
        b->linearVelocity = V(u(rng), u(rng), u(rng));
        b->angularVelocity = V(u(rng), u(rng), u(rng));
        bodies.push_back(b);
        if (i != 0)
        {
            const Vec4 right = V(0.15f, 0, 0), left = V(-0.15f, 0, 0);
            joints.push_back(qJointCreateBall(nullptr, bodies[size_t(i) - 1], b, &right, &left, 0, 0));
        }
    }
    JointBlockSolver* s = qJointBlockSolverCreate(nullptr, joints.data(), int(joints.size()), 0, 0, nullptr);
    const Vec4 before = t.LinearMomentum();
    for (int i = 0; i < 120; ++i)
        ChainStep(t, bodies, joints, s, 1.0f / 120.0f);
    const Vec4 after = t.LinearMomentum();
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
    qJointBlockSolverDestroy(s);
    for (JointRow* j : joints)
        qJointRelease(j);
}

TEST(qJointBlockSolver, SharedBodyABallsLoseFixedFrameWithoutPhysicalChange)
{
    // Two balls hang off one turned body A. The set-up clears their fixed-frame flag, so their axes turn with
    // A; a point row's axes span every direction, so the solved anchors stop all the same.
    for (bool cleared : {true, false})
    {
        SimTestWorld t;
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.3f, 0.3f, 0.3f), 2.0f, V(0.2f, -0.1f, 0.3f));
        qmQuatFromAxisAngle(a->orientation, V(0.6f, 0.8f, 0), 0.9f);
        SimTestWorld::Refresh(a);
        SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f, V(0, 1, 0));
        SimulationBody* c = t.AddBox(V(-1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f, V(0, 0, -1));
        const Vec4 ab = V(0.5f, 0, 0), ba = V(-0.5f, 0, 0);
        JointRow* j[2] = {qJointCreateBall(nullptr, a, b, &ab, &ba, 0, 0),
                          qJointCreateBall(nullptr, a, c, &ba, &ab, 0, 0)};
        JointBlockSolver* s = qJointBlockSolverCreate(nullptr, j, 2, 0, 0, nullptr);
        EXPECT_EQ(j[0]->flags & JointFixedFrame, 0u);
        EXPECT_EQ(j[1]->flags & JointFixedFrame, 0u);
        if (!cleared)
        {
            for (JointRow* x : j)
            {
                x->flags |= JointFixedFrame;
                qJointRefreshRows(x);
            }
            qJointBlockBuild(s);
        }
        else
            EXPECT_GT(std::fabs(j[0]->frameAWorld[0].y), 0.1f); // the axes did turn with A
        // A few rounds of the solve: both anchors come to rest relative to A.
        for (int round = 0; round < 4; ++round)
        {
            if (!qJointBlockErrors(s))
                break;
            qJointBlockBuild(s);
            qJointBlockGaussSeidel(s, s->rhs, s->solution, s->inverseDiagonal);
            qJointBlockApply(s);
        }
        for (JointRow* x : j)
        {
            Vec4 v;
            qJointBlockAnchorVelocity(x, v);
            EXPECT_LT(std::sqrt(qSimDot3(v, v)), 1e-3f) << cleared;
        }
        qJointBlockSolverDestroy(s);
        qJointRelease(j[0]);
        qJointRelease(j[1]);
    }
}
