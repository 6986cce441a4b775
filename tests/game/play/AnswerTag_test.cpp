// Answer tags on a linear board: places per layout, the drop from the top and the marker they hang.
#include <gtest/gtest.h>

#include "AnswerTestDoubles.h"
#include "game/play/AnswerTag.h"
#include "game/core/LayoutUnits.h"
#include "support/LogCapture.h"

namespace
{
TEST(AnswerTagPlace, TargetsAndHomesPerLayout)
{
    struct Case
    {
        int32_t layout;
        int32_t count;
        int32_t position;
        int32_t row;
        float across;
        float depthOffset;
    } cases[] = {
        {0, 3, 0, 0, 0.75f, 0.0f},   {1, 4, 0, 0, 0.74f, 0.0f},  {2, 4, 0, 1, 0.575f, 1.1f},
        {2, 4, 3, -1, 0.425f, 0.8f}, {3, 6, 4, -2, 0.5f, -0.3f}, {5, 7, 1, -2, 0.5f, -0.26f},
        {6, 7, 6, 0, 0.25f, 0.14f},  {7, 4, 0, 2, 0.4f, 0.675f}, {9, 9, 8, 0, 0.2f, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " position " << c.position);
        AnswerRig rig(c.count);
        rig.set.SetLayout(c.layout);
        rig.set.SetUpSingle(false, 0);
        AnswerTag* tag = rig.set.GetTag(c.position);
        tag->SetPlacement(0, 0.2f);
        tag->SetState(kAnswerCompanionArriving);
        const float depth = 0.2f + c.depthOffset;
        EXPECT_NEAR(tag->GetTarget().x, c.across * 1000.0f, 1e-3f);
        EXPECT_NEAR(tag->GetTarget().z, depth, 1e-5f);
        // No props: the lift is LW(0.05) over the target and LW(1.5) over the top of the board.
        EXPECT_NEAR(tag->GetTarget().y, float(c.row) * 100.0f + depth * 500.0f + LayoutToWorld(0.05f), 1e-2f);
        EXPECT_NEAR(tag->GetHome().y, float(c.row) * 100.0f + 500.0f + LayoutToWorld(1.5f), 1e-2f);
    }
}

TEST(AnswerTagBind, TheMarkerForTheResultHangsOnTheString)
{
    AnswerPropsRig rig(2);
    rig.set.GetTag(0)->Bind(1, true);
    // Correct: the tick (variant 0) hangs on position 1's string; the cross is taken off.
    ASSERT_EQ(rig.factory.attachments.size(), 1u);
    EXPECT_EQ(rig.factory.attachments[0].parent, rig.strings[1]->GetProp());
    EXPECT_EQ(rig.factory.attachments[0].child, rig.markers[1]->Get(0));
    ASSERT_FALSE(rig.factory.detachments.empty());
    EXPECT_EQ(rig.factory.detachments.back().child, rig.markers[1]->Get(1));
    EXPECT_FLOAT_EQ(rig.markers[1]->Get(0)->GetScale(), 0.55f);
    EXPECT_EQ(static_cast<FakeAnswerProp*>(rig.markers[1]->Get(0))->drawOrder, 74);
    EXPECT_EQ(static_cast<FakeAnswerProp*>(rig.strings[1]->GetProp())->drawOrder, 73);
    EXPECT_TRUE(rig.set.GetTag(0)->IsCorrect());

    rig.set.GetTag(0)->Bind(0, false);
    EXPECT_EQ(rig.factory.attachments.back().child, rig.markers[0]->Get(1));
    EXPECT_EQ(rig.factory.detachments.back().child, rig.markers[0]->Get(0));
    EXPECT_EQ(rig.set.GetTag(0)->GetPositionId(), 0);
}

TEST(AnswerTagApply, TheStringFollowsTheTagAndHidesAtRest)
{
    AnswerPropsRig rig(2);
    rig.set.SetUpSingle(false, 0);
    rig.ReadyAll();
    rig.set.RevealResults();
    AnswerTag* tag = rig.set.GetTag(0);
    ASSERT_EQ(tag->GetState(), kAnswerCompanionArriving);
    for (int32_t f = 0; f < 600 && tag->GetState() != kAnswerCompanionWaiting; ++f)
        rig.set.Update(1.0f / 60.0f);
    EXPECT_EQ(tag->GetState(), kAnswerCompanionWaiting);
    rig.set.Draw();
    Matrix44 string;
    rig.strings[0]->GetNodeTransform(&string, -1);
    EXPECT_EQ(string.m[3][1], tag->GetTarget().y);
    rig.set.HideTags();
    for (int32_t f = 0; f < 600; ++f)
        rig.set.Update(1.0f / 60.0f);
    rig.set.Draw();
    EXPECT_TRUE(rig.strings[0]->GetProp()->IsHidden());
}

// A thirteenth item added without clearing the set has no position in the object table: its tag is
// refused a marker, with a log line, and nothing reads past the table; the twelve others hang theirs.
TEST(AnswerTagBind, AnItemBeyondTheTablesPositionsIsRefused)
{
    LogCapture log;
    AnswerPropsRig rig(AnswerObjectTable::kPositionCount);
    rig.Add();
    ASSERT_EQ(rig.set.GetItemCount(), 13);
    rig.set.SetUpSingle(false, 0);
    EXPECT_NE(LogCapture::Text().find("AnswerTag: position 12 is beyond the 12 answer positions"),
              std::string::npos)
        << LogCapture::Text();
    // Bound as not correct: each of the twelve hangs its cross on its own string.
    for (int32_t i = 0; i < 12; ++i)
    {
        bool hung = false;
        for (const auto& a : rig.factory.attachments)
            hung = hung || (a.parent == rig.strings[size_t(i)]->GetProp() &&
                            a.child == rig.markers[size_t(i)]->Get(1));
        EXPECT_TRUE(hung) << i;
    }
    rig.ReadyAll();
    rig.set.RevealResults();
    EXPECT_EQ(rig.set.GetTag(12)->GetPositionId(), 12);
    for (int32_t f = 0; f < 30; ++f)
        rig.set.Update(1.0f / 60.0f);
    rig.set.Draw();
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(rig.set.GetTag(i)->GetPositionId(), i);
    EXPECT_EQ(AnswerObjectTable().GetEntry(AnswerObjectTable::kEntryCount), nullptr);
}
} // namespace
