// The page flow on the stepped clock: pushes and pops of normal and popup pages against the lists the
// pages run, their enter flags and states, intros, readiness while an enter list waits, and closing.
#include "MenuTestWorld.h"

using namespace menutest;
using namespace tarsktech::framework::menu;

namespace
{
class PageFlow : public MenuWorld
{
  protected:
    // Each of the four pages gets all seven of its lists named "<list> <page id>", so TakeLog
    // reads back as the order in which lists ran. The menu starts on page 10 and settles, and the
    // log and events are drained last, so every test begins with empty records.
    void SetUp() override
    {
        MenuWorld::SetUp();
        sector = AddSector(owner, "menus", true, true);
        a = AddPage(sector, 10);
        b = AddPage(sector, 11);
        p = AddPage(sector, 12, true);
        intro = AddPage(sector, 13, false, true);
        // Rows follow the order of all below and columns the order of hashes, so kNames[i][k]
        // names list hashes[k] of page all[i]. Reordering one array without the others would
        // mislabel the log.
        static const char* const kNames[4][7] = {
            {"enter 10", "exit 10", "return 10", "covered 10", "deactivate 10", "forward 10", "backward 10"},
            {"enter 11", "exit 11", "return 11", "covered 11", "deactivate 11", "forward 11", "backward 11"},
            {"enter 12", "exit 12", "return 12", "covered 12", "deactivate 12", "forward 12", "backward 12"},
            {"enter 13", "exit 13", "return 13", "covered 13", "deactivate 13", "forward 13", "backward 13"},
        };
        const uint32_t hashes[7] = {kPageEnterList,      kPageExitList,         kPageReturnList,   kPageCoveredList,
                                    kPageDeactivateList, kPageLeaveForwardList, kPageLeaveBackList};
        RecordingPage* all[4] = {a, b, p, intro};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 7; ++k)
                Attach(all[i], hashes[k], kNames[i][k]);
        menu = MakeMenu({sector});
        menu->Start(10, nullptr);
        Settle(menu);
        TakeLog();
        TakeEvents();
    }
    MenuPageFlow* Flow() { return menu->pageFlow; }
    // The copy keeps the flow's order, bottom page first: after pushing 11 on 10 it reads {a, b}.
    std::vector<MenuPage*> Stack() { return std::vector<MenuPage*>(Flow()->stack.begin(), Flow()->stack.end()); }

    Sector* sector = nullptr;
    RecordingPage *a = nullptr, *b = nullptr, *p = nullptr, *intro = nullptr;
    MenuSystem* menu = nullptr;
};
} // namespace

TEST_F(PageFlow, StartEntersAndActivatesTheFirstPage)
{
    EXPECT_EQ(a->state, kPageActive);
    // Start enters page 10 exactly once, and that entry records enter flag 2.
    EXPECT_EQ(a->enterFlags, (std::vector<int32_t>{2}));
    EXPECT_TRUE(Flow()->IsReady());
}

// Each row: moves made one after the other (page id, push), then the lists run, the stack and states.
TEST_F(PageFlow, MovesAgainstListsEnterFlagsAndStates)
{
    // A push of 1 pushes the page. A push of 0 moves back down to a page already on the stack, as
    // the popping cases show.
    struct Move
    {
        int32_t id;
        int32_t push;
    };
    struct Case
    {
        const char* name;
        std::vector<Move> moves;
        std::vector<std::string> lists; // of the last move
        std::vector<int32_t> stack;
        std::vector<std::pair<int32_t, int32_t>> states; // page id, state
        // Case three expects {2, 1}: the 2 from Start, then 1 when the popup is popped and page 10
        // is returned to. Case four expects {2, 0}, because page 10 is entered again rather than
        // returned to.
        std::vector<int32_t> lastEnterFlags;             // of the last page entered, all its entries
    };
    const Case cases[] = {
        {"push a normal page",
         {{11, 1}},
         {"exit 10", "forward 10", "deactivate 10", "enter 11"},
         {10, 11},
         {{10, kPageInactive}, {11, kPageActive}},
         {2}},
        {"a popup covers the page below, which stays on the stack",
         {{12, 1}},
         {"covered 10", "forward 10", "enter 12"},
         {10, 12},
         {{10, kPageCovered}, {12, kPageActive}},
         {2}},
        {"popping the popup returns to the covered page",
         {{12, 1}, {10, 0}},
         {"exit 12", "backward 12", "deactivate 12", "return 10"}, // closing goes first once ready
         {10},
         {{10, kPageActive}, {12, kPageInactive}},
         {2, 1}},
        {"popping from a popup two levels down closes both",
         {{11, 1}, {12, 1}, {10, 0}},
         {"exit 12", "exit 11", "backward 12", "deactivate 12", "deactivate 11", "enter 10"},
         {10},
         {{10, kPageActive}, {11, kPageInactive}, {12, kPageInactive}},
         {2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the world from scratch so no case's stack or lists carry into the
        // next. The test's own TearDown still runs once at the end.
        TearDown();
        SetUp();
        for (const Move& m : c.moves)
        {
            // The log is emptied before each move, so the comparison below sees only the last
            // move's lists.
            TakeLog();
            Flow()->MoveTo(menu->FindPage(m.id), m.push, nullptr, 0, 0, 0);
            Settle(menu);
        }
        EXPECT_EQ(TakeLog(), c.lists);
        std::vector<int32_t> ids;
        for (MenuPage* page : Stack())
            ids.push_back(page->pageId);
        EXPECT_EQ(ids, c.stack);
        for (const auto& [id, state] : c.states)
            EXPECT_EQ(menu->FindPage(id)->state, state) << id;
        auto* last = static_cast<RecordingPage*>(menu->GetTopPage());
        EXPECT_EQ(last->enterFlags, c.lastEnterFlags);
    }
}

// A move to the page already on top, with the fifth argument 0, runs no list and posts no event.
// With that argument 1 the page exits and enters again. Its enterFlags gain a second 2, and the
// stack still holds only page 10.
TEST_F(PageFlow, MovingToTheTopOnlyReentersWithReplace)
{
    Flow()->MoveTo(a, 1, nullptr, 0, 0, 0);
    Settle(menu);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_TRUE(TakeEvents().empty());
    Flow()->MoveTo(a, 1, nullptr, 0, 1, 0);
    Settle(menu);
    const std::vector<std::string> lists = TakeLog();
    ASSERT_GE(lists.size(), 2u);
    EXPECT_EQ(lists[0], "exit 10");
    EXPECT_NE(std::find(lists.begin(), lists.end(), "enter 10"), lists.end());
    EXPECT_EQ(a->enterFlags, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(a->state, kPageActive);
    EXPECT_EQ(Stack(), (std::vector<MenuPage*>{a}));
}

TEST_F(PageFlow, APageWithAnIntroIsEnteredWhenTheIntroEnds)
{
    Flow()->MoveTo(intro, 1, nullptr, 0, 0, 0);
    // The first 250 ms frame posts the move and starts the intro. After 27 more frames of 100 ms,
    // 2.95 s have passed and the page is not yet entered. Six more frames reach 3.55 s, past the 3
    // s intro, and the enter has happened by then.
    Frame(menu, 250);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"move 13", "intro 13"}));
    for (int i = 0; i < 27; ++i) // 2.7 s of the default 3 s
        Frame(menu, 100);
    EXPECT_EQ(intro->state, kPageInactive);
    EXPECT_TRUE(intro->enterFlags.empty());
    EXPECT_FALSE(Flow()->IsReady());
    for (int i = 0; i < 6; ++i)
        Frame(menu, 100);
    EXPECT_EQ(intro->enterFlags, (std::vector<int32_t>{2}));
    Settle(menu);
    EXPECT_EQ(intro->state, kPageActive);
}

TEST_F(PageFlow, AMoveAskedForDuringAnIntroStartsWhenItEnds)
{
    // The second move is asked for 750 ms into the intro. It waits, and it replaces the intro page
    // once the 3 s intro ends.
    Flow()->MoveTo(intro, 1, nullptr, 0, 0, 0);
    Frame(menu, 250);
    Frame(menu, 500);
    Flow()->MoveTo(b, 1, nullptr, 1, 0, 0);
    EXPECT_EQ(Flow()->Top(), intro); // nothing moves while the intro runs
    for (int i = 0; i < 30; ++i)
        Frame(menu, 100);
    Settle(menu);
    EXPECT_EQ(Flow()->Top(), b);
    EXPECT_EQ(b->state, kPageActive);
    EXPECT_TRUE(intro->enterFlags.empty()); // left before it was ever entered
}

TEST_F(PageFlow, ActivationWaitsWhileAnEnterListStillRuns)
{
    // The enter slot of page 11 is pointed at a probe that finishes only after a wait. The probe
    // is added to lists so the fixture frees it with the others.
    CFAction** slot = MenuActionSlot(b->Data(), kPageEnterList);
    // The quick enter list stays in the fixture's list of lists, which destroys it.
    CFAction* waiting = Probe("enter 11 after a wait", 40);
    *slot = waiting;
    lists.push_back({b->Data(), kPageEnterList, waiting});
    Flow()->MoveTo(b, 1, nullptr, 0, 0, 0);
    for (int i = 0; i < 20; ++i)
        Frame(menu, 50);
    // After 1 s of 50 ms frames, page 11 is still entering. Its single enter flag shows that the
    // flag is recorded when the enter list starts, not when it finishes.
    EXPECT_EQ(b->state, kPageEntering);
    EXPECT_FALSE(Flow()->IsReady());
    EXPECT_FALSE(menu->IsPageReady());
    EXPECT_TRUE(b->enterFlags.size() == 1);
    Flow()->MoveTo(p, 1, nullptr, 0, 0, 0); // begins, but the stack waits for the list
    // Ten more frames later the popup has still not reached the top. Only the longer settle lets
    // the waiting list finish, and then the popup is pushed and activated.
    for (int i = 0; i < 10; ++i)
        Frame(menu, 50);
    EXPECT_EQ(Flow()->Top(), b);
    EXPECT_TRUE(p->enterFlags.empty());
    Settle(menu, 30);
    EXPECT_EQ(Flow()->Top(), p);
    EXPECT_EQ(p->state, kPageActive);
}

TEST_F(PageFlow, StopLeavesOrClosesThePages)
{
    Flow()->MoveTo(b, 1, nullptr, 0, 0, 0);
    Settle(menu);
    TakeLog();
    // A stop with 0 runs only the top page's exit list and keeps both pages on the stack. A stop
    // with 1, after the restart, empties the stack and leaves every page inactive.
    menu->Stop(0); // leave through the exit lists, the stack kept
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"exit 11"}));
    EXPECT_EQ(Stack().size(), 2u);
    EXPECT_TRUE(menu->IsStopped());
    menu->Start(11, nullptr);
    Settle(menu);
    TakeLog();
    menu->Stop(1); // close every page at once
    Settle(menu);
    EXPECT_TRUE(Stack().empty());
    EXPECT_EQ(a->state, kPageInactive);
    EXPECT_EQ(b->state, kPageInactive);
}
