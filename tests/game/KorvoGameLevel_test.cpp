// korvo straight into a game: the game mode and the level mode over the theatre, the game's sector
// loaded and the level reported ready once while it stays loaded; a clean exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/GameModule.h"
#include "game/level/GameFlowOps.h"
#include "game/level/GameLevelMode.h"
#include "game/app/GameModes.h"
#include "game/core/GameState.h"
#include "game/flow/SoloLevelFlow.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "support/DisplaySkip.h"
#include "world/CFWorldNode.h"

namespace
{
size_t KglCountOf(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// The main menus' top page once it is active (-1 otherwise) and its highlighted item's name hash.
void KglMenusNow(int32_t* page, uint32_t* item)
{
    *page = -1;
    *item = 0;
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
    {
        MenuSystem* menus = registry->entries[i].menu;
        if (!menus || std::string(menus->name) != "Main Menus")
            continue;
        tarsktech::framework::menu::MenuPage* top = menus->GetTopPage();
        if (!top || top->state != tarsktech::framework::menu::kPageActive)
            return;
        *page = top->pageId;
        tarsktech::framework::menu::MenuItem* highlighted = top->HighlightedItem();
        *item = highlighted && highlighted->node ? highlighted->node->NameHash() : 0;
    }
}

bool KglBothGameModes()
{
    namespace fm = tarsktech::framework::mode;
    return dynamic_cast<GameMode*>(fm::Game::Instance()) && GetGameLevelMode() &&
           GetGameLevelMode()->AreModulesStarted();
}

// The game shown and its questions come: the pause is open to the player from here.
bool KglQuestionsShown()
{
    const GameModule* game = GetGameModule();
    return game && game->state == GAME_SHOWN && GameState::Instance()->GetCurrentSubMode() == kSubModeMiniGame;
}

// A key to press (0: none), then what to wait for: the page and item (page -1: none up), and a test.
struct KglStep
{
    int key;
    int32_t page;
    const char* item;
    bool (*until)();
    bool held;              // the flow's hold once reached
    int32_t playMode = -1;  // set before the key is pressed, as the menu's script will
};

struct KglScript
{
    const KglStep* steps;
    size_t count;
    size_t done = 0;
    int keyFrame = -1;
    int wrongHoldStep = -1; // the first step reached with the other hold
};

bool KglFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* script = static_cast<KglScript*>(run->user);
    const KglStep& step = script->steps[script->done];
    if (step.key && script->keyFrame < 8)
    {
        // The offscreen window never gets the focus keyboard reading waits for; the key is held four
        // frames so the input's poll sees it.
        plInputInjectFocus(true);
        ++script->keyFrame;
        if (script->keyFrame == 1 && step.playMode >= 0)
            GameState::Instance()->SetPlayMode(step.playMode);
        if (script->keyFrame == 1)
            plInputInjectKey(step.key, true);
        else if (script->keyFrame == 5)
            plInputInjectKey(step.key, false);
        return false;
    }
    int32_t page = 0;
    uint32_t item = 0;
    KglMenusNow(&page, &item);
    if (page != step.page || item != (step.item ? qkNameHash(step.item) : 0u) || (step.until && !step.until()))
        return false;
    if (GameFlowIsHeld() != step.held && script->wrongHoldStep < 0)
        script->wrongHoldStep = int(script->done);
    ++script->done;
    script->keyFrame = -1;
    return script->done == script->count;
}
} // namespace

// Enter on "Play", "Solo", the Language category, level 1 and "Start" starts the game and its level in solo
// play, whose first introduction shows the level's target page and holds the flow; "Go" closes it and lets
// the flow run; with the pause let open, Escape shows the pause page and holds the flow until "Resume".
TEST(KorvoGameLevel, SoloStartsBothModesAndThePauseHoldsTheFlow)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    const KglStep steps[] = {{0, 2, "Play", nullptr, false},
                             {PL_VK_RETURN, 3, "Solo", nullptr, false},
                             {PL_VK_RETURN, 42, "Solo_Lang", nullptr, false},
                             {PL_VK_RETURN, 45, "FE_020_Level_01", nullptr, false},
                             {PL_VK_RETURN, 46, "Start_046", nullptr, false},
                             {PL_VK_RETURN, 23, "Go_023", KglBothGameModes, true, 0},
                             {PL_VK_RETURN, -1, nullptr, KglQuestionsShown, false},
                             {PL_VK_ESCAPE, 19, "Resume", nullptr, true},
                             {PL_VK_RETURN, -1, nullptr, nullptr, false}};
    KglScript script{steps, sizeof steps / sizeof steps[0]};
    KorvoInProcessRun run;
    run.frame = KglFrame;
    run.user = &script;
    const bool ran = RunKorvoInProcess(&run, {});
    GameState::Instance()->SetPlayMode(6);
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(script.done, script.count);
    EXPECT_EQ(script.wrongHoldStep, -1);
}

TEST(KorvoGameLevel, TheLevelIsReadyOnceWithItsSectorLoaded)
{
    KorvoTempFolder temp("korvo-gamelevel");
    ASSERT_TRUE(temp.Made());
    // The content is named relative to the folder korvo runs in.
    const std::filesystem::path content(KORVO_CONTENT_DIR);
    const std::string output = temp.Path() + "/out.txt";
    pid_t pid = StartKorvo({"addsearchpath=" + content.filename().string(), "SkipFrontEnd", "timeout=10"},
                           output, "", "offscreen", content.parent_path().string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForKorvoExit(pid, &status));
    const std::string text = ReadKorvoOutput(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    const size_t game = text.find("Framework: mode Game started (world w_gamecommon)");
    const size_t level = text.find("Framework: mode Mode_GameLevel started (world w_theatre)");
    EXPECT_NE(game, std::string::npos) << text;
    EXPECT_NE(level, std::string::npos) << text;
    const size_t ready = text.find("GameLevelMode: level ready (game 3)");
    ASSERT_NE(ready, std::string::npos) << text;
    EXPECT_GT(ready, game);
    EXPECT_GT(ready, level);
    // The farm's package arrived before the level was ready, and the level is ready once for all the
    // frames that follow.
    const size_t farm = text.find("world farm enters load state 4 (running)");
    EXPECT_LT(farm, ready) << text;
    EXPECT_EQ(KglCountOf(text, "GameLevelMode: level ready"), size_t(1)) << text;
    EXPECT_EQ(text.find("sector Sector_Farm still loading"), std::string::npos) << text;
    for (const char* fault : {"ERROR", "WARNING", "did not load", "allocations live", "refused"})
        EXPECT_EQ(text.find(fault), std::string::npos) << fault << "\n" << text;
}

// Straight into the game, play mode 6 loads game 3's sector, runs its questions and at the end of its
// plan leaves for the front end's menus; korvo then runs on there. Disabled since the games have their
// questions: left alone, a question's reveal waits for the player.
TEST(KorvoGameLevel, DISABLED_PlayModeSixPlaysItsRunThenLeavesForTheFrontEnd)
{
    KorvoTempFolder temp("korvo-gamelevel");
    ASSERT_TRUE(temp.Made());
    const std::filesystem::path content(KORVO_CONTENT_DIR);
    std::string text;
    const int status =
        RunKorvoUntil({"addsearchpath=" + content.filename().string(), "SkipFrontEnd", "timeout=120"},
                      temp.Path() + "/out.txt", "FrontEndModule: the front end is shown", &text,
                      content.parent_path().string());
    EXPECT_EQ(status, 0) << text;
    const size_t ready = text.find("GameLevelMode: level ready (game 3)");
    const size_t leaving = text.find("GameModule: leaving the game for the front end (transition 5)");
    const size_t shown = text.find("FrontEndModule: the front end is shown; page ");
    ASSERT_NE(ready, std::string::npos) << text;
    ASSERT_NE(leaving, std::string::npos) << text;
    ASSERT_NE(shown, std::string::npos) << text;
    EXPECT_LT(ready, leaving);
    EXPECT_LT(leaving, shown);
    EXPECT_EQ(KglCountOf(text, "GameModule: leaving the game"), size_t(1)) << "one leave request";
    EXPECT_EQ(text.find("level ready", leaving), std::string::npos) << "no play after the leave";
    for (const char* fault : {"ERROR", "WARNING", "did not load", "allocations live", "refused"})
        EXPECT_EQ(text.find(fault), std::string::npos) << fault << "\n" << text;
}
