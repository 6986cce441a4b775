// The question display stepped at 60 updates a second: the scale it keeps, the states it ignores, the
// drop that rests at exactly 0, the rise's length, the swing's angles and what it draws on the box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FakeAnswerProps.h"
#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/core/LayoutUnits.h"
#include "game/play/QuestionText.h"

namespace
{
// One update at 60 updates a second.
constexpr float kQuestionStep = 1.0f / 60.0f;

// Restores the player count the tests change.
class QuestionTextRun : public ::testing::Test
{
  protected:
    // The text scale depends on the player count, so the count is saved here and restored
    // afterwards.
    void SetUp() override { m_savedCount = GameState::Instance()->GetPlayerCount(); }
    void TearDown() override { GameState::Instance()->SetPlayerCount(m_savedCount); }

    // Updates until the state is left (or the limit); the number of updates taken.
    int32_t RunWhile(int32_t state, int32_t limit = 1000)
    {
        int32_t updates = 0;
        while (text.GetDisplayState() == state && updates < limit)
        {
            text.Update(kQuestionStep);
            ++updates;
        }
        return updates;
    }

    QuestionText text;

  private:
    int32_t m_savedCount = 1;
};
} // namespace

TEST_F(QuestionTextRun, SetTextScalesSinglePlayerAndSymbolTexts)
{
    struct Case
    {
        int32_t players;
        std::u16string text;
        float expected;
    };
    // A single player always gets 0.8. With two players, the texts holding 0x4000 or 0x407A also
    // get 0.8, while 0x407B keeps 1.0.
    const Case cases[] = {
        {1, u"7 + 5", 0.8f},
        {2, u"7 + 5", 1.0f},
        {2, std::u16string(u"7 ") + char16_t(0x4000), 0.8f},
        {2, std::u16string(u"7 ") + char16_t(0x407A), 0.8f},
        {2, std::u16string(u"7 ") + char16_t(0x407B), 1.0f},
        {1, std::u16string(u"7 ") + char16_t(0x4000), 0.8f},
    };
    for (const Case& c : cases)
    {
        GameState::Instance()->SetPlayerCount(c.players);
        text.SetText(c.text, 1.0f, true);
        EXPECT_FLOAT_EQ(text.GetTextScale(), c.expected) << "players " << c.players;
        EXPECT_EQ(text.GetText(), c.text);
    }
}

TEST_F(QuestionTextRun, StatesItIsAlreadyInOrGoingToChangeNothing)
{
    // Starting from hidden, requests for hidden or either rise are ignored, and the height stays
    // at LayoutToWorld(1).
    text.SetDisplayState(kQuestionHidden);
    ASSERT_TRUE(text.IsHidden());
    for (int32_t state : {kQuestionHidden, kQuestionRising, kQuestionRisingFast})
    {
        text.SetDisplayState(state);
        EXPECT_TRUE(text.IsHidden()) << state;
        EXPECT_FLOAT_EQ(text.GetHeight(), LayoutToWorld(1.0f));
    }
    text.SetDisplayState(kQuestionDropping);
    RunWhile(kQuestionDropping);
    ASSERT_TRUE(text.IsShown());
    // One extra update after the drop ends. Then requests for dropping, shown or a fast drop are
    // ignored, and the height stays exactly 0.
    text.Update(kQuestionStep);
    for (int32_t state : {kQuestionDropping, kQuestionShown, kQuestionDroppingFast})
    {
        text.SetDisplayState(state);
        EXPECT_TRUE(text.IsShown()) << state;
        EXPECT_EQ(text.GetHeight(), 0.0f);
    }
}

TEST_F(QuestionTextRun, ADropBouncesAndRestsAtExactlyZero)
{
    text.SetDisplayState(kQuestionHidden);
    text.SetDisplayState(kQuestionDropping);
    EXPECT_FLOAT_EQ(text.GetHeight(), LayoutToWorld(1.0f));
    bool bouncedBelow = false;
    int32_t updates = 0;
    while (text.GetDisplayState() == kQuestionDropping && updates < 1000)
    {
        text.Update(kQuestionStep);
        // Records whether the height ever went below 0, which shows the drop overshoots before
        // resting.
        bouncedBelow = bouncedBelow || text.GetHeight() < 0.0f;
        ++updates;
    }
    EXPECT_LT(updates, 1000);
    EXPECT_TRUE(bouncedBelow);
    EXPECT_TRUE(text.IsShown());
    // Exact equality: the rest lands on 0 itself and stays there for the next update.
    EXPECT_EQ(text.GetHeight(), 0.0f);
    text.Update(kQuestionStep);
    EXPECT_EQ(text.GetHeight(), 0.0f);
}

TEST_F(QuestionTextRun, ARiseTakesAboutThirtyUpdatesOrThirteenFast)
{
    struct Case
    {
        int32_t state;
        int32_t low, high;
    };
    // A normal rise takes 28 to 32 updates, about half a second, and a fast rise 11 to 15.
    for (const Case& c : {Case{kQuestionRising, 28, 32}, Case{kQuestionRisingFast, 11, 15}})
    {
        text.SetDisplayState(kQuestionHidden);
        text.SetDisplayState(kQuestionDropping);
        RunWhile(kQuestionDropping);
        ASSERT_TRUE(text.IsShown());
        text.SetDisplayState(c.state);
        // A rise starts just above the rest, at LayoutToWorld(0.001), and ends hidden at
        // LayoutToWorld(1).
        EXPECT_FLOAT_EQ(text.GetHeight(), LayoutToWorld(0.001f));
        const int32_t updates = RunWhile(c.state);
        EXPECT_GE(updates, c.low) << c.state;
        EXPECT_LE(updates, c.high) << c.state;
        EXPECT_TRUE(text.IsHidden());
        EXPECT_FLOAT_EQ(text.GetHeight(), LayoutToWorld(1.0f));
    }
}

TEST(QuestionSwingAngles, SinesOfRadiansGiveDegrees)
{
    const float t = 0.3f;
    // Each axis is the sine of a multiple of t in radians, scaled by the other arguments. For
    // example, x is sin(150·0.3) = sin(45 rad) times 0.05·2·6 = 0.6.
    const Vec3 angles = QuestionSwingAngles(0.05f, 1.0f, 6.0f, t);
    EXPECT_FLOAT_EQ(angles.x, std::sin(150.0f * t) * (0.05f * 2.0f * 6.0f));
    EXPECT_FLOAT_EQ(angles.y, std::sin(15.0f * t) * (6.0f * 0.25f));
    EXPECT_FLOAT_EQ(angles.z, std::sin(40.0f * t) * (6.0f * 0.1667f));
}

TEST_F(QuestionTextRun, DrawSettlesTheBoxAndSetsABlackCentredText)
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    ASSERT_NE(table, nullptr);
    FakeAnswerPropFactory factory;
    // The box is registered as the table's question box and unregistered before it is destroyed at
    // the end of the test.
    QuestionBoxProp box(1, "QuestionBox01", nullptr, &factory);
    table->SetQuestionBox(&box);

    text.SetDisplayState(kQuestionHidden);
    text.SetText(u"3 x 4", 1.0f, true);
    // Drawing while hidden still shows the box and places it at the hidden height,
    // LayoutToWorld(1).
    text.Draw();
    EXPECT_FALSE(box.IsHidden());
    Matrix44 placed;
    box.GetNodeTransform(&placed, -1);
    EXPECT_FLOAT_EQ(placed.m[3][1], LayoutToWorld(1.0f));
    text.SetText(u"3 x 5", 1.0f, false);
    text.Draw();
    text.ClearText();
    text.Draw();
    table->SetQuestionBox(nullptr);

    // Three draws produce one text request: the second text changes it in place, and the cleared
    // text removes it.
    ASSERT_EQ(factory.texts.size(), 1u); // made once, then changed in place
    const FakeAnswerPropFactory::TextRequest& made = factory.texts[0];
    EXPECT_EQ(made.tint.r, 0);
    EXPECT_EQ(made.tint.a, 191);
    EXPECT_EQ(made.alignment.horizontal, 2);
    EXPECT_EQ(made.alignment.second, 0);
    EXPECT_FLOAT_EQ(made.box.width, LayoutToWorld(1.0f));
    EXPECT_FLOAT_EQ(made.box.height, LayoutToWorld(0.4f));
    EXPECT_EQ(box.GetText(), nullptr); // the empty text took it away
    // Both dimensions of the unset box read 2147483648, which is 2^31.
    EXPECT_EQ(GetUnsetTextBox().width, 2147483648.0f);
    EXPECT_EQ(GetUnsetTextBox().height, 2147483648.0f);
}
