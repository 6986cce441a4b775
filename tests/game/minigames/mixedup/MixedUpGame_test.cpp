// Mixed up: over seeded questions the right answer is an anagram of the word and each wrong one is an
// anagram with one letter replaced; a jumble equal to the word builds the question again, and a word
// that always jumbles to itself is kept after a bounded number of builds, logged once.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>

#include "../../SeededGameTest.h"
#include "../WordGameData.h"
#include "game/core/GameState.h"
#include "game/minigames/mixedup/MixedUpGame.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"

namespace
{
// Hands out its words in turn, the last again once they run out; counts the asks.
class MuScriptedWords : public WordSource
{
  public:
    MuScriptedWords(std::deque<std::u16string> words, int32_t* asks) : m_words(std::move(words)), m_asks(asks)
    {
    }
    WStringList PickWords(int32_t, int32_t) override
    {
        ++*m_asks;
        WStringList list;
        list.PushBack(m_words.front());
        if (m_words.size() > 1)
            m_words.pop_front();
        return list;
    }

  private:
    std::deque<std::u16string> m_words;
    int32_t* m_asks;
};

std::u16string MuSorted(std::u16string s)
{
    std::sort(s.begin(), s.end());
    return s;
}

// Letters of a that b lacks, counted with repeats.
size_t MuMissing(const std::u16string& a, const std::u16string& b)
{
    std::u16string rest = b;
    size_t missing = 0;
    for (char16_t c : a)
    {
        const size_t at = rest.find(c);
        if (at == std::u16string::npos)
            ++missing;
        else
            rest.erase(at, 1);
    }
    return missing;
}

class MixedUpWords : public SeededGameTest
{
  protected:
    void SetUp() override { InitWordGamePicker(); }
    void TearDown() override { ReleaseWordPicker(); }
};
} // namespace

TEST_F(MixedUpWords, TheRightAnswerIsAnAnagramAndEachWrongOneHasOneLetterReplaced)
{
    MixedUpGame game(nullptr, nullptr);
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(300 + d));
        std::set<int32_t> rightAt;
        for (int32_t q = 0; q < 200; ++q)
        {
            game.BuildAnswers();
            const std::u16string& word = game.GetWord();
            ASSERT_GE(word.size(), 3u);
            const int32_t right = game.GetRightAnswer();
            ASSERT_GE(right, 0);
            ASSERT_LT(right, 4);
            rightAt.insert(right);
            for (int32_t i = 0; i < 4; ++i)
            {
                const std::u16string& answer = game.GetAnswer(i);
                ASSERT_EQ(answer.size(), word.size());
                if (i == right)
                {
                    EXPECT_NE(answer, word);
                    EXPECT_EQ(MuSorted(answer), MuSorted(word));
                }
                else
                {
                    EXPECT_EQ(MuMissing(word, answer), 1u) << std::string(answer.begin(), answer.end());
                    for (char16_t c : answer)
                        EXPECT_TRUE((c >= u'a' && c <= u'z')) << int(c);
                }
            }
        }
        EXPECT_EQ(rightAt.size(), 4u) << "difficulty " << d;
    }
}

// The first word comes out as itself in every jumble, so the whole question is built again from the
// next word.
TEST_F(MixedUpWords, AJumbleEqualToTheWordBuildsTheQuestionAgain)
{
    qkSeedLibraryRandom(17);
    int32_t asks = 0;
    MixedUpGame game(nullptr, nullptr);
    game.SetWordSource(new MuScriptedWords({u"zz", u"planet"}, &asks));
    game.BuildAnswers();
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(game.GetWord(), u"planet");
    EXPECT_EQ(MuSorted(game.GetAnswer(game.GetRightAnswer())), MuSorted(u"planet"));
}

// Words are outside data: a list of nothing but words that jumble to themselves is taken after a bounded
// number of builds and logged once; its wrong answers still have their letter replaced.
TEST_F(MixedUpWords, AWordThatAlwaysJumblesToItselfIsKeptAndLoggedOnce)
{
    LogCapture log;
    qkSeedLibraryRandom(23);
    int32_t asks = 0;
    MixedUpGame game(nullptr, nullptr);
    game.SetWordSource(new MuScriptedWords({u"ooo"}, &asks));
    game.BuildAnswers();
    EXPECT_EQ(asks, MixedUpGame::kMaxBuilds);
    for (int32_t i = 0; i < 4; ++i)
        if (i != game.GetRightAnswer())
            EXPECT_NE(game.GetAnswer(i), u"ooo") << i;
    game.BuildAnswers();
    EXPECT_EQ(asks, 2 * MixedUpGame::kMaxBuilds);
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find("MixedUpGame:"); at != std::string::npos;
         at = text.find("MixedUpGame:", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;

    // An empty source gives empty answers without hanging.
    game.SetWordSource(new MuScriptedWords({u""}, &asks));
    game.BuildAnswers();
    EXPECT_EQ(game.GetWord(), u"");
}

TEST_F(MixedUpWords, TheAnswerTimeGrowsWithTheDifficulty)
{
    MixedUpGame game(nullptr, nullptr);
    const float seconds[] = {15.0f, 16.25f, 17.5f, 18.75f, 20.0f, 20.0f};
    for (int32_t d = 0; d < 6; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
}
