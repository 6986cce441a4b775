// The number rows: the operators and bracketings of the rules, the rival-rule search, each row type over
// many seeds, the questions of every grade, a worked question and the scene board.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../../play/scenes/SceneProbe.h"
#include "game/core/GameState.h"
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/play/scenes/NumericLayouts.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
class NumberRelationshipsTest : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->Clear();
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
    }
};

NumberRow NrRow(std::initializer_list<int32_t> values)
{
    NumberRow row;
    int32_t i = 0;
    for (int32_t v : values)
        row.f[i++] = v;
    return row;
}

// Hands out the listed rows, then makes rows as the game does.
class NrScriptedRows : public NumberRelationshipsGame
{
  public:
    explicit NrScriptedRows(std::vector<NumberRow> rows)
        : NumberRelationshipsGame(nullptr, nullptr), m_rows(std::move(rows))
    {
    }
    void MakeRow(int32_t type, NumberRow& row, int32_t seed) override
    {
        ++calls;
        if (m_next < m_rows.size())
            row = m_rows[m_next++];
        else
            NumberRelationshipsGame::MakeRow(type, row, seed);
    }
    int32_t calls = 0;

  private:
    std::vector<NumberRow> m_rows;
    size_t m_next = 0;
};

// Rows 1 and 2 fit both a + b + c + d and a + b + c x d; row 3 only the first.
const NumberRow kNrRivalRow1 = NrRow({1, 3, 2, 2, 8});
const NumberRow kNrRivalRow2 = NrRow({4, 5, 2, 2, 13});
const NumberRow kNrRivalRow3 = NrRow({6, 1, 3, 3, 13});
} // namespace

TEST(NumberRules, OperatorsAndInexactDivision)
{
    struct Case
    {
        int32_t x, y, op, value;
    };
    const Case cases[] = {
        {7, 2, 0, 9},    {7, 2, 1, 5},    {2, 7, 1, -5},   {7, 2, 2, 14}, {8, 2, 3, 4},      {7, 2, 3, 1000},
        {2, 8, 3, 1000}, {8, 0, 3, 1000}, {0, 0, 3, 1000}, {5, 5, 3, 1},  {-4, -2, 3, 1000}, {3, 3, 4, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyRuleOperator(c.x, c.y, c.op), c.value) << c.x << " op" << c.op << " " << c.y;
}

// 8, 4, 2, 1 with -, x, + under each bracketing; and a division that does not come out.
TEST(NumberRules, TheFiveBracketings)
{
    struct Case
    {
        int32_t shape, target, op1, op2, op3;
        bool matches;
    };
    const Case cases[] = {
        {0, 12, 1, 2, 0, true},                                                  // (8 - 4) x (2 + 1)
        {1, 9, 1, 2, 0, true},                                                   // ((8 - 4) x 2) + 1
        {2, 1, 1, 2, 0, true},                                                   // (8 - (4 x 2)) + 1
        {3, -1, 1, 2, 0, true},                                                  // 8 - ((4 x 2) + 1)
        {4, -4, 1, 2, 0, true},                                                  // 8 - (4 x (2 + 1))
        {0, 9, 1, 2, 0, false},  {4, 12, 1, 2, 0, false}, {0, 4, 3, 0, 3, true}, // (8 / 4) + (2 / 1)
        {4, 4, 3, 3, 3, true},                                                   // 8 / (4 / (2 / 1))
        {5, 15, 0, 0, 0, false},                                                 // no such shape
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesRule(c.shape, 8, 4, 2, 1, c.target, c.op1, c.op2, c.op3), c.matches)
            << "shape " << c.shape << " " << c.target;
    EXPECT_TRUE(MatchesRule(1, 7, 2, 3, 4, 4012, 3, 0, 2)) << "an inexact division carries 1000 on";
}

TEST(NumberRules, ARuleThatFitsTheFirstRowsButNotTheThirdIsARival)
{
    EXPECT_TRUE(MatchesRule(0, 1, 3, 2, 2, 8, 0, 0, 2));
    EXPECT_TRUE(MatchesRule(0, 4, 5, 2, 2, 13, 0, 0, 2));
    EXPECT_FALSE(MatchesRule(0, 6, 1, 3, 3, 13, 0, 0, 2));
    EXPECT_TRUE(HasRivalRule(kNrRivalRow1, kNrRivalRow2, kNrRivalRow3));
    // Whatever fits a row fits the same row again.
    EXPECT_FALSE(HasRivalRule(kNrRivalRow1, kNrRivalRow2, kNrRivalRow1));
    EXPECT_FALSE(HasRivalRule(kNrRivalRow2, kNrRivalRow1, kNrRivalRow2));
    // No rule fits rows 1 and 2 at once when they disagree in everything.
    EXPECT_FALSE(HasRivalRule(NrRow({1, 1, 1, 1, 700}), NrRow({1, 1, 1, 1, 800}), kNrRivalRow3));
}

// Rows 2 and 3 that would read as another rule are drawn again; the question keeps to one rule.
TEST_F(NumberRelationshipsTest, FiveNumberRowsWithARivalRuleAreDrawnAgain)
{
    GameState::Instance()->SetDifficulty(4);
    qkSeedLibraryRandom(5);
    NrScriptedRows game({kNrRivalRow1, kNrRivalRow2, kNrRivalRow3});
    std::u16string picture;
    std::vector<int32_t> answers;
    EXPECT_EQ(game.BuildQuestion(picture, answers), 4);
    ASSERT_GE(game.GetQuestionType(), 18);
    EXPECT_GE(game.calls, 5) << "the rival pair was taken";
    EXPECT_EQ(game.GetRow(0).f[0], 1);
    EXPECT_FALSE(HasRivalRule(game.GetRow(0), game.GetRow(1), game.GetRow(2)));
    EXPECT_EQ(game.GetAnswer(), game.GetRow(2).f[4]);
}

TEST_F(NumberRelationshipsTest, TypeZeroWithSeedFourAsksForTheThirdRowPlusFour)
{
    GameState::Instance()->SetDifficulty(0);
    qkSeedLibraryRandom(9);
    NrScriptedRows game({NrRow({2, 6}), NrRow({5, 9}), NrRow({1, 5})});
    std::u16string picture;
    std::vector<int32_t> answers;
    game.BuildQuestion(picture, answers);
    ASSERT_LE(game.GetQuestionType(), 2);
    EXPECT_EQ(game.calls, 3);
    EXPECT_EQ(game.GetAnswer(), 5);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[size_t(game.GetCorrectIndex())], 5);
    std::u16string expected;
    AppendNumberPair(expected, 2, 6);
    AppendNumberPair(expected, 5, 9);
    AppendNumberPair(expected, 1, -1);
    EXPECT_EQ(picture, expected);

    // The same seed rule made by the game: the second number is the first plus the seed.
    NumberRelationshipsGame real(nullptr, nullptr);
    for (int32_t i = 0; i < 50; ++i)
    {
        NumberRow row;
        real.MakeRow(0, row, 4);
        ASSERT_GE(row.f[0], 1);
        ASSERT_LE(row.f[0], 6);
        ASSERT_EQ(row.f[1], row.f[0] + 4);
    }
}

TEST(NumberRelationshipsOptions, FourDistinctValuesAtLeastOneAscendingEvenForZero)
{
    const RandomStateGuard saved;
    for (int32_t answer : {0, 1, 2, 3, 17, 44})
        for (uint32_t seed = 1; seed <= 200; ++seed)
        {
            qkSeedLibraryRandom(seed);
            std::vector<int32_t> options;
            int32_t index = -1;
            NumberRelationshipsGame::PickAnswerOptions(answer, options, &index);
            ASSERT_EQ(options.size(), 4u);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 4);
            ASSERT_EQ(options[size_t(index)], answer);
            for (size_t i = 1; i < 4; ++i)
            {
                ASSERT_GE(options[i], 1);
                ASSERT_LT(options[i - 1], options[i]) << answer << " seed " << seed;
            }
        }
}

// Seeded questions at every grade: the type within the row, three rows starting with different numbers,
// the asked number the third row's last, no rival rule for five numbers, the answers in plain digits.
TEST_F(NumberRelationshipsTest, SeededQuestionsPerGrade)
{
    const int32_t low[] = {0, 3, 12, 14, 18};
    const int32_t high[] = {2, 10, 14, 17, 23};
    const float seconds[] = {15.0f, 15.625f, 16.25f, 16.875f, 17.5f};
    NumberRelationshipsGame game(nullptr, nullptr);
    AnswerChoices* choices = AnswerChoices::Instance();
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
        qkSeedLibraryRandom(uint32_t(90 + d));
        std::set<int32_t> types;
        for (int32_t i = 0; i < (d == 4 ? 60 : 150); ++i)
        {
            choices->Clear();
            game.GenerateQuestion();
            const int32_t type = game.GetQuestionType();
            ASSERT_GE(type, low[d]);
            ASSERT_LE(type, high[d]);
            types.insert(type);
            const int32_t a = game.GetRow(0).f[0], b = game.GetRow(1).f[0], c = game.GetRow(2).f[0];
            ASSERT_TRUE(a != b && a != c && b != c) << "type " << type << ": " << a << " " << b << " " << c;
            ASSERT_EQ(game.GetAnswer(), game.GetRow(2).f[NumberRelationshipsGame::LastIndexOfType(type)]);
            if (type >= 18)
                ASSERT_FALSE(HasRivalRule(game.GetRow(0), game.GetRow(1), game.GetRow(2))) << type;
            ASSERT_EQ(choices->GetItemCount(), 4);
            int32_t previous = -1;
            for (int32_t n = 0; n < 4; ++n)
            {
                const std::u16string text = choices->GetItemText(n);
                ASSERT_FALSE(text.empty());
                ASSERT_EQ(text.find_first_not_of(u"0123456789"), std::u16string::npos);
                const int32_t v = ParseDigits(text.c_str());
                ASSERT_GT(v, previous);
                previous = v;
            }
            ASSERT_EQ(ParseDigits(choices->GetItemText(choices->FindItemListedFor(0)).c_str()),
                      game.GetAnswer());
            const std::u16string picture = QuestionText::Instance()->GetText();
            ASSERT_EQ(std::count(picture.begin(), picture.end(), kQuestionMarkGlyph), 1);
        }
        EXPECT_EQ(types.size(), size_t(high[d] - low[d] + 1)) << d;
    }
}

// Every row type over many seeds keeps its rule's numbers positive where the picture shows them.
TEST_F(NumberRelationshipsTest, EveryRowTypeMakesNumbersOfItsRule)
{
    NumberRelationshipsGame game(nullptr, nullptr);
    qkSeedLibraryRandom(31);
    for (int32_t type = 0; type < NumberRelationshipsGame::kTypeCount; ++type)
        for (int32_t i = 0; i < 200; ++i)
        {
            NumberRow row;
            game.MakeRow(type, row, type <= 4 ? 3 : 0);
            const int32_t last = NumberRelationshipsGame::LastIndexOfType(type);
            for (int32_t n = 0; n < last; ++n)
                ASSERT_GE(row.f[n], 1) << "type " << type;
            ASSERT_GE(row.f[last], type == 20 ? 0 : 1) << "type " << type;
            ASSERT_LE(row.f[last], 60) << "type " << type;
            if (type == 21)
                ASSERT_EQ(std::set<int32_t>(row.f, row.f + 4).size(), 4u);
            if (type == 17)
                ASSERT_NE(row.f[2], row.f[1]);
        }
}

using NumberRelationshipsScene = SceneProbeTest;

// The sea, then the icebergs; the boats, the shark and the fish kept; the whale, its spout and the sun.
TEST_F(NumberRelationshipsScene, TheBoardKeepsTheBoatsTheSharkAndTheFish)
{
    Open(new NumberRelationshipsGame(nullptr, nullptr));
    const std::vector<MotionRow> kept = {{0, 0, 12}, {1, 0, 23}, {28, 0, 24}, {3, 0, 17}};
    EXPECT_EQ(KeptRows(), kept);
    const std::vector<MotionRow> rows = {{23, 0, 0}, {33, 0, 12}, {34, 0, 13}, {35, 0, 12}, {36, 0, 13},
                                         {27, 0, 3}, {4, 0, 0},   {5, 0, 0},   {6, 0, 0},   {7, 0, 0},
                                         {8, 0, 0},  {9, 0, 0},   {0, 0, 12},  {1, 0, 23},  {28, 0, 24},
                                         {3, 0, 17}, {37, 0, 3},  {31, 0, 16}, {32, 1, 18}};
    EXPECT_EQ(Rows(0, 19), rows);
}
