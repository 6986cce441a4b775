// Answer stands on a linear board: places per layout and what they carry.
#include <gtest/gtest.h>

#include "AnswerTestDoubles.h"
#include "game/play/AnswerStand.h"
#include "game/core/LayoutUnits.h"

namespace
{
TEST(AnswerStandPlace, TargetsAndHomesPerLayout)
{
    // Each case gives a layout, a stand position, the row the stand is expected on, its fraction
    // across the board and its height in layout units.
    struct Case
    {
        int32_t layout;
        int32_t position;
        int32_t row;
        float across;
        float height;
    } cases[] = {
        // Layouts without stand places (0 here) take the items' even spread: the third of three at 0.25.
        {0, 2, 0, 0.25f, 0.0f},    {1, 1, 0, 0.5833333f, 0.0f}, {2, 0, 1, 0.5f, 0.1f},
        {2, 2, 0, 0.25f, 0.0f},    {2, 3, -2, 0.5f, -0.05f},    {3, 1, 0, 0.5f, 0.03f},
        {4, 5, -2, 0.3f, -0.215f}, {5, 0, -2, 0.7f, -0.175f},   {6, 4, 0, 0.5875f, 0.065f},
        {8, 3, 2, 0.25f, 0.1f},    {10, 9, 0, 0.45f, -0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " position " << c.position);
        // One more item than the position, so the stand under test is always the last in the set.
        AnswerRig rig(c.position + 1);
        rig.set.SetLayout(c.layout);
        rig.set.SetUpSingle(false, 0);
        AnswerStand* stand = rig.set.GetStand(c.position);
        // Depth 0.2 makes LinearBoard's depth term 0.2 x 500 = 100, the 100 seen in the expected
        // target y; the home sits 125 below the row's line, e.g. row -2 gives -325.
        stand->SetPlacement(0, 0.2f);
        stand->SetState(kAnswerCompanionArriving);
        EXPECT_NEAR(stand->GetTarget().x, c.across * 1000.0f, 1e-3f);
        EXPECT_NEAR(stand->GetTarget().y, float(c.row) * 100.0f + 100.0f + LayoutToWorld(c.height), 1e-3f);
        EXPECT_NEAR(stand->GetHome().y, float(c.row) * 100.0f - 125.0f, 1e-3f);
        // As soon as the stand starts arriving it is still at its home.
        EXPECT_EQ(stand->GetCurrent().y, stand->GetHome().y);
    }
}

TEST(AnswerStandApply, CarriesThePointerStickAndShowsTheArrowUntilItRests)
{
    AnswerPropsRig rig(2);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    // Only item 1 is selected, so after one frame only position 1's arrow shows and its pointer
    // stick's translation y equals the stand's current y.
    rig.set.SetSelection(1);
    rig.set.Update(1.0f / 60.0f);
    rig.set.Draw();
    AnswerStand* stand = rig.set.GetStand(1);
    Matrix44 pointer;
    rig.pointers[1]->GetNodeTransform(&pointer, -1);
    EXPECT_EQ(pointer.m[3][1], stand->GetCurrent().y);
    EXPECT_FALSE(rig.arrows[1]->GetProp()->IsHidden());
    EXPECT_TRUE(rig.arrows[0]->GetProp()->IsHidden());
    rig.set.ClearSelection();
    // 600 frames is ten seconds, enough for the unselected stand to settle at rest with its arrow
    // and pointer hidden.
    for (int32_t f = 0; f < 600; ++f)
        rig.set.Update(1.0f / 60.0f);
    rig.set.Draw();
    EXPECT_EQ(stand->GetState(), kAnswerCompanionRest);
    EXPECT_TRUE(rig.arrows[1]->GetProp()->IsHidden());
    EXPECT_TRUE(rig.pointers[1]->GetProp()->IsHidden());
}
} // namespace
