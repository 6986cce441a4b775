// The roaming prop motions of style codes 40..43, stepped at 1/60 s.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../SeededGameTest.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/scenes/ArcJumpMotion.h"
#include "game/play/scenes/PopUpMotion.h"
#include "game/play/scenes/SlideAcrossMotion.h"
#include "game/play/scenes/WalkAcrossMotion.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// One 60 fps frame.
constexpr float kRoamFrame = 1.0f / 60.0f;
constexpr float kRoamPi = 3.14159265f;

class RoamingMotions : public SeededGameTest
{
  protected:
    // Seeding with 11 makes the random draws the same on every run.
    void SetUp() override { qkSeedLibraryRandom(11); }
};

// One frame as the board runs it: the idle curve, then the move.
void RoamFrame(PropMotion& m, float out[6])
{
    for (int i = 0; i < 6; ++i)
        out[i] = 0.0f;
    m.IdleCurve(kRoamFrame, out);
    m.Move(kRoamFrame);
}
} // namespace

TEST_F(RoamingMotions, TheBoardMakesTheFourKindsForCodesFortyToFortyThree)
{
    AnswerSlotBoard board;
    std::unique_ptr<PropMotion> arc(board.AddPropMotion(0, 0, 40));
    std::unique_ptr<PropMotion> slide(board.AddPropMotion(1, 0, 41));
    std::unique_ptr<PropMotion> pop(board.AddPropMotion(2, 0, 42));
    std::unique_ptr<PropMotion> walk(board.AddPropMotion(3, 0, 43));
    // Code 39 is outside 40 to 43; the exact typeid check fails if any subclass is made for it.
    std::unique_ptr<PropMotion> plain(board.AddPropMotion(4, 0, 39));
    EXPECT_NE(dynamic_cast<ArcJumpMotion*>(arc.get()), nullptr);
    EXPECT_NE(dynamic_cast<SlideAcrossMotion*>(slide.get()), nullptr);
    EXPECT_NE(dynamic_cast<PopUpMotion*>(pop.get()), nullptr);
    EXPECT_NE(dynamic_cast<WalkAcrossMotion*>(walk.get()), nullptr);
    EXPECT_EQ(typeid(*plain), typeid(PropMotion));
    EXPECT_EQ(pop->GetStyle(), 42);
}

TEST_F(RoamingMotions, EnteringPutsEveryKindInPlaceAtOnce)
{
    for (int32_t code = 40; code <= 43; ++code)
    {
        SCOPED_TRACE(code);
        std::unique_ptr<PropMotion> m(MakeRoamingPropMotion(0, 0, code));
        m->SetState(1);
        // Entering goes straight from 1 to 2 with no entry frames.
        EXPECT_EQ(m->GetState(), 2);
        // Leaving and entering again turns round into place at once too.
        m->SetState(3);
        m->SetState(1);
        EXPECT_EQ(m->GetState(), 2);
    }
}

TEST_F(RoamingMotions, APopUpRisesTurnsAsManyTimesAsDrawnAndSinksOutOfSight)
{
    PopUpMotion m(0, 0, 42);
    m.SetState(1);
    float out[6];
    RoamFrame(m, out);
    // An x of -100 is how this motion hides.
    EXPECT_EQ(out[0], -100.0f) << "hidden until the wait fires";
    int32_t frames = 0;
    // The 200-frame cap makes a wait that never ends fail at the ASSERT instead of hanging.
    while (m.GetStage() != 0 && frames < 200)
        RoamFrame(m, out), ++frames;
    ASSERT_EQ(m.GetStage(), 0);
    // The expected wait is 59 to 121 frames, about one to two seconds.
    EXPECT_GE(frames, 59);
    EXPECT_LE(frames, 121);
    const float place = m.GetX();
    EXPECT_TRUE(place == 0.5f || place == -0.15f || place == -0.8f) << place;
    EXPECT_FLOAT_EQ(m.GetHeight(), -0.6f);

    // Rises at 0.0075 a frame: 80 frames from -0.6 to 0.
    int32_t rise = 0;
    while (m.GetStage() == 0)
        RoamFrame(m, out), ++rise;
    // 0.6 / 0.0075 = 80 frames.
    EXPECT_NEAR(rise, 80, 1);
    EXPECT_EQ(m.GetHeight(), 0.0f);
    const int32_t turns = m.GetTurnsLeft();
    EXPECT_GE(turns, 3);
    EXPECT_LE(turns, 6);

    // Each half second turns round once, facing 180 while an odd number of turns is left.
    std::vector<float> facings;
    while (m.GetStage() == 1)
    {
        RoamFrame(m, out);
        // Only changes of facing are recorded, so the list has one entry per turn.
        if (facings.empty() || facings.back() != out[4])
            facings.push_back(out[4]);
        EXPECT_EQ(out[0], place);
    }
    ASSERT_EQ(int32_t(facings.size()), turns);
    for (int32_t i = 0; i < turns; ++i)
        EXPECT_EQ(facings[size_t(i)], ((turns - i) & 1) ? 180.0f : 0.0f) << i;

    while (m.GetStage() == 2)
        RoamFrame(m, out);
    EXPECT_EQ(m.GetHeight(), -0.6f);
    // After sinking it waits about a second before hiding again.
    EXPECT_GE(m.GetWait(), 1.0f - kRoamFrame);
    RoamFrame(m, out);
    EXPECT_EQ(out[0], -100.0f);
}

TEST_F(RoamingMotions, APopUpWithThreeTurnsFaces180Then0Then180)
{
    // Seeds until a three-turn pop-up comes up.
    for (uint32_t seed = 1; seed < 200; ++seed)
    {
        qkSeedLibraryRandom(seed);
        PopUpMotion m(0, 0, 42);
        m.SetState(1);
        float out[6];
        while (m.GetStage() != 1)
            RoamFrame(m, out);
        if (m.GetTurnsLeft() != 3)
            continue;
        std::vector<float> facings;
        while (m.GetStage() == 1)
        {
            RoamFrame(m, out);
            if (facings.empty() || facings.back() != out[4])
                facings.push_back(out[4]);
        }
        EXPECT_EQ(facings, (std::vector<float>{180.0f, 0.0f, 180.0f}));
        RoamFrame(m, out);
        // The frame after the last turn already has a negative height.
        EXPECT_LT(out[1], 0.0f) << "sinking";
        return;
    }
    FAIL() << "no seed drew three turns";
}

TEST_F(RoamingMotions, AWalkRisesWalksTheStretchAtTheWalkSpeedAndSinks)
{
    WalkAcrossMotion m(0, 0, 43);
    m.SetState(1);
    float out[6];
    while (m.GetStage() != 0)
        RoamFrame(m, out);
    const float speed = m.GetSpeed();
    // Exactly 0.003, with the sign giving the direction.
    ASSERT_EQ(std::fabs(speed), 0.003f);
    EXPECT_EQ(m.GetX(), speed > 0.0f ? -0.2f : 0.6f);
    while (m.GetStage() == 0)
        RoamFrame(m, out);
    int32_t walk = 0;
    while (m.GetStage() == 1)
    {
        RoamFrame(m, out), ++walk;
        EXPECT_EQ(out[4], speed > 0.0f ? 0.0f : 180.0f);
    }
    // 0.8 / 0.003 ≈ 266.7, so about 267 frames.
    EXPECT_NEAR(walk, 267, 2); // 0.8 at 0.003 a frame
    EXPECT_EQ(m.GetX(), speed > 0.0f ? 0.6f : -0.2f);
    while (m.GetStage() == 2)
        RoamFrame(m, out);
    // One walk per entry: it stays hidden.
    for (int i = 0; i < 600; ++i)
        RoamFrame(m, out);
    EXPECT_EQ(m.GetStage(), 3);
    EXPECT_EQ(out[0], -100.0f);
}

TEST_F(RoamingMotions, AnArcJumpStopsAtAngleHalfATurnAndStaysThere)
{
    ArcJumpMotion m(0, 0, 40);
    m.SetState(1);
    float out[6];
    // Frames run until the jump draws its speed.
    while (m.GetSpeed() == 0.0f)
        RoamFrame(m, out);
    for (int i = 0; i < 400; ++i)
    {
        RoamFrame(m, out);
        EXPECT_NEAR(out[1], 0.25f * std::sin(m.GetAngle()), 1e-6f);
    }
    // 400 frames are enough to reach the stop, so the angle rests at π.
    EXPECT_FLOAT_EQ(m.GetAngle(), kRoamPi);
    const float start = m.GetStartX();
    EXPECT_EQ(std::fabs(start), 1.4f);
    // x moves 0.4 per radian toward the middle: from -1.4 it ends at -1.4 + 0.4π ≈ -0.143.
    EXPECT_NEAR(out[0], start + (start < 0.0f ? 0.4f : -0.4f) * kRoamPi, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
    EXPECT_EQ(out[4], start < 0.0f ? 0.0f : 180.0f);
}

TEST_F(RoamingMotions, ASlideFromTheRightEdgeMovesAtOnceRisesAndPausesFiveToSevenAndAHalfSeconds)
{
    for (uint32_t seed = 1; seed < 100; ++seed)
    {
        qkSeedLibraryRandom(seed);
        SlideAcrossMotion m(0, 0, 41);
        m.SetState(1);
        float out[6];
        while (m.GetSpeed() == 0.0f)
            RoamFrame(m, out);
        // Only a slide from the right, with negative speed, is checked; other seeds are skipped.
        if (m.GetSpeed() > 0.0f)
            continue;
        EXPECT_EQ(m.GetX(), 0.8f);
        RoamFrame(m, out);
        EXPECT_NEAR(out[0], 0.8f - 0.0075f, 1e-6f) << "moved on its first step, not hidden";
        EXPECT_EQ(out[4], 180.0f);
        // Height rises in step with distance, from -0.6 to 0 over the 2.8 run: one frame of 0.0075
        // adds 0.6 × 0.0075 / 2.8.
        EXPECT_NEAR(out[1], -0.6f + 0.6f * (0.0075f / 2.8f), 1e-5f);
        float last = out[1];
        int32_t run = 1;
        while (m.GetX() != -100.0f)
        {
            RoamFrame(m, out), ++run;
            // The hiding frame is left out, since its height is not part of the rise.
            if (m.GetX() != -100.0f)
            {
                EXPECT_GE(out[1], last);
                last = out[1];
            }
        }
        // 2.8 / 0.0075 ≈ 373.3, so about 374 frames.
        EXPECT_NEAR(run, 374, 2); // 2.8 at 0.0075 a frame
        EXPECT_GE(m.GetWait(), 5.0f - 2 * kRoamFrame);
        EXPECT_LE(m.GetWait(), 7.5f);
        // The next run comes the other way.
        while (m.GetSpeed() == 0.0f)
            RoamFrame(m, out);
        EXPECT_EQ(m.GetSpeed(), 0.0075f);
        // The slide from the left starts at -2.0, the same 2.8 from the other edge at 0.8.
        EXPECT_EQ(m.GetX(), -2.0f);
        return;
    }
    FAIL() << "no seed slid from the right";
}
