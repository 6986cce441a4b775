// The pause menu controller over running users: when the pause page opens and closes (presses by
// joined users, the system pause input, dialogs, game requests, blocking), what it posts, and the busy
// interval until the main menus report their page ready.
#include "../user/UserFixture.h"

#include <string>
#include <vector>

#include "framework/mode/PauseMenuController.h"

namespace
{
// Holds what the fake main menus report to the controller: pressed lists the users whose press the
// press hook confirms, and announced logs each page and mode the page hook was given, as
// "page:mode".
struct FakeMenus
{
    // knowsPage is the page hook's answer; when it is false, an open still moves to the page but
    // posts no user with it.
    bool active = false, ready = false, dialog = false, pauseCode = false, knowsPage = true;
    std::vector<CUserLocal*> pressed;
    std::vector<std::string> announced;
};
// The hooks capture nothing, so they reach the fake through this global; SetUp resets it before
// each test.
FakeMenus g_menus;

// Each entry answers from one FakeMenus field; the third also logs its page and mode, and the last
// reports whether the given user is in pressed.
const PauseMenuHooks kHooks = {
    [] { return g_menus.active; },
    [] { return g_menus.ready; },
    [](int32_t page, int32_t mode) {
        // Tests expect "19:5" for a joined user's press and "19:7" for the system pause input.
        g_menus.announced.push_back(std::to_string(page) + ":" + std::to_string(mode));
        return g_menus.knowsPage;
    },
    [] { return g_menus.dialog; },
    [] { return g_menus.pauseCode; },
    [](CUserLocal* u) {
        // A user counts as pressing only if it appears in pressed; an empty list means no presses.
        for (CUserLocal* p : g_menus.pressed)
            if (p == u)
                return true;
        return false;
    },
};

class PauseMenu : public UserFixture
{
  protected:
    void SetUp() override
    {
        UserFixture::SetUp();
        // If the user fixture already failed fatally, the rest of the setup is skipped.
        if (HasFatalFailure())
            return;
        // The fake is reset before the hooks are installed, so no earlier test's state reaches the
        // new controller.
        g_menus = FakeMenus{};
        SetPauseMenuHooks(&kHooks);
        posts = CreateEventListener(kPoolUsers, 6);
        // Each subscription turns a posted event into a short string in log, such as "move 19
        // user" or "mask 1", so tests can compare whole sequences.
        posts->Subscribe<MoveToPage>(
            [](const FrameworkEvent* e, void* self) {
                const auto* m = static_cast<const MoveToPage*>(e);
                static_cast<PauseMenu*>(self)->log.push_back("move " + std::to_string(m->pageId) +
                                                             (m->user ? " user" : " none"));
            },
            this);
        posts->Subscribe<CloseMenus>(
            [](const FrameworkEvent*, void* self) { static_cast<PauseMenu*>(self)->log.push_back("close"); }, this);
        posts->Subscribe<MenuInputChannelMask>(
            [](const FrameworkEvent* e, void* self) {
                static_cast<PauseMenu*>(self)->log.push_back(
                    "mask " + std::to_string(static_cast<const MenuInputChannelMask*>(e)->mask));
            },
            this);
        posts->Subscribe<PauseMenuShown>(
            [](const FrameworkEvent* e, void* self) {
                static_cast<PauseMenu*>(self)->log.push_back(
                    "shown " + std::to_string(static_cast<const PauseMenuShown*>(e)->shown));
            },
            this);
        // The listener joins both channels, so the log catches these events whichever channel
        // carries them.
        MenuChannel->AddListener(posts, 0);
        GameChannel->AddListener(posts, 0);
        // Framework state 2 together with game state 2 is the "playing" case in the table below,
        // where the page can open.
        SetFrameworkState(2);
        // The controller keeps a pointer to gameState, so a later write to the member takes effect
        // without recreating it.
        controller = CreatePauseMenuController(&gameState);
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override
    {
        // Torn down in reverse order; the hooks are cleared only after the controller is gone.
        DestroyPauseMenuController(controller);
        MenuChannel->RemoveListener(posts);
        GameChannel->RemoveListener(posts);
        DestroyEventListener(posts);
        SetPauseMenuHooks(nullptr);
        UserFixture::TearDown();
    }
    // Swapping hands back everything logged since the last call and leaves log empty, so each
    // check sees only new posts.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    // Frames until the main menus report their page ready.
    void Settle()
    {
        // ready holds for one update only, so later updates see the page as not ready again.
        g_menus.ready = true;
        controller->Update();
        g_menus.ready = false;
    }
    // Posts with no user set. The tests pass flag 0x2 to force a close past a dialog or a busy
    // page, and 0x1 to stop presses from closing the page.
    void GameRequest(int32_t open, uint32_t flags)
    {
        PauseMenuRequest r;
        r.open = open;
        r.pageId = kPausePageId;
        r.flags = flags;
        GameChannel->Post(&r, 1);
    }
    void Blocked(int32_t value)
    {
        PauseMenuBlocked e;
        e.blocked = value;
        GameChannel->Post(&e, 1);
    }
    // A value of 1 is the table's "no joined users" case, which keeps the page from opening.
    void Alone(int32_t value)
    {
        GameActiveChanged e;
        e.active = value;
        GameChannel->Post(&e, 1);
    }

    int32_t gameState = 2;
    PauseMenuController* controller = nullptr;
    EventListener* posts = nullptr;
    std::vector<std::string> log;
};

using Strings = std::vector<std::string>;

TEST_F(PauseMenu, AJoinedUsersPressOpensThePageForThatUserAndPressesCloseIt)
{
    // Local(1) presses but has not joined, so the first update posts nothing.
    g_menus.pressed = {Local(1)};
    controller->Update(); // not joined: nothing
    EXPECT_TRUE(Take().empty());
    Join(Local(1));
    controller->Update();
    EXPECT_EQ(Take(), (Strings{"move 19 user", "mask 1", "shown 1"}));
    EXPECT_EQ(g_menus.announced, (Strings{"19:5"}));
    // After opening, the controller is both open and busy, and a further update is ignored until
    // the menus report ready.
    EXPECT_EQ(controller->flags & (PAUSE_OPEN | PAUSE_BUSY), PAUSE_OPEN | PAUSE_BUSY);
    controller->Update(); // busy until the page is ready
    EXPECT_TRUE(Take().empty());
    // The same press, still held, closes the page on the update where the page becomes ready.
    Settle();
    EXPECT_EQ(Take(), (Strings{"close", "mask 0", "shown 0"}));
    EXPECT_EQ(controller->flags & PAUSE_OPEN, 0);
}

TEST_F(PauseMenu, TheSystemPauseInputOpensForEveryoneAndNeverCloses)
{
    // The system pause input opens the page with no user and announces mode 7; later presses and
    // settles never close it.
    g_menus.pauseCode = true;
    controller->Update();
    EXPECT_EQ(Take(), (Strings{"move 19 none", "mask 1", "shown 1"}));
    EXPECT_EQ(g_menus.announced, (Strings{"19:7"}));
    Settle();
    Settle();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(controller->flags & PAUSE_OPEN);
}

TEST_F(PauseMenu, ADialogOpensThePageAndHoldsItAgainstPressesButNotAForcedClose)
{
    Join(Local(0));
    g_menus.dialog = true;
    // A forced close while the page is already closed posts nothing.
    GameRequest(0, 0x2); // closed already: nothing
    controller->Update();
    EXPECT_EQ(Take(), (Strings{"move 19 none", "mask 1", "shown 1"}));
    // While the page is busy, even a forced close is dropped.
    GameRequest(0, 0x2); // busy: dropped
    EXPECT_TRUE(Take().empty());
    Settle();
    g_menus.pressed = {Local(0)};
    // While the dialog shows, neither a press nor an unforced game close shuts the page; only the
    // forced close at the end does.
    controller->Update();
    GameRequest(0, 0); // unforced: dropped while the dialog shows
    EXPECT_TRUE(Take().empty());
    GameRequest(0, 0x2);
    EXPECT_EQ(Take(), (Strings{"close", "mask 0", "shown 0"}));
}

// Nothing opens the page unless play runs: game state, framework state, the game's block, a game
// without joined users, or active main menus.
TEST_F(PauseMenu, NothingOpensWhilePlayDoesNotRun)
{
    struct Case
    {
        const char* name;
        int32_t gameState, frameworkState;
        int32_t blocked, alone;
        bool menusActive;
        bool opens;
    };
    const Case cases[] = {
        {"playing", 2, 2, 0, 0, false, true},
        {"uncovered", 1, 2, 0, 0, false, true},
        {"covered", 0, 2, 0, 0, false, false},
        {"leaving", 3, 2, 0, 0, false, false},
        {"front end", 2, 1, 0, 0, false, false},
        {"blocked by the game", 2, 2, 1, 0, false, false},
        {"no joined users", 2, 2, 0, 1, false, false},
        {"menus already active", 2, 2, 0, 0, true, false},
    };
    Join(Local(0));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh controller, so no open or busy state carries over from the
        // previous case.
        DestroyPauseMenuController(controller);
        controller = CreatePauseMenuController(&gameState);
        gameState = c.gameState;
        SetFrameworkState(c.frameworkState);
        Blocked(c.blocked);
        Alone(c.alone);
        g_menus.active = c.menusActive;
        // Source 0 is a press by the joined Local(0), source 1 the system pause input, and source
        // 2 a dialog plus a game open request.
        for (int source = 0; source < 3; ++source)
        {
            g_menus.pressed = source == 0 ? std::vector<CUserLocal*>{Local(0)} : std::vector<CUserLocal*>{};
            g_menus.pauseCode = source == 1;
            g_menus.dialog = source == 2;
            controller->Update();
            if (source == 2)
                GameRequest(1, 0);
            // Any posted event counts as opening.
            EXPECT_EQ(!Take().empty(), c.opens) << "source " << source;
            // If the page opened, it is settled, force-closed and settled again, so the next
            // source starts from a closed page.
            if (controller->flags & PAUSE_OPEN)
            {
                g_menus = FakeMenus{};
                Settle();
                GameRequest(0, 0x2);
                Settle();
                Take();
            }
        }
        g_menus = FakeMenus{};
    }
}

TEST_F(PauseMenu, AnOpenRequestThatForbidsPressClosingHoldsAgainstPresses)
{
    Join(Local(2));
    PauseMenuRequest r;
    r.open = 1;
    r.user = Local(2);
    r.pageId = kPausePageId;
    // Flag 0x1 opens the page for Local(2) and keeps that user's presses from closing it.
    r.flags = 0x1;
    GameChannel->Post(&r, 1);
    EXPECT_EQ(Take(), (Strings{"move 19 user", "mask 1", "shown 1"}));
    Settle();
    g_menus.pressed = {Local(2)};
    controller->Update();
    EXPECT_TRUE(Take().empty());
    // An unknown page still moves, without a user.
    g_menus.pressed = {};
    // An unforced game close still works here, because no dialog is showing.
    GameRequest(0, 0);
    EXPECT_EQ(Take(), (Strings{"close", "mask 0", "shown 0"}));
    Settle();
    g_menus.knowsPage = false;
    r.flags = 0;
    GameChannel->Post(&r, 1);
    EXPECT_EQ(Take(), (Strings{"move 19 none", "mask 1", "shown 1"}));
}
// A level's own page (bit 2) opens while the game blocks the pause, a press does not close it, and the
// game's close does; it still waits for play to run and for no other menus.
TEST_F(PauseMenu, ALevelPageOpensWhileThePauseIsBlockedAndOnlyTheGameClosesIt)
{
    Join(Local(0));
    // Once the game blocks the pause, a plain open request for the pause page posts nothing.
    Blocked(1);
    GameRequest(1, 0);
    EXPECT_TRUE(Take().empty()) << "the pause page itself stays blocked";
    PauseMenuRequest r;
    r.open = 1;
    r.pageId = 23;
    // Page 23 with flag 0x4 still opens while blocked, but only once the framework state is 2 and
    // no other menus are active.
    r.flags = 0x1 | 0x4;
    SetFrameworkState(1);
    GameChannel->Post(&r, 1);
    EXPECT_TRUE(Take().empty()) << "not in the front end";
    SetFrameworkState(2);
    g_menus.active = true;
    GameChannel->Post(&r, 1);
    EXPECT_TRUE(Take().empty()) << "not over other menus";
    g_menus.active = false;
    GameChannel->Post(&r, 1);
    EXPECT_EQ(Take(), (Strings{"move 23 none", "mask 1", "shown 1"}));
    Settle();
    g_menus.pressed = {Local(0)};
    controller->Update();
    EXPECT_TRUE(Take().empty()) << "a press closed the level's page";
    g_menus.pressed = {};
    // A press leaves the level's page open, but the game's unforced close shuts it.
    GameRequest(0, 0);
    EXPECT_EQ(Take(), (Strings{"close", "mask 0", "shown 0"}));
}
} // namespace
