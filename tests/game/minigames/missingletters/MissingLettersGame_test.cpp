// Missing letters: seeded puzzles at every difficulty from the word table, words the puzzle cannot use
// drawn again, and whole rounds through the round driver.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../WordGameRounds.h"
#include "game/core/GameState.h"
#include "game/minigames/missingletters/MissingLettersGame.h"
#include "game/data/TextMarkup.h"
#include "game/data/WordPicker.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"

namespace
{
bool MlVowel(char16_t c)
{
    return std::u16string(u"aeiouAEIOU").find(c) != std::u16string::npos;
}

// Hands out the scripted words in turn, the last again once they run out.
class ScriptedMissingLetters : public MissingLettersGame
{
  public:
    ScriptedMissingLetters() : MissingLettersGame(nullptr, nullptr) {}
    std::vector<std::u16string> words;
    size_t drawn = 0;

  protected:
    std::u16string DrawWord(int32_t) override
    {
        const std::u16string& w = words[drawn < words.size() ? drawn : words.size() - 1];
        ++drawn;
        return w;
    }
};

class MissingLettersDraws : public SeededGameTest
{
  protected:
    void TearDown() override { ReleaseWordPicker(); }

    // The puzzle's rules: two blanks where the right pair's consonants stood, every pair free of vowels
    // and digits, four different letters at each place, no two pairs alike either way round.
    static void CheckPuzzle(const MissingLettersGame& game)
    {
        const std::u16string& word = game.GetWord();
        EXPECT_NE(word, u"nothing");
        std::u16string shown;
        std::vector<size_t> blanks;
        for (char16_t c : game.GetPuzzleWord())
        {
            ASSERT_FALSE(c >= u'A' && c <= u'Z');
            if (c == MissingLettersGame::kBlankGlyph)
                blanks.push_back(shown.size());
            if (!IsTextControlCode(c))
                shown += c;
        }
        ASSERT_EQ(blanks.size(), 2u);
        ASSERT_EQ(shown.size(), word.size());
        // The pair fills the blanks from left to right, whichever was drawn first.
        const std::u16string& right = game.GetAnswer(game.GetRightAnswer());
        for (size_t k = 0; k < 2; ++k)
            shown[blanks[k]] = right[k];
        EXPECT_EQ(shown, word);
        for (int32_t k = 0; k < 2; ++k)
        {
            std::set<char16_t> letters;
            for (int32_t a = 0; a < MissingLettersGame::kAnswers; ++a)
            {
                const char16_t c = game.GetAnswer(a)[size_t(k)];
                EXPECT_TRUE(c >= u'a' && c <= u'z') << int(c);
                EXPECT_FALSE(MlVowel(c)) << char(c);
                letters.insert(c);
            }
            EXPECT_EQ(letters.size(), 4u);
        }
        for (int32_t a = 0; a < MissingLettersGame::kAnswers; ++a)
            for (int32_t b = a + 1; b < MissingLettersGame::kAnswers; ++b)
            {
                const std::u16string& x = game.GetAnswer(a);
                const std::u16string& y = game.GetAnswer(b);
                EXPECT_FALSE(x[0] == y[1] && x[1] == y[0]) << a << " " << b;
            }
    }

  private:
    uint32_t m_seed = 1;
    int32_t m_difficulty = 0;
};
} // namespace

TEST_F(MissingLettersDraws, SeededPuzzlesAtEveryDifficultyKeepTheRules)
{
    InitWordPickerFromRecords(WordTable[0], kWordTableBlockSize);
    std::set<int32_t> rightPlaces;
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(60 + d));
        MissingLettersGame game(nullptr, nullptr);
        for (int32_t q = 0; q < 20; ++q)
        {
            game.PrepareQuestion();
            CheckPuzzle(game);
            rightPlaces.insert(game.GetRightAnswer());
        }
    }
    EXPECT_EQ(rightPlaces.size(), 4u);
}

// A word with fewer than two consonants, a capitalised word and "nothing" are drawn again; before,
// the first of them held the game in its search for a second blank for ever.
TEST_F(MissingLettersDraws, WordsThePuzzleCannotUseAreDrawnAgain)
{
    qkSeedLibraryRandom(8);
    ScriptedMissingLetters game;
    game.words = {u"queue", u"aeiou", u"nothing", u"Paris", u"a1", u"garden"};
    game.PrepareQuestion();
    EXPECT_EQ(game.drawn, 6u);
    EXPECT_EQ(game.GetWord(), u"garden");
    CheckPuzzle(game);
    for (const char16_t* w : {u"queue", u"aeiou", u"nothing", u"Paris", u"a1b", u""})
        EXPECT_FALSE(MissingLettersGame::IsUsableWord(w)) << int(w[0]);
    for (const char16_t* w : {u"queues", u"garden", u"by", u"co-op"})
        EXPECT_TRUE(MissingLettersGame::IsUsableWord(w));
}

// Nothing usable at all: bounded draws, a stand-in word, one log line.
TEST_F(MissingLettersDraws, NoUsableWordEndsItsDrawsAndLogsOnce)
{
    LogCapture log;
    qkSeedLibraryRandom(8);
    ScriptedMissingLetters game;
    game.words = {u"queue"};
    game.PrepareQuestion();
    game.PrepareQuestion();
    EXPECT_EQ(game.drawn, size_t(2 * MissingLettersGame::kMaxWordDraws));
    CheckPuzzle(game);
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find("MissingLettersGame: "); at != std::string::npos;
         at = text.find("MissingLettersGame: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

namespace
{
class MissingLettersRound : public WordGameRoundTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    void SetUp() override
    {
        WordGameRoundTest::SetUp();
        InitWordPickerFromRecords(WordTable[0], kWordTableBlockSize);
    }
    void TearDown() override
    {
        WordGameRoundTest::TearDown();
        ReleaseWordPicker();
    }
};
} // namespace

// The right pair is right, another wrong, and no pick times out at the base limit; each line names two
// consonants among its layout codes.
TEST_P(MissingLettersRound, TheRightPairIsRightAnotherWrongAndNoPickTimesOut)
{
    const int32_t d = GetParam();
    ASSERT_TRUE(Build(MissingLettersGame::kGameId, d, 6, 3, 70 + uint32_t(d)));
    Start();
    PlayRightWrongAlone(AnswerTimeLimit(d, 5.0f, 15.0f));
    EXPECT_EQ(AnswerChoices::Instance()->GetLayout(), 1);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.rfind("question LNG_MISSING_LETTERS: ", 0), 0u) << line;
        std::string letters;
        const std::string answer = LineAnswers(line);
        for (size_t i = 0; i < answer.size(); ++i)
        {
            if (answer[i] == '<')
                i = answer.find('>', i);
            else
                letters += answer[i];
        }
        ASSERT_EQ(letters.size(), 2u) << line;
        for (char c : letters)
            EXPECT_TRUE(c >= 'a' && c <= 'z' && std::string("aeiou").find(c) == std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Difficulties, MissingLettersRound, ::testing::Range(0, 5));
