// The question line: the expected items in the order they were set up, codes written as numbers, items
// without text as their index.
#include <gtest/gtest.h>

#include "game/play/QuestionLog.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"

namespace
{
class QuestionLine : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        AnswerChoices* choices = AnswerChoices::Instance();
        choices->Clear();
        choices->ResetSettings();
    }
    void Items(std::initializer_list<const char16_t*> texts)
    {
        for (const char16_t* t : texts)
            AnswerChoices::Instance()->AddItem(new AnswerItem(t, 0.1f));
    }
    SumsGame game{nullptr, nullptr};
};
} // namespace

TEST(QuestionLogText, CodesAreNumberedAndOtherCharactersKept)
{
    struct Case
    {
        std::u16string text;
        std::string line;
    };
    const Case cases[] = {
        {u"15", "15"},
        {u"x\u407By", "x<0x407B>y"},
        {std::u16string(u"a") + char16_t(0x4800) + u"b", "a<0x4800>b"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"a\nb", "a<0x000A>b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuestionLogText(c.text), c.line);
}

TEST_F(QuestionLine, ExpectedItemsInSetUpOrderAndEmptyItemsByIndex)
{
    Items({u"a", u"", u"c", u"d"});
    const int32_t expected[] = {2, 1};
    AnswerChoices::Instance()->SetUp(false, expected, 2);
    EXPECT_EQ(FormatGeneratedQuestion(&game), "question NUM_SUMS: c, #1");
}

// Items picked in any order accept every step; each is still named once, at its own step.
TEST_F(QuestionLine, AnyOrderItemsAreNamedAtTheirOwnSteps)
{
    AnswerChoices* choices = AnswerChoices::Instance();
    choices->SetMode(kAnswerModeAnyOrder);
    Items({u"up", u"hot", u"dry", u"cold"});
    const int32_t expected[] = {1, 3};
    choices->SetUp(false, expected, 2);
    EXPECT_EQ(FormatGeneratedQuestion(&game), "question NUM_SUMS: hot, cold");
}

TEST_F(QuestionLine, NoExpectedAnswerLeavesTheListEmpty)
{
    EXPECT_EQ(FormatGeneratedQuestion(&game), "question NUM_SUMS:");
}
