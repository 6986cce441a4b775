// Answer items, stepped at 60 updates a second on a linear board: state requests, places per layout,
// arrival and departure per style with their landing cue, spin, shake and the waiting hops.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../SeededGameTest.h"
#include "AnswerTestDoubles.h"
#include "game/core/LayoutUnits.h"
#include "game/play/RoundState.h"
#include "game/play/SlotPositionList.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// One update at 60 updates a second.
constexpr float kStep = 1.0f / 60.0f;
// How far a selected item rises above its target, and an upper bound for a hop.
const float kLift = 2.5f * float(kLayoutWorldScale);

// Every item arrives (style 0) and is ready at its target.
void Arrive(AnswerRig& rig)
{
    // Gives up after 1200 updates (20 seconds). The cues are cleared so that later counts start
    // from the ready state.
    rig.set.Activate();
    for (int32_t f = 0; f < 1200 && !rig.set.AreAllItemsSelectable(); ++f)
        rig.set.Update(kStep);
    ASSERT_TRUE(rig.set.AreAllItemsSelectable());
    rig.sound.cues.clear();
}

// Steps the set until item i reaches the state; answers the updates taken, -1 when it never does.
int32_t StepUntil(AnswerRig& rig, int32_t i, int32_t state, int32_t limit = 1200)
{
    // Counts from 1, so a state reached on the first update answers 1.
    for (int32_t f = 1; f <= limit; ++f)
    {
        rig.set.Update(kStep);
        if (rig.set.GetItemState(i) == state)
            return f;
    }
    return -1;
}

TEST(AnswerItemState, IgnoredRequestsChangeNothing)
{
    AnswerRig rig(2);
    AnswerItem* item = rig.items[0];
    // From rest, a departing request is ignored, and the time in state keeps running at 0.5.
    rig.set.Update(0.5f);
    item->SetState(kAnswerItemDeparting);
    EXPECT_EQ(item->GetState(), kAnswerItemRest);
    EXPECT_FLOAT_EQ(item->GetTimeInState(), 0.5f);
    rig.Ready(0);
    rig.set.Update(0.5f);
    // Both requests are ignored on a ready item: arriving is refused, and asking for ready again
    // does not reset the 0.5 seconds.
    item->SetState(kAnswerItemArriving);
    item->SetState(kAnswerItemReady);
    EXPECT_EQ(item->GetState(), kAnswerItemReady);
    EXPECT_FLOAT_EQ(item->GetTimeInState(), 0.5f);
    EXPECT_TRUE(item->IsSettled());
    // Departing and arriving items are not settled.
    item->SetState(kAnswerItemDeparting);
    rig.set.Update(0.5f);
    EXPECT_FALSE(item->IsSettled());
}

// One expected placement. The target x is across * 1000; y is row * 100 + depth * 500 + the height
// through LayoutToWorld + raise; and z is the depth. Home has the same x and y = row * 100 - 500.
// For layout 2, four items, position 0: target (500, 100 + 500 = 600, 1.0) and home y 100 - 500 =
// -400.
struct PlaceCase
{
    int32_t layout;
    int32_t count;
    int32_t position;
    int32_t row;
    float across;
    float depth;  // the item's depth is 0
    float height; // layout units
    float raise;  // world units
};

TEST(AnswerItemPlace, TargetsAndHomesPerLayout)
{
    // The two rows beyond a table both match (count - position) / (count + 1): (5 - 4) / 6 and (3
    // - 1) / 4.
    const PlaceCase cases[] = {
        {0, 2, 0, 0, 0.4f, 0.0f, 0.0f, 0.0f},
        {0, 2, 1, 0, 0.6f, 0.0f, 0.0f, 0.0f},
        {0, 3, 0, 0, 0.75f, 0.0f, 0.0f, 0.0f},
        {0, 3, 2, 0, 0.25f, 0.0f, 0.0f, 0.0f},
        {1, 4, 0, 0, 0.75f, 0.0f, 0.0f, 0.0f},
        {1, 4, 1, 0, 0.5833333f, 0.0f, 0.0f, 0.0f},
        {1, 4, 2, 0, 0.4166667f, 0.0f, 0.0f, 0.0f},
        {1, 4, 3, 0, 0.25f, 0.0f, 0.0f, 0.0f},
        {2, 4, 0, 1, 0.5f, 1.0f, 0.0f, 0.0f},
        {2, 4, 1, 0, 0.75f, 0.85f, 0.0f, 0.0f},
        {2, 4, 2, 0, 0.25f, 0.85f, 0.0f, 0.0f},
        {2, 4, 3, -1, 0.5f, 0.7f, 0.0f, 0.0f},
        {3, 6, 0, 0, 0.7f, 0.0f, 0.0f, 0.04f},
        {4, 6, 4, -2, 0.5f, -0.4f, 0.0f, 0.04f},
        {5, 7, 0, -2, 0.7f, 0.0f, -0.21f, 0.0f},
        {5, 7, 2, -2, 0.3f, 0.0f, -0.21f, 0.0f},
        {6, 7, 3, 0, 0.75f, 0.0f, 0.0f, 0.0f},
        {6, 7, 5, 0, 0.4125f, 0.0f, 0.0f, 0.0f},
        {7, 4, 1, 2, 0.25f, 0.0f, 0.15f, 0.0f},
        {7, 4, 2, 0, 0.4f, 0.0f, -0.1f, 0.0f},
        {8, 6, 0, 4, 0.4f, 0.0f, 0.3f, 0.0f},
        {8, 6, 5, 0, 0.25f, 0.0f, -0.1f, 0.0f},
        {9, 9, 4, 2, 0.325f, 0.0f, 0.1f, 0.0f},
        {9, 9, 8, 0, 0.2f, 0.0f, -0.1f, 0.0f},
        {10, 12, 0, 6, 0.45f, 0.0f, 0.425f, 0.0f},
        {10, 12, 7, 2, 0.325f, 0.0f, 0.075f, 0.0f},
        {10, 12, 11, 0, 0.2f, 0.0f, -0.1f, 0.0f},
        {12, 4, 0, 0, 0.8f, 0.0f, 0.0f, 0.0f},
        {12, 4, 1, 2, 0.6f, 0.0f, 0.0f, 0.0f},
        {12, 4, 3, 2, 0.2f, 0.0f, 0.0f, 0.0f},
        // Beyond a table: the even spread.
        {7, 5, 4, 0, 1.0f / 6.0f, 0.0f, 0.0f, 0.0f},
        {13, 3, 1, 0, 0.5f, 0.0f, 0.0f, 0.0f},
    };
    for (const PlaceCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " position " << c.position);
        AnswerRig rig(c.count);
        rig.set.SetLayout(c.layout);
        rig.set.SetUpSingle(false, 0);
        AnswerItem* item = rig.items[c.position];
        // Zero row offset and depth, so that only the layout decides the numbers.
        item->SetPlacement(0, 0.0f);
        // The arriving request computes the target and home read below.
        item->SetState(kAnswerItemArriving);
        const Vec3& t = item->GetTarget();
        EXPECT_NEAR(t.x, c.across * 1000.0f, 1e-3f);
        EXPECT_NEAR(t.z, c.depth, 1e-5f);
        EXPECT_NEAR(t.y, float(c.row) * 100.0f + c.depth * 500.0f + LayoutToWorld(c.height) + c.raise, 1e-3f);
        const Vec3& h = item->GetHome();
        // Layout 12 starts 350 to the right of the target at the same height, instead of below it.
        if (c.layout == 12)
        {
            EXPECT_NEAR(h.x, t.x + 350.0f, 1e-3f);
            EXPECT_EQ(h.y, t.y);
        }
        else
        {
            EXPECT_NEAR(h.x, c.across * 1000.0f, 1e-3f);
            EXPECT_NEAR(h.y, float(c.row) * 100.0f - 500.0f, 1e-3f);
            EXPECT_EQ(h.z, 0.0f);
        }
        // Arriving starts from home.
        EXPECT_EQ(item->GetCurrent().y, h.y);
    }
}

TEST(AnswerItemPlace, RowOffsetAndDepthShiftTheTarget)
{
    AnswerRig rig(2);
    rig.items[0]->SetPlacement(3, 0.25f);
    rig.items[0]->SetState(kAnswerItemArriving);
    // Placement (3, 0.25): target y = 3 * 100 + 0.25 * 500 = 425, and home y = 300 - 500 = -200.
    EXPECT_NEAR(rig.items[0]->GetTarget().y, 300.0f + 125.0f, 1e-3f);
    EXPECT_NEAR(rig.items[0]->GetHome().y, 300.0f - 500.0f, 1e-3f);
}

TEST(AnswerItemPlace, LayoutElevenTakesTheSlotAndStartsFromMinusFifty)
{
    AnswerRig rig(2);
    rig.set.SetUpSingle(false, 0);
    SlotPositionList slots;
    slots.PushBack({10.0f, 20.0f, 30.0f});
    slots.PushBack({-40.0f, 50.0f, 60.0f});
    rig.set.SetSlotPositions(slots, 0.2f);
    rig.set.SetLayout(11);
    // Item 1 takes slot 1's x and y as its target. It starts from the same x at y -50, not from a
    // row-based home.
    rig.items[1]->SetState(kAnswerItemArriving);
    EXPECT_EQ(rig.items[1]->GetTarget().x, -40.0f);
    EXPECT_EQ(rig.items[1]->GetTarget().y, 50.0f);
    EXPECT_EQ(rig.items[1]->GetHome().x, -40.0f);
    EXPECT_EQ(rig.items[1]->GetHome().y, -50.0f);
    EXPECT_EQ(rig.items[1]->GetCurrent().y, -50.0f);
}

TEST(AnswerItemMotion, ArrivalAndDepartureEveryStyleWithOneLandingCueEach)
{
    struct Case
    {
        int32_t style;
        int32_t layout;
        int32_t landingCues; // per arrival and per departure
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {3, 0, 1}, {4, 0, 1}, {5, 12, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        AnswerRig rig(3);
        rig.set.SetLayout(c.layout);
        rig.set.SetArrivalStyle(c.style);
        rig.set.SetUpSingle(false, 0);
        AnswerItem* item = rig.items[1];
        item->SetState(kAnswerItemArriving);
        const int32_t in = StepUntil(rig, 1, kAnswerItemReady);
        ASSERT_GT(in, 0);
        EXPECT_EQ(rig.sound.Count(kCueAnswerBounce), c.landingCues);
        // Reaching ready resets the time in state to 0.
        EXPECT_EQ(item->GetTimeInState(), 0.0f);
        // Style 2 may settle off its target, so the position check is skipped for it.
        if (c.style != 2)
        {
            EXPECT_EQ(item->GetCurrent().x, item->GetTarget().x);
            EXPECT_EQ(item->GetCurrent().y, item->GetTarget().y);
        }
        // Waiting (round state 0: no hops) adds no cue.
        for (int32_t f = 0; f < 120; ++f)
            rig.set.Update(kStep);
        EXPECT_EQ(rig.sound.Count(kCueAnswerBounce), c.landingCues);

        item->SetState(kAnswerItemDeparting);
        ASSERT_GT(StepUntil(rig, 1, kAnswerItemRest), 0);
        // Departure must add exactly as many landing cues as arrival did.
        EXPECT_EQ(rig.sound.Count(kCueAnswerBounce), 2 * c.landingCues);
        // Resting puts it back home.
        EXPECT_EQ(item->GetCurrent().y, item->GetHome().y);
    }
}

TEST(AnswerItemMotion, StyleThreeSkipsTheBounce)
{
    const RandomStateGuard saved;
    int32_t frames[2] = {};
    for (int32_t style : {0, 3})
    {
        AnswerRig rig(1);
        rig.set.SetArrivalStyle(style);
        rig.set.SetUpSingle(false, 0);
        // The same delay and phase for both.
        qkSeedLibraryRandom(5);
        rig.items[0]->SetState(kAnswerItemArriving);
        frames[style ? 1 : 0] = StepUntil(rig, 0, kAnswerItemReady);
    }
    ASSERT_GT(frames[0], 0);
    ASSERT_GT(frames[1], 0);
    EXPECT_LT(frames[1], frames[0]);
}

TEST(AnswerItemMotion, SpinReturnsToReadyAndShakeDeparts)
{
    AnswerRig rig(2);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    AnswerItem* item = rig.items[0];
    item->SetState(kAnswerItemSpin);
    for (int32_t f = 0; f < 7; ++f)
        rig.set.Update(kStep);
    // Half way through the quarter second: turned half round about Y.
    EXPECT_NEAR(item->GetTransform().m[0][0], std::cos(3.14159265f * 7.0f / 7.5f), 1e-3f);
    EXPECT_EQ(item->GetState(), kAnswerItemSpin);
    for (int32_t f = 0; f < 9; ++f)
        rig.set.Update(kStep);
    EXPECT_EQ(item->GetState(), kAnswerItemReady);
    EXPECT_NEAR(item->GetTransform().m[0][0], 1.0f, 1e-6f);

    item->SetState(kAnswerItemShake);
    // Still shaking after 42 updates (0.7 seconds), and departing by update 46.
    for (int32_t f = 0; f < 42; ++f)
        rig.set.Update(kStep);
    EXPECT_EQ(item->GetState(), kAnswerItemShake);
    for (int32_t f = 0; f < 4; ++f)
        rig.set.Update(kStep);
    EXPECT_EQ(item->GetState(), kAnswerItemDeparting);
}

class AnswerItemHops : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Round state 2 turns the waiting hops on; TearDown puts the saved state back.
        round = RoundState::View(RoundState::Instance());
        ASSERT_NE(round, nullptr);
        saved = round->state;
        round->state = 2;
    }
    void TearDown() override { round->state = saved; }
    RoundState* round = nullptr;
    int32_t saved = 0;
};

TEST_F(AnswerItemHops, ReadyItemsHopAfterFourSecondsWithACue)
{
    AnswerRig rig(1);
    rig.set.SetUpSingle(false, 0);
    Arrive(rig);
    AnswerItem* item = rig.items[0];
    float highest = -1.0f;
    int32_t cueAt = -1;
    // For the first 239 updates (under 4 seconds), the item must sit exactly on its target. The
    // hop peak must stay below the selected-item lift, and its single landing cue comes near
    // update 271, give or take 2.
    for (int32_t f = 1; f <= 300; ++f)
    {
        rig.set.Update(kStep);
        const float above = item->GetCurrent().y - item->GetTarget().y;
        if (f < 240)
            EXPECT_EQ(above, 0.0f) << f;
        highest = std::max(highest, above);
        if (cueAt < 0 && rig.sound.Count(kCueAnswerBounce) == 1)
            cueAt = f;
    }
    EXPECT_GT(highest, 0.0f);
    EXPECT_LT(highest, kLift);
    EXPECT_NEAR(float(cueAt), 271.0f, 2.0f);
    EXPECT_EQ(rig.sound.Count(kCueAnswerBounce), 1);
}

TEST_F(AnswerItemHops, NoHopWhileSomethingIsSelectedAndTheSelectedOneRises)
{
    AnswerRig rig(2);
    rig.set.SetUpSingle(false, 0);
    Arrive(rig);
    rig.set.SetSelection(1);
    // With item 1 selected, item 0 never hops in 10 seconds and no cue plays. Item 1 sits kLift
    // above its target.
    for (int32_t f = 0; f < 600; ++f)
    {
        rig.set.Update(kStep);
        EXPECT_EQ(rig.items[0]->GetCurrent().y, rig.items[0]->GetTarget().y);
    }
    EXPECT_EQ(rig.sound.Count(kCueAnswerBounce), 0);
    EXPECT_NEAR(rig.items[1]->GetCurrent().y, rig.items[1]->GetTarget().y + kLift, 1e-3f);
}

TEST(AnswerItemAccepts, PinnedAndListedNumbers)
{
    AnswerItem item(u"x", 1.0f);
    // Neither unpinned nor pinned alone accepts anything. A pinned item with one listed position
    // accepts every number, and unpinned it accepts only the listed 2.
    EXPECT_FALSE(item.AcceptsPosition(0));
    item.SetPinned(true);
    EXPECT_FALSE(item.AcceptsPosition(0));
    item.AddExpectedPosition(2);
    for (int32_t n : {0, 2, 9})
        EXPECT_TRUE(item.AcceptsPosition(n)) << n;
    item.SetPinned(false);
    EXPECT_TRUE(item.AcceptsPosition(2));
    EXPECT_FALSE(item.AcceptsPosition(0));
    EXPECT_EQ(item.GetSoundCue(), kCueAnswerSelect);
    // Reset clears the listed positions, takes 60 as the cue and moves the transform to y -1000.
    item.Reset(0.5f, 60);
    EXPECT_FALSE(item.HasExpectedPositions());
    EXPECT_EQ(item.GetSoundCue(), 60);
    EXPECT_EQ(item.GetTransform().m[3][1], -1000.0f);
}
} // namespace

namespace
{
TEST(AnswerItemDraw, ArrivingCarriesTheBoxOnTheStickAndWritesTheText)
{
    AnswerPropsRig rig(2);
    rig.set.SetUpSingle(false, 0);
    // Clears the attachments that SetUpSingle made for the tags' markers, so that only the
    // arrival's attach is counted.
    rig.factory.attachments.clear(); // the tags' markers
    AnswerItem* item = rig.set.GetItem(1);
    item->SetState(kAnswerItemArriving);
    // The answer's box hangs on the stick's "PROP00" node and shows.
    ASSERT_EQ(rig.factory.attachments.size(), 1u);
    EXPECT_EQ(rig.factory.attachments[0].parent, rig.sticks[1]->GetProp());
    EXPECT_EQ(rig.factory.attachments[0].child, rig.boxes[1]->GetProp());
    EXPECT_EQ(rig.factory.attachments[0].nodeId, rig.sticks[1]->GetProp()->GetNodeIdByName("PROP00"));

    rig.set.Update(kStep);
    rig.set.Draw();
    // The stick settles and shows, and with it the box.
    EXPECT_FALSE(rig.sticks[1]->GetProp()->IsHidden());
    EXPECT_FALSE(rig.boxes[1]->GetProp()->IsHidden());
    Matrix44 stick;
    rig.sticks[1]->GetNodeTransform(&stick, -1);
    EXPECT_EQ(stick.m[3][1], item->GetCurrent().y);
    ASSERT_EQ(rig.factory.texts.size(), 1u);
    const FakeAnswerPropFactory::TextRequest& text = rig.factory.texts[0];
    // 0.875 * 255 = 223.125, truncated by the cast to 223.
    EXPECT_EQ(text.tint.a, uint8_t(0.875f * 255.0f));
    EXPECT_EQ(text.tint.r, 0);
    // Single-player play draws at 0.8 of the scale.
    EXPECT_FLOAT_EQ(text.size, 0.8f);
    EXPECT_EQ(text.alignment.horizontal, 2);
    ASSERT_NE(rig.sticks[1]->GetText(), nullptr);

    // At rest the stick and box hide, the text goes and the box leaves the stick.
    item->SetState(kAnswerItemDeparting);
    ASSERT_GT(StepUntil(rig, 1, kAnswerItemRest), 0);
    // Draw at rest hides the stick and box. The text and the box's detachment from the stick
    // follow on the next Update.
    rig.set.Draw();
    EXPECT_TRUE(rig.sticks[1]->GetProp()->IsHidden());
    EXPECT_TRUE(rig.boxes[1]->GetProp()->IsHidden());
    rig.set.Update(kStep);
    EXPECT_EQ(rig.sticks[1]->GetText(), nullptr);
    bool boxDetached = false;
    for (const FakeAnswerPropFactory::Attachment& d : rig.factory.detachments)
        boxDetached =
            boxDetached || (d.child == rig.boxes[1]->GetProp() && d.parent == rig.sticks[1]->GetProp());
    EXPECT_TRUE(boxDetached);
}
} // namespace
