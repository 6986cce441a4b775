// Scene prop motions: the state requests, entry and exit slides per direction, the walking turn, the
// style-16 gate, the style-20 cue, and the idle curves of a few styles.
#include <gtest/gtest.h>

#include <cmath>

#include "../SeededGameTest.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropMotion.h"
#include "game/play/SoundPlayer.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// One update at 60 updates a second.
constexpr float kFrame = 1.0f / 60.0f;

class MotionSeed : public SeededGameTest
{
  protected:
    // A fixed seed makes the random fresh delays repeat from run to run.
    void SetUp() override { qkSeedLibraryRandom(7); }
    // Clears the global sound player so that no later motion reaches a recorder that died with its
    // test.
    void TearDown() override { SetPropMotionSoundPlayer(nullptr); }
};

// Brings a fresh motion to the given state through requests, then marks its delay.
void BringTo(PropMotion& m, int32_t state, float delay)
{
    // State 3 is reached through 2, because a leave request from state 0 is ignored (0 with
    // request 3 stays 0). The delay is set afterwards so the marker overrides whatever the
    // requests drew.
    if (state == 1)
        m.SetState(1);
    else if (state == 2)
        m.SetState(2);
    else if (state == 3)
    {
        m.SetState(2);
        m.SetState(3);
    }
    m.SetDelay(delay);
}

TEST_F(MotionSeed, EveryRequestFromEveryStateFollowsTheStateTable)
{
    enum Delay
    {
        Kept,
        Zero,
        Fresh
    };
    const struct
    {
        int32_t from, request, to;
        Delay delay;
    } cases[] = {
        {0, 0, 0, Kept},  {0, 1, 1, Fresh}, {0, 2, 2, Kept}, {0, 3, 0, Kept},
        {1, 0, 0, Kept},  {1, 1, 1, Kept},  {1, 2, 2, Kept}, {1, 3, 3, Kept},
        {2, 0, 0, Kept},  {2, 1, 2, Kept},  {2, 2, 2, Kept}, {2, 3, 3, Fresh},
        {3, 0, 0, Kept},  {3, 1, 1, Zero},  {3, 2, 2, Kept}, {3, 3, 3, Kept},
    };
    // The marker lies outside the fresh range, so a kept delay cannot be mistaken for a new one.
    const float marker = 0.75f; // outside the fresh range [0.05, 0.5]
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " request " << c.request);
        PropMotion m(0, 0, 0);
        BringTo(m, c.from, marker);
        m.SetState(c.request);
        EXPECT_EQ(m.GetState(), c.to);
        if (c.delay == Kept)
            EXPECT_EQ(m.GetDelay(), marker);
        else if (c.delay == Zero)
            EXPECT_EQ(m.GetDelay(), 0.0f);
        else
        {
            EXPECT_GE(m.GetDelay(), 0.05f);
            EXPECT_LE(m.GetDelay(), 0.5f);
        }
        // Right after entering, the position reads -1; the first Update then moves it to the
        // direction's edge.
        if (c.from == 0 && c.request == 1)
            EXPECT_EQ(m.GetPosition(), -1.0f);
    }
}

TEST_F(MotionSeed, EachDirectionSlidesInFromItsEdgeAndOutAgain)
{
    const struct
    {
        int32_t direction;
        float edge;
        int32_t axis; // 0 x, 1 y of the move translation
        float scale;
    } cases[] = {{0, -2.0f, 1, 1.0f}, {1, 2.0f, 1, 1.0f}, {2, -2.0f, 0, 1.5f}, {3, 2.0f, 0, 1.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction);
        PropMotion m(0, c.direction, 0);
        m.SetState(1);
        m.Update(kFrame);
        EXPECT_EQ(m.GetPosition(), c.edge);
        EXPECT_FLOAT_EQ(m.GetMoveTransform().m[3][c.axis], LayoutToWorld(c.edge) * c.scale);
        EXPECT_EQ(m.GetMoveTransform().m[3][1 - c.axis], 0.0f);
        int frames = 1;
        // The 600-frame cap stops a motion that never settles from looping forever.
        while (m.GetState() == 1 && frames < 600)
        {
            m.Update(kFrame);
            ++frames;
            // Never past the rest place: the slide only shrinks the offset.
            EXPECT_LE(std::fabs(m.GetPosition()), 2.0f);
        }
        EXPECT_EQ(m.GetState(), 2);
        EXPECT_EQ(m.GetPosition(), 0.0f);
        // Up to 0.5 s of delay, then about 61 frames of slide.
        EXPECT_GT(frames, 55);
        EXPECT_LT(frames, 110);

        m.SetState(3);
        const float delay = m.GetDelay();
        frames = 0;
        while (m.GetState() == 3 && frames < 600)
        {
            m.Update(kFrame);
            ++frames;
        }
        EXPECT_EQ(m.GetState(), 0);
        EXPECT_EQ(m.GetPosition(), c.edge);
        // The delay counts down at twice the frame time, then 2 units at 2 per second.
        const int expected = int(std::ceil(delay / (2.0f * kFrame))) + 60;
        EXPECT_NEAR(frames, expected, 2);
    }
}

TEST_F(MotionSeed, LeavingWhileEnteringTurnsAndEnteringWhileLeavingTurnsBackAtOnce)
{
    // Direction 3 enters from +2, so moving out means a growing position; 40 frames leaves it
    // still entering.
    PropMotion m(0, 3, 0);
    m.SetState(1);
    for (int i = 0; i < 40; ++i)
        m.Update(kFrame);
    ASSERT_EQ(m.GetState(), 1);
    const float before = m.GetPosition();
    // The leave request takes effect in the same update, with no delay drawn.
    m.SetState(3);
    m.Update(kFrame);
    EXPECT_GT(m.GetPosition(), before); // moving out in the same frame
    m.SetState(1);
    // Entering from state 3 zeroes the delay, so the very next update already moves the prop
    // inward.
    EXPECT_EQ(m.GetDelay(), 0.0f);
    const float out = m.GetPosition();
    m.Update(kFrame);
    EXPECT_LT(m.GetPosition(), out);
}

TEST_F(MotionSeed, AStyle31WalkReachesTheLeftEdgeTurnsAndWalksBack)
{
    // Style 31 walks from x = 2 toward -2. At the edge it switches to style 34, faces 180 and
    // resets its phase, then walks back.
    PropMotion m(0, 0, 31);
    m.SetState(2);
    EXPECT_EQ(m.GetWalkX(), 2.0f);
    int frames = 0;
    while (m.GetStyle() == 31 && frames < 2000)
    {
        m.Update(kFrame);
        ++frames;
    }
    EXPECT_EQ(m.GetStyle(), 34);
    // Expected time: 4 units at 0.0075 per 1/60 s frame is 4 / 0.45 ≈ 8.89 s.
    EXPECT_NEAR(frames * kFrame, 4.0f / (0.0075f * 60.0f), 0.05f);
    EXPECT_EQ(m.GetWalkX(), -2.0f);
    EXPECT_EQ(m.GetFacing(), 180.0f);
    EXPECT_EQ(m.GetPhase(), 0.0f);
    m.Update(kFrame);
    EXPECT_GT(m.GetWalkX(), -2.0f);
    EXPECT_EQ(m.GetStyle(), 34);
}

TEST_F(MotionSeed, Style16WaitsForItsGateAfterTheDelay)
{
    // Both motions get the same 0.1 s delay; only style 16 adds a 0.5 s gate after it.
    PropMotion gated(0, 0, 16);
    PropMotion plain(0, 0, 3);
    for (PropMotion* m : {&gated, &plain})
    {
        m->SetState(1);
        m->SetDelay(0.1f);
    }
    // 0.1 s of delay and most of the 0.5 s gate.
    for (int i = 0; i < 33; ++i)
    {
        gated.Update(kFrame);
        plain.Update(kFrame);
    }
    EXPECT_EQ(gated.GetPosition(), -2.0f);
    EXPECT_GT(plain.GetPosition(), -1.0f);
    for (int i = 0; i < 6; ++i)
        gated.Update(kFrame);
    EXPECT_GT(gated.GetPosition(), -2.0f);
}

class RecordingSoundPlayer : public SoundPlayer
{
  public:
    // Records only the cue number; stops are merely counted.
    void Play(int32_t cue, SoundHandle*, float) override { played.push_back(cue); }
    void StopSound(SoundHandle*) override { ++stops; }
    std::vector<int32_t> played;
    int stops = 0;
};

TEST_F(MotionSeed, Style20PlaysItsCueOncePerRiseWhileInPlace)
{
    RecordingSoundPlayer player;
    SetPropMotionSoundPlayer(&player);
    // Only the motion placed in state 2 may play. The away motion's state is never set, so it must
    // add nothing to the two recorded cues.
    PropMotion placed(0, 0, 20);
    placed.SetState(2);
    placed.SetPhase(0.0f);
    PropMotion away(0, 0, 20);
    away.SetPhase(0.0f);
    // The dip rises back above -1.5 at about 8.0 s and 16.4 s.
    for (int i = 0; i < 20 * 60; ++i)
    {
        placed.Update(kFrame);
        away.Update(kFrame);
    }
    EXPECT_EQ(player.played, (std::vector<int32_t>{95, 95}));
    EXPECT_EQ(player.stops, 2);
}

// Each case sets the phase one frame short, so the single update evaluates the curve at t = 1.
// Expected angles are in degrees and are checked through sin(rz · π/180). For example, style 6
// gives 15·sin(1) ≈ 12.6°, whose sine is about 0.218.
TEST_F(MotionSeed, IdleCurvesMoveOnlyTheStylesThatHaveOne)
{
    const float t = 1.0f;
    const struct
    {
        int32_t style;
        float x, y, rz;
    } cases[] = {
        {0, 0, 0, 0},
        {45, 0, 0, 0},
        {1, 0.1f * std::sin(t), 0, 0},
        {3, 0, 0.025f * std::sin(t), 0},
        {27, 0, 0.01f * std::sin(0.5f * t), 0},
        {6, 0, 0, 15.0f * std::sin(t)},
        {9, 0, 0, -5.0f * std::sin(1.1f * t)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        PropMotion m(0, 0, c.style);
        m.SetState(2);
        m.SetPhase(t - kFrame);
        m.Update(kFrame);
        const Matrix43& idle = m.GetIdleTransform();
        EXPECT_NEAR(idle.m[3][0], LayoutToWorld(c.x), 1e-3f);
        EXPECT_NEAR(idle.m[3][1], LayoutToWorld(c.y), 1e-3f);
        EXPECT_NEAR(idle.m[0][1], std::sin(c.rz * 0.017453292f), 1e-5f);
    }
}
} // namespace
