// The menu system: collecting sectors, pages and flows from its world, the registry of menu systems and
// the pausing of lower priorities, MoveToPage, links, and giving a world's sectors back.
#include "MenuTestWorld.h"

#include "framework/menu/MenuSystemRegistry.h"
#include "framework/user/CUser.h"

using namespace menutest;
using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::kPageLinkParams;
using tarsktech::framework::menu::kPageLoadList;

namespace
{
constexpr uint32_t kPropHidden = 0x1990E61Cu;
constexpr uint32_t kPropFlows = 0x248E1FA1u;
constexpr uint32_t kPropSectorCapacity = 0x8CF46D78u;
constexpr uint32_t kPropPageCapacity = 0xFC684FAFu;
constexpr uint32_t kPropExclusive = 0x8E4B6BE9u;

// Two menu sectors (one foreign), a normal page, a popup, a page with an intro, a hidden page, a page
// with id 0, a flow for page 12 and sectors that do not belong to the menu.
class MenuCollection : public MenuWorld
{
  protected:
    void Build()
    {
        own = AddSector(owner, "menus", true, true);
        otherOwn = AddSector(owner, "ownNotOwnMode", true, false);    // own mode's sector with the flag clear
        theirs = AddSector(foreign, "frontEndMenus", true, false);   // a foreign sector lent to the menu
        theirsKept = AddSector(foreign, "frontEndOwn", true, true);  // stays with its mode
        plain = AddSector(owner, "plain", false, false);
        CFWorldNode* props = AddNode(own, nullptr, "props", kMenuPropertiesType);
        normal = AddPage(own, 10);
        popup = AddPage(own, 11, true);
        intro = AddPage(own, 12, false, true);
        hidden = AddPage(own, 13);
        CFWorldNode* hiddenChild = AddNode(own, hidden->node, "hiddenChild", 0);
        (void)hiddenChild;
        unnumbered = AddPage(own, 0);
        lent = AddPage(theirs, 20);
        notMine = AddPage(otherOwn, 30);
        CFWorldNode* flows = AddNode(own, nullptr, "flows", 0);
        CFWorldNode* flow = AddNode(own, flows, "flow12", kMenuFlowType);
        Set<int32_t>(flow->EntityClass(), 0x4D144B32u, 12);
        for (int32_t id : {10, 99, 1, 20})
        {
            CFWorldNode* e = AddNode(own, flow, "entry", kMenuFlowEntryType);
            Set<int32_t>(e->EntityClass(), 0xC9601229u, id);
        }
        SetNode(props->EntityClass(), kPropHidden, hidden->node);
        SetNode(props->EntityClass(), kPropFlows, flows);
        properties = props->EntityClass();
        Attach(normal, kPageLoadList, "load 10");
        Attach(lent, kPageLoadList, "load 20");
        Attach(own->entityClass, kMenuSectorSlots[0].list, "load sector menus");
        Attach(theirs->entityClass, kMenuSectorSlots[0].list, "load sector frontEndMenus");
    }
    std::vector<Sector*> OwnerSectors() { return {own, otherOwn, plain}; }

    Sector *own = nullptr, *otherOwn = nullptr, *theirs = nullptr, *theirsKept = nullptr, *plain = nullptr;
    RecordingPage *normal = nullptr, *popup = nullptr, *intro = nullptr, *hidden = nullptr, *unnumbered = nullptr,
                  *lent = nullptr, *notMine = nullptr;
    CFEntityClass* properties = nullptr;
};
} // namespace

TEST_F(MenuCollection, TakesItsSectorsPagesFlowsAndRunsTheLoadListsPagesFirst)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    menu->LoadWorld(MenuSectorSpan{&theirs, 1});
    menu->LoadWorld(MenuSectorSpan{&theirsKept, 1});

    ASSERT_EQ(menu->menuSectors.Count(), 2u);
    EXPECT_EQ(menu->menuSectors[0].sector, own);
    EXPECT_EQ(menu->menuSectors[1].sector, theirs);
    EXPECT_EQ(menu->menuSectors[1].owner, foreign);
    EXPECT_EQ(theirs->world, owner);   // moved to the menu's mode while held
    EXPECT_EQ(theirsKept->world, foreign);
    EXPECT_EQ(own->flags & 0x130u, 0x130u);
    EXPECT_EQ(theirs->flags & 0x130u, 0x130u);
    EXPECT_EQ(otherOwn->flags & 0x130u, 0u);

    std::vector<int32_t> ids;
    for (MenuPage* p : menu->pages)
        ids.push_back(p->pageId);
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 12, 13, 20}));
    EXPECT_EQ(menu->FindPage(0), nullptr);
    EXPECT_EQ(menu->FindPage(1), nullptr);
    EXPECT_EQ(menu->FindPage(30), nullptr);

    // Each load runs its pages' load lists first, then its sectors'.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"load 10", "load sector menus", "load 20",
                                                   "load sector frontEndMenus"}));

    EXPECT_EQ(menu->hiddenPage, hidden);
    EXPECT_FALSE(hidden->node->StateFlags() & NODE_STATE_ENABLED);
    EXPECT_FALSE(hidden->node->StateFlags() & NODE_STATE_VISIBLE);
    CFWorldNode* child = CFWorldNode::FromLink(hidden->node->FirstChild());
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->StateFlags() & NODE_STATE_VISIBLE);

    // The flow for page 12: the entry naming no page (99) and the id 1 are skipped; 20 was not loaded yet.
    ASSERT_EQ(menu->flowList.flows.Count(), 1u);
    MenuFlow* flow = menu->flowList.flows[0];
    EXPECT_EQ(flow->pageId, 12);
    EXPECT_EQ(std::vector<int32_t>(flow->pages.begin(), flow->pages.end()), (std::vector<int32_t>{10}));
    EXPECT_TRUE(menu->IsStopped());
    EXPECT_TRUE(menu->IsActive()); // stopped, but its flow has not settled yet
    Settle(menu);
    EXPECT_FALSE(menu->IsActive());
}

TEST_F(MenuCollection, CapacitiesOutsideTheLimitReserveNothing)
{
    Build();
    struct Case
    {
        int32_t sectors, pages;
        uint32_t sectorCapacity, pageCapacity;
    };
    const Case cases[] = {
        {-5, -1, 2, 5},        // negative: nothing reserved, the collection grows as it goes
        {1001, 5000000, 2, 5}, // above 1000: likewise
        {64, 100, 64, 100},    // in range: reserved
    };
    for (const Case& c : cases)
    {
        Set<int32_t>(properties, kPropSectorCapacity, c.sectors);
        Set<int32_t>(properties, kPropPageCapacity, c.pages);
        MenuSystem* menu = MakeMenu(OwnerSectors());
        EXPECT_GE(menu->menuSectors.Capacity(), 1u);
        EXPECT_LE(menu->menuSectors.Capacity(), c.sectorCapacity) << c.sectors;
        EXPECT_LE(menu->pages.Capacity(), c.pageCapacity) << c.pages;
        if (c.sectors == 64)
        {
            EXPECT_EQ(menu->menuSectors.Capacity(), 64u);
            EXPECT_EQ(menu->pages.Capacity(), 100u);
        }
        menus.clear();
    }
}

TEST_F(MenuCollection, MoveToPageStartsAStoppedMenuThenPushesAndPops)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    MoveToPage move;
    move.pageId = 10;
    MenuChannel->Post(&move, 1);
    EXPECT_FALSE(menu->IsStopped());
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), normal);
    EXPECT_EQ(normal->state, kPageActive);
    move.pageId = 13;
    MenuChannel->Post(&move, 1);
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), hidden);
    move.pageId = 10; // on the stack: pop back
    TakeEvents();
    MenuChannel->Post(&move, 1);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"move none", "back 10"}));
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), normal);
    EXPECT_EQ(menu->pageFlow->stack.Count(), 1u);
    // Unknown ids, 0 and 1 change nothing.
    TakeEvents();
    for (int32_t id : {0, 1, 77})
    {
        move.pageId = id;
        MenuChannel->Post(&move, 1);
        EXPECT_TRUE(TakeEvents().empty()) << id;
    }
}

TEST_F(MenuCollection, ARemoteUserMovesPagesAsNoUser)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    CUser remote; // remote unless made local
    MoveToPage move;
    move.pageId = 10;
    move.user = &remote;
    MenuChannel->Post(&move, 1);
    EXPECT_EQ(menu->pageFlow->request.user, nullptr);
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), normal);
}

TEST_F(MenuCollection, AFlowForTheStartPageStacksItsPagesUnderItSoBackReachesThem)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    Set<uint8_t>(intro->Data(), tarsktech::framework::menu::kPageHasIntroParam, 0);
    menu->Start(12, nullptr);
    Settle(menu);
    ASSERT_EQ(menu->pageFlow->stack.Count(), 2u);
    EXPECT_EQ(menu->pageFlow->stack[0], normal);
    EXPECT_EQ(menu->GetTopPage(), intro);
    EXPECT_EQ(intro->state, kPageActive);
    menu->pageFlow->MoveTo(nullptr, 0, nullptr, 0, 0, 0); // back
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), normal);
    EXPECT_EQ(normal->state, kPageActive);
}

TEST_F(MenuCollection, ResolveLinkFallsBackToThePageBelowForLinkZero)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    EXPECT_EQ(menu->ResolveLink(0, nullptr), nullptr); // empty stack
    menu->Start(10, nullptr);
    Settle(menu);
    menu->OnMoveToPage(13, nullptr, 0);
    Settle(menu);
    Set<int32_t>(hidden->Data(), kPageLinkParams[0], 77); // names no page
    Set<int32_t>(hidden->Data(), kPageLinkParams[1], 11);
    Set<int32_t>(hidden->Data(), kPageLinkParams[2], 55);
    EXPECT_EQ(menu->ResolveLink(0, nullptr), normal); // the page below the top
    EXPECT_EQ(menu->ResolveLink(1, nullptr), popup);
    EXPECT_EQ(menu->ResolveLink(2, nullptr), nullptr); // only link 0 falls back
    Set<int32_t>(hidden->Data(), kPageLinkParams[0], 1);
    EXPECT_EQ(menu->ResolveLink(0, nullptr), nullptr); // id 1 never falls back
}

TEST_F(MenuCollection, ReleaseWorldGivesTheSectorsBackAndDropsTheirPagesFromTheMiddleOfTheStack)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    menu->LoadWorld(MenuSectorSpan{&theirs, 1});
    menu->Start(10, nullptr);
    Settle(menu);
    menu->OnMoveToPage(20, nullptr, 0);
    Settle(menu);
    menu->OnMoveToPage(13, nullptr, 0);
    Settle(menu);
    ASSERT_EQ(menu->pageFlow->stack.Count(), 3u);
    menu->ReleaseWorld(foreign);
    EXPECT_EQ(theirs->world, foreign);
    EXPECT_EQ(menu->menuSectors.Count(), 1u);
    EXPECT_EQ(menu->FindPage(20), nullptr);
    ASSERT_EQ(menu->pageFlow->stack.Count(), 2u);
    EXPECT_EQ(menu->pageFlow->stack[0], normal);
    EXPECT_EQ(menu->pageFlow->stack[1], hidden);
    menu->pageFlow->MoveTo(nullptr, 0, nullptr, 0, 0, 0);
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), normal);
}

// Every sector given back is collected: with 201 foreign sectors the pages of the last one go too,
// so nothing in the menu points at a world that has unloaded.
TEST_F(MenuCollection, ReleaseWorldCollectsEverySectorEvenPastTwoHundred)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    std::vector<Sector*> lentSectors;
    for (int i = 0; i < 201; ++i)
    {
        Sector* s = AddSector(foreign, ("lent" + std::to_string(i)).c_str(), true, false);
        AddPage(s, 100 + i);
        lentSectors.push_back(s);
    }
    menu->LoadWorld(MenuSectorSpan{lentSectors.data(), uint32_t(lentSectors.size())});
    ASSERT_NE(menu->FindPage(300), nullptr);
    menu->Start(300, nullptr);
    Settle(menu);
    menu->ReleaseWorld(foreign);
    for (int i = 0; i < 201; ++i)
        EXPECT_EQ(menu->FindPage(100 + i), nullptr) << i;
    EXPECT_EQ(menu->pageFlow->Top(), nullptr);
    EXPECT_EQ(menu->menuSectors.Count(), 1u);
    // The foreign world unloads: its sectors, nodes and pages go; the menu runs on.
    UnloadWorld(foreign);
    menu->OnMoveToPage(10, nullptr, 0); // still started: the move pushes onto the empty stack
    Settle(menu);
    EXPECT_EQ(menu->GetTopPage(), normal);
}

TEST_F(MenuCollection, ExclusiveMenuPausesLowerPrioritiesUntilItsFlowSettlesAfterStopping)
{
    Build();
    EventChannel* dialogs = CreateEventChannel(0, 10);
    MenuSystem* main = MakeMenu(OwnerSectors(), 50);
    Sector* dialogSector = AddSector(owner, "dialogs", true, true);
    RecordingPage* dialogPage = AddPage(dialogSector, 40);
    MenuSystem* dialog = MakeMenu({dialogSector}, 100, dialogs);
    normal->broadcasts.clear();
    main->Start(10, nullptr);
    dialog->Start(40, nullptr);
    EXPECT_TRUE(main->IsPaused());
    EXPECT_FALSE(dialog->IsPaused());
    EXPECT_EQ(normal->broadcasts, (std::vector<int32_t>{1}));
    Settle(main);
    Settle(dialog);
    dialog->Stop(0);
    Frame(dialog, 10); // the flow has not settled: still paused
    EXPECT_TRUE(main->IsPaused());
    int frames = 0;
    while (main->IsPaused() && frames < 50)
    {
        Frame(dialog, 20);
        ++frames;
    }
    EXPECT_FALSE(main->IsPaused());
    EXPECT_TRUE(dialog->pageFlow->IsReady());
    EXPECT_GE(frames, 9); // 200 ms after the last change
    EXPECT_EQ(normal->broadcasts, (std::vector<int32_t>{1, 0}));
    (void)dialogPage;
    menus.pop_back();
    DestroyEventChannel(dialogs);
}

TEST_F(MenuCollection, ResetClosesEverythingAndGoesToOnePageButIgnoresUnknownIds)
{
    Build();
    MenuSystem* menu = MakeMenu(OwnerSectors());
    menu->Start(10, nullptr);
    Settle(menu);
    menu->OnMoveToPage(13, nullptr, 0);
    Settle(menu);
    ResetMenuSystem reset;
    reset.pageId = 77;
    MenuChannel->Post(&reset, 1);
    Settle(menu);
    EXPECT_EQ(menu->pageFlow->stack.Count(), 2u); // nothing closed for an id no page has
    reset.pageId = 11; // a popup cannot be the only page
    MenuChannel->Post(&reset, 1);
    Settle(menu);
    EXPECT_TRUE(menu->pageFlow->stack.Empty());
    reset.pageId = 12;
    Set<uint8_t>(intro->Data(), tarsktech::framework::menu::kPageHasIntroParam, 0);
    MenuChannel->Post(&reset, 1);
    Settle(menu);
    ASSERT_EQ(menu->pageFlow->stack.Count(), 1u);
    EXPECT_EQ(menu->GetTopPage(), intro);
    EXPECT_EQ(intro->state, kPageActive);
    EXPECT_EQ(normal->state, tarsktech::framework::menu::kPageInactive);
}

TEST_F(MenuWorld, RegistryKeepsTenHighestFirstAndRefusesDuplicates)
{
    const int32_t priorities[] = {50, 100, 75, 10, 60, 90, 20, 30, 40, 80, 200};
    for (int32_t p : priorities)
        MakeMenu({}, p);
    MenuSystemRegistry* r = GetMenuSystemRegistry();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->count, 10u); // the 11th (200) is not registered
    const int32_t expected[] = {100, 90, 80, 75, 60, 50, 40, 30, 20, 10};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(r->entries[i].priority, expected[i]) << i;
    EXPECT_FALSE(RegisterMenuSystem(menus[0].get(), 50, true, 8));
    EXPECT_EQ(r->count, 10u);
    // The unregistered one never pauses others when it starts.
    menus.back()->Start(1, nullptr);
    menus.clear();
    EXPECT_EQ(GetMenuSystemRegistry(), nullptr); // freed with its last entry
}
