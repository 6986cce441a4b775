// The online layer's answers to the front-end and game modules, as the running game installs them: a
// session's game start, the return page, and the online manager's told-game-ended mark.
#include <gtest/gtest.h>

#include "framework/mode/FrameworkModuleHooks.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/PauseMenuController.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlineModuleHooks.h"
#include "framework/online/OnlinePageFollower.h"
#include "framework/transition/ModuleHosts.h"
#include "online/qOnlineServices.h"

namespace
{
class OnlineModuleHooks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallModuleHosts();
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
    }
    void TearDown() override
    {
        qOnlineServiceUse(nullptr);
        SetCurrentOnlinePage(0);
        SetFrameworkModuleHooks(nullptr);
        SetPauseMenuHooks(nullptr); // installed beside the module hooks
    }
    OnlineServiceState session;
};
} // namespace

// The modules reach the online layer through the installed hooks: a start hands the session's game on
// once; the return page is the online page the framework follows.
TEST_F(OnlineModuleHooks, TheModulesReachTheSessionThroughTheInstalledHooks)
{
    const FrameworkModuleHooks& hooks = GetFrameworkModuleHooks();
    ASSERT_NE(hooks.onlineStartGame, nullptr);
    ASSERT_NE(hooks.onlineReturnPage, nullptr);
    ASSERT_NE(hooks.onlineSessionOver, nullptr);
    ASSERT_NE(hooks.clearOnlineLobbyFlag, nullptr);
    session.state = 4;
    hooks.onlineStartGame(nullptr);
    EXPECT_EQ(session.gameStarted, 1);
    const int32_t started = session.state;
    session.state = 4;
    hooks.onlineStartGame(nullptr); // a game runs: nothing changes
    EXPECT_EQ(session.state, 4);
    EXPECT_NE(started, 4);
    for (int32_t page : {0, 13, 9})
    {
        SetCurrentOnlinePage(page);
        EXPECT_EQ(hooks.onlineReturnPage(), page);
    }
    hooks.onlineSessionOver(); // no session machine: nothing to end, no crash
}

// Only bit 1 of the online manager's flags is cleared; without a manager nothing happens.
TEST_F(OnlineModuleHooks, ClearingTheLobbyFlagTouchesOnlyItsBit)
{
    OnlineHookClearLobbyFlag(); // no manager
    GlobalManagerCreateFn saved[kGlobalManagerCount];
    for (int32_t i = 0; i < kGlobalManagerCount; ++i)
    {
        saved[i] = GetGlobalManagerRow(GlobalManagerSlot(i)).create;
        SetGlobalManagerCreator(GlobalManagerSlot(i), nullptr);
    }
    InstallOnlineManager();
    CreateGlobalManagers(nullptr);
    auto* manager = static_cast<OnlineManager*>(GetGlobalManager(kManagerOnline));
    ASSERT_NE(manager, nullptr);
    manager->flags = ONLINE_MANAGER_SESSION_ENDED | ONLINE_MANAGER_TOLD_GAME_ENDED;
    OnlineHookClearLobbyFlag();
    EXPECT_EQ(manager->flags, ONLINE_MANAGER_SESSION_ENDED);
    DestroyGlobalManagers();
    for (int32_t i = 0; i < kGlobalManagerCount; ++i)
        SetGlobalManagerCreator(GlobalManagerSlot(i), saved[i]);
}
