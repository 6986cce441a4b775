// The pause script actions against the framework's own pause menu controller: "korvo_pause_game" opens
// page 19 while the questions run, nothing while "korvo_disable_pause" (or the game state's lock) holds,
// and restart and replay close the page again as they resume the game.
#include "../../framework/user/UserFixture.h"

#include <string>
#include <vector>

#include "ScriptEntryRun.h"
#include "framework/mode/PauseMenuController.h"

namespace
{

using Strings = std::vector<std::string>;

class ScriptPauseTest : public UserFixture
{
  protected:
    void SetUp() override
    {
        UserFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetPauseMenuHooks(nullptr); // the menus idle with their page ready
        tables = new ScriptTables();
        menus = CreateEventListener(kPoolUsers, 4);
        menus->Subscribe<MoveToPage>(
            [](const FrameworkEvent* e, void* self)
            {
                static_cast<ScriptPauseTest*>(self)->log.push_back(
                    "move " + std::to_string(static_cast<const MoveToPage*>(e)->pageId));
            },
            this);
        menus->Subscribe<CloseMenus>([](const FrameworkEvent*, void* self)
                                     { static_cast<ScriptPauseTest*>(self)->log.push_back("close"); },
                                     this);
        MenuChannel->AddListener(menus, 0);
        SetFrameworkState(2);
        controller = CreatePauseMenuController(&gameState);
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override
    {
        DestroyPauseMenuController(controller);
        MenuChannel->RemoveListener(menus);
        DestroyEventListener(menus);
        delete tables;
        UserFixture::TearDown();
    }
    Strings Take()
    {
        Strings out;
        out.swap(log);
        return out;
    }
    // The game state's lock as it posts it when the sub-mode changes (0 in the questions).
    void Lock(int32_t value)
    {
        PauseMenuBlocked e;
        e.blocked = value;
        GameChannel->Post(&e, 1);
    }

    int32_t gameState = 2; // the game module shown
    PauseMenuController* controller = nullptr;
    ScriptTables* tables = nullptr;
    EventListener* menus = nullptr;
    Strings log;
};

} // namespace

TEST_F(ScriptPauseTest, PauseOpensPageNineteenOnlyWhilePausingIsOpen)
{
    Lock(0);
    ScriptTables::Run("korvo_pause_game");
    EXPECT_EQ(Take(), (Strings{"move 19"}));
    EXPECT_NE(controller->flags & PAUSE_OPEN, 0);
    controller->Update(); // the page is ready

    ScriptTables::Run("korvo_restart_mini_game");
    EXPECT_EQ(Take(), (Strings{"close"})) << "restarting resumes";
    EXPECT_EQ(controller->flags & PAUSE_OPEN, 0);
    controller->Update();

    ScriptTables::Run("korvo_pause_game");
    controller->Update();
    ScriptTables::Run("korvo_replay_level_from_results");
    EXPECT_EQ(Take(), (Strings{"move 19", "close"}));
    controller->Update();

    // The introduction and the results lock pausing.
    ScriptTables::Run("korvo_disable_pause");
    EXPECT_NE(controller->flags & PAUSE_BLOCKED, 0);
    ScriptTables::Run("korvo_pause_game");
    controller->Update();
    EXPECT_EQ(Take(), Strings{});
    EXPECT_EQ(controller->flags & PAUSE_OPEN, 0);

    // The questions again.
    Lock(0);
    ScriptTables::Run("korvo_pause_game");
    EXPECT_EQ(Take(), (Strings{"move 19"}));
}
