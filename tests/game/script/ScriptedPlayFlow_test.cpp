// A solo level played by script only, in process over the play flow harness with a fixed seed: the
// front end sets the category and the level, the introduction starts the game, every answer is right,
// the results ask for the result code and raise the level, and the level goes back to the lobby.
#include "../PlayFlowHarness.h"

#include "ScriptEntryRun.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "game/play/GameScriptHelpers.h"

namespace
{

constexpr uint32_t kSpfLevelKey = 0x63C4C623u;
constexpr uint32_t kSpfResultToCheckKey = 0xD47BCFA2u;
constexpr uint32_t kSpfMenuPageIdKey = 0x048A048Bu;
constexpr uint32_t kSpfCategoryKey = 0x3C077774u;

int g_introStarts = 0;

// The introduction's script: start the game.
void IntroStartsTheGame()
{
    ++g_introStarts;
    ScriptTables::Run("korvo_start_mini_game");
}

class ScriptedPlayFlowTest : public PlayFlowTest
{
  protected:
    void SetUp() override
    {
        PlayFlowTest::SetUp();
        SetGameEventController(events);
        harnessStarts = false;
        introScript = IntroStartsTheGame;
        g_introStarts = 0;
        ClearFrontEndReturnPage();
    }
    void TearDown() override
    {
        SetGameEventController(nullptr);
        GameState::Instance()->SetPlayMode(1);
        UpdateLobbyPageId(); // back to 2
        ClearFrontEndReturnPage();
        PlayFlowTest::TearDown();
    }

    ScriptTables tables;
};

} // namespace

TEST_F(ScriptedPlayFlowTest, CategoryLevelStartAllRightResultThreeRaiseAndBackToTheLobby)
{
    SetUpGame(0, 3, 1);
    Player()->SetLevel(7);
    ScriptTables::Run("korvo_set_category", {{kSpfCategoryKey, 0}});
    ScriptTables::Run("korvo_set_mini_game_level", {{kSpfLevelKey, 1}});
    EXPECT_EQ(GameState::Instance()->GetCategory(), 0);
    EXPECT_EQ(Player()->GetLevel(), 0);
    EXPECT_EQ(ScriptTables::Ask("korvo_game_level_is", {{kSpfLevelKey, 1}}), 1);

    StartPlay();
    ASSERT_TRUE(RunToSubMode(3));
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(Player()->GetPoints(), 1000);
    EXPECT_GE(g_introStarts, 2) << "each introduction waited for the script";
    EXPECT_EQ(profile.GetLevelsPassed(0), 1);

    // The results page.
    for (int32_t code = 0; code <= 7; ++code)
        EXPECT_EQ(ScriptTables::Ask("korvo_game_result_is", {{kSpfResultToCheckKey, code}}), code == 3 ? 1 : 0)
            << code;
    ScriptTables::Run("korvo_raise_game_level_if_appropriate");
    EXPECT_EQ(Player()->GetLevel(), 1);
    EXPECT_EQ(ScriptTables::Ask("korvo_game_level_is", {{kSpfLevelKey, 2}}), 1);

    ASSERT_TRUE(controller->IsInputEnabled());
    ScriptTables::Run("korvo_return_to_lobby");
    EXPECT_EQ(GetLobbyPageId(), 56);
    ASSERT_NE(GetFrontEndReturnPage(), nullptr);
    EXPECT_EQ(GetFrontEndReturnPage()->page, 56);
    EXPECT_EQ(ScriptTables::Ask("Korvo_is_returning_to_lobby", {{kSpfMenuPageIdKey, 56}}), 1);
    EXPECT_FALSE(controller->IsInputEnabled());
}
