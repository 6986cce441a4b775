// The single trail: ring size, emission on a stepped clock, the skipped slots of a long frame, finishing
// after switching off, the refused interval and the ribbon's vertices.
#include <gtest/gtest.h>

#include <string>

#include "EffectClassDouble.h"
#include "EffectTestWorld.h"
#include "display/qdBuffers.h"
#include "display/qdRenderState.h"
#include "effects/CFBehaviourSingleTrailEffect.h"

namespace
{
// Fixture over EffectWorld. Start runs stage 0 initialisation, Living counts ring slots that still
// have life, and MoveNode moves the node's committed transform so that the next Step sees motion.
class SingleTrail : public EffectWorld
{
  protected:
    // Stage 0 reads the class settings and sizes the ring, so pointCount and points mean nothing
    // until this has run; every test calls it before stepping.
    void Start(CFBehaviourSingleTrailEffect& t) { t.InitialiseStage(world, 0); }
    // A slot counts as living only when its life is above zero, so a slot at exactly zero counts
    // as dead, the same test the skipped-slot checks use.
    static int32_t Living(const CFBehaviourSingleTrailEffect& t)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < t.pointCount; ++i)
            n += t.points[i].life > 0.0f;
        return n;
    }
    // Only x changes while y and z stay at zero and w at 1, so every trail in these tests runs
    // along the x axis and expected positions can be read off x alone.
    void MoveNode(CFWorldNode* n, float x)
    {
        n->CommittedTransform()->SetPosition(Vec4{x, 0.0f, 0.0f, 1.0f});
    }
};
} // namespace

TEST(SingleTrailPoints, RingSizeIsTheTruncatedDoubleQuotientPlusOne)
{
    // Worked cases: 3.0f / 0.1f computed in double is just under 30, truncates to 29, and plus one
    // gives 30; 1 / 0.25 gives 4 + 1 = 5; a zero lifetime still gives one slot; a zero or negative
    // interval gives no ring at all.
    struct Case
    {
        float lifetime, interval;
        int32_t points;
    } cases[] = {
        {3.0f, 0.1f, 30},                                   // 29.9999996 in double
        {1.0f, 0.25f, 5}, {0.0f, 0.1f, 1}, {1.0f, 0.0f, 0}, // refused: the emission loop would never end
        {1.0f, -1.0f, 0},
    };
    // The failure message prints lifetime and interval so that a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(CFBehaviourSingleTrailEffect::PointCountFor(c.lifetime, c.interval), c.points)
            << c.lifetime << " / " << c.interval;
}

// With no class data the defaults give the 30-point ring of the first sizing case, and the trail
// is flagged to switch off at its end.
TEST_F(SingleTrail, DefaultsEmitOnePointEveryTenthOfASecond)
{
    CFBehaviourSingleTrailEffect t(Placed("trail", {0, 0, 0, 1}));
    Start(t);
    ASSERT_EQ(t.pointCount, 30);
    EXPECT_EQ(t.effectFlags & EFFECT_OFF_AT_END, EFFECT_OFF_AT_END);
    struct Frame
    {
        int32_t frames;
        int32_t head, living;
    } table[] = {{1, 1, 1}, {4, 5, 5}, {5, 10, 10}, {10, 20, 20}};
    for (const Frame& f : table)
    {
        for (int32_t i = 0; i < f.frames; ++i)
            Step(t, 0.1f);
        EXPECT_EQ(t.head, f.head);
        EXPECT_EQ(Living(t), f.living);
    }
    // Each point lives three seconds.
    EXPECT_NEAR(t.points[0].life, 3.0f - 20 * 0.1f, 1e-4f);
    // Width comes from the default settings and does not change with age.
    EXPECT_EQ(t.points[0].width, 30.0f);
}

TEST_F(SingleTrail, ALongFrameFillsTheSkippedSlotsOnTheCurve)
{
    CFWorldNode* n = Placed("trail", {0, 0, 0, 1});
    CFBehaviourSingleTrailEffect t(n);
    Start(t);
    Step(t, 0.1f);
    MoveNode(n, 10.0f);
    Step(t, 0.1f);
    // Slots 0 and 1 now hold living points at x 0 and x 10, the two points a curve needs.
    ASSERT_EQ(t.head, 2);
    MoveNode(n, 40.0f);
    Step(t, 0.25f); // three intervals: the new point and two slots between
    // The head moves by three slots, from 2 to 5, inside the 30-slot ring, so the new points sit
    // in slots 2 to 4 with no wrap.
    EXPECT_EQ(t.head, 5);
    const float want[3] = {20.0f, 30.0f, 40.0f}; // straight on: the curve is the line
    for (int i = 0; i < 3; ++i)
    {
        // The three points are spaced 10 apart from the previous point at 10 up to the node at 40,
        // which matches the straight line through the earlier points.
        EXPECT_NEAR(t.points[2 + i].position.x, want[i], 1e-3f) << i;
        EXPECT_GT(t.points[2 + i].life, 0.0f) << i;
    }
    // Life between the previous point's and the new one's.
    EXPECT_LT(t.points[2].life, t.points[3].life);
    // Filled slots carry less life the older they are, so the oldest in-between slot has the
    // least.
    EXPECT_LT(t.points[3].life, t.points[4].life);
}

TEST_F(SingleTrail, WithoutTwoLivingPointsTheNewPointGoesAtTheHeadAndTheSkippedSlotsStayDead)
{
    CFWorldNode* n = Placed("trail", {0, 0, 0, 1});
    CFBehaviourSingleTrailEffect t(n);
    Start(t);
    MoveNode(n, 5.0f);
    // Nothing was emitted before, so when 0.25 s passes the ring has no living points: three slots
    // are used but only slot 0 gets a living point.
    Step(t, 0.25f);
    EXPECT_EQ(t.head, 3);
    EXPECT_GT(t.points[0].life, 0.0f);
    EXPECT_EQ(t.points[0].position.x, 5.0f);
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_LE(t.points[i].life, 0.0f) << i;
        // The dead slots are still placed at the node, so a later curve through them starts
        // nowhere odd.
        EXPECT_EQ(t.points[i].position.x, 5.0f) << i;
    }
    // The walk from the head still meets the points in emission order.
    Step(t, 0.1f);
    EXPECT_EQ(t.head, 4);
    EXPECT_GT(t.points[3].life, 0.0f);
    // Slot 3 was emitted a frame after slot 0, so it has more life left; walking from the head
    // therefore still goes from older to newer.
    EXPECT_LT(t.points[0].life, t.points[3].life);
}

TEST_F(SingleTrail, AFrameLongerThanTheRingEmitsOneRingOfOrderedPoints)
{
    EffectClassDouble data;
    data.Float(0xB0F70417u, 0.5f); // five points
    CFWorldNode* n = Placed("trail", {0, 0, 0, 1});
    CFBehaviourSingleTrailEffect t(n);
    LentClass<CFBehaviourSingleTrailEffect> lent(t, &data);
    Start(t);
    Step(t, 0.1f);
    MoveNode(n, 10.0f);
    Step(t, 0.1f);
    MoveNode(n, 100.0f);
    // Thirteen intervals would wrap the five-slot ring more than twice. Only one ring's worth is
    // emitted, so the head moves by five and comes back to 2.
    Step(t, 0.05f + 0.1f * 12.0f); // thirteen intervals into a ring of five
    EXPECT_EQ(t.head, (2 + 5) % 5);
    // From the head on: older to newer, the newest at the node.
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_LT(t.points[(t.head + i - 1) % 5].position.x, t.points[(t.head + i) % 5].position.x) << i;
    EXPECT_NEAR(t.points[(t.head + 4) % 5].position.x, 100.0f, 1e-3f);
}

TEST_F(SingleTrail, SwitchedOffItRunsOutThenFinishes)
{
    EffectClassDouble data;
    data.Float(0xB0F70417u, 0.5f); // lifetime: five points
    CFBehaviourSingleTrailEffect t(Placed("trail", {0, 0, 0, 1}));
    LentClass<CFBehaviourSingleTrailEffect> lent(t, &data);
    Start(t);
    // Worked: 0.5f / 0.1f in double is just under 5, truncates to 4, and plus one gives 5.
    ASSERT_EQ(t.pointCount, 5);
    // Three 0.1 s steps emit three points; none dies, since 0.3 s is under the 0.5 s lifetime.
    for (int i = 0; i < 3; ++i)
        Step(t, 0.1f);
    t.SwitchOff();
    int frames = 0;
    // The 100-frame cap keeps a trail that never runs out from hanging the test; the EXPECT_LT
    // below then reports the failure.
    while (Living(t) > 0 && frames < 100)
    {
        // The finished flag must stay clear while any point still has life.
        EXPECT_EQ(t.effectFlags & EFFECT_FINISHED, 0u);
        Step(t, 0.1f);
        ++frames;
        EXPECT_LE(Living(t), 3) << "no emission while switched off";
    }
    EXPECT_LT(frames, 100);
    // One more step after the last point dies is what sets the finished flag.
    Step(t, 0.1f);
    EXPECT_EQ(t.effectFlags & EFFECT_FINISHED, EFFECT_FINISHED);
}

TEST_F(SingleTrail, AnIntervalOfZeroEmitsNothingWithOneLogLine)
{
    EffectClassDouble data;
    data.Float(0xE8947A66u, 0.0f);
    CFBehaviourSingleTrailEffect t(Placed("trail", {0, 0, 0, 1}));
    LentClass<CFBehaviourSingleTrailEffect> lent(t, &data);
    // The stderr capture lives for the whole scope and is created before Start, so a complaint
    // raised at initialisation is caught as well.
    StderrLog log;
    Start(t);
    for (int i = 0; i < 5; ++i)
        Step(t, 0.1f);
    const std::string text = log.Text();
    const std::string line = "emit interval 0 is not positive";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Searching again from one past the first match must fail, so five steps produce one line in
    // all, not one per step.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "one line only";
    // A zero interval leaves no ring, the same result as the sizing case with interval 0.
    EXPECT_EQ(t.pointCount, 0);
}

TEST_F(SingleTrail, TheRibbonIsAStripOfVertexPairsNamedTrail)
{
    CFWorldNode* n = Placed("trail", {0, 0, 0, 1});
    CFBehaviourSingleTrailEffect t(n);
    Start(t);
    Step(t, 0.1f);
    // One living point: two vertices are too few, nothing is drawn.
    t.Render2(nullptr);
    EXPECT_TRUE(Draws().empty());
    // When nothing is drawn, the last committed name is "3D Verts"; it becomes "Trail" only once
    // the strip is drawn.
    ASSERT_NE(CommitName(), nullptr);
    EXPECT_STREQ(CommitName(), "3D Verts");

    MoveNode(n, 10.0f);
    Step(t, 0.1f);
    t.Render2(nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    const RecordedDraw& d = Draws()[0];
    EXPECT_EQ(d.primitive, QD_PRIM_TRIANGLE_STRIP);
    // Two living points give two vertex pairs, which make a four-vertex strip.
    EXPECT_EQ(d.count, 4u);
    EXPECT_STREQ(CommitName(), "Trail");
    // The newest pair: the side is the camera-facing normal of the step from the previous point.
    const EffectVertex& a = d.vertices[2];
    const EffectVertex& b = d.vertices[3];
    // The step from the point at 0 to the node at 10 runs along +x, so the side offset lies along
    // y: half the default width of 30 gives +15 and −15.
    EXPECT_NEAR(a.x, 10.0f, 1e-4f);
    EXPECT_NEAR(a.y, 15.0f, 1e-4f);
    EXPECT_NEAR(b.y, -15.0f, 1e-4f);
    EXPECT_EQ(a.u, 0.0f);
    EXPECT_EQ(b.u, 1.0f);
    // v is 1 minus the fraction of life left: the newest point has 2.9 s of its 3 s left, which
    // gives 1 − 29/30.
    EXPECT_NEAR(a.v, 1.0f - 29.0f / 30.0f, 1e-6f);
    EXPECT_EQ(a.colour, 0xFFFFFFFFu) << "full life: the colour's device value";
}

TEST_F(SingleTrail, BlendModeFourDrawsWithoutAlphaBlending)
{
    struct Case
    {
        int32_t blendMode;
        uint32_t blending;
    } cases[] = {{4, 0}, {0, 1}, {2, 1}};
    for (const Case& c : cases)
    {
        EffectClassDouble data;
        data.Int(0xC1E8EE27u, c.blendMode);
        CFWorldNode* n = Placed("trail", {0, 0, 0, 1});
        CFBehaviourSingleTrailEffect t(n);
        LentClass<CFBehaviourSingleTrailEffect> lent(t, &data);
        Start(t);
        Step(t, 0.1f);
        MoveNode(n, 10.0f);
        Step(t, 0.1f);
        // Presetting blending to 7 means the check sees a value that Render2 wrote, not one left
        // over from the previous case.
        qdSetRenderState(QD_RS_BLEND, 7, 0);
        t.Render2(nullptr);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), c.blending) << c.blendMode;
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), uint32_t(c.blendMode)) << c.blendMode;
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 0u);
    }
}
