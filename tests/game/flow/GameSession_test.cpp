// The game session: the order its phases and games are made in, the look-ups with their fallback to
// game 3, and what Clear leaves.
#include <gtest/gtest.h>

#include "game/core/GameNames.h"
#include "game/flow/GameSession.h"
#include "game/flow/MiniGameFactories.h"
#include "game/core/GameState.h"
#include "game/flow/LevelPhases.h"
#include "game/play/MiniGame.h"
#include "game/play/SoloLevelPlan.h"
#include "../play/RecordingComponent.h"

namespace
{
// GameState is a single shared instance, so the current game id and sub-mode are saved here and
// restored in TearDown.
class GameSessionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ComponentLog().clear();
        GameState* state = GameState::Instance();
        m_savedGame = state->GetCurrentGameId();
        m_savedSubMode = state->GetCurrentSubMode();
    }
    void TearDown() override
    {
        GameState* state = GameState::Instance();
        state->SetCurrentGameId(m_savedGame);
        state->RequestSubMode(m_savedSubMode, true);
    }

    // The tests only compare these pointers; distinct values show which argument Build passed
    // where.
    MusicChooser* music = reinterpret_cast<MusicChooser*>(0x10);
    ScreenViewInterface* view = reinterpret_cast<ScreenViewInterface*>(0x20);
    GameEventQueue* queue = reinterpret_cast<GameEventQueue*>(0x30);

  private:
    int32_t m_savedGame = 0;
    int32_t m_savedSubMode = 0;
};

// Answers -1 for a missing game so a lookup can be compared by id.
int32_t IdOf(GameComponent* game)
{
    return game ? game->GetGameId() : -1;
}
} // namespace

TEST_F(GameSessionTest, BuildMakesIqTestThenGamesWithTwelveAfterNineteenThenStartsThemInIdOrder)
{
    GameSession session;
    session.Build(queue, music, view, AllRecordingFactories());
    // Games are made from 2 to 29 with 12 made after 19, but started in id order from 2 to 29.
    EXPECT_EQ(ComponentLog(), "make 2 make 3 make 4 make 5 make 6 make 7 make 8 make 9 make 10 make 11 make 13 "
                              "make 14 make 15 make 16 make 17 make 18 make 19 make 12 make 20 make 21 make 22 "
                              "make 23 make 24 make 25 make 26 make 27 make 28 make 29 "
                              "start 2 start 3 start 4 start 5 start 6 start 7 start 8 start 9 start 10 start 11 "
                              "start 12 start 13 start 14 start 15 start 16 start 17 start 18 start 19 start 20 "
                              "start 21 start 22 start 23 start 24 start 25 start 26 start 27 start 28 start 29");
    // The IQ test receives the music chooser as its game context, the view and the queue as its
    // sub-mode context.
    EXPECT_EQ(LastIqArguments().gameContext, music);
    EXPECT_EQ(LastIqArguments().screenView, view);
    EXPECT_EQ(LastIqArguments().subModeContext, queue);
    EXPECT_EQ(session.GetMiniGame(9)->GetCueTarget(), music);
    EXPECT_EQ(session.GetMiniGame(9)->GetSceneView(), view);

    // Sub-modes 0 to 4 hold the five phases in order; 5 is past the table and answers null.
    EXPECT_NE(dynamic_cast<IntroPhase*>(session.GetSubMode(0)), nullptr);
    EXPECT_NE(dynamic_cast<LevelLoadPhase*>(session.GetSubMode(1)), nullptr);
    EXPECT_NE(dynamic_cast<MiniGamePhase*>(session.GetSubMode(2)), nullptr);
    EXPECT_NE(dynamic_cast<GameEndPhase*>(session.GetSubMode(3)), nullptr);
    EXPECT_NE(dynamic_cast<FixedGamePhase*>(session.GetSubMode(4)), nullptr);
    EXPECT_EQ(session.GetSubMode(5), nullptr);
    // An id of -1 looks up the sub-mode currently set in the game state.
    GameState::Instance()->RequestSubMode(3, true);
    EXPECT_EQ(session.GetSubMode(-1), session.GetSubMode(3));

    ComponentLog().clear();
    session.Clear();
    // Clear first ends every game from 2 upward, then deletes them in reverse from 29.
    EXPECT_EQ(ComponentLog().substr(0, 21), "end 2 end 3 end 4 end");
    EXPECT_NE(ComponentLog().find("end 29 delete 29 delete 28"), std::string::npos) << ComponentLog();
    // After Clear even the fallback game is gone, so a lookup answers null.
    EXPECT_EQ(session.GetMiniGame(7), nullptr) << "game 3 is gone too";
    for (int32_t i = 0; i < GameSession::kSubModeCount; ++i)
        EXPECT_EQ(session.GetSubMode(i), nullptr) << i;
}

TEST_F(GameSessionTest, CurrentGameIsLookedUpByTheGameStateAndNamedByTheTable)
{
    GameSession session;
    session.Build(queue, music, view, AllRecordingFactories());
    // An id of -1 looks up the game whose id the game state holds as current.
    GameState::Instance()->SetCurrentGameId(12);
    GameComponent* game = session.GetMiniGame(-1);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetGameId(), 12);
    EXPECT_STREQ(GetGameName(game->GetGameId()), "LGC_SEQUENCES");
    EXPECT_EQ(session.FindMiniGame(-1), game);
    EXPECT_EQ(IdOf(session.GetMiniGame(2)), 2);
    session.Clear();
}

TEST_F(GameSessionTest, EmptyEntriesAndIdsOutsideTheTableAnswerGameThree)
{
    MiniGameFactories factories = {};
    // Only games 3 and 9 have factories; every other entry is empty.
    factories.games[3] = &MakeRecordingComponent<3>;
    factories.games[9] = &MakeRecordingComponent<9>;
    GameSession session;
    session.Build(queue, music, view, factories);
    EXPECT_EQ(ComponentLog(), "make 3 make 9 start 3 start 9");
    const struct
    {
        int32_t asked, answered;
    } cases[] = {{0, 3}, {1, 3}, {2, 3}, {5, 3}, {9, 9}, {29, 3}, {30, 3}, {-5, 3}, {1000, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(IdOf(session.GetMiniGame(c.asked)), c.answered) << c.asked;
    session.Clear();

    // Without game 3 an empty entry answers null.
    GameSession empty;
    empty.Build(queue, music, view, MiniGameFactories{});
    EXPECT_EQ(empty.GetMiniGame(9), nullptr);
    // The phases are built even when no game is.
    EXPECT_NE(empty.GetSubMode(2), nullptr);
    empty.Clear();
}

namespace
{
// A mini-game whose Prepare logs its id, so a test can see which games were prepared and in what
// order.
class PreparedGame final : public MiniGame
{
  public:
    PreparedGame(int32_t id, MusicChooser* music, ScreenViewInterface* view)
        : MiniGame(id, -1, music, view, 10, kNoCue, kNoCue, 0, 0)
    {
    }
    void CreateSceneProps() override {}
    void Prepare() override { LogEntry("prepare " + std::to_string(GetGameId())); }

  private:
    static constexpr int32_t kNoCue = -1;
};

// Factory matching the table's entry type, making a PreparedGame with the id given as template
// argument.
template <int32_t Id> GameComponent* MakePreparedGame(MusicChooser* music, ScreenViewInterface* view)
{
    return new PreparedGame(Id, music, view);
}
} // namespace

TEST_F(GameSessionTest, PlanningASoloLevelPreparesItsTwoGamesThroughTheSession)
{
    // The singleton session is built here because PrepareSoloLevelGames reaches the games through
    // GameSession::Instance.
    GameSession* session = GameSession::Instance();
    ASSERT_NE(session, nullptr);
    MiniGameFactories factories = {};
    factories.games[3] = &MakePreparedGame<3>;
    factories.games[9] = &MakePreparedGame<9>;
    session->Build(queue, music, view, factories);
    ComponentLog().clear();
    // Numeracy level 0: Sums (9), then Target Practice (11), which has no game and falls back to 3.
    PrepareSoloLevelGames(kCategoryNumeracy, 0);
    // Preparation follows the plan's order, the fallback game being prepared in the second game's
    // place.
    EXPECT_EQ(ComponentLog(), "prepare 9 prepare 3");
    session->Clear();
}
