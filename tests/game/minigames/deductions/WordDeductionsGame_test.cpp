// Word deductions: the wrong-row table with given draws, many seeded questions over a small database
// (four different rows, one right, the number-1 rule, how many columns a wrong row changes), and the
// two ways a row is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../WordGameData.h"
#include "game/core/GameState.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/deductions/WordDeductionsGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// Hands out the listed range draws and chances in order, noting each range asked.
struct WdScriptedDraws
{
    std::vector<int32_t> values;
    std::vector<bool> chances;
    size_t nextValue = 0, nextChance = 0;
    std::vector<std::pair<int32_t, int32_t>> ranges;

    static int32_t InRange(int32_t low, int32_t high, void* user)
    {
        auto* self = static_cast<WdScriptedDraws*>(user);
        self->ranges.push_back({low, high});
        return self->nextValue < self->values.size() ? self->values[self->nextValue++] : low;
    }
    static bool Chance(float, void* user)
    {
        auto* self = static_cast<WdScriptedDraws*>(user);
        return self->nextChance < self->chances.size() ? bool(self->chances[self->nextChance++]) : true;
    }
    DeductionDraws Draws() { return {InRange, Chance, this}; }
};

std::vector<uint32_t> WdRow(const WordDeductionsGame::Row& row)
{
    return {row[0], row[1], row[2], row[3]};
}

class WordDeductionsData : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        GameState* state = GameState::Instance();
        m_playMode = state->GetPlayMode();
        m_players = state->GetPlayerCount();
        LoadWordGameDeductions();
    }
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
        {
            choices->Clear();
            choices->ResetSettings();
        }
        UnloadWordDatabases();
        GameState* state = GameState::Instance();
        state->SetPlayMode(m_playMode);
        state->SetPlayerCount(m_players);
    }

  private:
    int32_t m_playMode = 6, m_players = 0;
};
} // namespace

TEST(WordDeductionsTable, MultipliersByGradeAndVariantAndLargestSteps)
{
    const int32_t rows[20][4] = {
        {1, 1, 2, 1}, {2, 1, 2, 1}, {2, 2, 1, 1}, {1, 1, 2, 1}, {0, 1, 1, 1}, {2, 0, 1, 1}, {2, 2, 0, 1},
        {1, 1, 2, 0}, {0, 0, 1, 1}, {2, 0, 0, 1}, {2, 1, 0, 0}, {0, 1, 2, 0}, {0, 1, 0, 1}, {0, 0, 1, 0},
        {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0},
    };
    for (int32_t v = 0; v < 20; ++v)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(WordDeductionsGame::Multiplier(v, c), rows[v][c]) << v << " " << c;
    EXPECT_EQ(WordDeductionsGame::Multiplier(20, 0), 0);
    EXPECT_EQ(WordDeductionsGame::Multiplier(-1, 0), 0);
    const int32_t steps[4] = {2, 3, 3, 1};
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(WordDeductionsGame::LargestStep(c), steps[c]);
}

// The variant is drawn 0..3 and offset by the grade; each non-zero column draws its step up to the
// column's largest, times the multiplier; the chance picks up or down, never below 1; a 1 always goes up.
TEST(WordDeductionsTable, AWrongRowFromGivenDraws)
{
    struct Case
    {
        const char* name;
        uint32_t right[4];
        int32_t grade;
        std::vector<int32_t> values;
        std::vector<bool> chances;
        std::vector<uint32_t> expected;
        std::vector<std::pair<int32_t, int32_t>> ranges;
    };
    const Case cases[] = {
        // Grade 0 variant 1 (2 1 2 1): steps 2, 3, 1, 1 times 2, 1, 2, 1.
        {"grade 0 up and down",
         {5, 6, 7, 8},
         0,
         {1, 2, 3, 1, 1},
         {true, false, true, false},
         {9, 3, 9, 7},
         {{0, 3}, {1, 2}, {1, 3}, {1, 3}, {1, 1}}},
        // Down past 1 stops at 1; a 1 goes up by the step however the chance would fall.
        {"floor and number 1",
         {2, 1, 3, 1},
         0,
         {0, 2, 3, 3, 1},
         {false, false},
         {1, 4, 1, 2},
         {{0, 3}, {1, 2}, {1, 3}, {1, 3}, {1, 1}}},
        // Grade 3 variant 13 (0 0 1 0): one column only, the others copied.
        {"grade 3 one column", {4, 5, 6, 7}, 3, {1, 2}, {true}, {4, 5, 8, 7}, {{0, 3}, {1, 3}}},
        // Grades beyond 4 use grade 4's rows; variant 16 (0 1 0 1).
        {"grade 9 as 4", {4, 5, 6, 7}, 9, {0, 3, 1}, {false, true}, {4, 2, 6, 8}, {{0, 3}, {1, 3}, {1, 1}}},
    };
    for (const Case& c : cases)
    {
        WdScriptedDraws draws{c.values, c.chances, 0, 0, {}};
        WordDeductionsGame::Row right = {c.right[0], c.right[1], c.right[2], c.right[3]};
        WordDeductionsGame::Row out = {};
        WordDeductionsGame::MakeWrongRow(right, c.grade, out, draws.Draws());
        EXPECT_EQ(WdRow(out), c.expected) << c.name;
        EXPECT_EQ(draws.ranges, c.ranges) << c.name;
    }
}

// Numbers from the file at the edges of the 32-bit range: every step, up or down, lands within
// 1..2^32-1, moves by at most its step and never lands on the number itself; the top steps down.
TEST(WordDeductionsTable, WrongNumbersAtTheEdgesStayInRange)
{
    const uint32_t top = WordDeductionsGame::kHighestNumber;
    struct Edge
    {
        uint32_t n;
        bool up;
        int32_t step; // drawn for column 0 (multiplier 2 in grade 0 variant 1)
        uint32_t expected;
    };
    const Edge edges[] = {
        {0, true, 1, 2},
        {0, false, 2, 1},
        {1, false, 2, 5},
        {2, false, 2, 1},
        {5, false, 2, 1},
        {6, false, 2, 2},
        {0x7FFFFFFF, true, 2, 0x80000003},
        {0x80000000, false, 1, 0x7FFFFFFE},
        {top - 5, true, 2, top - 1},
        {top - 4, true, 2, top},
        {top - 3, true, 2, top},
        {top - 1, true, 1, top},
        {top - 1, false, 2, top - 5},
        {top, true, 2, top - 4},
        {top, false, 1, top - 2},
    };
    for (const Edge& e : edges)
    {
        SCOPED_TRACE(testing::Message()
                     << "number " << e.n << (e.up ? " up" : " down") << " step " << e.step);
        for (int32_t otherStep = 1; otherStep <= 3; ++otherStep)
        {
            // Variant 1 of grade 0: multipliers 2 1 2 1, largest steps 2 3 3 1.
            WdScriptedDraws draws{{1, e.step, otherStep, otherStep, 1}, {e.up, e.up, e.up, e.up}, 0, 0, {}};
            const WordDeductionsGame::Row right = {e.n, e.n, e.n, e.n};
            WordDeductionsGame::Row out = {};
            WordDeductionsGame::MakeWrongRow(right, 0, out, draws.Draws());
            EXPECT_EQ(out[0], e.expected);
            const int64_t steps[4] = {2 * e.step, otherStep, 2 * otherStep, 1};
            for (int32_t c = 0; c < 4; ++c)
            {
                EXPECT_GE(out[c], 1u) << c;
                EXPECT_NE(out[c], e.n) << c;
                EXPECT_LE(std::llabs(int64_t(out[c]) - int64_t(e.n)), steps[c]) << c;
            }
        }
    }
}

// Seeded questions at every grade: four different rows, exactly one the words' letter counts (the
// right one however the swaps went), a 1 never answered below 2, and the columns a wrong row changes.
TEST_F(WordDeductionsData, SeededQuestionsHaveFourRowsOneRightAndKeepTheColumnRules)
{
    WordDeductionsGame game(nullptr, nullptr);
    for (int32_t grade = 0; grade <= 4; ++grade)
    {
        GameState::Instance()->SetDifficulty(grade);
        qkSeedLibraryRandom(uint32_t(40 + grade));
        qkSeedSharedRandom(uint32_t(80 + grade));
        int32_t sawOne = 0;
        std::map<int32_t, int32_t> correctAt;
        for (int32_t q = 0; q < 300; ++q)
        {
            game.PrepareQuestion();
            uint32_t counts[4];
            for (uint32_t c = 0; c < 4; ++c)
                counts[c] = uint32_t(game.GetWords().At(c).size());
            int32_t matches = 0;
            for (int32_t r = 0; r < 4; ++r)
            {
                for (int32_t e = 0; e < r; ++e)
                    ASSERT_FALSE(WordDeductionsGame::RowsEqual(game.GetRow(r), game.GetRow(e)))
                        << "grade " << grade << " question " << q;
                const WordDeductionsGame::Row& row = game.GetRow(r);
                int32_t changed = 0;
                for (int32_t c = 0; c < 4; ++c)
                {
                    changed += row[c] != counts[c];
                    if (counts[c] == 1 && row[c] != 1)
                        ASSERT_GE(row[c], 2u);
                    ASSERT_GE(row[c], 1u);
                }
                if (changed == 0)
                {
                    ++matches;
                    EXPECT_EQ(r, game.GetCorrectRow());
                    continue;
                }
                if (grade >= 3)
                    ASSERT_LE(changed, 2) << "grade " << grade;
                if (grade == 0)
                    ASSERT_EQ(changed, 4);
            }
            ASSERT_EQ(matches, 1) << "grade " << grade << " question " << q;
            ++correctAt[game.GetCorrectRow()];
            for (uint32_t c = 0; c < 4; ++c)
                sawOne += counts[c] == 1;
        }
        EXPECT_GT(sawOne, 0) << "the one-letter word was never drawn at grade " << grade;
        EXPECT_EQ(correctAt.size(), 4u) << "the right row stays put at grade " << grade;
    }
}

// In the IQ test a row is one line of four numbers three spaces apart; elsewhere two lines of two, each
// number centred 16 units (by the player count's scaling) left or right of the middle, the moves of a line
// taking back its numbers' widths so that the line's own centring leaves them in place.
TEST_F(WordDeductionsData, RowsAreOneLineInTheIqTestAndTwoCentredLinesElsewhere)
{
    WordDeductionsGame game(nullptr, nullptr);
    const WordDeductionsGame::Row row = {3, 10, 7, 12};
    GameState::Instance()->SetPlayMode(4);
    EXPECT_EQ(game.FormatRow(row), u"3   10   7   12");

    struct Case
    {
        int32_t players;
        float offset;
    };
    for (const Case& c : {Case{1, 16.0f / 0.8f}, Case{2, 16.0f}})
    {
        GameState::Instance()->SetPlayMode(6);
        GameState::Instance()->SetPlayerCount(c.players);
        const std::u16string text = game.FormatRow(row);
        std::u16string shown[2];
        float moves[2] = {0.0f, 0.0f};
        float firstMove = 0.0f;
        int32_t line = 0;
        for (char16_t ch : text)
        {
            if (ch == u'\n')
                ++line;
            else if (IsTextXWholeCode(ch))
                moves[line] += DecodeTextXWhole(ch);
            else if (IsTextXFractionCode(ch))
                moves[line] += DecodeTextXFraction(ch);
            else
            {
                if (line == 0 && shown[0].empty())
                    firstMove = moves[0];
                shown[line] += ch;
            }
        }
        ASSERT_EQ(line, 1) << c.players;
        EXPECT_EQ(shown[0], u"310");
        EXPECT_EQ(shown[1], u"712");
        EXPECT_NEAR(firstMove, -c.offset - MeasureTextWidth(u"3") * 0.5f, 0.01f) << c.players;
        EXPECT_NEAR(moves[0], -MeasureTextWidth(u"3") - MeasureTextWidth(u"10"), 0.01f) << c.players;
        EXPECT_NEAR(moves[1], -MeasureTextWidth(u"7") - MeasureTextWidth(u"12"), 0.01f) << c.players;
    }
}

// Over the database as loaded, at grade 4 in the IQ test, every question's right row is its words'
// letter counts written on one line, and its question line names it.
TEST_F(WordDeductionsData, TheIqQuestionLineNamesTheRightRowOnOneLine)
{
    GameState::Instance()->SetDifficulty(4);
    GameState::Instance()->SetPlayMode(4);
    qkSeedLibraryRandom(7);
    WordDeductionsGame game(nullptr, nullptr);
    for (int32_t q = 0; q < 20; ++q)
    {
        game.GenerateQuestion();
        std::string expected = "question LNG_WORD_DEDUCTIONS: ";
        for (uint32_t c = 0; c < 4; ++c)
            expected += (c ? "   " : "") + std::to_string(game.GetWords().At(c).size());
        EXPECT_EQ(FormatGeneratedQuestion(&game), expected);
        game.ClearQuestion();
    }
}

// A database list of two words cannot give four different ones: the draw repeats a word rather than
// hang, and the rows are still four different ones with one right.
TEST_F(WordDeductionsData, TooFewWordsStillGiveFourDifferentRows)
{
    DeductionsData data;
    for (std::vector<DeductionEntry>& list : data.lists)
        list = {{3, "cat"}, {1, "a"}};
    const std::vector<uint8_t> image = DeductionsImage(data);
    LoadWordDatabaseBytes(kDeductionsFileId, image.data(), uint32_t(image.size()));
    qkSeedLibraryRandom(5);
    WordDeductionsGame game(nullptr, nullptr);
    for (int32_t grade : {0, 4})
    {
        GameState::Instance()->SetDifficulty(grade);
        game.PrepareQuestion();
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t e = 0; e < r; ++e)
                EXPECT_FALSE(WordDeductionsGame::RowsEqual(game.GetRow(r), game.GetRow(e))) << grade;
        const WordDeductionsGame::Row& right = game.GetRow(game.GetCorrectRow());
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(right[c], uint32_t(game.GetWords().At(c).size())) << grade;
    }
}
