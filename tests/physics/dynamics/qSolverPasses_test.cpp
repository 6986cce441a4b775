// The solver pass driver over a recording table and over two small real islands; the violation threshold,
// the velocity right-hand side's penetration term and the impulse application.
#include "physics/dynamics/qSolverPasses.h"

#include "SimTestWorld.h"
#include "physics/dynamics/SimWorldAliases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Contact normal pointing up, with w 1 as elsewhere in these tests.
const Vec4 kSpUp = {0, 1, 0, 1};

// islandsLeft is how many fake islands a begin call still reports; real switches the steps to the
// engine's own force, velocity and position steps.
struct SpRecording
{
    std::vector<std::string> log;
    int islandsLeft = 0;
    bool real = false;
};
// Global because the pass table holds plain function pointers with no user data.
SpRecording* gSpRec = nullptr;

// A call with n 0 begins an island: in recording mode it returns 3 while islandsLeft lasts, then
// 0. A call with n > 0 reuses those rows and returns n. Only begin calls log their result, e.g.
// "s0(0)=3" against "s1(3)".
int SpRecordedStep(int pass, SimulationWorld* w, int n)
{
    int out;
    if (gSpRec->real)
        out = pass == 0   ? qSolverForceStep(w, n)
              : pass == 1 ? qSolverVelocityStep(w, n)
                          : qSolverPositionStep(w, n);
    else
        out = n ? n : (gSpRec->islandsLeft-- > 0 ? 3 : 0);
    gSpRec->log.push_back("s" + std::to_string(pass) + "(" + std::to_string(n) + ")" +
                          (n ? "" : "=" + std::to_string(out)));
    return out;
}
int SpStep0(SimulationWorld* w, int n)
{
    return SpRecordedStep(0, w, n);
}
int SpStep1(SimulationWorld* w, int n)
{
    return SpRecordedStep(1, w, n);
}
int SpStep2(SimulationWorld* w, int n)
{
    return SpRecordedStep(2, w, n);
}
// Resetting islandsLeft to 2 gives each prepared group of passes two islands, then an empty begin
// that ends it.
void SpPrepare(SimulationWorld* w, int kind)
{
    gSpRec->log.push_back("prep" + std::to_string(kind));
    gSpRec->islandsLeft = 2;
    if (gSpRec->real)
        qSolverPreparePass(w, kind);
}

// The table is installed before each test and removed after it, so other tests run with the
// engine's default table.
struct SolverPasses : testing::Test
{
    SpRecording rec;
    void SetUp() override
    {
        gSpRec = &rec;
        const SolverPassTable table = {{SpStep0, SpStep1, SpStep2}, SpPrepare};
        qSolverSetPassTable(&table);
    }
    void TearDown() override
    {
        qSolverSetPassTable(nullptr);
        gSpRec = nullptr;
    }
};

TEST_F(SolverPasses, TheDriverRunsPassesAloneOrTogether)
{
    using L = std::vector<std::string>;
    struct Case
    {
        uint32_t options;
        L expected;
    };
    // The pass bits are as in the island tests. Passes with the same bits run as one group: its
    // first pass begins each island (n 0) and the others reuse the 3 rows. Mask 0x240 sets none of
    // the low six bits, so nothing runs.
    const Case cases[] = {
        {0x240, {}},
        {0x09, {"prep0", "s0(0)=3", "s0(0)=3", "s0(0)=0"}},
        {0x02, {"prep1", "s1(0)=3", "s1(0)=3", "s1(0)=0"}},
        {0x3F, {"prep0", "s0(0)=3", "s1(3)", "s2(3)", "s0(0)=3", "s1(3)", "s2(3)", "s0(0)=0"}},
        // 1 and 2 share contacts, 3 has joints: 1 with 2, then 3 alone.
        {0x23,
         {"prep0", "s0(0)=3", "s1(3)", "s0(0)=3", "s1(3)", "s0(0)=0", "prep2", "s2(0)=3", "s2(0)=3",
          "s2(0)=0"}},
        // 1 and 3 share: 2 alone first, then 1 with 3.
        {0x15,
         {"prep1", "s1(0)=3", "s1(0)=3", "s1(0)=0", "prep0", "s0(0)=3", "s2(3)", "s0(0)=3", "s2(3)",
          "s0(0)=0"}},
        // 2 and 3 share: 1 alone, then 2 with 3.
        {0x31,
         {"prep0", "s0(0)=3", "s0(0)=3", "s0(0)=0", "prep1", "s1(0)=3", "s2(3)", "s1(0)=3", "s2(3)",
          "s1(0)=0"}},
        // 3 disabled and 1, 2 differ: each alone.
        {0x11, {"prep0", "s0(0)=3", "s0(0)=3", "s0(0)=0", "prep1", "s1(0)=3", "s1(0)=3", "s1(0)=0"}},
    };
    for (const Case& c : cases)
    {
        SimTestWorld t;
        t.world.solverPassMask = c.options;
        rec.log.clear();
        qSimulationSolveConstraints(&t.world);
        EXPECT_EQ(rec.log, c.expected) << std::hex << c.options;
    }
}

TEST_F(SolverPasses, TwoRealIslandsBuildTheirRowsOnceForAllThreePasses)
{
    SimTestWorld t;
    // The floors are 10 apart, so each box forms its own island. Each box starts 0.01 into its
    // floor and moves down at 1.
    SimulationBody* floorA = t.AddBox({0, -0.5f, 0, 1}, {1, 0.5f, 1, 1}, 0.0f);
    SimulationBody* floorB = t.AddBox({10, -0.5f, 0, 1}, {1, 0.5f, 1, 1}, 0.0f);
    SimulationBody* a = t.AddBox({0, 0.49f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f, {0, -1, 0, 1});
    SimulationBody* b = t.AddBox({10, 0.49f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f, {0, -1, 0, 1});
    (void)floorA;
    (void)floorB;
    t.Collide();
    ASSERT_GT(t.world.contactCount, 0);
    t.world.solverPassMask = 0x3F;
    rec.real = true;
    qSimulationSolveConstraints(&t.world);
    int begins = 0, reused = 0;
    for (const std::string& s : rec.log)
    {
        // rfind with position 0 is a prefix test: only begin calls of pass 0 start with "s0(0)".
        if (s.rfind("s0(0)", 0) == 0)
            ++begins;
        else if (s[0] == 's')
            ++reused;
    }
    EXPECT_EQ(rec.log.front(), "prep0");
    EXPECT_EQ(begins, 3);                   // two islands, then none left
    EXPECT_EQ(reused, 4);                   // passes 2 and 3 on each island's rows
    EXPECT_GT(a->linearVelocity.y, -0.01f); // the approach is stopped
    EXPECT_GT(b->linearVelocity.y, -0.01f);
}

// One contact of a box on a static floor, begun as an island of the velocity pass.
struct SpOneContact
{
    SimTestWorld t;
    SimulationBody* box;
    SimulationContact* contact;
    int rows = 0;

    // The contact sits at the floor's top under the box's centre. Pass 1's tolerance is 0.1.
    // Building and beginning pass 1 should give exactly one row.
    explicit SpOneContact(float depth, float mass = 2.0f)
    {
        SimulationBody* floor = t.AddBox({0, -0.5f, 0, 1}, {1, 0.5f, 1, 1}, 0.0f);
        box = t.AddBox({0, 0.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, mass);
        contact = t.AddContact(box, floor, {0, 0, 0, 1}, kSpUp, depth);
        t.world.solverTolerance[1] = 0.1f;
        qSimulationBuildGroups(&t.world, 1);
        qSolverSetPass(&t.world, 1);
        rows = qSolverBeginIsland(&t.world);
    }
};

TEST(SolverPassParts, VelocityRightHandSidePenetrationTerm)
{
    struct Case
    {
        float depth, rhs;
    };
    // Depths 0.5 and 2.0 add nothing. Beyond 2.0 the cases fall by 7 per unit of depth: 2.5 gives
    // -3.5 and 3.0 gives -7.
    const Case cases[] = {{2.5f, -3.5f}, {2.0f, 0.0f}, {0.5f, 0.0f}, {3.0f, -7.0f}};
    for (const Case& c : cases)
    {
        SpOneContact one(c.depth);
        ASSERT_EQ(one.rows, 1);
        qSolverVelocityRhs(&one.t.world, one.rows);
        EXPECT_FLOAT_EQ(one.t.world.rhs[0], c.rhs) << c.depth;
    }
}

int gSpApplied = 0;
float gSpRhs = 0.0f;
void SpCountApply(SimulationWorld*, int)
{
    ++gSpApplied;
}
void SpFixedRhs(SimulationWorld* w, int n)
{
    for (int i = 0; i < n; ++i)
        w->rhs[i] = gSpRhs;
}

// The threshold is pass 1's tolerance of 0.1: -0.1 is not violated and -0.10001 is. The step
// reports the 1 row either way.
TEST(SolverPassParts, AOneSidedRowIsViolatedOnlyBelowMinusTheThreshold)
{
    struct Case
    {
        float rhs;
        bool violated;
    };
    const Case cases[] = {{-0.1f, false}, {-0.10001f, true}, {0.5f, false}, {-1.0f, true}};
    for (const Case& c : cases)
    {
        SpOneContact one(0.01f);
        // Accumulate mode applies even when nothing is violated, so it is cleared here to let the
        // apply count show the violation alone.
        one.t.world.solverMode &= ~SolverAccumulate;
        gSpApplied = 0;
        gSpRhs = c.rhs;
        qSolverSetPass(&one.t.world, 1);
        EXPECT_EQ(qSolverPassStep(one.rows, &one.t.world, SpCountApply, SpFixedRhs), 1);
        EXPECT_EQ(gSpApplied == 1, c.violated) << c.rhs;
    }
}

// A result is small by the speed it gives its row (the threshold 0.1 is a speed): on a 2 kg box an impulse
// below 0.2; on a 0.01 kg box one of 0.005 already moves it at 0.5 and is applied.
TEST(SolverPassParts, ASmallVelocityResultIsStoredAsZeroAndNotApplied)
{
    struct Case
    {
        float mass;
        float lambda;
        float stored;
        float velocity;
    };
    // Speed is lambda / mass, compared with 0.1: 0.05 / 2 = 0.025 and 0.0005 / 0.01 = 0.05 are
    // dropped, while 0.5 / 2 = 0.25 and 0.005 / 0.01 = 0.5 are kept.
    const Case cases[] = {{2.0f, 0.05f, 0.0f, 0.0f},
                          {2.0f, -0.09f, 0.0f, 0.0f},
                          {2.0f, 0.5f, 0.5f, 0.25f},
                          {0.01f, 0.005f, 0.005f, 0.5f},
                          {0.01f, 0.0005f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mass " << c.mass << " impulse " << c.lambda);
        SpOneContact one(0.01f, c.mass);
        // The preset 7 shows that a dropped result overwrites the stored impulse with 0 rather
        // than leaving it alone.
        one.contact->storedImpulse = 7.0f;
        one.t.world.lambda[0] = c.lambda;
        qSolverApplyImpulses(&one.t.world, 1);
        EXPECT_EQ(one.contact->storedImpulse, c.stored);
        EXPECT_FLOAT_EQ(one.box->linearVelocity.y, c.velocity); // lambda x normal / mass
    }
}
} // namespace
