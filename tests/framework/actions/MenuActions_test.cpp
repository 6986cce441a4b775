// The framework's menu actions against a recording listener on a menu test world: page moves, menu
// start, stop and reset, value items and item requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionWorld.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/user/UserRecord.h"
#include "framework/user/UserSlot.h"
#include "kernel/qkTimer.h"
#include "online/qOnlineServices.h"

using actiontest::ActionRun;
using tarsktech::framework::menu::kPageEntering;
using tarsktech::framework::menu::kPageLinkParams;
using tarsktech::framework::menu::MenuItem_ValueItem;

namespace
{
using Log = std::vector<std::string>;

// Test fixture that runs menu actions in the fake stock world. Every menu request posted on
// MenuChannel is copied as a short text line into posted. The fixture's record acts as the local
// user, but CurrentUser is left unset, so a test that needs a current user sets it itself.
class MenuActionWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        // The base world is set up first, before anything here installs the fake or touches
        // MenuChannel.
        ItemWorld::SetUp();
        actiontest::InstallFakeStockWorld(&fake);
        requests = CreateEventListener(0, 12);
        // Each of the seven request types goes to the same static Record, with the fixture passed
        // as its context pointer.
        requests->Subscribe<MoveToPage>(Record, this);
        requests->Subscribe<CloseMenus>(Record, this);
        requests->Subscribe<ResetMenuSystem>(Record, this);
        requests->Subscribe<InsertItemRequest>(Record, this);
        requests->Subscribe<RemoveItemRequest>(Record, this);
        requests->Subscribe<MoveSelectionRequest>(Record, this);
        requests->Subscribe<ButtonMappingChangedEvent>(Record, this);
        requests->priority = 3; // before the menu acts on them
        // Attaching the recorder is what lets Take see the requests the actions post.
        MenuChannel->AddListener(requests, 0);
        user.isRemote = 0;
        record.actingUser = &user;
    }
    // Teardown runs in reverse order. CurrentUser is cleared because a test may point it at this
    // fixture's record. The recorder is taken off the channel before it is destroyed, so the
    // channel keeps no pointer to a freed listener.
    void TearDown() override
    {
        CurrentUser = nullptr;
        MenuChannel->RemoveListener(requests);
        DestroyEventListener(requests);
        ResetStockWorld();
        ItemWorld::TearDown();
    }
    // Turns a recorded event into one line, chosen by its type id. For example, a MoveToPage with
    // pageId 20 becomes "move 20", and a CloseMenus with value 1 becomes "close 1". A type with no
    // branch adds nothing.
    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<MenuActionWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        if (type == MoveToPage::TypeId())
            w->posted.push_back("move " + std::to_string(static_cast<const MoveToPage*>(event)->pageId));
        else if (type == CloseMenus::TypeId())
            w->posted.push_back("close " + std::to_string(static_cast<const CloseMenus*>(event)->value));
        else if (type == ResetMenuSystem::TypeId())
            w->posted.push_back("reset " +
                                std::to_string(static_cast<const ResetMenuSystem*>(event)->pageId));
        else if (type == InsertItemRequest::TypeId())
            w->posted.push_back("insert");
        else if (type == RemoveItemRequest::TypeId())
            w->posted.push_back("remove");
        else if (type == ButtonMappingChangedEvent::TypeId())
            w->posted.push_back("buttons changed");
        else if (type == MoveSelectionRequest::TypeId())
            w->posted.push_back("select " +
                                std::to_string(static_cast<const MoveSelectionRequest*>(event)->direction));
    }
    // Swaps the log out rather than copying it. It returns every line since the last Take and
    // leaves posted empty, so each check sees only the requests of the step it just ran.
    Log Take()
    {
        Log out;
        out.swap(posted);
        return out;
    }
    // Pages 10 (the fixture's) and 20 on the sector, the menu made over them, started at 10.
    MenuSystem* StartedMenu()
    {
        // Page 20 is kept in the fixture so tests can read and change its data and compare it with
        // the top page.
        page20 = AddPage(sector, 20);
        MenuSystem* menu = MakeMenu({sector});
        menu->Start(10, nullptr);
        Settle(menu);
        // The lines posted while the menu starts are thrown away, so a test's first Take holds
        // only its own action's requests.
        Take();
        return menu;
    }

    // The stock world that every ActionRun in these tests runs against.
    actiontest::FakeStockWorld fake;
    EventListener* requests = nullptr;
    // Stays null until StartedMenu or a test adds page 20.
    menutest::RecordingPage* page20 = nullptr;
    Log posted;
};

TEST_F(MenuActionWorld, MoveToPageFollowsLinksAndBacksUpOnLinkZero)
{
    MenuSystem* menu = StartedMenu();
    // Link slot 1 of page 10 now names page 20, so PageLink 1 run on page 10 should post "move
    // 20".
    Set<int32_t>(page->Data(), kPageLinkParams[1], 20);
    ActionRun forward("faFramework_MenuPage_MoveToPage", &fake);
    forward.Set<uint32_t>("PageLink", 1).Node("MenuNode", page->node);
    forward.Run();
    EXPECT_EQ(Take(), (Log{"move 20"}));
    // Settling lets the menu act on the move, which the top-page check below depends on.
    Settle(menu);
    ASSERT_EQ(menu->GetTopPage(), page20);

    struct Case
    {
        int32_t linkedId;
        uint32_t link;
        Log expected;
    };
    const Case cases[] = {{0, 0, {"move 10"}}, // back one page
                          {1, 0, {}},          // 1 names no page and stops the way back
                          {0, 4, {}}};         // no such link
    // The menu is not settled inside the loop, so page 20 stays on top and every case runs from
    // the same place.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.linkedId) + " link " + std::to_string(c.link));
        // Each case rewrites link slot 0 of page 20 before the run, so no case inherits the
        // previous one's link.
        Set<int32_t>(page20->Data(), kPageLinkParams[0], c.linkedId);
        ActionRun back("faFramework_MenuPage_MoveToPage", &fake);
        back.Set<uint32_t>("PageLink", c.link).Node("MenuNode", page20->node);
        back.Run();
        EXPECT_EQ(Take(), c.expected);
    }
}

// No move is posted while the page is entering, nor for an id that no page has. Only the known id
// 20, outside the entering state, posts "move 20".
TEST_F(MenuActionWorld, PageMovesWaitForAnEnteringPageAndKnownIds)
{
    MenuSystem* menu = StartedMenu();
    struct Case
    {
        const char* action;
        const char* idParam;
        uint32_t id;
        bool entering;
        Log expected;
    };
    Set<int32_t>(page->Data(), kPageLinkParams[1], 20);
    const Case cases[] = {{"faFramework_MenuPage_MoveToPage", "PageLink", 1, true, {}},
                          {"faFramework_MenuPage_MoveToPageByID", "PageID", 20, true, {}},
                          {"faFramework_MenuPage_MoveToPageByID", "PageID", 77, false, {}},
                          {"faFramework_MenuPage_MoveToPageByID", "PageID", 20, false, {"move 20"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.id));
        // The page state is saved and put back after each run, so a case that forces the entering
        // state does not leak it into the next case.
        const int32_t saved = page->state;
        if (c.entering)
            page->state = kPageEntering;
        ActionRun run(c.action, &fake);
        run.Set<uint32_t>(c.idParam, c.id).Node("MenuNode", page->node);
        run.Run();
        page->state = saved;
        EXPECT_EQ(Take(), c.expected);
    }
    (void)menu;
}

// Start posts only when the menu is stopped, and stop and reset post only when it is started. With
// StartPage 20 and CloseAtOnce 1, the requests read "move 20", "close 1" and "reset 20".
TEST_F(MenuActionWorld, StartStopAndResetOnlyInTheRightState)
{
    MenuSystem* menu = StartedMenu();
    struct Case
    {
        const char* action;
        bool stopped;
        Log expected;
    };
    const Case cases[] = {{"faFramework_Menu_StartMenuSystem", false, {}},
                          {"faFramework_Menu_StopMenuSystem", true, {}},
                          {"faFramework_Menu_ResetMenuSystem", true, {}},
                          {"faFramework_Menu_StartMenuSystem", true, {"move 20"}},
                          {"faFramework_Menu_StopMenuSystem", false, {"close 1"}},
                          {"faFramework_Menu_ResetMenuSystem", false, {"reset 20"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.action) + (c.stopped ? " stopped" : " started"));
        const int32_t saved = menu->stopped;
        // The stopped flag is forced for the case and restored after the run.
        menu->stopped = c.stopped ? 1 : 0;
        // Set again before every run, so each case starts with the recorder at the same priority.
        requests->priority = 3;
        ActionRun run(c.action, &fake);
        run.Node("MenuSystemNode", page->node);
        // Only the actions that have a StartPage or CloseAtOnce parameter get a value for it.
        // Reset is given StartPage 20, which shows up as "reset 20".
        if (FrameworkActionParam(run.entry, "StartPage"))
            run.Set<uint32_t>("StartPage", 20);
        if (FrameworkActionParam(run.entry, "CloseAtOnce"))
            run.Set<uint8_t>("CloseAtOnce", 1);
        // The recorder sits apart so the menu itself does not act on the requests.
        menu->channel->RemoveListener(menu->listener);
        run.Run();
        // The menu's own listener goes back on after each run, so the menu is whole for the next
        // case and for teardown.
        menu->channel->AddListener(menu->listener, 0);
        menu->stopped = saved;
        EXPECT_EQ(Take(), c.expected);
    }
}

// Values set through the action are held to the range 0 to 1: 1.5 is stored as 1.0, -0.2 as 0.0,
// and 0.25 as given.
TEST_F(MenuActionWorld, ValueItemSetValueClampsToTheRange)
{
    auto* v = new MenuItem_ValueItem(nullptr);
    // The node carries the value item's type id and has the item attached.
    CFWorldNode* n = AddNode(sector, page->node, "value", 0x83F503A4u, v);
    owned.push_back(v);
    // The items must be made ready before the action can find the value item on its node.
    Ready();
    struct Case
    {
        float value, stored;
    };
    const Case cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}};
    for (const Case& c : cases)
    {
        ActionRun run("faFramework_MenuItem_ValueItem_SetValue", &fake);
        run.Node("Item", n).Set<float>("Value", c.value).Run();
        EXPECT_EQ(v->GetValue(), c.stored) << c.value;
    }
    // A node of another data type is left alone.
    menutest::RecordingItem* plain = AddItem("plain", 0, 50);
    ActionRun wrong("faFramework_MenuItem_ValueItem_SetValue", &fake);
    wrong.Node("Item", plain->node).Set<float>("Value", 0.75f);
    // The run still returns 0. The value stays at 0.25, left by the last case above, which shows
    // the plain item's node was ignored.
    EXPECT_EQ(wrong.Run(), 0);
    EXPECT_EQ(v->GetValue(), 0.25f);
}

// An insert request is posted only when the item and its anchor are both given and sit on the same
// page. A remove needs just the item.
TEST_F(MenuActionWorld, ItemRequestsNeedItemsOfOnePage)
{
    menutest::RecordingItem* a = AddItem("a", 0, 0);
    menutest::RecordingItem* b = AddItem("b", 0, 100);
    page20 = AddPage(sector, 20);
    // This item sits on page 20, unlike a and b, which are on the fixture's page.
    menutest::RecordingItem* other = AddItem("other", 0, 0, page20->node);
    MenuSystem* menu = MakeMenu({sector});
    menu->channel->RemoveListener(menu->listener); // only the recorder hears
    struct Case
    {
        const char* name;
        CFWorldNode* item;
        CFWorldNode* anchor;
        Log expected;
    };
    const Case cases[] = {{"same page", a->node, b->node, {"insert"}},
                          {"two pages", a->node, other->node, {}},
                          {"unresolved anchor", a->node, nullptr, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActionRun run("faFramework_MenuItem_InsertItem", &fake);
        run.Node("ItemToInsert", c.item).Node("Anchor", c.anchor).Run();
        EXPECT_EQ(Take(), c.expected);
    }
    ActionRun remove("faFramework_MenuItem_RemoveItem", &fake);
    remove.Node("MenuItem", b->node).Run();
    EXPECT_EQ(Take(), (Log{"remove"}));
    // The menu's listener is put back so teardown sees the menu as it was built.
    menu->channel->AddListener(menu->listener, 0);
}

// The selection request needs a current user who is local. SetUp leaves CurrentUser unset, so the
// first run posts nothing.
TEST_F(MenuActionWorld, MoveSelectionNeedsACurrentLocalUser)
{
    MenuSystem* menu = StartedMenu();
    menu->channel->RemoveListener(menu->listener);
    ActionRun run("faFramework_MenuItem_MoveSelection", &fake);
    run.Set<uint32_t>("Direction", 1).Node("MenuNode", page->node);
    run.Run();
    EXPECT_TRUE(Take().empty());
    // With the fixture's local record as current user, Direction 1 posts "select 1".
    CurrentUser = &record;
    run.Run();
    EXPECT_EQ(Take(), (Log{"select 1"}));
    // The same user marked remote posts nothing again.
    user.isRemote = 1;
    run.Run();
    EXPECT_TRUE(Take().empty());
    menu->channel->AddListener(menu->listener, 0);
}
// AlterButtonDisplay copies the source node's button fields onto page 20's data. The change
// request is posted only when ApplyNow is 1.
TEST_F(MenuActionWorld, ButtonDisplayCopiesTheSourceButtons)
{
    MenuSystem* menu = StartedMenu();
    // The source node's type is the hash of the button-mapping class name.
    CFWorldNode* source = AddNode(sector, nullptr, "buttons", qkNameHash("Framework_Menu_ButtonMapping"));
    Set<uint8_t>(source->EntityClass(), 0x3775A1C8u, 1); // first button shown
    Set<int32_t>(source->EntityClass(), 0x45D2137Cu, 9); // its button number
    struct Case
    {
        uint8_t applyNow;
        Log expected;
    };
    for (const Case& c : {Case{0, {}}, Case{1, {"buttons changed"}}})
    {
        // Page 20's flag is cleared before each run, so the checks below prove the copy happened
        // in this run.
        Set<uint8_t>(page20->Data(), 0x3775A1C8u, 0);
        ActionRun run("faFramework_Menu_AlterButtonDisplay", &fake);
        run.Node("MenuPage", page20->node)
            .Node("DisplaySource", source)
            .Set<uint8_t>("ApplyNow", c.applyNow)
            .Run();
        EXPECT_EQ(FrameworkDataValue<uint8_t>(page20->Data(), 0x3775A1C8u, 0), 1);
        EXPECT_EQ(FrameworkDataValue<int32_t>(page20->Data(), 0x45D2137Cu, 0), 9);
        EXPECT_EQ(Take(), c.expected);
    }
    (void)menu;
}

// ---- leaderboard displays ----

using tarsktech::framework::menu::MenuComponent_LeaderboardDisplay;

constexpr uint32_t kLeaderboardType = 0x843C217Eu;     // "Framework_MenuComponent_LeaderboardDisplay"
constexpr uint32_t kLbDefaultBoardParam = 0xB56C95B2u; // the display data's board id and filter
constexpr uint32_t kLbInitialFilterParam = 0x29E63B4Cu;

// The clock the displays' timers read. Tests move it forward by hand, so read waits pass only when
// a test says so.
uint64_t g_boardTicks = 1000;
uint64_t BoardTicks()
{
    return g_boardTicks;
}

// What an action can change on a display: the board, filter, selected row, reads asked for, the
// data's board and filter, and the feedback posted.
struct BoardShown
{
    // A snapshot of everything an action may change on a display.
    int32_t board, filter, row, reads, readFrom, dataBoard, dataFilter;
    std::vector<int32_t> feedback;
    // The defaulted comparison checks every field, the feedback vector included, so one EXPECT_EQ
    // covers the whole change.
    bool operator==(const BoardShown&) const = default;
};

// Gives gtest a readable form of a snapshot for failure messages.
std::ostream& operator<<(std::ostream& out, const BoardShown& s)
{
    out << "board " << s.board << " filter " << s.filter << " row " << s.row << " reads " << s.reads
        << " from " << s.readFrom << " data " << s.dataBoard << "/" << s.dataFilter << " feedback";
    for (int32_t code : s.feedback)
        out << " " << code;
    return out;
}

// Fixture with a cleared online session that reports three leaderboards, and a signed-in local
// user who is also the current user.
class LeaderboardActionWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        actiontest::InstallFakeStockWorld(&fake);
        qOnlineServiceClear(&session);
        session.leaderboardCount = 3;
        // The session stays installed until TearDown removes it, before the session goes out of
        // scope.
        qOnlineServiceUse(&session);
        slot.signInState = 2;
        user.isRemote = 0;
        user.slot = &slot;
        record.actingUser = &user;
        CurrentUser = &record;
    }
    void TearDown() override
    {
        // The current user and the slot link are cleared before the session is uninstalled, so no
        // pointer into this fixture outlives it.
        CurrentUser = nullptr;
        user.slot = nullptr;
        qOnlineServiceUse(nullptr);
        ResetStockWorld();
        ItemWorld::TearDown();
    }
    // A display on a new node of the class, showing row 5 of the first of three pages of board 0.
    MenuComponent_LeaderboardDisplay* ShownDisplay(uint32_t type)
    {
        auto* display = new MenuComponent_LeaderboardDisplay(nullptr);
        // The node name takes the number of owned objects, so each display made in a test gets a
        // distinct name.
        AddNode(sector, page->node, ("board" + std::to_string(owned.size())).c_str(), type, display);
        owned.push_back(display);
        // Both timers read the test clock, so the read's minimum wait passes only when
        // g_boardTicks is moved forward.
        display->inputTimer.getTicks = BoardTicks;
        display->readTimer.getTicks = BoardTicks;
        // Entering the page starts a read, which is then completed by hand on the session's read
        // below.
        display->OnPageEnter(0);
        OnlineBoardRead& r = session.boardRead;
        r.state = 3;
        // The read returns 10 rows from rank 1 of 25, with a page size of 10. That makes three
        // pages, of which this is the first.
        r.rowCount = 10;
        r.firstRank = 1;
        r.total = 25;
        r.pageSize = 10;
        g_boardTicks += qkMillisecondsToTicks(300.0f); // past the read's minimum wait
        // The update takes the finished read, so the results are shown before any action runs.
        display->Update();
        EXPECT_TRUE(display->resultsShown);
        display->selectedRow = 5;
        // Feedback from the setup is dropped, so a snapshot reports only what the action posts.
        feedback.clear();
        return display;
    }
    BoardShown Shown(MenuComponent_LeaderboardDisplay* d)
    {
        // readFrom is the session's boardRequest[2]. After ChangePage forward on page 1 with page
        // size 10, it should be rank 11. The data fields read -1 when not set.
        BoardShown s{d->board,
                     d->filter,
                     d->selectedRow,
                     session.boardRequests,
                     session.boardRequest[2],
                     MenuDataInt(d->Data(), kLbDefaultBoardParam, -1),
                     MenuDataInt(d->Data(), kLbInitialFilterParam, -1),
                     feedback};
        // Clearing feedback here means each snapshot holds only the codes posted since the
        // previous one.
        feedback.clear();
        return s;
    }

    actiontest::FakeStockWorld fake;
    OnlineServiceState session;
    UserSlot slot{0, 0};
};

// Each action calls its operation of the display on a leaderboard display node, with its parameters;
// on a node of another class, or with no node, it does nothing.
TEST_F(LeaderboardActionWorld, ActionsCallTheirOperationOnALeaderboardDisplayNode)
{
    struct Case
    {
        const char* action;
        const char* node;            // the display's parameter
        void (*params)(ActionRun&);  // the rest
        void (*expect)(BoardShown&); // the change on the display
    };
    // Case table. Board changes wrap over the session's three boards: forward from 0 gives 1, back
    // gives 2. Scroll moves the selected row from 5 to 4 (up) or to 6 (down). Paging back from the
    // first page changes nothing.
    const Case cases[] = {
        {"faFramework_MenuComponent_LeaderboardDisplay_SetProperties", "Display",
         [](ActionRun& r) { r.Set<uint32_t>("BoardId", 2).Set<uint32_t>("Filter", 0); },
         [](BoardShown& s) { s.dataBoard = 2, s.dataFilter = 0; }},
        {"faFramework_Leaderboard_ChangePage", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("Forward", 1); },
         [](BoardShown& s) { s.reads += 1, s.readFrom = 11, s.feedback = {9}; }},
        {"faFramework_Leaderboard_ChangePage", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("Forward", 0); }, [](BoardShown&) {}}, // no page before the first
        {"faFramework_Leaderboard_ChangeBoard", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("Forward", 1); },
         [](BoardShown& s) { s.board = 1, s.reads += 1, s.feedback = {9}; }},
        {"faFramework_Leaderboard_ChangeBoard", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("Forward", 0); },
         [](BoardShown& s) { s.board = 2, s.reads += 1, s.feedback = {9}; }},
        {"faFramework_Leaderboard_ChangeFilter", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("Forward", 1); },
         [](BoardShown& s) { s.filter = 0, s.reads += 1, s.feedback = {9}; }},
        {"faFramework_Leaderboard_ChangeFilter", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("Forward", 0); },
         [](BoardShown& s) { s.filter = 2, s.reads += 1, s.feedback = {9}; }},
        {"faFramework_Leaderboard_Scroll", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("ScrollUp", 1); },
         [](BoardShown& s) { s.row = 4, s.feedback = {10}; }},
        {"faFramework_Leaderboard_Scroll", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<uint8_t>("ScrollUp", 0); },
         [](BoardShown& s) { s.row = 6, s.feedback = {10}; }},
        {"faFramework_Leaderboard_DisplayGamerCard", "LeaderboardDisplay",
         [](ActionRun& r) { r.Set<int8_t>("EntryIndex", 3); }, [](BoardShown& s) { s.feedback = {9}; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.action) + " " + c.node);
        struct Target
        {
            const char* what;
            uint32_t type; // 0: no node named
            bool acts;
        };
        // Only a node of the leaderboard display class is acted on. For another class, or for no
        // node at all, the snapshot must not change.
        for (const Target& t :
             {Target{"leaderboard display", kLeaderboardType, true},
              Target{"another class", tarsktech::framework::menu::kMenuComponentType, false},
              Target{"no node", 0, false}})
        {
            // A fresh display for each target, so every case starts from row 5 on the first page
            // of board 0. For another class, the display sits on a node of the plain component
            // type.
            MenuComponent_LeaderboardDisplay* display = ShownDisplay(t.type ? t.type : kLeaderboardType);
            // The expected value starts as the snapshot before the run, and only the acting target
            // applies the case's change to it.
            BoardShown expected = Shown(display);
            if (t.acts)
                c.expect(expected);
            ActionRun run(c.action, &fake);
            c.params(run);
            // With no node named, the display is still built, but the action is given a null node.
            run.Node(c.node, t.type ? display->node : nullptr);
            run.Run();
            EXPECT_EQ(Shown(display), expected) << t.what;
        }
    }
}

// The player card is for the current local user: none, or a remote one, shows nothing.
TEST_F(LeaderboardActionWorld, PlayerCardNeedsACurrentLocalUser)
{
    MenuComponent_LeaderboardDisplay* display = ShownDisplay(kLeaderboardType);
    ActionRun run("faFramework_Leaderboard_DisplayGamerCard", &fake);
    run.Node("LeaderboardDisplay", display->node);
    CurrentUser = nullptr;
    // No current user: no card is shown.
    run.Run();
    user.isRemote = 1;
    CurrentUser = &record;
    run.Run();
    // The check covers both runs above, since feedback piles up until the next snapshot.
    EXPECT_TRUE(Shown(display).feedback.empty());
    user.isRemote = 0;
    run.Run();
    // With a current local user, the card is shown and feedback code 9 is posted.
    EXPECT_EQ(Shown(display).feedback, (std::vector<int32_t>{9}));
}
} // namespace
