// Island rows and the pass driver: joint axis rows, the contacts-alone switch, static partners, pass bits
// and tolerances, skipped empty joint rows, over-capacity islands, iterative solves and the position pass.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"
#include "physics/dynamics/qSolverPasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A joint row of body a to the world with its first freeCount axes counted from 2 down free.
std::unique_ptr<JointRow> MakeRow(SimulationBody* a, int freeCount)
{
    // Zeroing the whole row first means every field not set below, such as axisError,
    // constraintForce and bodyB, starts at zero.
    auto row = std::make_unique<JointRow>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof(JointRow));
    row->bodyA = a;
    row->flags = JointEnabled | JointFirstRow;
    row->freeAxisCount = freeCount;
    for (int i = 0; i < 3; ++i)
    {
        // Each row of frameAWorld is a unit axis (x, then y, then z) with w 1, so axis i of the
        // joint lies along world axis i.
        row->frameAWorld[i] = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 1.0f};
        // A limit of 1 on every axis: a free axis with a small error stays inside it unless a case
        // lowers the limit.
        row->axisLimit[i] = 1.0f;
    }
    row->worldAnchorA = {0, 0, 0, 1};
    return row;
}

// Right-hand sides that ask every row for the same value.
float gRhsValue = 0.0f;
// Counts CountApply calls; each test resets it before solving.
int gApplied = 0;
// Used as the right-hand-side callback: every one of the island's n rows gets the same value, so a
// test picks a separating or an approaching row by setting gRhsValue.
void ConstantRhs(SimulationWorld* w, int n)
{
    for (int i = 0; i < n; ++i)
        w->rhs[i] = gRhsValue;
}
// Used as the apply callback; it only counts, so a test can see whether the solve applied its
// result.
void CountApply(SimulationWorld*, int)
{
    ++gApplied;
}

// Runs the setup in the order the tests rely on: build the groups for the pass, select the pass,
// then begin the island. Returns the row count of the island that was begun.
int Build(SimTestWorld& t, int pass)
{
    qSimulationBuildGroups(&t.world, pass);
    qSolverSetPass(&t.world, pass);
    return qSolverBeginIsland(&t.world);
}
} // namespace

// One free axis (axis 2) and two held axes. The held axes always give two rows. The free axis adds
// a third row when its error is 0.0025 but not when it is 0.0015. A negative error adds 0x1000000
// to that row's flags. A zero limit turns 0x900 into 0xa00 and leaves boundedRows at 0.
TEST(qSolverIsland, FreeJointAxisRowsByError)
{
    struct Case
    {
        float error;
        float limit;
        int rows;
        uint32_t thirdRow; // flags of the free axis's row (without the closing bits)
        int bounded;
    };
    const Case cases[] = {
        {0.0015f, 1.0f, 2, 0, 0},
        {0.0025f, 1.0f, 3, 0x4000 | 0x900, 1},
        {-0.0025f, 1.0f, 3, 0x4000 | 0x900 | 0x1000000, 1},
        {0.0025f, 0.0f, 3, 0x4000 | 0xa00, 0},
    };
    for (const Case& c : cases)
    {
        SimTestWorld t;
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        auto row = MakeRow(a, 1);
        row->axisError[2] = c.error;
        row->axisLimit[2] = c.limit;
        t.AddJoint(row.get());
        const int n = Build(t, 0);
        ASSERT_EQ(n, c.rows) << c.error;
        EXPECT_EQ(t.world.rowFlags[0], 0x1000u | 0xa00u) << c.error;
        // The closing bits sit only on the joint's last row: row 1 when there are two rows, row 2
        // when there are three.
        const uint32_t closing = 0x2800000;
        if (c.rows == 2)
            EXPECT_EQ(t.world.rowFlags[1], 0x2000u | 0xa00u | closing);
        else
        {
            EXPECT_EQ(t.world.rowFlags[1], 0x2000u | 0xa00u);
            EXPECT_EQ(t.world.rowFlags[2], c.thirdRow | closing) << c.error;
        }
        // Of the cases, boundedRows is 1 only where the free axis made a row and its limit is
        // nonzero.
        EXPECT_EQ(SimSolver.boundedRows, c.bounded) << c.error;
        EXPECT_TRUE(row->flags & JointUngrouped); // taken into the island
    }
}

// freeCount 0 gives the joint three held axes. With the switch off, the island has the contact row
// plus those three (4 rows). With SolverContactsAlone set, only the contact row remains. The
// contact row comes first either way.
TEST(qSolverIsland, ContactsAloneSwitchLeavesJointRowsOut)
{
    for (bool alone : {false, true})
    {
        SimTestWorld t;
        SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        t.AddContact(a, ground, V(0, -0.5f, 0), V(0, 1, 0), 0.01f);
        auto row = MakeRow(a, 0);
        t.AddJoint(row.get());
        t.world.solverMode = alone ? SolverContactsAlone : 0u;
        const int n = Build(t, 0);
        EXPECT_EQ(n, alone ? 1 : 4) << alone;
        EXPECT_EQ(t.world.rowFlags[0], 0x800100u);
    }
}

// The ground has mass 0 and the second contact has no body B, so only A contributes. Both contacts
// lie straight under A's centre along the normal, which gives no angular term. Every entry of the
// 2 x 2 matrix is therefore 1/2 for A's mass of 2.
TEST(qSolverIsland, StaticOrMissingBodyBGetsNoBlocksAndNoForce)
{
    SimTestWorld t;
    t.world.flags = 0;
    SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 2.0f);
    // Two contacts straight below the centre: the matrix is A's inverse mass only.
    SimulationContact* c0 = t.AddContact(a, ground, V(0, -0.5f, 0), V(0, 1, 0), 0.01f);
    t.AddContact(a, nullptr, V(0, -0.5f, 0), V(0, 1, 0), 0.01f);
    const int n = Build(t, 0);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(t.world.matrix[i], 0.5f) << i;
    ExpectVecBits(t.world.rowLeverB[0], V(0, 0, 0, 1));
    Vec4 linA, angA, linB, angB;
    SimulationBody *ba, *bb;
    qSolverContactBlocks(c0, t.world.rowLeverA[0], t.world.rowLeverB[0], linA, angA, linB, angB, &ba, &bb);
    ExpectVecBits(linB, V(0, 0, 0, 1));
    ExpectVecBits(angB, V(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(linA.y, 0.5f);

    // The lambdas 3 and 1 both push A along +y, so A's force becomes 3 + 1 = 4 and the static
    // ground receives nothing.
    t.world.lambda[0] = 3.0f;
    t.world.lambda[1] = 1.0f;
    qSolverApplyForces(&t.world, n);
    EXPECT_FLOAT_EQ(a->force.y, 4.0f);
    ExpectVecBits(ground->force, V(0, 0, 0, 1));
}

// From the cases, each pass has a contacts bit and a joints bit: pass 0 uses 0x01 and 0x08, pass 1
// uses 0x02 and 0x10, pass 2 uses 0x04 and 0x20. The tolerance comes from solverTolerance[pass].
// The world is reused across cases because only the mask changes.
TEST(qSolverIsland, EachPassHasItsOwnBitsAndTolerance)
{
    SimTestWorld t;
    t.world.solverTolerance[0] = 0.5f;
    t.world.solverTolerance[1] = 0.25f;
    t.world.solverTolerance[2] = 0.125f;
    struct Case
    {
        uint32_t mask;
        int pass;
        int contacts;
        int joints;
    };
    const Case cases[] = {
        {0x02, 0, 0, 0}, {0x02, 1, 1, 0}, {0x02, 2, 0, 0}, {0x08, 0, 0, 1},
        {0x20, 2, 0, 1}, {0x24, 2, 1, 1}, {0x10, 1, 0, 1}, {0x01, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        t.world.solverPassMask = c.mask;
        qSolverSetPass(&t.world, c.pass);
        EXPECT_EQ(SimSolver.contactsPending, c.contacts) << c.mask << " pass " << c.pass;
        EXPECT_EQ(SimSolver.jointsPending, c.joints) << c.mask << " pass " << c.pass;
        EXPECT_EQ(SimSolverTolerance, t.world.solverTolerance[c.pass]);
    }
    // The position pass sets its own tolerance and bits itself.
    t.world.solverPassMask = 0x20;
    // Setting 9 first proves that qSolverProjectPositions writes the tolerance itself
    // (solverTolerance[2] = 0.125). Mask 0x20 has no pass-2 contacts bit, so no contacts are
    // pending.
    SimSolverTolerance = 9.0f;
    qSolverProjectPositions(&t.world, 0);
    EXPECT_EQ(SimSolverTolerance, 0.125f);
    EXPECT_EQ(SimSolver.contactsPending, 0);
}

// Joints with every axis free and inside its limit produce no row. The held row's flags carry
// their count in the low bits, capped at 255: one empty row gives 1, and 300 give 255.
TEST(qSolverIsland, LongRunsOfEmptyJointRowsStayOutOfTheFlags)
{
    struct Run
    {
        int empty;
        uint32_t count;
    };
    for (const Run& run : {Run{1, 1}, Run{300, 255}})
    {
        // Capacity of 8 rows, enough for the single row this build makes.
        SimTestWorld w(8);
        SimulationBody* body = w.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        std::vector<std::unique_ptr<JointRow>> rows;
        for (int i = 0; i < run.empty; ++i)
        {
            rows.push_back(MakeRow(body, 3)); // every axis free and within its limit
            w.AddJoint(rows.back().get());
        }
        rows.push_back(MakeRow(body, 2)); // axis 0 held
        w.AddJoint(rows.back().get());
        const int n = Build(w, 0);
        ASSERT_EQ(n, 1) << run.empty;
        EXPECT_EQ(w.world.rowFlags[0], 0x1000u | 0xa00u | 0x2800000u | run.count) << run.empty;
        // The solver row's owner is the last joint row, the only one that produced a row, not the
        // first joint added.
        EXPECT_EQ(w.world.rowOwner[0], rows.back().get());
        EXPECT_EQ(SimSolver.firstJoint, rows.back().get());
        // The force lands on the joint row that made the solver row.
        w.world.lambda[0] = 2.0f;
        qSolverApplyForces(&w.world, n);
        // Only the owning joint row receives the constraint force; the empty rows keep the zero
        // set by MakeRow.
        EXPECT_EQ(rows.back()->constraintForce.x, 2.0f);
        EXPECT_EQ(rows.front()->constraintForce.x, 0.0f);
        EXPECT_FLOAT_EQ(body->force.x, 2.0f);
    }
}

// With capacity 4 and six contacts, the island keeps its first 4 rows. The overflow is logged once
// per step, and all six contacts are still marked as taken, so none of them starts a later island.
TEST(qSolverIsland, OverCapacityIslandSolvesItsFirstRowsAndLogsOnce)
{
    SimTestWorld t(4);
    SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    for (int i = 0; i < 6; ++i)
        t.AddContact(a, ground, V(0.1f * float(i), -0.5f, 0), V(0, 1, 0), 0.01f);
    testing::internal::CaptureStderr();
    const int n = Build(t, 0);
    // A second island build in the same step does not log again.
    qSimulationBuildGroups(&t.world, 0);
    qSolverSetPass(&t.world, 0);
    qSolverBeginIsland(&t.world);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 4);
    EXPECT_NE(log.find("island of 6 rows over the row capacity 4"), std::string::npos) << log;
    // Searching again after the first match finds no second overflow line from the repeated build.
    EXPECT_EQ(log.find("island of", log.find("island of") + 1), std::string::npos) << log;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(t.world.contacts[i].flags & ContactUngrouped) << i; // every contact taken
}

// A capacity of 0 means no island is ever begun. Across masks and four sub-steps the body's force
// must stay bit-identical and no overflow line may appear.
TEST(qSolverIsland, WorldWithoutRowsBuildsNoIslandAndLogsNothing)
{
    // Every pass combination, over several sub-steps: no island, no overflow line, no force on the body.
    for (uint32_t options : {0x09u, 0x12u | 0x24u | 0x09u, 0x3Fu})
    {
        SimTestWorld t(0);
        t.world.solverPassMask = options;
        SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        t.AddContact(a, ground, V(0, -0.5f, 0), V(0, 1, 0), 0.01f);
        const Vec4 before = a->force;
        testing::internal::CaptureStderr();
        for (int step = 0; step < 4; ++step)
        {
            t.world.worldTime = 0.25f * float(step);
            EXPECT_EQ(Build(t, 0), 0) << options;
            qSimulationSolveConstraints(&t.world);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("row capacity"), std::string::npos) << options << log;
        ExpectVecBits(a->force, before, "force");
    }
}

// In iterative mode the frozen body's contact row has a zero diagonal. The solve must still give
// finite lambdas and count both rows, across however many islands the contacts form.
TEST(qSolverIsland, IterativeZeroDiagonalLeavesItsRowAlone)
{
    SimTestWorld t;
    t.world.solverMode = SolverIterative;
    SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    SimulationBody* frozen = t.AddBox(V(3, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    frozen->flags |= BodyFrozen;
    t.AddContact(a, ground, V(0, -0.5f, 0), V(0, 1, 0), 0.01f);
    // A frozen body against the ground has no moving body: its row of the matrix is zero.
    t.AddContact(frozen, ground, V(3, -0.5f, 0), V(0, 1, 0), 0.01f);
    gRhsValue = -1.0f;
    qSimulationBuildGroups(&t.world, 0);
    qSolverSetPass(&t.world, 0);
    int total = 0;
    // Each call solves the next island and returns its row count; 0 means no island is left, which
    // ends the loop.
    for (int n; (n = qSolverSolveIsland(0, &t.world, CountApply, ConstantRhs)) != 0;)
    {
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(std::isfinite(t.world.lambda[i])) << i;
        total += n;
    }
    EXPECT_EQ(total, 2);
}

// A positive rhs means the contact separates: the island still reports its 1 row, but the apply
// callback runs only in accumulate mode.
TEST(qSolverIsland, TriggerAndAccumulate)
{
    for (uint32_t mode : {0u, uint32_t(SolverAccumulate)})
    {
        SimTestWorld t;
        t.world.solverMode = mode;
        SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        t.AddContact(a, ground, V(0, -0.5f, 0), V(0, 1, 0), 0.01f);
        qSimulationBuildGroups(&t.world, 0);
        qSolverSetPass(&t.world, 0);
        gApplied = 0;
        gRhsValue = 0.5f; // separating: nothing to solve
        EXPECT_EQ(qSolverSolveIsland(0, &t.world, CountApply, ConstantRhs), 1);
        EXPECT_EQ(gApplied, mode ? 1 : 0);
    }
}

TEST(qSolverIsland, PositionPassLiftsAPenetratingBoxByItsDepth)
{
    for (bool noRotation : {true, false})
    {
        SimTestWorld t;
        t.world.flags = noRotation ? SimWorldNoRotation : 0u;
        // Only the pass-2 contacts bit, so the position pass sees the contact.
        t.world.solverPassMask = 0x4;
        SimulationBody* ground = t.AddBox(V(0, -1, 0), V(1, 0.5f, 1), 0.0f);
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 2.0f);
        // Off to the side: with rotation the same lambda also turns the box.
        t.AddContact(a, ground, V(noRotation ? 0.3f : 0.0f, -0.5f, 0), V(0, 1, 0), 0.1f);
        qSimulationBuildGroups(&t.world, 2);
        EXPECT_EQ(qSolverProjectPositions(&t.world, 0), 1);
        EXPECT_NEAR(t.world.rhs[0], -0.1f, 1e-7f);
        // A = 1/2 (lever along the normal or rotation off): lambda 0.2 moves the box by 0.1.
        EXPECT_NEAR(t.world.lambda[0], 0.2f, 1e-6f);
        EXPECT_NEAR(a->position.y, 0.1f, 1e-6f);
        ExpectVecBits(ground->position, V(0, -1, 0));
        EXPECT_EQ(a->orientation.x, 0.0f);
        EXPECT_EQ(a->orientation.z, 0.0f);
    }
}

// The normal part of (3, 5, 4) along (0, 1, 0) is 5. Dropping it leaves (3, 0, 4), whose length is
// 5, so the stored unit direction is (0.6, 0, 0.8).
TEST(qSolverIsland, FrictionDirectionDropsTheNormalPart)
{
    SimulationContact c = {};
    c.relativeVelocity = {3.0f, 5.0f, 4.0f, 1.0f};
    Vec4 t;
    qContactFrictionDirection(&c, t, V(0, 1, 0));
    ExpectVecNear(V(t.x, t.y, t.z), V(3, 0, 4), 1e-6f);
    ExpectVecNear(V(c.frictionDirection.x, c.frictionDirection.y, c.frictionDirection.z), V(0.6f, 0, 0.8f),
                  1e-6f);
    EXPECT_TRUE(c.flags & ContactFrictionValid);
}
