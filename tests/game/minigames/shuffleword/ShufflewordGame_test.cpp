// Shuffleword: the cut table, seeded questions at every difficulty against the word file's words, a file
// whose words do not fit the table, the wicker man's scene and whole rounds through the round driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../../play/scenes/SceneProbe.h"
#include "../QuestionLines.h"
#include "../WordGameRounds.h"
#include "game/core/GameState.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/shuffleword/ShufflewordGame.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/data/WordDatabases.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"
#include "writers/WordDatabaseImage.h"

namespace
{
std::string SwUpper(const std::string& word)
{
    std::string out = word;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

std::string SwNarrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += char(c);
    return out;
}

void SwLoad(const ShuffleWordsData& data)
{
    const std::vector<uint8_t> image = ShuffleWordsImage(data);
    LoadWordDatabaseBytes(kShuffleWordsFileId, image.data(), uint32_t(image.size()));
}

// Section s holds words of 6 + s letters, made from a few stems so no two pieces are alike by accident.
ShuffleWordsData SwLengthSections()
{
    const char* const stems[] = {"abcdefghijkl", "mnopqrstuvwx", "bdfhjlnprtvx", "cegikmoqsuwy",
                                 "zyxwvutsrqpo"};
    ShuffleWordsData data;
    for (int s = 0; s < 7; ++s)
        for (const char* stem : stems)
            data.sections[s].push_back(std::string(stem, size_t(6 + s)));
    return data;
}

class ShufflewordDraws : public SeededGameTest
{
  protected:
    void TearDown() override { UnloadWordDatabases(); }
};
} // namespace

// Every row of the table, and the rows' lengths add up to the word.
TEST(ShufflewordCut, TheTableCutsEveryLengthInThreeVariants)
{
    struct Row
    {
        int32_t letters, variant, count;
        std::vector<int32_t> lengths;
    };
    const Row rows[] = {
        {6, 0, 3, {2, 2, 2}},     {6, 1, 4, {1, 1, 2, 2}},  {6, 2, 3, {1, 2, 3}},
        {7, 0, 3, {2, 2, 3}},     {7, 1, 3, {1, 3, 3}},     {7, 2, 4, {2, 2, 2, 1}},
        {8, 0, 4, {3, 2, 2, 1}},  {8, 1, 4, {2, 2, 2, 2}},  {8, 2, 4, {1, 1, 3, 3}},
        {9, 0, 4, {3, 2, 2, 2}},  {9, 1, 4, {2, 2, 2, 3}},  {9, 2, 4, {1, 2, 3, 3}},
        {10, 0, 4, {3, 3, 2, 2}}, {10, 1, 4, {2, 2, 4, 2}}, {10, 2, 4, {1, 2, 3, 4}},
        {11, 0, 4, {2, 3, 3, 3}}, {11, 1, 4, {2, 2, 3, 4}}, {11, 2, 4, {1, 4, 3, 3}},
        {12, 0, 4, {3, 3, 3, 3}}, {12, 1, 4, {2, 2, 4, 4}}, {12, 2, 4, {1, 4, 3, 4}},
    };
    for (const Row& row : rows)
    {
        int32_t lengths[4] = {-1, -1, -1, -1};
        ASSERT_EQ(ShufflewordGame::PieceLengths(row.letters, row.variant, lengths), row.count)
            << row.letters << " " << row.variant;
        int32_t sum = 0;
        for (int32_t i = 0; i < row.count; ++i)
        {
            EXPECT_EQ(lengths[i], row.lengths[size_t(i)]) << row.letters << " " << row.variant << " " << i;
            sum += lengths[i];
        }
        EXPECT_EQ(sum, row.letters);
    }
    int32_t lengths[4];
    for (int32_t letters : {0, 5, 13})
        EXPECT_EQ(ShufflewordGame::PieceLengths(letters, 0, lengths), 0) << letters;
    EXPECT_EQ(ShufflewordGame::PieceLengths(9, 3, lengths), 0);
    EXPECT_EQ(ShufflewordGame::PieceLengths(9, -1, lengths), 0);
}

TEST(ShufflewordCut, NineLettersInVariantsTwoAndZeroGiveFourUpperCasePieces)
{
    EXPECT_EQ(ShufflewordGame::CutWord("crocodile", 2),
              (std::vector<std::u16string>{u"C", u"RO", u"COD", u"ILE"}));
    EXPECT_EQ(ShufflewordGame::CutWord("crocodile", 0),
              (std::vector<std::u16string>{u"CRO", u"CO", u"DI", u"LE"}));
    // Only a to z are folded.
    EXPECT_EQ(ShufflewordGame::CutWord("co-op's", 0), (std::vector<std::u16string>{u"CO", u"-O", u"P'S"}));
    EXPECT_TRUE(ShufflewordGame::CutWord("short", 0).empty());
    EXPECT_TRUE(ShufflewordGame::CutWord("thirteenchars", 1).empty());
}

// Seeded questions at every difficulty: the pieces in word order spell the word in upper case, the
// display is never in word order, no two pieces are alike and no word comes twice running; at
// difficulty 0 the words have 6 to 8 letters.
TEST_F(ShufflewordDraws, SeededQuestionsAtEveryDifficultyKeepTheRules)
{
    SwLoad(SwLengthSections());
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        for (uint32_t seed = 1; seed <= 25; ++seed)
        {
            qkSeedLibraryRandom(seed);
            ShufflewordGame game(nullptr, nullptr);
            std::string previous;
            for (int32_t q = 0; q < 6; ++q)
            {
                game.PrepareQuestion();
                const std::string word = game.GetWord();
                ASSERT_GE(word.size(), 6u);
                ASSERT_LE(word.size(), 12u);
                if (d == 0)
                    EXPECT_LE(word.size(), 8u) << word;
                EXPECT_NE(word, previous);
                previous = word;
                const int32_t n = game.GetPieceCount();
                ASSERT_TRUE(n == 3 || n == 4) << n;
                ASSERT_EQ(game.GetPieces().size(), size_t(n));
                std::string spelled;
                bool inWordOrder = true;
                std::set<int32_t> places;
                for (int32_t i = 0; i < n; ++i)
                {
                    const int32_t at = game.GetOrder(uint32_t(i));
                    ASSERT_GE(at, 0);
                    ASSERT_LT(at, n);
                    places.insert(at);
                    inWordOrder = inWordOrder && at == i;
                    spelled += SwNarrow(game.GetPieces()[size_t(at)]);
                }
                EXPECT_EQ(places.size(), size_t(n));
                EXPECT_FALSE(inWordOrder) << word;
                EXPECT_EQ(spelled, SwUpper(word));
                std::set<std::u16string> distinct(game.GetPieces().begin(), game.GetPieces().end());
                EXPECT_EQ(distinct.size(), size_t(n)) << word;
            }
        }
    }
}

// A cut with two equal pieces is never used: "banana" only ever shows as B, AN, ANA.
TEST_F(ShufflewordDraws, ACutWithEqualPiecesIsNeverUsed)
{
    ShuffleWordsData data;
    for (int s = 0; s < 7; ++s)
        data.sections[s] = {"banana", "garden", "planet"};
    SwLoad(data);
    GameState::Instance()->SetDifficulty(0);
    qkSeedLibraryRandom(4);
    ShufflewordGame game(nullptr, nullptr);
    int32_t bananas = 0;
    for (int32_t q = 0; q < 200; ++q)
    {
        game.PrepareQuestion();
        if (game.GetWord() != "banana")
            continue;
        ++bananas;
        std::vector<std::u16string> pieces = game.GetPieces();
        std::sort(pieces.begin(), pieces.end());
        EXPECT_EQ(pieces, (std::vector<std::u16string>{u"AN", u"ANA", u"B"}));
    }
    EXPECT_GT(bananas, 10);
}

// The word file is outside data: a section with no word of 6 to 12 letters hands the draw on to the next
// section (wrapping to 0) and logs once; the words drawn are always the usable ones.
TEST_F(ShufflewordDraws, ASectionWithoutUsableWordsHandsTheDrawOn)
{
    ShuffleWordsData data;
    data.sections[0] = {"cat", "horse", "mouse"}; // the reader cuts longer words to 12
    data.sections[1] = {"abcdefgh", "ijklmnop"};
    data.sections[2] = {"dog"};
    data.sections[3] = {"zyxwvu"};
    data.sections[6] = {"abc"};
    SwLoad(data);
    LogCapture log;
    for (int32_t d : {0, 4})
    {
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(7);
        ShufflewordGame game(nullptr, nullptr);
        for (int32_t q = 0; q < 40; ++q)
        {
            game.PrepareQuestion();
            const std::string word = game.GetWord();
            EXPECT_TRUE(word == "abcdefgh" || word == "ijklmnop" || word == "zyxwvu") << word;
        }
    }
    const std::string text = log.Text();
    // The game at difficulty 0 meets sections 0 and 2; the top difficulty's sections 5 and 6 wrap to 0.
    EXPECT_EQ(QlCountOf(text, "ShufflewordGame: section 0 has no word"), 2u) << text;
    EXPECT_EQ(QlCountOf(text, "ShufflewordGame: section 2 has no word"), 1u) << text;
    EXPECT_EQ(QlCountOf(text, "ShufflewordGame: section 6 has no word"), 1u) << text;
}

// No usable word anywhere, or a single one that must not come twice running: the question is still made
// after bounded draws, and each case is logged once.
TEST_F(ShufflewordDraws, AFileWithoutEnoughWordsEndsItsDrawsAndLogsOnce)
{
    UnloadWordDatabases();
    LogCapture log;
    {
        ShufflewordGame game(nullptr, nullptr);
        for (int32_t q = 0; q < 3; ++q)
        {
            game.PrepareQuestion();
            EXPECT_EQ(game.GetWord(), "shuffle");
            EXPECT_EQ(game.GetPieceCount() == 3 || game.GetPieceCount() == 4, true);
        }
    }
    ShuffleWordsData data;
    for (int s = 0; s < 7; ++s)
        data.sections[s] = {"garden"};
    SwLoad(data);
    ShufflewordGame game(nullptr, nullptr);
    for (int32_t q = 0; q < 3; ++q)
    {
        game.PrepareQuestion();
        EXPECT_EQ(game.GetWord(), "garden");
    }
    const std::string text = log.Text();
    EXPECT_EQ(QlCountOf(text, "ShufflewordGame: no word of"), 1u) << text;
    // Once for each game: the stand-in word, and the file's single word, cannot change between questions.
    EXPECT_EQ(QlCountOf(text, "gave only the last word"), 2u) << text;
}

using ShufflewordScene = SceneProbeTest;

// The board's entries in the order registered, the game's own eleven last; then the windmill comes at
// the first question, the wicker man at the fourth, two flames a question after it, and the man and his
// flames go at the ninth.
TEST_F(ShufflewordScene, TheWickerManIsBuiltAndBurnedQuestionByQuestion)
{
    auto* s = new Probe<ShufflewordGame>(nullptr, nullptr);
    Open(s);
    const std::vector<MotionRow> scenery = {
        {0, 1, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 1},  {4, 0, 0},  {5, 0, 0},  {6, 0, 0},
        {7, 0, 0},  {8, 0, 0},  {9, 0, 0},  {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0},
        {14, 0, 7}, {15, 0, 9}, {16, 0, 9}, {17, 0, 7}, {18, 0, 9}, {23, 0, 7}, {29, 0, 7},
        {25, 0, 7}, {26, 0, 3}, {33, 0, 7}, {22, 0, 3}, {27, 0, 7}, {35, 0, 7}, {28, 0, 3},
        {30, 0, 3}, {31, 0, 7}, {24, 0, 3}, {32, 0, 3}, {34, 0, 3}};
    EXPECT_EQ(Rows(0, 33), scenery);
    const std::vector<MotionRow> kept = {{19, 0, 0}, {20, 0, 19}, {21, 0, 7}, {36, 0, 5},
                                         {37, 0, 5}, {38, 0, 5},  {39, 0, 5}, {40, 0, 5},
                                         {41, 0, 5}, {42, 0, 5},  {43, 0, 5}};
    EXPECT_EQ(KeptRows(), kept);
    EXPECT_EQ(AnswerSlotBoard::Instance()->GetPropMotionCount(), 44);

    AllAway();
    std::vector<std::string> states;
    for (int32_t q = 0; q <= 8; ++q)
    {
        s->Intro(2, true);
        states.push_back(States());
    }
    // 1 coming in, 3 going out, 0 away.
    EXPECT_EQ(states[0], "11000000000");
    EXPECT_EQ(states[2], states[0]);
    EXPECT_EQ(states[3].substr(2), "100000000");
    EXPECT_EQ(states[4].substr(2), "111000000");
    EXPECT_EQ(states[7].substr(2), "111111111");
    EXPECT_EQ(states[8].substr(2), "333333333");
}

namespace
{
class ShufflewordRound : public WordGameRoundTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    void SetUp() override
    {
        WordGameRoundTest::SetUp();
        SwLoad(SwLengthSections());
    }
    void TearDown() override
    {
        WordGameRoundTest::TearDown();
        UnloadWordDatabases();
    }
};
} // namespace

// At each difficulty: the pieces picked in word order are right, the second piece picked first is wrong
// at once, and no pick times out at the base limit (15 s at difficulty 0). Each line names the pieces in
// word order.
TEST_P(ShufflewordRound, RightInWordOrderWrongOutOfItAndTimedOut)
{
    const int32_t d = GetParam();
    LogCapture log;
    ASSERT_TRUE(Build(ShufflewordGame::kGameId, d, 6, 3, 20 + uint32_t(d)));
    Start();
    PlayRightWrongAlone(AnswerTimeLimit(d, 5.0f, 15.0f));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.rfind("question LNG_SHUFFLEWORD: ", 0), 0u) << line;
        const std::vector<std::string> pieces = QlSplit(LineAnswers(line));
        EXPECT_TRUE(pieces.size() == 3 || pieces.size() == 4) << line;
        std::string word;
        for (const std::string& p : pieces)
            word += p;
        EXPECT_EQ(word, SwUpper(word)) << line;
        EXPECT_GE(word.size(), 6u);
    }
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_EQ(QlCountOf(log.Text(), "question LNG_SHUFFLEWORD: "), 3u);
}

INSTANTIATE_TEST_SUITE_P(Difficulties, ShufflewordRound, ::testing::Range(0, 5));
