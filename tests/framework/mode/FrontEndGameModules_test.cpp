// The front-end and game modules over running users: the transition a game start chooses, the exit to
// the system through its system message, the shown states after a transition, the return page, and the
// game's leave (at once, or held until the transition uncovers).
#include "../user/UserFixture.h"

#include <string>
#include <vector>

#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "framework/mode/FrontEndModule.h"
#include "framework/mode/GameModule.h"
#include "framework/mode/PauseMenuController.h"
#include "framework/mode/StateChangeManager.h"

namespace
{
// Drives the front-end and game modules through the event channels over users from UserFixture,
// and checks the text of what they post. The Modules fixture installs the state-change manager
// before the user fixture's setup, sets module hooks whose answers come from g_moduleHosts, and
// attaches one listener to seven channels. Each recorded event type is turned into a short line
// such as "transition 7" or "page 2" in log, and Take hands the lines over and empties the log.
// Helpers build each module, post transition stages and game starts, and clear the state-change
// manager's target so the next request is taken.
struct FakeModuleHosts
{
    // Answers the fake hooks give: whether an online session is active, whether a transition is
    // running, and whether transitions are idle, which starts true.
    bool online = false, running = false, idle = true;
    // Counted by the hook that takes a CUser, once per start handed to the online layer.
    int32_t onlineStarts = 0;
};
FakeModuleHosts g_moduleHosts;

// Entries follow the order FrameworkModuleHooks declares; three lambdas read g_moduleHosts and one
// counts online starts, so each test steers the modules by changing that global.
const FrameworkModuleHooks kFakeModuleHooks = {
    [] { return true; },
    nullptr,
    nullptr,
    [] { return true; },
    [] { return g_moduleHosts.idle; },
    [] { return g_moduleHosts.running; },
    [] { return g_moduleHosts.online; },
    [](CUser*) { ++g_moduleHosts.onlineStarts; },
    nullptr,
    nullptr,
    nullptr,
};

class Modules : public UserFixture
{
  protected:
    void SetUp() override
    {
        // Installed before UserFixture::SetUp runs, and its creator is cleared last in TearDown.
        InstallStateChangeManager();
        UserFixture::SetUp();
        // Stops if the user fixture's setup failed fatally.
        if (HasFatalFailure())
            return;
        // Reset so host answers from one test do not reach the next, since kFakeModuleHooks reads
        // this global.
        g_moduleHosts = FakeModuleHosts{};
        SetFrameworkModuleHooks(&kFakeModuleHooks);
        // Cleared since one test notes page 5 and marks it used.
        ClearFrontEndReturnPage();
        posts = CreateEventListener(kPoolUsers, 16);
        Record<StartTransition>([](const StartTransition& e)
                                { return "transition " + std::to_string(e.transition); });
        Record<MoveToPage>([](const MoveToPage& e) { return "page " + std::to_string(e.pageId); });
        Record<ShowSystemMessage>([](const ShowSystemMessage& e)
                                  { return "message " + std::to_string(e.messageId); });
        Record<SystemExitRequest>([](const SystemExitRequest& e)
                                  { return "exit " + std::to_string(e.numberOrName); });
        Record<FrontEndStateChanged>([](const FrontEndStateChanged& e)
                                     { return "fe " + std::to_string(e.state); });
        Record<GameStateChanged>([](const GameStateChanged& e) { return "game " + std::to_string(e.state); });
        Record<FrameworkStateChanged>([](const FrameworkStateChanged& e)
                                      { return "framework " + std::to_string(e.state); });
        Record<GameExiting>([](const GameExiting& e) { return "exiting " + std::to_string(e.toMenu); });
        Record<FrontEndNotice>([](const FrontEndNotice&) { return std::string("notice"); });
        Record<LockRequestSet>([](const LockRequestSet& e) { return "lock " + std::to_string(e.mode); });
        Record<GameActiveChanged>([](const GameActiveChanged& e)
                                  { return "active " + std::to_string(e.active); });
        // One listener on all seven channels, so log holds every recorded event in arrival order.
        for (EventChannel* c : {TransitionChannel, MenuChannel, DialogChannel, FrameworkChannel,
                                FrontEndChannel, GameChannel, UserChannel})
            c->AddListener(posts, 0);
    }
    void TearDown() override
    {
        // Modules are destroyed while the listener is still attached; the listener then leaves
        // every channel before it is destroyed.
        DestroyFrontEndModule();
        DestroyGameModule();
        for (EventChannel* c : {TransitionChannel, MenuChannel, DialogChannel, FrameworkChannel,
                                FrontEndChannel, GameChannel, UserChannel})
            c->RemoveListener(posts);
        DestroyEventListener(posts);
        SetFrameworkModuleHooks(nullptr);
        UserFixture::TearDown();
        SetGlobalManagerCreator(kManagerStateChange, nullptr);
    }
    // Each event type gets its own static formatter pointer because the subscribed lambda cannot
    // capture; the fixture is passed as the user pointer so the lambda can reach log.
    template <class E> void Record(std::string (*text)(const E&))
    {
        static std::string (*s_text)(const E&) = nullptr;
        s_text = text;
        posts->Subscribe<E>(
            [](const FrameworkEvent* e, void* self)
            { static_cast<Modules*>(self)->log.push_back(s_text(*static_cast<const E*>(e))); },
            this);
    }
    // Swapping leaves log empty for the next step's posts.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    FrontEndModule* MakeFrontEnd()
    {
        FrontEndModule* m = NewFrameworkObject<FrontEndModule>(kPoolFrontEnd, nullptr);
        m->Initialise(nullptr, FrameworkSectors{{}, 0});
        return m;
    }
    GameModule* MakeGame()
    {
        GameModule* m = NewFrameworkObject<GameModule>(kPoolGame, nullptr);
        m->Initialise(nullptr, FrameworkSectors{{}, 0});
        return m;
    }
    // Takes the event by value so a temporary can be posted by address.
    template <class E> void Post(EventChannel* channel, E e) { channel->Post(&e, 1); }
    void Transition(int32_t which) // 0 covered, 1 uncovered, 2 ended
    {
        if (which == 0)
            Post(TransitionChannel, TransitionCovered{});
        else if (which == 1)
            Post(TransitionChannel, TransitionUncovered{});
        else
            Post(TransitionChannel, TransitionEnded{});
    }
    void StartGame(CUser* user)
    {
        StartGameRequest start;
        start.user = user;
        Post(FrontEndChannel, start);
    }
    void FinishChange() // lets the state-change manager take the next request
    {
        if (StateChangeManager* m = GetStateChangeManager())
            m->target = kStateChangeNone;
    }

    EventListener* posts = nullptr;
    std::vector<std::string> log;
};

TEST_F(Modules, AGameStartChoosesItsTransitionByUsersAndSession)
{
    struct Case
    {
        int32_t joined;
        bool online;
        std::string transition;
    } cases[] = {{1, false, "transition 7"}, {2, false, "transition 7"}, {0, false, "transition 7"}};
    FrontEndModule* fe = MakeFrontEnd();
    fe->singlePlayerTransition = 7;
    fe->multiPlayerTransition = 17; // told apart from the single-player one here
    // Only the two-user case takes the multi-player 17; one user and no user both take the
    // single-player 7.
    cases[1].transition = "transition 17";
    for (const Case& c : cases)
    {
        // Local users 0 to joined-1 are joined here and unjoined at the end of the pass, so each
        // case starts with none.
        for (int32_t i = 0; i < c.joined; ++i)
            Join(Local(uint32_t(i)));
        // Each pass puts the front end back to shown and frees the manager; Take drops what
        // joining posted.
        fe->state = FRONTEND_SHOWN;
        FinishChange();
        Take();
        // With nobody joined the start carries a null user.
        StartGame(c.joined ? Local(0) : nullptr);
        const auto posted = Take();
        EXPECT_TRUE(Has(posted, c.transition)) << c.joined;
        EXPECT_TRUE(Has(posted, "fe 3")) << c.joined;
        // Joined users give lock 7; no user gives lock 1.
        EXPECT_TRUE(Has(posted, c.joined ? "lock 7" : "lock 1")) << c.joined;
        EXPECT_EQ(fe->state, FRONTEND_LEAVING);
        for (int32_t i = 0; i < c.joined; ++i)
        {
            // Posting joined = 0 unjoins the user before the next case.
            UserJoinedChanged e;
            e.user = Local(uint32_t(i));
            e.joined = 0;
            PostUser(e);
        }
    }
    DeleteFrameworkObject(fe);
}

TEST_F(Modules, TheFrontEndModuleReadsItsDefaultsAndHandsOnlineStartsOn)
{
    FrontEndModule* fe = MakeFrontEnd();
    // Read at Initialise: 7 for single and multi player, 8 online.
    EXPECT_EQ(fe->singlePlayerTransition, 7);
    EXPECT_EQ(fe->multiPlayerTransition, 7);
    EXPECT_EQ(fe->onlineTransition, 8);
    // A session active at the start: the online layer starts the game; the front end's own start
    // (posted by it later) takes the online transition.
    g_moduleHosts.online = true;
    StartGame(Local(0));
    // The start goes to the online hook, counted once, and the front end moves to
    // FRONTEND_COVERED.
    EXPECT_EQ(g_moduleHosts.onlineStarts, 1);
    EXPECT_EQ(fe->state, FRONTEND_COVERED);
    FrontEndStartGame start;
    start.user = Local(0);
    Post(FrontEndChannel, start);
    EXPECT_TRUE(Has(Take(), "transition 8"));
    // A second start while one is under way is ignored.
    FinishChange();
    Post(FrontEndChannel, start);
    EXPECT_FALSE(Has(Take(), "transition 8"));
    // A remote user's start is only noticed.
    g_moduleHosts.online = false;
    fe->state = FRONTEND_SHOWN;
    CUser remote;
    // A CUser built here is not one of the fixture's local users, so its start posts only a
    // notice.
    StartGame(&remote);
    EXPECT_EQ(Take(), std::vector<std::string>{"notice"});
    DeleteFrameworkObject(fe);
}

TEST_F(Modules, ExitToTheSystemAsksMessageTwelveAndLeavesOnlyOnYes)
{
    FrontEndModule* fe = MakeFrontEnd();
    ExitToSystemRequest request;
    request.reason = 1;
    request.user = Local(0);
    // Answer 1 first, then 0; each pass posts message 12 before any answer.
    for (int32_t answer : {1, 0})
    {
        Post(FrontEndChannel, request);
        EXPECT_EQ(Take(), std::vector<std::string>{"message 12"});
        SystemMessageAnswered answered;
        answered.messageId = 12;
        answered.answer = answer;
        Post(DialogChannel, answered);
        // A non-zero answer posts only a notice; 0 posts the exit request, written as "exit 1".
        if (answer != 0)
            EXPECT_EQ(Take(), std::vector<std::string>{"notice"});
        else
            EXPECT_EQ(Take(), std::vector<std::string>{"exit 1"});
        // Either answer clears the wait flag and message count, so the same request works again on
        // the next pass.
        EXPECT_EQ(fe->flags & FRONTEND_EXIT_WAITS, 0);
        EXPECT_EQ(fe->messageCount, 0);
    }
    // An answer nobody waits for does nothing.
    SystemMessageAnswered stray;
    Post(DialogChannel, stray);
    EXPECT_TRUE(Take().empty());
    DeleteFrameworkObject(fe);
}

TEST_F(Modules, TheFrontEndIsShownOnceTheTransitionsAreIdleAndOpensItsReturnPage)
{
    FrontEndModule* fe = MakeFrontEnd();
    // Uncovered posts only "fe 1".
    Transition(1);
    EXPECT_EQ(Take(), std::vector<std::string>{"fe 1"});
    g_moduleHosts.idle = false; // another transition follows
    // An end while not idle posts nothing; the same end once idle posts framework 1, fe 2 and page
    // 2 in that order.
    Transition(2);
    EXPECT_TRUE(Take().empty());
    g_moduleHosts.idle = true;
    Transition(2);
    EXPECT_EQ(Take(), (std::vector<std::string>{"framework 1", "fe 2", "page 2"}));
    // A sign-in lost outside the front end returns to page 2; a page the game noted (and marked used)
    // comes before the home page.
    SetFrameworkState(2);
    // The lost sign-in at framework state 2 makes the next end open page 2 ahead of the noted page
    // 5; the end after that opens page 5 and clears the stored page to 0.
    Post(UserChannel, UserSignInLost{});
    NoteFrontEndReturnPage(5);
    MarkFrontEndReturnPageUsed();
    Transition(2);
    EXPECT_TRUE(Has(Take(), "page 2"));
    Transition(2);
    EXPECT_TRUE(Has(Take(), "page 5"));
    EXPECT_EQ(GetFrontEndReturnPage()->page, 0);
    DeleteFrameworkObject(fe);
}

TEST_F(Modules, TheGameFollowsItsTransitionAndLeavesWithTransitionFive)
{
    Join(Local(0));
    GameModule* game = MakeGame();
    // A user was joined before MakeGame: the game has a pause menu and runsWithoutUsers is false,
    // unlike the next test where nobody joins.
    ASSERT_NE(game->pauseMenu, nullptr);
    EXPECT_FALSE(game->runsWithoutUsers);
    EXPECT_EQ(game->frontEndTransition, 5);
    Transition(1);
    EXPECT_EQ(Take(), std::vector<std::string>{"game 1"});
    Transition(2);
    // The end posts framework 2, then game 2.
    EXPECT_EQ(Take(), (std::vector<std::string>{"framework 2", "game 2"}));
    FinishChange();
    ExitGameRequest exit;
    exit.value = 1;
    // value 1 shows up as "exiting 1" beside transition 5 and game 3.
    Post(GameChannel, exit);
    const auto posted = Take();
    EXPECT_TRUE(Has(posted, "transition 5"));
    EXPECT_TRUE(Has(posted, "exiting 1"));
    EXPECT_TRUE(Has(posted, "game 3"));
    // A second leave while this one runs is ignored.
    Post(GameChannel, exit);
    EXPECT_TRUE(Take().empty());
    Transition(0);
    // Covering after the leave posts game 0.
    EXPECT_EQ(Take(), std::vector<std::string>{"game 0"});
    DeleteFrameworkObject(game);
}

TEST_F(Modules, AnExitDuringARunningTransitionWaitsUntilItUncovers)
{
    GameModule* game = MakeGame();
    EXPECT_TRUE(game->runsWithoutUsers);
    // Take drops what setting the framework state posted.
    SetFrameworkState(3);
    Take();
    g_moduleHosts.running = true;
    Post(GameChannel, ExitGameRequest{});
    // While the running hook answers true, the exit posts nothing and only sets GAME_EXIT_PENDING.
    EXPECT_TRUE(Take().empty());
    EXPECT_NE(game->flags & GAME_EXIT_PENDING, 0);
    g_moduleHosts.running = false;
    Transition(1);
    const auto posted = Take();
    // Uncovered carries out the held exit: transition 5, "exiting 0" from the default request and
    // active 0, with no "game 1".
    EXPECT_TRUE(Has(posted, "transition 5"));
    EXPECT_TRUE(Has(posted, "exiting 0"));
    EXPECT_TRUE(Has(posted, "active 0"));
    EXPECT_FALSE(Has(posted, "game 1"));
    DeleteFrameworkObject(game);
}
} // namespace
