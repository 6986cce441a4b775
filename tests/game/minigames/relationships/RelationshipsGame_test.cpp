// Relationships: the question text by kind, where the wrong words come from at each difficulty over a
// small group database, the answer swaps and the answer time.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../WordGameData.h"
#include "game/core/GameState.h"
#include "game/minigames/relationships/RelationshipsGame.h"
#include "game/play/AnswerChoices.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
std::string RsNarrow(const std::u16string& w)
{
    return std::string(w.begin(), w.end());
}

// The group and list (0 main, 1 near, 2 far) a word of the fixture is in.
std::pair<int32_t, int32_t> RsWhere(const std::u16string& word)
{
    const std::string w = RsNarrow(word);
    const std::vector<WordGameGroup>& groups = WordGameGroups();
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const std::vector<std::string>* lists[3] = {&groups[g].main, &groups[g].near, &groups[g].far};
        for (int32_t l = 0; l < 3; ++l)
            if (std::find(lists[l]->begin(), lists[l]->end(), w) != lists[l]->end())
                return {int32_t(g), l};
    }
    return {-1, -1};
}

class RelationshipsWords : public SeededGameTest
{
  protected:
    void SetUp() override { LoadWordGameGroups(); }
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
        {
            choices->Clear();
            choices->ResetSettings();
        }
        UnloadWordDatabases();
    }
};
} // namespace

TEST(RelationshipsText, KindOneAsksWhichBelongsKindTwoWhichDoesNot)
{
    EXPECT_EQ(RelationshipsGame::TextIdForKind(1), 433);
    EXPECT_EQ(RelationshipsGame::TextIdForKind(2), 434);
}

// Kind 1: the prompt and the right word share a main list; the wrong words are another group's members at
// difficulty 0, the prompt group's near misses at 1 and 2 and its far ones at 3 and 4. Kind 2: the prompt
// and the two wrong words are three different members of one group, the right word from outside it as
// kind 1's wrong words are.
TEST_F(RelationshipsWords, TheWrongWordsComeFromTheListOfTheDifficulty)
{
    const int32_t oddList[5] = {0, 1, 1, 2, 2};
    RelationshipsGame game(nullptr, nullptr);
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(60 + d));
        for (int32_t kind : {1, 2})
            for (int32_t q = 0; q < 60; ++q)
            {
                const int32_t right = game.MakeQuestion(kind);
                ASSERT_GE(right, 0);
                ASSERT_LT(right, 3);
                WStringList& answers = game.GetAnswers();
                ASSERT_EQ(answers.Size(), 3u);
                const auto prompt = RsWhere(game.GetPrompt());
                ASSERT_EQ(prompt.second, 0) << RsNarrow(game.GetPrompt());
                std::set<std::u16string> distinct = {game.GetPrompt()};
                for (int32_t i = 0; i < 3; ++i)
                {
                    const std::u16string& word = answers.At(uint32_t(i));
                    distinct.insert(word);
                    const auto at = RsWhere(word);
                    const bool odd = (kind == 1) != (i == right);
                    if (!odd)
                    {
                        EXPECT_EQ(at, std::make_pair(prompt.first, 0))
                            << d << " " << kind << " " << RsNarrow(word);
                        continue;
                    }
                    EXPECT_EQ(at.second, oddList[d]) << d << " " << kind << " " << RsNarrow(word);
                    if (d == 0)
                        EXPECT_NE(at.first, prompt.first) << kind << " " << RsNarrow(word);
                    else
                        EXPECT_EQ(at.first, prompt.first) << d << " " << kind << " " << RsNarrow(word);
                }
                EXPECT_EQ(distinct.size(), 4u) << d << " " << kind;
            }
    }
}

TEST(RelationshipsSwaps, TheRightIndexFollowsAndASwapWithItselfChangesNothing)
{
    struct Case
    {
        int32_t right, i, j, after;
        const char* order;
    };
    const Case cases[] = {
        {0, 1, 1, 0, "abc"}, {0, 0, 0, 0, "abc"}, {0, 0, 2, 2, "cba"},
        {0, 2, 0, 2, "cba"}, {1, 0, 2, 1, "cba"}, {2, 1, 2, 1, "acb"},
    };
    for (const Case& c : cases)
    {
        WStringList list;
        for (const char16_t* w : {u"a", u"b", u"c"})
            list.PushBack(w);
        EXPECT_EQ(RelationshipsGame::SwapAnswers(list, c.right, c.i, c.j), c.after) << c.i << c.j;
        std::string order;
        for (uint32_t k = 0; k < 3; ++k)
            order += char(list.At(k)[0]);
        EXPECT_EQ(order, c.order) << c.i << c.j;
    }
}

// Both kinds turn up, the question's three answers go to the choices and the expected one is the right
// word.
TEST_F(RelationshipsWords, AQuestionOffersItsThreeWordsAndExpectsTheRightOne)
{
    qkSeedLibraryRandom(4);
    GameState::Instance()->SetDifficulty(2);
    RelationshipsGame game(nullptr, nullptr);
    std::set<int32_t> kinds;
    for (int32_t q = 0; q < 20; ++q)
    {
        game.GenerateQuestion();
        kinds.insert(game.GetKind());
        AnswerChoices* choices = AnswerChoices::Instance();
        ASSERT_EQ(choices->GetItemCount(), 3);
        const int32_t item = choices->FindItemListedFor(0);
        EXPECT_EQ(item, game.GetRightAnswer());
        EXPECT_EQ(choices->GetItemText(item), game.GetAnswers().At(uint32_t(game.GetRightAnswer())));
        game.ClearQuestion();
    }
    EXPECT_EQ(kinds, (std::set<int32_t>{1, 2}));
}

TEST(RelationshipsTime, TheAnswerTimeFallsSteeply)
{
    GameState* state = GameState::Instance();
    const int32_t saved = state->GetDifficulty();
    RelationshipsGame game(nullptr, nullptr);
    const float seconds[] = {15.0f, 10.0f, 6.0f, 4.0f, 4.0f, 4.0f};
    for (int32_t d = 0; d < 6; ++d)
    {
        state->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
    state->SetDifficulty(saved);
}
