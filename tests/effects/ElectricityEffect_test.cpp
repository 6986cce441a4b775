// Electricity: refused point counts, the wave with and without taper, no draws without jitter, the ends
// and the ribbon named as the engine names it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EffectClassDouble.h"
#include "EffectTestWorld.h"
#include "display/qdBuffers.h"
#include "effects/CFBehaviourElectricityEffect.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
class Electricity : public EffectWorld
{
  protected:
    // Stage 0 reads the lent class, so the LentClass must be in place before Start.
    void Start(CFBehaviourElectricityEffect& e) { e.InitialiseStage(world, 0); }
};

// Length over x, y and z, with w ignored.
float Length(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

TEST_F(Electricity, PointCountsBelowTwoAreRefusedWithALogLine)
{
    // Counts below two and one past kElectricityMaxPoints are all refused.
    for (int32_t count : {1, 0, -3, kElectricityMaxPoints + 1})
    {
        EffectClassDouble data;
        data.Int(0x77C7D9F4u, count);
        CFBehaviourElectricityEffect e(Placed("bolt", {0, 0, 0, 1}));
        LentClass<CFBehaviourElectricityEffect> lent(e, &data);
        // Captures what Start writes to stderr.
        StderrLog log;
        Start(e);
        EXPECT_NE(log.Text().find("no bolt"), std::string::npos) << count;
        // A refused count leaves pointCount at 0, and after that neither Update nor Render2 adds
        // any draw.
        EXPECT_EQ(e.pointCount, 0);
        Step(e, 0.1f);
        e.Render2(nullptr);
        EXPECT_TRUE(Draws().empty());
    }
}

TEST_F(Electricity, TaperLeavesBothEndsStillAndTheMiddleFull)
{
    EffectClassDouble data;
    // Taper is on, jitter is 0 and there are five points, so only the wave moves the points.
    data.Bool(0x2538B9E2u, true).Float(0x578EB341u, 0.0f).Int(0x77C7D9F4u, 5);
    CFBehaviourElectricityEffect e(Placed("bolt", {0, 0, 0, 1}));
    LentClass<CFBehaviourElectricityEffect> lent(e, &data);
    Start(e);
    CFWorldNode* far = Placed("far", {1000, 0, 0, 1});
    // End B names the node placed at x 1000, so the bolt spans a real length.
    e.params.endB.nameHash = qkNameHash("far");
    (void)far;
    // A zero step still computes the offsets.
    Step(e, 0.0f);
    EXPECT_EQ(Length(e.offsets[0]), 0.0f);
    EXPECT_EQ(Length(e.offsets[4]), 0.0f);
    // With five points, index 2 is the middle and gets full weight, amplitude 50; index 1 gets
    // half of that, 25, and both ends get 0.
    EXPECT_NEAR(Length(e.offsets[2]), 50.0f, 1e-3f) << "w 1: the full amplitude";
    EXPECT_NEAR(Length(e.offsets[1]), 25.0f, 1e-3f);
}

TEST_F(Electricity, TwoPointsGiveOneFullSetOfWaveLengths)
{
    EffectClassDouble data;
    // Two points, jitter 0 and one wave length along the bolt.
    data.Int(0x77C7D9F4u, 2).Float(0x578EB341u, 0.0f).Float(0x035047E6u, 1.0f);
    CFBehaviourElectricityEffect e(Placed("bolt", {0, 0, 0, 1}));
    LentClass<CFBehaviourElectricityEffect> lent(e, &data);
    Start(e);
    Step(e, 0.0f);
    // A whole wave length apart: both ends are displaced alike.
    EXPECT_NEAR(e.offsets[0].x, e.offsets[1].x, 1e-3f);
    EXPECT_NEAR(e.offsets[0].y, e.offsets[1].y, 1e-3f);
    EXPECT_NEAR(e.offsets[0].z, e.offsets[1].z, 1e-3f);
}

TEST_F(Electricity, NoRandomDrawsWithoutJitterOrWave)
{
    // Draws happen only when both the wave and the jitter are non-zero.
    struct Case
    {
        float wave, jitter;
        bool draws;
    } cases[] = {{50.0f, 0.0f, false}, {0.0f, 5.0f, false}, {50.0f, 5.0f, true}};
    for (const Case& c : cases)
    {
        EffectClassDouble data;
        data.Float(0x3EF9F41Cu, c.wave).Float(0x578EB341u, c.jitter);
        CFBehaviourElectricityEffect e(Placed("bolt", {0, 0, 0, 1}));
        LentClass<CFBehaviourElectricityEffect> lent(e, &data);
        Start(e);
        // Seeding just before the step lets the next draw be compared with a replica from the same
        // seed; the two differ only if the step used the generator.
        qkSeedSharedRandom(kSeed);
        Step(e, 0.1f);
        ReplicaRandom untouched{kSeed};
        EXPECT_EQ(qkSharedRandom() != untouched.Next(), c.draws) << c.wave << " " << c.jitter;
    }
}

TEST_F(Electricity, UnresolvedEndsCollapseToTheNodeAndTheRibbonIsNamedElectrcity)
{
    EffectClassDouble data;
    // End A names a node that is never placed, and end B names one placed 500 units further along
    // z.
    data.Node(0x220A5DF1u, qkNameHash("nowhere")).Node(0x46684487u, qkNameHash("there"));
    CFWorldNode* n = Placed("bolt", {7, 8, 9, 1});
    Placed("there", {7, 8, 509, 1});
    CFBehaviourElectricityEffect e(n);
    LentClass<CFBehaviourElectricityEffect> lent(e, &data);
    Start(e);
    // An unresolved end falls back to the node's own position.
    EXPECT_EQ(e.EndPosition(0).z, 9.0f) << "end A stays at the node";
    EXPECT_EQ(e.EndPosition(1).z, 509.0f);
    Step(e, 0.1f);
    e.Render2(nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    // Ten vertices in one strip, two for each of the five default points.
    EXPECT_EQ(Draws()[0].count, 10u);
    EXPECT_EQ(Draws()[0].primitive, QD_PRIM_TRIANGLE_STRIP);
    // The commit name must match this exact string.
    EXPECT_STREQ(CommitName(), "Electrcity");
    // v runs along the bolt: 0 at the first pair, 0.5 at vertex 4 (point 2 of points 0 to 4) and 1
    // at the last vertex.
    EXPECT_EQ(Draws()[0].vertices[0].v, 0.0f);
    EXPECT_EQ(Draws()[0].vertices[1].v, 0.0f);
    EXPECT_EQ(Draws()[0].vertices[4].v, 0.5f);
    EXPECT_EQ(Draws()[0].vertices[9].v, 1.0f);
    // Bounds in the node's space: from its own origin to the far end.
    Vec4 box[2];
    float radius = 0.0f;
    EXPECT_EQ(e.GetBounds(box, &radius), 1);
    // The bounds run from the node's origin to the far end, 509 − 9 = 500 along z.
    EXPECT_EQ(box[0].z, 0.0f);
    EXPECT_NEAR(box[1].z, 500.0f, 1e-3f);
}
