// The result marker stepped at 60 updates a second on fake props, a fake board placement and a recording
// sound player: which mark it shows, the one landing cue per show, the wobble and where the marks land.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FakeAnswerProps.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/core/LayoutUnits.h"
#include "game/play/PropTriple.h"
#include "game/play/ResultMarker.h"
#include "game/play/SoundPlayer.h"

namespace
{
// One update at 60 updates a second.
constexpr float kMarkerStep = 1.0f / 60.0f;

// The board's two corner frames, as the slot board places between them.
class CornerPlacement : public ResultMarkerPlacement
{
  public:
    // x runs from b.x at across 0 to a.x at across 1, so across 0.5 gives 0. y mixes a.y (0) by
    // depth with b.y lowered by lift, so depth 1 gives y = 0 whatever the lift.
    void GetPlacement(Vec3* out, int32_t row, float across, float depth, float lift) override
    {
        const Vec3 a = {LayoutToWorld(-0.864f), 0.0f, 0.0f};
        const Vec3 b = {LayoutToWorld(0.864f), LayoutToWorld(-0.610129f), 0.0f};
        rows.push_back(row);
        *out = {(1.0f - across) * b.x + across * a.x, depth * a.y + (1.0f - depth) * (b.y - LayoutToWorld(lift)),
                0.0f};
    }
    std::vector<int32_t> rows;
};

class RecordingMarkerSound : public SoundPlayer
{
  public:
    // Keeps each cue with its volume, so both can be checked.
    void PlayOnce(int32_t cue, float volume) override
    {
        cues.push_back(cue);
        volumes.push_back(volume);
    }
    std::vector<int32_t> cues;
    std::vector<float> volumes;
};

class ResultMarkerRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        table = AnswerObjectTable::Instance();
        ASSERT_NE(table, nullptr);
        // Clears the shared table before registering this fixture's stick and marks, so nothing
        // from an earlier test remains.
        table->Clear();
        table->SetSingleStick(&stick);
        table->SetSingleMarker(&marks);
        marker.Reset();
    }
    // Clears the table so the singleton keeps no pointers to this fixture's members.
    void TearDown() override { table->Clear(); }

    // Steps until done; the number of updates.
    int32_t RunToEnd()
    {
        int32_t updates = 0;
        while (!marker.IsDone() && updates < 2000)
        {
            marker.Update(kMarkerStep);
            marker.Draw();
            ++updates;
        }
        return updates;
    }

    FakeAnswerPropFactory factory;
    // Members are built in declaration order, so the factory exists before the props that take its
    // address, and the placement and sound exist before the marker.
    StickProp stick{-1, "Stick01", nullptr, &factory};
    // The order fixes the indices: 0 is the tick, 1 the cross, 2 the time-out.
    PropTriple::Source sources[3] = {{-1, "Tick01"}, {-1, "Cross01"}, {-1, "TimeOut01"}};
    PropTriple marks{sources, nullptr, &factory};
    CornerPlacement placement;
    RecordingMarkerSound sound;
    ResultMarker marker{&placement, &sound};
    AnswerObjectTable* table = nullptr;
};
} // namespace

TEST_F(ResultMarkerRun, ResetAndPlacementSetTheRowAndDepth)
{
    // After Reset the marker is in phase 3, inactive and done, at row 2 with depth 1.
    EXPECT_EQ(marker.GetPhase(), 3);
    EXPECT_FALSE(marker.IsActive());
    EXPECT_TRUE(marker.IsDone());
    EXPECT_EQ(marker.GetRow(), 2);
    EXPECT_FLOAT_EQ(marker.GetDepth(), 1.0f);
    // The expected row 1 and depth 1.25 are offsets of -1 and 0.25 from the reset values of 2 and
    // 1.0.
    marker.SetPlacement(-1, 0.25f);
    EXPECT_EQ(marker.GetRow(), 1);
    EXPECT_FLOAT_EQ(marker.GetDepth(), 1.25f);
    marker.ResetPlacement();
    EXPECT_EQ(marker.GetRow(), 2);
    EXPECT_FLOAT_EQ(marker.GetDepth(), 1.0f);
}

TEST_F(ResultMarkerRun, EachShowPlaysItsLandingCueOnceOnTheFirstUpdate)
{
    struct Case
    {
        int32_t mark;
        int32_t shown;
        int32_t cue;
    };
    // Mark 5 is expected to behave like the tick: it shows index 0 and plays the correct-answer
    // cue.
    const Case cases[] = {{kResultTick, 0, kCueAnswerCorrect},
                          {kResultCross, 1, kCueAnswerIncorrect},
                          {kResultTimeOut, 2, kCueAnswerOutOfTime},
                          {5, 0, kCueAnswerCorrect}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mark);
        sound.cues.clear();
        factory.detachments.clear();
        marker.Show(c.mark, 0.5f, 0.5f);
        EXPECT_TRUE(marker.IsActive());
        EXPECT_EQ(marker.GetPhase(), 0);
        // Only the shown mark stays on the stick.
        ASSERT_EQ(factory.detachments.size(), 2u);
        for (const FakeAnswerPropFactory::Attachment& d : factory.detachments)
            EXPECT_NE(d.child, marks.Get(c.shown));
        EXPECT_EQ(marks.Get(c.shown)->GetParent(), stick.GetProp());
        EXPECT_FALSE(static_cast<FakeAnswerProp*>(marks.Get(c.shown))->IsModelHidden());

        // Shown but not yet updated: the stick stays hidden.
        marker.Draw();
        EXPECT_TRUE(stick.IsHidden());
        EXPECT_TRUE(sound.cues.empty());

        // The first update plays the landing cue once, at full volume.
        marker.Update(kMarkerStep);
        ASSERT_EQ(sound.cues.size(), 1u);
        EXPECT_EQ(sound.cues[0], c.cue);
        EXPECT_FLOAT_EQ(sound.volumes.back(), 1.0f);
        marker.Draw();
        EXPECT_FALSE(stick.IsHidden());

        RunToEnd();
        EXPECT_TRUE(marker.IsDone());
        EXPECT_EQ(marker.GetPhase(), 3);
        // Still one cue after the full run: the landing cue never repeats within a show.
        EXPECT_EQ(sound.cues.size(), 1u);
        marker.Draw();
        EXPECT_TRUE(stick.IsHidden());
    }
    // No placement was set, so every placement call used the reset row 2.
    for (int32_t row : placement.rows)
        EXPECT_EQ(row, 2);
}

TEST_F(ResultMarkerRun, TheWobbleLastsOneSecondOrHalfForTheTickAboutItsOwnAxis)
{
    struct Case
    {
        int32_t mark;
        int32_t low, high; // wobble updates
        bool aboutY;
    };
    // The tick wobbles about Y for about 30 updates, up to 45°. The cross wobbles about Z for
    // about 60 updates, up to 30°.
    for (const Case& c : {Case{kResultTick, 29, 31, true}, Case{kResultCross, 59, 61, false}})
    {
        SCOPED_TRACE(c.mark);
        marker.Show(c.mark, 0.5f, 0.5f);
        int32_t guard = 0;
        while (marker.GetPhase() == 0 && guard++ < 2000)
            marker.Update(kMarkerStep);
        ASSERT_EQ(marker.GetPhase(), 1);
        int32_t updates = 0;
        float largest = 0.0f;
        while (marker.GetPhase() == 1 && updates < 2000)
        {
            marker.Update(kMarkerStep);
            ++updates;
            const Matrix44& m = marker.GetTransform();
            // Y turns move X into Z; Z turns move X into Y.
            EXPECT_NEAR(c.aboutY ? m.m[0][1] : m.m[0][2], 0.0f, 1e-6f);
            // The largest sine seen stands in for the wobble's peak angle.
            const float sine = std::fabs(c.aboutY ? m.m[0][2] : m.m[0][1]);
            largest = sine > largest ? sine : largest;
        }
        EXPECT_GE(updates, c.low);
        EXPECT_LE(updates, c.high);
        EXPECT_NEAR(largest, std::sin((c.aboutY ? 45.0f : 30.0f) * QM_PI / 180.0f), 0.02f);
        RunToEnd();
    }
}

TEST_F(ResultMarkerRun, WithDepthOneTheTickLandsWhereTheCrossDoes)
{
    // The array is indexed by the mark itself, so the tick and cross values must be 0 and 1.
    float landed[2] = {};
    for (int32_t mark : {kResultTick, kResultCross})
    {
        marker.Show(mark, 0.5f, 0.5f);
        int32_t guard = 0;
        while (marker.GetPhase() == 0 && guard++ < 2000)
            marker.Update(kMarkerStep);
        // The height is taken when the landing phase ends, before the wobble.
        landed[mark] = marker.GetTransform().m[3][1];
        RunToEnd();
    }
    EXPECT_FLOAT_EQ(landed[0], landed[1]);
    // Depth 1 puts both marks at a.y, the top frame's height of 0.
    EXPECT_FLOAT_EQ(landed[1], 0.0f); // the top frame's height
}
