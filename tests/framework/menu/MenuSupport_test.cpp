// The menu's user record (sequential runner and running lists), the feedback notifier's codes, the
// overlay set's highlight lists, and the menu classes in the framework's registration entry.
#include "MenuTestWorld.h"

#include "app/ClassFactory.h"
#include "framework/data/RuntimeClassFactories.h"
#include "framework/data/RuntimeClassRows.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/overlays/MenuOverlaySet.h"
#include "framework/user/CUser.h"
#include "world/BehaviourKinds.h"
#include "registry/WorldSystem.h"

using namespace menutest;
using namespace tarsktech::framework::menu;

// The runner is a queue: each Step advances only its front entry, and the next entry starts
// counting only after the one before it has fired and left.
TEST_F(MenuWorld, SequentialRunnerRunsOnlyItsFrontEntryOneStepPerUpdate)
{
    MenuUserRecord record(8);
    CFAction* first = Probe("first", 2);
    CFAction* second = Probe("second");
    EXPECT_TRUE(record.runner.Add(first, nullptr, nullptr));
    EXPECT_TRUE(record.runner.Add(second, nullptr, nullptr));
    EXPECT_TRUE(record.HasWork());
    // With a two-frame delay, an entry fires on its third Step. The second entry, which has no
    // delay, fires on the Step after that.
    record.Step();
    record.Step();
    EXPECT_TRUE(TakeLog().empty()); // the front entry waits out its two frames; the second waits for it
    record.Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"first"}));
    record.Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"second"}));
    EXPECT_FALSE(record.HasWork());
    // Add accepts the same list again and again until kSequentialRunnerCapacity entries are
    // queued. So Add does not refuse duplicates, and only a full queue makes it return false.
    for (uint32_t i = 0; i < kSequentialRunnerCapacity; ++i)
        EXPECT_TRUE(record.runner.Add(second, nullptr, nullptr));
    EXPECT_FALSE(record.runner.Add(second, nullptr, nullptr)); // full
    // Every queued entry runs the same list, so cancelling that one list leaves the runner with no
    // work.
    record.CancelList(second);
    EXPECT_FALSE(record.HasWork());
    // The probe lists belong to the test, not the record, so the test destroys them itself.
    first->Destroy();
    second->Destroy();
}

// Lists in the running collection advance side by side, one step each per Step. A delay of n
// frames fires on the (n+1)th step, and RunList's immediate step counts as the first.
TEST_F(MenuWorld, RunningListsEachGetOneStepAndAWaitingListKeepsItsUser)
{
    MenuUserRecord record(8);
    CUserLocal user;
    CFAction* slow = Probe("slow", 3);
    CFAction* quick = Probe("quick", 1);
    record.RunList(slow, nullptr, &user); // one step now
    record.RunList(quick, nullptr, nullptr);
    EXPECT_EQ(record.running.Count(), 2u);
    // The second RunList passed no user, yet the acting user stays the one given with the slow
    // list.
    EXPECT_EQ(record.actingUser, &user);
    record.Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"quick"}));
    record.Step();
    EXPECT_EQ(record.running.Count(), 1u); // quick finished and went
    // This is the slow list's fourth step, counting the one RunList took: its three-frame delay is
    // over, so it fires here.
    record.Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"slow"}));
    // Quick finished without taking the user away, and slow has only just fired, so the acting
    // user is unchanged.
    EXPECT_EQ(record.actingUser, &user);
    record.Step();
    EXPECT_FALSE(record.HasWork());
    // A list started and cancelled before any Step leaves nothing behind.
    record.RunList(slow, nullptr, nullptr);
    record.CancelList(slow);
    EXPECT_FALSE(record.HasWork());
    slow->Destroy();
    quick->Destroy();
}

namespace
{
// A bare BK_USER behaviour that can sit on a node, so menu item events have an item to name.
class ItemProbe : public CFBehaviour
{
  public:
    ItemProbe() : CFBehaviour(nullptr, BK_USER) {}
};

// Pages 10 and 11 in one menu sector, each with one item node under its page node. Events can then
// name an item on the top page or on another page.
class Feedback : public MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        sector = AddSector(owner, "menus", true, true);
        a = AddPage(sector, 10);
        b = AddPage(sector, 11);
        itemA = std::make_unique<ItemProbe>();
        itemB = std::make_unique<ItemProbe>();
        AddNode(sector, a->node, "itemA", 0, itemA.get());
        AddNode(sector, b->node, "itemB", 0, itemB.get());
        menu = MakeMenu({sector});
    }
    void TearDown() override
    {
        // Items come off nodes that are still valid before the base TearDown shuts the pools. The
        // objects themselves are freed only after that.
        for (ItemProbe* item : {itemA.get(), itemB.get()})
            if (item->node && item->node->IsValid())
                item->node->RemoveBehaviour(item, false, false);
        MenuWorld::TearDown();
        itemA.reset();
        itemB.reset();
    }
    // Posts one event of type E naming the item on the menu channel, where the menu system hears
    // it.
    template <class E> void PostItem(CFBehaviour* item)
    {
        E e;
        e.item = item;
        MenuChannel->Post(&e, 1);
    }
    Sector* sector = nullptr;
    RecordingPage *a = nullptr, *b = nullptr;
    std::unique_ptr<ItemProbe> itemA, itemB;
    MenuSystem* menu = nullptr;
};
} // namespace

TEST_F(Feedback, APushThenTheFirstHighlightPostsOnlyTheMoveCode)
{
    PostItem<StateItemChangedEvent>(itemA.get()); // stopped: muted
    EXPECT_TRUE(feedback.empty());
    // Start and settle, then drop the feedback from starting, so only the push to page 11 is
    // checked next.
    menu->Start(10, nullptr);
    Settle(menu);
    feedback.clear();
    // Pushing a page posts code 0 straight away.
    menu->OnMoveToPage(11, nullptr, 0);
    EXPECT_EQ(feedback, (std::vector<int32_t>{0}));
    PostItem<HighlightedItemChangedEvent>(itemB.get());
    EXPECT_EQ(feedback, (std::vector<int32_t>{0})); // the first highlight after a push is silent
    // Only the second highlight on the new page posts, with code 2.
    PostItem<HighlightedItemChangedEvent>(itemB.get());
    EXPECT_EQ(feedback, (std::vector<int32_t>{0, 2}));
    Settle(menu);
    feedback.clear();
    PostItem<StateItemChangedEvent>(itemA.get()); // another page's item changes silently
    PostItem<ValueItemChangedEvent>(itemB.get());
    PostItem<IndexItemChangedEvent>(itemB.get());
    PostItem<ItemLockedPressEvent>(itemA.get());
    // Four events give three codes: the state change on page 10's item is silent. The locked press
    // on that same item still posts.
    EXPECT_EQ(feedback, (std::vector<int32_t>{5, 6, 3}));
    feedback.clear();
    menu->Stop(0);
    // Stopping posts code 1.
    EXPECT_EQ(feedback, (std::vector<int32_t>{1}));
    // Once the menu is stopped, item events post nothing, and that includes a second highlight.
    PostItem<StateItemChangedEvent>(itemB.get());
    PostItem<HighlightedItemChangedEvent>(itemB.get());
    PostItem<HighlightedItemChangedEvent>(itemB.get());
    EXPECT_EQ(feedback, (std::vector<int32_t>{1}));
}

namespace
{
// One overlay node carries two default highlights. Page 10 has no highlights, and page 11 has two
// of its own.
class OverlaySet : public MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        record = std::make_unique<MenuUserRecord>(8);
        home = AddSector(owner, "menus", true, true);
        overlayNode = AddNode(home, nullptr, "overlays", 0);
        def1 = Highlight(home, overlayNode, "default highlight 1");
        def2 = Highlight(home, overlayNode, "default highlight 2");
        plainPage = AddPage(home, 10);
        litPage = AddPage(home, 11);
        own1 = Highlight(home, litPage->node, "page 11 highlight 1");
        own2 = Highlight(home, litPage->node, "page 11 highlight 2");
    }
    void TearDown() override
    {
        // The set was given the record's pointer, so the set goes first.
        set.reset();
        record.reset();
        MenuWorld::TearDown();
    }
    // The node's first highlight slot gets keepOwn set and a probe list that logs `arrive` when
    // run, so each arrival shows in the log.
    CFWorldNode* Highlight(Sector* s, CFWorldNode* parent, const char* arrive)
    {
        CFWorldNode* n = AddNode(s, parent, arrive, kMenuHighLightType);
        Set<uint8_t>(n->EntityClass(), kMenuHighLightSlots[0].keepOwn, 1);
        Attach(n->EntityClass(), kMenuHighLightSlots[0].list, arrive);
        return n;
    }
    void Make(std::vector<Sector*> sectors)
    {
        set = std::make_unique<MenuOverlaySet>(sectors.data(), uint32_t(sectors.size()), &defaults, overlayNode,
                                               record.get(), MenuChannel, 8);
    }
    // Copies the pool vector into a std::vector so gtest can compare and print it.
    static std::vector<CFWorldNode*> Nodes(const PoolVector<CFWorldNode*>& v)
    {
        return std::vector<CFWorldNode*>(v.begin(), v.end());
    }
    MenuDefaults defaults;
    std::unique_ptr<MenuUserRecord> record;
    std::unique_ptr<MenuOverlaySet> set;
    Sector* home = nullptr;
    CFWorldNode *overlayNode = nullptr, *def1 = nullptr, *def2 = nullptr, *own1 = nullptr, *own2 = nullptr;
    RecordingPage *plainPage = nullptr, *litPage = nullptr;
};
} // namespace

TEST_F(OverlaySet, PagesWithoutHighlightsUseTheDefaultsAndEveryHighlightArrivesOnce)
{
    Make({home});
    EXPECT_EQ(Nodes(set->HighlightsOf(plainPage)), (std::vector<CFWorldNode*>{def1, def2}));
    EXPECT_EQ(Nodes(set->HighlightsOf(litPage)), (std::vector<CFWorldNode*>{own1, own2}));
    // A null page gets the defaults, just like a page without highlights.
    EXPECT_EQ(Nodes(set->HighlightsOf(nullptr)), (std::vector<CFWorldNode*>{def1, def2}));
    // Building the set ran each highlight's list once: the defaults first, then page 11's.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"default highlight 1", "default highlight 2",
                                                   "page 11 highlight 1", "page 11 highlight 2"}));

    Sector* more = AddSector(foreign, "more", true, false);
    RecordingPage* morePage = AddPage(more, 20);
    CFWorldNode* moreLight = Highlight(more, morePage->node, "page 20 highlight");
    set->AddSectors(&more, 1);
    set->AddSectors(&home, 1); // sectors already known add nothing and arrive nothing again
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"page 20 highlight"}));
    EXPECT_EQ(Nodes(set->HighlightsOf(morePage)), (std::vector<CFWorldNode*>{moreLight}));
    // Page 11 and page 20 have highlights of their own and give the two page lists. Page 10 adds
    // none.
    EXPECT_EQ(set->pageLists.Count(), 2u);
}

TEST_F(OverlaySet, ReleasingASectorDropsItsPageListsAndBringsTheDefaultsHome)
{
    Sector* more = AddSector(foreign, "more", true, false);
    RecordingPage* morePage = AddPage(more, 20);
    Highlight(more, morePage->node, "page 20 highlight");
    CFWorldNode* itemNode = AddNode(more, morePage->node, "item", 0);
    Make({home, more});
    def1->Reparent(itemNode); // the follower parked a default highlight on an item of that sector
    EXPECT_EQ(def1->NodeSector(), more);
    // Removing the sector drops page 20's list and leaves that page on the defaults. It also moves
    // def1 back under the overlay node, into the home sector.
    set->RemoveSectors(&more, 1);
    EXPECT_EQ(set->pageLists.Count(), 1u);
    EXPECT_EQ(Nodes(set->HighlightsOf(morePage)), (std::vector<CFWorldNode*>{def1, def2}));
    EXPECT_EQ(CFWorldNode::FromLink(def1->Parent()), overlayNode);
    EXPECT_EQ(def1->NodeSector(), home);
    EXPECT_EQ(CFWorldNode::FromLink(def2->Parent()), overlayNode);
}

TEST(MenuRegistration, TheFrameworkEntryRegistersTheMenuPage)
{
    // Fresh registrations and factory tables, so only what RegisterFrameworkLayer adds through
    // kRegisterMenus is found.
    ClearFrameworkRegistrations();
    CreateModeFactoryTable(64);
    CreateRefCountedFactoryTable(256);
    CreateBehaviourFactoryTable(256);
    EXPECT_TRUE(AddFrameworkRegistration(kRegisterMenus, RegisterMenuClasses));
    RegisterFrameworkLayer();
    bool found = false;
    // The MenuPage row must resolve to a factory entry whose flags match the row's.
    for (const RuntimeClassRow& row : kRuntimeClassRows)
        if (std::strcmp(row.className, "tarsktech::framework::menu::MenuPage") == 0)
        {
            const ClassFactoryEntry* entry = FindRuntimeClassRow(row);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->flags, row.flags);
            found = true;
        }
    EXPECT_TRUE(found);
    // Registrations and tables are cleared again, so later tests start without them.
    ClearFrameworkRegistrations();
    CreateBehaviourFactoryTable(0);
    DestroyFactoryTables();
}
