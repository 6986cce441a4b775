// Sparks: bursts on a stepped clock, bursts spread along the node's motion, the cone, full records,
// refused counts and intervals, and the joined strip of the streaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "EffectClassDouble.h"
#include "EffectTestWorld.h"
#include "display/qdBuffers.h"
#include "effects/CFBehaviourSparkEffect.h"
#include "kernel/qkMemory.h"

namespace
{
// Fixture for sparks. It allocates the scratch buffer that rendering needs, and it builds "still"
// class data, which later tests copy or extend with keys of their own.
class Sparks : public EffectWorld
{
  protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        // Records whether a scratch buffer was absent before this test, so that TearDown frees
        // only a buffer this fixture allocated.
        ownScratch = qkGetScratchBuffer() == nullptr;
        ASSERT_TRUE(qkAllocScratchBuffer());
        // Still sparks: no speed, no gravity, long lives.
        still.Float(0x347BCF6Du, 0.0f).Float(0xAE82352Du, 0.0f).Vector(0xD1FF6100u, 0, 0, 0);
        still.Float(0x69AF4CB4u, 10.0f).Float(0xE6AC6E67u, 0.0f);
    }
    void TearDown() override
    {
        if (ownScratch)
            qkFreeScratchBuffer();
        EffectWorld::TearDown();
    }
    void Start(CFBehaviourSparkEffect& s) { s.InitialiseStage(world, 0); }
    // Counts records with life above zero across all sparkCount records, including those never
    // started.
    static int32_t Living(const CFBehaviourSparkEffect& s)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < s.sparkCount; ++i)
            n += s.sparks[i].life > 0.0f;
        return n;
    }
    // A spark whose ring holds `entries` screen points in a row, newest at the head.
    static void Streak(SparkRecord& s, int32_t trail, int32_t entries, float y)
    {
        s.life = 5.0f;
        s.width = 2.0f;
        s.tail = 0;
        // Entries fill slots 0 to entries − 1 with x 0, 10, 20 and so on, so the head at entries −
        // 1 holds the largest x. The loop also stops at trail, so a shorter ring is never written
        // past its end.
        s.head = uint8_t(entries - 1);
        for (int32_t i = 0; i < entries && i < trail; ++i)
            s.ring[i] = SparkRingEntry{float(i) * 10.0f, y, 0.5f, 1.0f};
    }

    // Base class data shared by most tests; the first two tests below use it unchanged.
    EffectClassDouble still;
    bool ownScratch = false;
};
} // namespace

TEST_F(Sparks, OneSparkEveryBurstIntervalFromTheNode)
{
    CFBehaviourSparkEffect s(Placed("sparks", {10, 20, 30, 1}));
    LentClass<CFBehaviourSparkEffect> lent(s, &still);
    Start(s);
    ASSERT_EQ(s.sparkCount, 50);
    ASSERT_EQ(s.trailLength, 10);
    // Counts after each 0.1 s step: a spark appears on steps 1, 3 and 5, one per burst, and with
    // long lives none dies.
    const int32_t want[] = {1, 1, 2, 2, 3, 3};
    for (int32_t frame = 0; frame < 6; ++frame)
    {
        Step(s, 0.1f);
        EXPECT_EQ(Living(s), want[frame]) << frame;
    }
    // Each spark starts at the node's position of 10, 20, 30 and has its started flag set.
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(s.sparks[i].position.x, 10.0f);
        EXPECT_EQ(s.sparks[i].position.y, 20.0f);
        EXPECT_EQ(s.sparks[i].position.z, 30.0f);
        EXPECT_EQ(s.sparks[i].started, 1u);
    }
}

TEST_F(Sparks, ALongFrameSpreadsEachBurstAlongTheNodesMotion)
{
    // Two sparks per burst over the three bursts of a 0.5 s frame gives the six living records
    // checked below.
    still.Int(0xBF67D163u, 2); // two a burst
    CFWorldNode* n = Placed("sparks", {0, 0, 0, 1});
    CFBehaviourSparkEffect s(n);
    LentClass<CFBehaviourSparkEffect> lent(s, &still);
    Start(s);
    n->CommittedTransform()->SetPosition(Vec4{100.0f, 0.0f, 0.0f, 1.0f});
    Step(s, 0.5f); // three bursts
    ASSERT_EQ(Living(s), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(s.sparks[i].position.x, i % 2 == 0 ? 100.0f : 50.0f) << i;
    // The stored position moves to 100, so the next frame's spread starts from here.
    EXPECT_EQ(s.previousNodePosition.x, 100.0f);
}

TEST_F(Sparks, ConeAnglesOfZeroLeaveAlongTheNodesZAxis)
{
    EffectClassDouble data;
    data.Vector(0xD1FF6100u, 0, 0, 0);
    CFWorldNode* n = Placed("sparks", {0, 0, 0, 1});
    const float h = std::sqrt(0.5f);
    // A quarter turn about y moves the node's z axis into the x–z plane, so a direction that
    // matched the world z axis by accident would fail.
    n->CommittedTransform()->SetRotation(Quaternion{0.0f, h, 0.0f, h}); // a quarter turn about y
    Matrix44 m;
    n->CommittedTransform()->GetMatrixNoScale(m);
    CFBehaviourSparkEffect s(n);
    LentClass<CFBehaviourSparkEffect> lent(s, &data);
    Start(s);
    // A very short step still emits the first burst, and the spark has barely moved from the node.
    Step(s, 0.0001f);
    ASSERT_EQ(Living(s), 1);
    const Vec4& v = s.sparks[0].velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    ASSERT_GT(speed, 0.0f);
    // Row 2 of the unscaled matrix is the node's z axis; with cone angles of zero, the normalised
    // velocity must match it exactly.
    EXPECT_NEAR(v.x / speed, m.m[2][0], 1e-5f);
    EXPECT_NEAR(v.y / speed, m.m[2][1], 1e-5f);
    EXPECT_NEAR(v.z / speed, m.m[2][2], 1e-5f);
}

TEST_F(Sparks, WithEveryRecordAliveBurstsAddNothing)
{
    // Sixty sparks per burst against 50 records: the first step fills every record and the rest
    // find no free slot.
    still.Int(0xBF67D163u, 60);
    CFBehaviourSparkEffect s(Placed("sparks", {0, 0, 0, 1}));
    LentClass<CFBehaviourSparkEffect> lent(s, &still);
    Start(s);
    Step(s, 0.1f);
    EXPECT_EQ(Living(s), 50);
    const float life = s.sparks[0].life;
    Step(s, 0.2f);
    EXPECT_EQ(Living(s), 50);
    // The second step finds no dead record, so spark 0 is aged by 0.2 s rather than restarted.
    EXPECT_NEAR(s.sparks[0].life, life - 0.2f, 1e-5f) << "not restarted";
}

TEST_F(Sparks, DamagedCountsAreClampedOrRefusedWithALogLine)
{
    struct Case
    {
        int32_t trail, count;
        int32_t trailUsed, countUsed;
        const char* line; // null: no complaint
    } cases[] = {
        {10, 50, 10, 50, nullptr},
        {2, 50, 3, 50, "trail length 2 below 3, 3 is used"},
        {-5, 50, 3, 50, "trail length -5 below 3, 3 is used"},
        {300, 5, 226, 5, "trail length 300 above 226, 226 is used"},
        {10, -1, 0, 0, "spark count -1 refused"},
        {10, 0x7FFFFFFF, 0, 0, "spark count 2147483647 refused"},
    };
    for (const Case& c : cases)
    {
        EffectClassDouble data;
        data.Int(0x991BBD29u, c.trail).Int(0xE9B73C4Du, c.count);
        CFBehaviourSparkEffect s(Placed("sparks", {0, 0, 0, 1}));
        LentClass<CFBehaviourSparkEffect> lent(s, &data);
        StderrLog log;
        Start(s);
        EXPECT_EQ(s.sparkCount, c.countUsed) << c.trail << " " << c.count;
        // Trail length is checked only when sparks were kept, because a refused count leaves no
        // records to use it.
        if (c.countUsed)
            EXPECT_EQ(s.trailLength, c.trailUsed) << c.trail;
        const std::string text = log.Text();
        if (c.line)
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("CFBehaviourSparkEffect"), std::string::npos) << text;
        // Each result is also stepped and rendered, including the zero-spark ones.
        Step(s, 0.3f);
        s.Render2(nullptr);
    }
}

TEST_F(Sparks, ABurstIntervalOfZeroThrowsNothingWithOneLogLine)
{
    still.Float(0x54EBE4CDu, 0.0f);
    CFBehaviourSparkEffect s(Placed("sparks", {0, 0, 0, 1}));
    LentClass<CFBehaviourSparkEffect> lent(s, &still);
    StderrLog log;
    Start(s);
    for (int i = 0; i < 4; ++i)
        Step(s, 0.1f);
    EXPECT_EQ(Living(s), 0);
    const std::string text = log.Text();
    const std::string line = "burst interval 0 is not positive";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Searching again past the first match must fail, so four steps log the complaint once.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

TEST_F(Sparks, TheRingWalkStepsVByOneOverTrailLengthLessTwo)
{
    // A ring of 5 holds 5 screen points, which make 4 segments, 8 vertices, and a v step of 1/(5 −
    // 2) = 1/3.
    still.Int(0x991BBD29u, 5);
    CFBehaviourSparkEffect s(Placed("sparks", {0, 0, 0, 1}));
    LentClass<CFBehaviourSparkEffect> lent(s, &still);
    Start(s);
    // A half-width of 320 makes the x of 1000 set below fall off the screen.
    qdDisplay.screen.halfWidth = 320.0f, qdDisplay.screen.halfHeight = 240.0f;
    Streak(s.sparks[0], 5, 5, 0.0f);
    EffectVertex out[16];
    uint32_t colour = 0;
    ASSERT_EQ(s.WriteSpark(s.sparks[0], out, false, &colour), 8u);
    const float want[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(out[2 * i].v, want[i], 1e-6f) << i;
        EXPECT_EQ(out[2 * i].u, 0.0f);
        EXPECT_EQ(out[2 * i + 1].u, 1.0f);
        EXPECT_EQ(out[2 * i].z, 0.5f) << "the newer point's depth";
    }
    // Newest first: the head's entry, pushed sideways by half the width at a scale of 1.
    EXPECT_EQ(out[0].x, 40.0f);
    EXPECT_EQ(out[0].y, -1.0f);
    EXPECT_EQ(out[1].y, 1.0f);
    // A newer point off the screen drops its segment.
    s.sparks[0].ring[4].x = 1000.0f;
    // With the newest entry off screen its segment is dropped, taking 8 vertices down to 6.
    EXPECT_EQ(s.WriteSpark(s.sparks[0], out, false, &colour), 6u);
}

TEST_F(Sparks, StreaksJoinIntoOneStripNamedSparksAndTheScratchIsCopiedOut)
{
    struct Case
    {
        int32_t trail;
        uint32_t flushes;
    } cases[] = {{10, 1}, {226, 3}};
    for (const Case& c : cases)
    {
        Draws().clear();
        EffectClassDouble data;
        // Copies the still settings, then overrides only the trail length.
        data.values = still.values;
        data.Int(0x991BBD29u, c.trail);
        CFBehaviourSparkEffect s(Placed("sparks", {0, 0, 0, 1}));
        LentClass<CFBehaviourSparkEffect> lent(s, &data);
        Start(s);
        qdDisplay.screen.halfWidth = 320.0f, qdDisplay.screen.halfHeight = 240.0f;
        for (int i = 0; i < 3; ++i)
            Streak(s.sparks[i], c.trail, 5, float(i) * 20.0f);
        // Marking the effect alive directly lets Render2 draw the hand-built streaks without a
        // Step, which would move or age them.
        s.sparkState = SPARKS_ALIVE;
        s.Render2(nullptr);
        ASSERT_EQ(Draws().size(), 1u) << c.trail;
        const RecordedDraw& d = Draws()[0];
        // Three strips of eight, joined by two repeated vertices each time.
        EXPECT_EQ(d.count, 8u + 2u + 8u + 2u + 8u) << c.trail;
        EXPECT_EQ(d.primitive, QD_PRIM_TRIANGLE_STRIP);
        EXPECT_STREQ(CommitName(), "Sparks");
        EXPECT_EQ(s.lastRenderFlushes, c.flushes) << c.trail;
        // Vertex 8 repeats vertex 7, the end of the first strip, and vertex 9 repeats vertex 10,
        // the start of the second; together they form the degenerate triangles that join the
        // strips.
        EXPECT_EQ(0, memcmp(&d.vertices[8], &d.vertices[7], sizeof(EffectVertex)));
        EXPECT_EQ(0, memcmp(&d.vertices[9], &d.vertices[10], sizeof(EffectVertex)));
        // The second streak lies at y 20, and its first vertex is pushed down by half the width of
        // 2.
        EXPECT_EQ(d.vertices[10].y, 20.0f - 1.0f);
    }
}
