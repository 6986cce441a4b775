// Opposites' draws: words too wide for the box thrown away whole, a database of nothing else taken as it
// is after a bounded number of draws, and the pair followed through the shuffle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/data/TextMeasure.h"
#include "game/core/WStringList.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"

namespace
{
// Hands out the scripted draws in turn, the last one again once they run out.
class ScriptedOpposites : public OppositesGame
{
  public:
    ScriptedOpposites() : OppositesGame(nullptr, nullptr) {}
    std::vector<std::vector<std::u16string>> draws;
    size_t drawn = 0;

  protected:
    void DrawWords(WStringList& list) override
    {
        const std::vector<std::u16string>& words = draws[drawn < draws.size() ? drawn : draws.size() - 1];
        ++drawn;
        for (const std::u16string& w : words)
            list.PushBack(w);
    }
};

// A word of 'm's just wider than the width.
std::u16string WiderThan(float width)
{
    std::u16string word = u"m";
    while (MeasureTextWidth(word) <= width)
        word += u'm';
    return word;
}

std::vector<std::u16string> OppWords(WStringList& list)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < list.Size(); ++i)
        out.push_back(list.At(i));
    return out;
}

class OppositesDraws : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        m_players = GameState::Instance()->GetPlayerCount();
        qkSeedLibraryRandom(9);
    }
    void TearDown() override { GameState::Instance()->SetPlayerCount(m_players); }

  private:
    int32_t m_players = 0;
};
} // namespace

TEST_F(OppositesDraws, ADrawWithOneWideWordIsThrownAwayWhole)
{
    ScriptedOpposites game;
    game.draws = {{u"hot", u"cold", WiderThan(OppositesGame::kWidestWord), u"dry"},
                  {u"up", u"down", u"big", u"new"}};
    WStringList list;
    game.PickWords(list);
    EXPECT_EQ(game.drawn, 2u);
    std::vector<std::u16string> words = OppWords(list);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::u16string>{u"big", u"down", u"new", u"up"}));
}

// Several players have the narrower limit: a word between the two limits is kept for one player only.
TEST_F(OppositesDraws, SeveralPlayersHaveTheNarrowerLimit)
{
    const std::u16string middle = WiderThan(OppositesGame::kWidestWordSeveralPlayers);
    ASSERT_LE(MeasureTextWidth(middle), OppositesGame::kWidestWord);
    for (int32_t players : {1, 2})
    {
        GameState::Instance()->SetPlayerCount(players);
        ScriptedOpposites game;
        game.draws = {{u"hot", u"cold", middle, u"dry"}, {u"up", u"down", u"big", u"new"}};
        WStringList list;
        game.PickWords(list);
        EXPECT_EQ(game.drawn, players == 1 ? 1u : 2u) << players;
    }
}

// Word data comes from a file: one whose every draw is too wide is taken as drawn after a bounded
// number of draws, logged once however many questions follow.
TEST_F(OppositesDraws, AlwaysTooWideEndsAfterBoundedDrawsAndLogsOnce)
{
    LogCapture log;
    ScriptedOpposites game;
    game.draws = {{u"hot", u"cold", WiderThan(OppositesGame::kWidestWord), u"dry"}};
    WStringList list;
    game.PickWords(list);
    EXPECT_EQ(game.drawn, size_t(OppositesGame::kMaxDraws));
    EXPECT_EQ(list.Size(), 4u);
    game.PickWords(list);
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find("OppositesGame: every draw"); at != std::string::npos;
         at = text.find("OppositesGame: every draw", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

// Over many shuffles the expected pair still names the word and its opposite, and every order of the
// four words turns up.
TEST_F(OppositesDraws, TheExpectedPairFollowsTheWordsThroughTheSwaps)
{
    ScriptedOpposites game;
    EXPECT_EQ(game.GetExpectedCount(), 1u);
    EXPECT_EQ(game.GetExpected(0), 4);
    game.draws = {{u"hot", u"cold", u"up", u"dry"}};
    int32_t firstPlaces[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < 200; ++i)
    {
        game.drawn = 0;
        WStringList list;
        game.PickWords(list);
        ASSERT_EQ(game.GetExpectedCount(), 2u);
        const int32_t a = game.GetExpected(0), b = game.GetExpected(1);
        ASSERT_NE(a, b);
        EXPECT_EQ(list.At(uint32_t(a)), u"hot");
        EXPECT_EQ(list.At(uint32_t(b)), u"cold");
        ++firstPlaces[a];
    }
    for (int32_t p = 0; p < 4; ++p)
        EXPECT_GT(firstPlaces[p], 0) << p;
}

TEST_F(OppositesDraws, AnswerTimeFallsWithDifficulty)
{
    GameState* state = GameState::Instance();
    OppositesGame game(nullptr, nullptr);
    const float seconds[] = {12.0f, 8.0f, 5.0f, 4.0f, 4.0f, 4.0f};
    for (int32_t d = 0; d < 6; ++d)
    {
        state->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
}
