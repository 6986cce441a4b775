// Fractions: the value forms and their texts, the digit change, the near values, the kind cycle, seeded
// questions of every kind against the game's facts and rounds played end to end.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../KeyPickRound.h"
#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/fractions/FractionValue.h"
#include "game/minigames/fractions/FractionsGame.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
using FractionsSeeded = SeededGameTest;

FractionValue FrRaw(int32_t n, int32_t d)
{
    FractionValue v;
    v.numerator = n;
    v.denominator = d;
    v.Reduce();
    return v;
}

std::string FrText(const FractionValue& v)
{
    return QuestionLogText(v.ToText());
}
} // namespace

TEST(FractionValue, ReducedValuesAndTheirThreeTexts)
{
    struct Case
    {
        int32_t n, d;
        int32_t rn, rd, m;
        const char* fraction;
        const char* decimal;
        const char* percent;
    };
    const Case cases[] = {
        {2, 6, 1, 3, 2, "2/6", "0.33", "33%"},     {1, 2, 1, 2, 1, "1/2", "0.5", "50%"},
        {3, 4, 3, 4, 1, "3/4", "0.75", "75%"},     {1, 8, 1, 8, 1, "1/8", "0.13", "13%"}, // a half rounds up
        {1, 20, 1, 20, 1, "1/20", "0.05", "5%"},   {12, 18, 2, 3, 6, "12/18", "0.67", "67%"},
        {5, 100, 1, 20, 5, "5/100", "0.05", "5%"},
    };
    for (const Case& c : cases)
    {
        const FractionValue v = FrRaw(c.n, c.d);
        EXPECT_EQ(v.numerator, c.rn) << c.fraction;
        EXPECT_EQ(v.denominator, c.rd) << c.fraction;
        EXPECT_EQ(v.multiplier, c.m) << c.fraction;
        EXPECT_EQ(FrText(v), c.fraction);
        EXPECT_EQ(FrText(v.InForm(kDecimalForm)), c.decimal);
        EXPECT_EQ(FrText(v.InForm(kPercentForm)), c.percent);
    }
    // Decimals compare by their two places, the other forms by their written numbers.
    EXPECT_TRUE(FrRaw(1, 3).InForm(kDecimalForm).Equals(FractionValue::FromRatio(0.331, kDecimalForm)));
    EXPECT_FALSE(FrRaw(2, 6).Equals(FrRaw(1, 3)));
    EXPECT_FALSE(FrRaw(1, 3).Equals(FrRaw(1, 3).InForm(kPercentForm)));
    const FractionValue r = FractionValue::FromRatio(0.15, kPercentForm);
    EXPECT_EQ(r.numerator, 3);
    EXPECT_EQ(r.denominator, 20);
    EXPECT_EQ(FrText(r), "15%");
}

TEST(FractionValue, ChangeDigitMovesOnePlaceAndWrapsWithTheSignOfTheSum)
{
    struct Case
    {
        double x;
        int32_t place, k;
        double result;
    };
    const Case cases[] = {
        {0.25, 1, -1, 0.15}, // d = round(2.5) = 3: 0.25 - 0.3 + 0.2
        {0.25, 2, -8, 0.17}, // d = 5, (5 - 8) rem 10 = -3: 0.25 - 0.05 - 0.03
        {0.37, 2, 5, 0.32},  // d = 7, 12 rem 10 = 2
        {0.42, 1, 1, 0.52},  //
        {0.91, 1, 1, 0.01},  // 10 rem 10 = 0
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ChangeDigitBy(c.x, c.place, c.k), c.result, 1e-9) << c.x << " " << c.place << " " << c.k;
}

// The top difficulty would have shifted a near decimal by nothing; it now moves as at difficulty 3.
TEST_F(FractionsSeeded, NearDecimalDiffersFromTheValueAtEveryDifficulty)
{
    qkSeedLibraryRandom(3);
    qkSeedSharedRandom(4);
    for (int32_t d = 0; d < 5; ++d)
        for (int32_t i = 0; i < 300; ++i)
        {
            const FractionValue v = MakeFraction(true, d);
            const FractionValue near = NearDecimal(v, d);
            ASSERT_FALSE(near.Equals(v.InForm(kDecimalForm))) << d << ": " << FrText(v);
            ASSERT_GT(near.Value(), 0.0);
            ASSERT_LT(near.Value(), 1.0);
        }
}

TEST_F(FractionsSeeded, MadeFractionsKeepTheirRules)
{
    qkSeedLibraryRandom(8);
    std::set<int32_t> unitDenominators;
    for (int32_t i = 0; i < 500; ++i)
    {
        const FractionValue unit = MakeFraction(false, 0);
        ASSERT_EQ(unit.numerator, 1);
        unitDenominators.insert(unit.denominator);
        for (int32_t d = 0; d < 5; ++d)
        {
            const FractionValue proper = MakeFraction(true, d);
            ASSERT_NE(2 * proper.numerator, proper.denominator) << "one half";
            ASSERT_LT(proper.numerator, proper.denominator);
            const FractionValue near = NearFraction(proper);
            ASSERT_FALSE(near.Equals(proper));
        }
    }
    EXPECT_EQ(unitDenominators, (std::set<int32_t>{2, 4, 5}));
}

// A near fraction may be the same value written otherwise (1/3 as 2/6); the odd one out of kind 9 is drawn
// again until its value differs, so it is never one of the three alike answers in disguise.
TEST_F(FractionsSeeded, KindNineOddAnswerNeverSharesTheValue)
{
    qkSeedLibraryRandom(12);
    qkSeedSharedRandom(13);
    int32_t disguised = 0;
    for (int32_t i = 0; i < 4000; ++i)
    {
        const FractionValue v = MakeFraction(true, 3);
        disguised += NearFraction(v).SameValue(v);
    }
    EXPECT_GT(disguised, 0) << "the raw near fraction never shares the value: nothing to guard";
    GameState::Instance()->SetDifficulty(3);
    FractionsGame game(nullptr, nullptr);
    for (int32_t q = 0; q < 2000; ++q)
    {
        game.MakeQuestion(FractionsGame::kOddOneOutKind);
        ASSERT_FALSE(game.GetAnswer(game.GetCorrectIndex()).SameValue(game.GetGivenValue()))
            << FrText(game.GetAnswer(game.GetCorrectIndex())) << " for " << FrText(game.GetGivenValue());
    }
}

TEST(FractionsGame, KindsCycleByDifficulty)
{
    const std::vector<int32_t> expected[5] = {
        {0, 6, 5, 1, 0, 0, 6, 5, 1, 0}, {1, 1, 1, 1}, {3, 2, 3, 2}, {9, 7, 9, 7}, {9, 7, 9, 7}};
    for (int32_t d = 0; d < 5; ++d)
    {
        FractionsGame game(nullptr, nullptr);
        std::vector<int32_t> kinds;
        for (size_t i = 0; i < expected[d].size(); ++i)
            kinds.push_back(game.NextKind(d));
        EXPECT_EQ(kinds, expected[d]) << d;
    }
    // A cursor carried over from difficulty 0 never reads past the table at difficulty 4.
    FractionsGame game(nullptr, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        game.NextKind(0);
    const int32_t kind = game.NextKind(4);
    EXPECT_TRUE(kind == 7 || kind == 9) << kind;
}

// Seeded questions of every kind at every difficulty: one right answer of the given value (in another
// form, or another multiplier), wrong answers of other values and at most five characters, kind 9 three
// answers of the value and one not; the same kind twice never starts with the same three characters.
TEST_F(FractionsSeeded, SeededQuestionsOfEveryKindKeepTheirFacts)
{
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(70 + d));
        qkSeedSharedRandom(uint32_t(170 + d));
        FractionsGame game(nullptr, nullptr);
        for (int32_t kind = 0; kind <= 9; ++kind)
        {
            std::u16string previous;
            for (int32_t q = 0; q < 60; ++q)
            {
                SCOPED_TRACE(testing::Message()
                             << "difficulty " << d << " kind " << kind << " question " << q);
                game.MakeQuestion(kind);
                const FractionValue& given = game.GetGivenValue();
                const int32_t right = game.GetCorrectIndex();
                ASSERT_GE(right, 0);
                ASSERT_LT(right, 4);
                const std::u16string text = given.ToText();
                if (q > 0)
                    ASSERT_NE(text.substr(0, 3), previous.substr(0, 3));
                previous = text;
                if (kind == 0 && d == 0)
                    ASSERT_TRUE(FrText(given) == "1/2" || FrText(given) == "1/4" || FrText(given) == "1/5")
                        << FrText(given);
                int32_t sameValue = 0;
                for (int32_t i = 0; i < 4; ++i)
                {
                    const FractionValue& a = game.GetAnswer(i);
                    ASSERT_FALSE(a.Equals(given)) << FrText(a);
                    if (a.SameValue(given))
                        ++sameValue;
                    if (kind <= 7 && i != right)
                        ASSERT_LE(a.ToText().size(), FractionsGame::kLongestWrongText) << FrText(a);
                }
                if (kind == FractionsGame::kOddOneOutKind)
                {
                    ASSERT_EQ(sameValue, 3);
                    ASSERT_FALSE(game.GetAnswer(right).SameValue(given));
                }
                else if (kind != 8)
                {
                    ASSERT_EQ(sameValue, 1);
                    ASSERT_TRUE(game.GetAnswer(right).SameValue(given));
                }
                else
                {
                    ASSERT_TRUE(game.GetAnswer(right).SameValue(given));
                }
            }
        }
    }
}

namespace
{
class FractionsRoundAt : public KeyPickRound, public ::testing::WithParamInterface<int32_t>
{
};
} // namespace

// Every difficulty: right then wrong; at difficulty 0 no pick times out after 15 s. Answers are the
// values' texts; the answer time falls from 15 s to 7.5 s.
TEST_P(FractionsRoundAt, RightWrongAndAtZeroAlone)
{
    const int32_t d = GetParam();
    LogCapture log;
    ASSERT_TRUE(Build(FractionsGame::kGameId, d, 6, d == 0 ? 3 : 2, uint32_t(80 + d)));
    Start();
    auto* fractions = static_cast<FractionsGame*>(game);
    const float seconds[5] = {15.0f, 13.125f, 11.25f, 9.375f, 7.5f};
    EXPECT_FLOAT_EQ(fractions->GetAnswerTimeLimit(), seconds[d]);
    ASSERT_TRUE(RunToAnswering());
    AnswerChoices* choices = AnswerChoices::Instance();
    ASSERT_EQ(choices->GetItemCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(choices->GetItemText(i), fractions->GetAnswer(i).ToText());
    EXPECT_EQ(ExpectedItems(), std::vector<int32_t>{fractions->GetCorrectIndex()});
    PlayRightWrongAndAlone(15.0f, d == 0);
    EXPECT_EQ(QlCountOf(log.Text(), "question NUM_FRACTIONS: "), d == 0 ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Difficulties, FractionsRoundAt, ::testing::Values(0, 1, 2, 3, 4));
