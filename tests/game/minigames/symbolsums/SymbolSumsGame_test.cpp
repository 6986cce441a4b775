// The symbol sums: each type's answer, the symbols' shapes and colours over many seeds, the exam's lower
// grid, the questions of every grade and what clearing a question leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/minigames/symbolsums/SymbolSumsGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/data/TextMarkup.h"
#include "game/play/scenes/NumericLayouts.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
class SymbolSumsTest : public SeededGameTest
{
  protected:
    // Records the current game id so TearDown can restore it, since the exam test switches between
    // game 2 and SymbolSumsGame::kGameId.
    void SetUp() override { m_gameId = GameState::Instance()->GetCurrentGameId(); }
    // Either singleton may be absent, so each is checked before it is cleared; clearing here keeps
    // one test's answers and question text out of the next.
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->Clear();
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
        GameState::Instance()->SetCurrentGameId(m_gameId);
    }

  private:
    int32_t m_gameId = 0;
};

// Builds a puzzle without drawing: the given values, the first four entries of kShapes in order,
// and styles 2 to 5, all distinct and inside the 2..8 range the drawn puzzles use.
symbolsums::Puzzle SsPuzzle(int32_t type, int32_t a, int32_t b, int32_t c, int32_t d)
{
    symbolsums::Puzzle p;
    p.type = type;
    const int32_t values[4] = {a, b, c, d};
    for (int32_t i = 0; i < 4; ++i)
    {
        p.values[i] = values[i];
        p.shapes[i] = symbolsums::kShapes[i];
        p.styles[i] = 2 + i;
    }
    return p;
}
} // namespace

// a = 2, b = 3, c = 5, d = 7 make every total different; the two worked examples close the table.
TEST(SymbolSumsAnswers, EachTypeAsksForItsTotalOrValue)
{
    // Indexed by type, with 19 entries for types 0 to 18; each comment names which symbol or total
    // that type's picture hides.
    const int32_t expected[symbolsums::kTypeCount] = {
        2,  3, 5,             // A, B, row 2
        2,  3, 10, 10, 3,  7, // A, B, row 2, row 2, B, middle column
        6,  4, 7,  5,  10,    // row 1, columns 1-3, row 2
        10, 7, 12, 12, 15,    // row 2, columns 1-3, row 3
    };
    for (int32_t t = 0; t < symbolsums::kTypeCount; ++t)
    {
        const symbolsums::Puzzle p = SsPuzzle(t, 2, 3, 5, 7);
        EXPECT_EQ(symbolsums::PuzzleAnswer(p), expected[t]) << "type " << t;
        std::u16string picture;
        symbolsums::AppendPuzzlePicture(picture, p);
        // Exactly one question-mark glyph marks the unknown, whatever the symbol count.
        EXPECT_EQ(std::count(picture.begin(), picture.end(), kQuestionMarkGlyph), 1) << "type " << t;
        const std::u16string total = WStringFromNumber(uint32_t(expected[t]));
        // The asked number is hidden: no line ends in it.
        EXPECT_EQ(picture.find(u"= " + total), std::u16string::npos) << "type " << t << " shows its answer";
    }
    // These two use repeated or larger values, so the answers are checked on inputs other than 2,
    // 3, 5, 7.
    EXPECT_EQ(symbolsums::PuzzleAnswer(SsPuzzle(10, 7, 2, 2, 2)), 14);
    EXPECT_EQ(symbolsums::PuzzleAnswer(SsPuzzle(17, 3, 5, 11, 9)), 17);
}

// No two symbols share a shape or a colour, except the copied C of types 3 to 5, which is A or B whole.
TEST_F(SymbolSumsTest, ShapesAndStylesAreDistinctButTheCopiedSymbol)
{
    const std::set<char16_t> shapes(symbolsums::kShapes, symbolsums::kShapes + symbolsums::kShapeCount);
    std::set<char16_t> shapesSeen;
    std::set<int32_t> stylesSeen;
    int32_t copiesOfA = 0, copiesOfB = 0;
    // A fixed seed makes the 2000 draws repeatable; i % kTypeCount cycles through every type,
    // about 105 draws each.
    qkSeedLibraryRandom(77);
    for (int32_t i = 0; i < 2000; ++i)
    {
        const int32_t type = i % symbolsums::kTypeCount;
        const symbolsums::Puzzle p = symbolsums::DrawPuzzle(type);
        const int32_t n = symbolsums::SymbolCount(type);
        // Types 0 to 2 have two symbols, 3 to 13 three, and 14 to 18 four.
        ASSERT_EQ(n, type <= 2 ? 2 : type <= 13 ? 3 : 4);
        for (int32_t s = 0; s < n; ++s)
        {
            ASSERT_GE(p.values[s], 2);
            ASSERT_LE(p.values[s], 15);
            ASSERT_EQ(shapes.count(p.shapes[s]), 1u);
            ASSERT_GE(p.styles[s], 2);
            ASSERT_LE(p.styles[s], 8);
            shapesSeen.insert(p.shapes[s]);
            stylesSeen.insert(p.styles[s]);
        }
        const bool copied = type >= 3 && type <= 5;
        for (int32_t s = 0; s < n; ++s)
            for (int32_t t = s + 1; t < n; ++t)
            {
                // In the copied types, only pairs that include C are skipped; A and B must still
                // differ.
                if (copied && t == 2)
                    continue;
                ASSERT_NE(p.shapes[s], p.shapes[t]) << "type " << type;
                ASSERT_NE(p.styles[s], p.styles[t]) << "type " << type;
            }
        if (copied)
        {
            // The source is chosen by shape alone; the three asserts then require C to match it in
            // shape, style and value.
            const int32_t from = p.shapes[2] == p.shapes[0] ? 0 : 1;
            ASSERT_EQ(p.shapes[2], p.shapes[from]);
            ASSERT_EQ(p.styles[2], p.styles[from]);
            ASSERT_EQ(p.values[2], p.values[from]);
            (from == 0 ? copiesOfA : copiesOfB) += 1;
        }
    }
    // All eight shapes and all seven styles (2 to 8) must turn up across the draws.
    EXPECT_EQ(shapesSeen.size(), 8u);
    EXPECT_EQ(stylesSeen.size(), 7u);
    // Types 3 to 5 give about 315 copied puzzles, so more than 50 copies each of A and B shows
    // that both sources are drawn.
    EXPECT_GT(copiesOfA, 50);
    EXPECT_GT(copiesOfB, 50);
}

// The four-symbol grid begins 12 units lower in the exam (game 2) than in the game itself.
TEST_F(SymbolSumsTest, TheExamsGridStartsTwelveUnitsLower)
{
    // The exam picture starts with an offset of 12 and then the -28 the game itself uses; the game
    // picture has only the -28.
    std::u16string lower;
    AppendTextYOffsetCode(lower, 12);
    AppendTextYOffsetCode(lower, -28);
    std::u16string own;
    AppendTextYOffsetCode(own, -28);
    for (int32_t type = 14; type <= 18; ++type)
    {
        const symbolsums::Puzzle p = SsPuzzle(type, 4, 5, 6, 7);
        // The game id is switched for each picture; TearDown restores the id from before the test.
        GameState::Instance()->SetCurrentGameId(2);
        std::u16string exam;
        symbolsums::AppendPuzzlePicture(exam, p);
        GameState::Instance()->SetCurrentGameId(SymbolSumsGame::kGameId);
        std::u16string game;
        symbolsums::AppendPuzzlePicture(game, p);
        EXPECT_EQ(exam.compare(0, lower.size(), lower), 0) << type;
        EXPECT_EQ(game.compare(0, own.size(), own), 0) << type;
        // After the offset codes, the two pictures must match character for character.
        EXPECT_EQ(exam.substr(lower.size()), game.substr(own.size())) << type;
    }
}

TEST(SymbolSumsOptions, FourDistinctValuesAtLeastOneAscending)
{
    const RandomStateGuard saved;
    // With answer 1 and every option at least 1 and strictly ascending, the answer can only sit at
    // index 0; 30 tests a large answer.
    for (int32_t answer : {1, 2, 5, 30})
        for (uint32_t seed = 1; seed <= 200; ++seed)
        {
            qkSeedLibraryRandom(seed);
            int32_t options[4] = {};
            int32_t index = -1;
            symbolsums::PickAnswerOptions(answer, options, &index);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 4);
            ASSERT_EQ(options[index], answer);
            ASSERT_GE(options[0], 1);
            // A strictly ascending order also proves that the four values are distinct.
            for (int32_t i = 1; i < 4; ++i)
                ASSERT_LT(options[i - 1], options[i]) << answer << " seed " << seed;
        }
}

// Seeded questions at every grade: the type within the row, the answers on show in plain digits, 15 s
// throughout; clearing takes the answers and leaves the picture.
TEST_F(SymbolSumsTest, SeededQuestionsPerGradeAndClearingKeepsThePicture)
{
    // Type range per grade: 0 gives types 0 to 1, 1 gives 2 to 5, 2 gives 6 to 10, 3 gives 11 to
    // 13, and 4 gives 14 to 18.
    const int32_t low[] = {0, 2, 6, 11, 14};
    const int32_t high[] = {1, 5, 10, 13, 18};
    SymbolSumsGame game(nullptr, nullptr);
    AnswerChoices* choices = AnswerChoices::Instance();
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), 15.0f) << d;
        // Each grade has its own seed, so its 100 questions are repeatable.
        qkSeedLibraryRandom(uint32_t(60 + d));
        std::set<int32_t> types;
        for (int32_t i = 0; i < 100; ++i)
        {
            game.GenerateQuestion();
            const int32_t type = game.GetPuzzle().type;
            ASSERT_GE(type, low[d]);
            ASSERT_LE(type, high[d]);
            types.insert(type);
            ASSERT_EQ(choices->GetItemCount(), 4);
            int32_t previous = 0;
            for (int32_t n = 0; n < 4; ++n)
            {
                const std::u16string text = choices->GetItemText(n);
                // Each choice shows its option in the plain-digit form (second argument true), and
                // the options rise, so they are listed in ascending order.
                ASSERT_EQ(text, WStringFromNumber(uint32_t(game.GetAnswerOption(n)), true));
                ASSERT_GT(game.GetAnswerOption(n), previous);
                previous = game.GetAnswerOption(n);
            }
            // The item listed for answer 0 sits at the game's correct index, and that option
            // equals the puzzle's computed answer.
            ASSERT_EQ(choices->FindItemListedFor(0), game.GetCorrectIndex());
            ASSERT_EQ(game.GetAnswerOption(game.GetCorrectIndex()),
                      symbolsums::PuzzleAnswer(game.GetPuzzle()));
            const std::u16string picture = QuestionText::Instance()->GetText();
            ASSERT_EQ(std::count(picture.begin(), picture.end(), kQuestionMarkGlyph), 1);
            game.ClearQuestion();
            ASSERT_EQ(choices->GetItemCount(), 0);
            // ClearQuestion empties the answer choices but leaves the question text in place.
            ASSERT_EQ(QuestionText::Instance()->GetText(), picture) << "the picture stays until the next";
        }
        // 100 questions must reach every type of the grade's row, for example all five types 14 to
        // 18 at grade 4.
        EXPECT_EQ(types.size(), size_t(high[d] - low[d] + 1)) << d;
    }
}
