// The highlight and its follower: alignment anchors, snap and show, the move list while shown, the
// delayed hide on the stepped clock, only the first highlight of a page, frozen pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "MenuItemWorld.h"
#include "framework/menu/HighLight.h"
#include "framework/menu/HighlightFollower.h"
#include "framework/menu/MenuPage.h"
#include "framework/overlays/MenuOverlaySet.h"

using namespace menutest;
using namespace tarsktech::framework::menu;

namespace
{
// A highlight that writes its calls, named.
class RecordingHighlight : public HighLight
{
  public:
    using HighLight::HighLight;
    // Each override logs "<name> <action>" before calling the base, so the log order matches the
    // order the highlight got its calls.
    void MoveToItem(float duration, uint32_t curve) override
    {
        calls->push_back(name + " snap");
        HighLight::MoveToItem(duration, curve);
    }
    void RunMoveList() override
    {
        calls->push_back(name + " move");
        HighLight::RunMoveList();
    }
    // Only a value of 1 is logged as show; any other value is logged as hide.
    void SetShown(int32_t shown) override
    {
        calls->push_back(name + (shown == 1 ? " show" : " hide"));
        HighLight::SetShown(shown);
    }
    std::string name;
    // Points at the fixture's log. AddHighlight sets it, and it must be set before any override
    // runs.
    std::vector<std::string>* calls = nullptr;
};

// Item a sits above b (y 100 and 0). h1 is added to the page before h2, so h1 is the page's first
// highlight.
class HighlightWorld : public ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        a = AddItem("a", 0, 100);
        b = AddItem("b", 0, 0);
        first = AddHighlight("h1");
        second = AddHighlight("h2");
    }
    void TearDown() override
    {
        // The follower was built on set.get(), so it is destroyed first and never points at a
        // freed set.
        follower.reset();
        set.reset();
        ItemWorld::TearDown();
    }
    RecordingHighlight* AddHighlight(const char* name)
    {
        // The highlight is created with a null argument, attached to a new node under the page and
        // kept in owned.
        auto* h = new RecordingHighlight(nullptr);
        CFWorldNode* n = AddNode(sector, page->node, name, kMenuHighLightType, h);
        for (const MenuEventSlot& slot : kMenuHighLightSlots)
            Set<uint8_t>(n->EntityClass(), slot.keepOwn, 1);
        h->name = name;
        h->calls = &calls;
        owned.push_back(h);
        return h;
    }
    void Start()
    {
        // Ready comes before the overlay set and the follower are built. Tests that need lists
        // attach them before calling Start.
        Ready();
        Sector* sectors[] = {sector};
        set = std::make_unique<MenuOverlaySet>(sectors, 1u, &defaults, nullptr, &record, MenuChannel, 8);
        // The follower is given the set, so it is created after the set.
        follower = std::make_unique<HighlightFollower>(set.get(), MenuChannel, 8);
    }
    void Activate()
    {
        PageActivatedEvent e;
        e.page = page;
        MenuChannel->Post(&e, 1);
    }
    void Highlight(MenuItem* item)
    {
        if (item)
            Items().SetHighlightedDirect(item);
        else
        {
            // A clear is done by hand. The old item is told it lost the highlight, the pointer is
            // nulled, and HighlightChangedEvent is posted so the follower sees the change.
            if (Items().highlighted)
                Items().highlighted->OnUnhighlight(0);
            Items().highlighted = nullptr;
            HighlightChangedEvent e;
            MenuChannel->Post(&e, 1);
        }
    }
    // Milliseconds on the stepped clock, then the follower's update.
    void Wait(uint64_t ms)
    {
        // Milliseconds become nanoseconds: 500 ms adds 500000000.
        Now() += ms * 1000000ull;
        // The follower checks its delayed hide against the advanced clock in this update.
        follower->Update();
    }
    std::vector<std::string> Take()
    {
        // The swap leaves calls empty, so each Take returns only the calls made since the previous
        // Take.
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    RecordingItem *a = nullptr, *b = nullptr;
    RecordingHighlight *first = nullptr, *second = nullptr;
    MenuDefaults defaults;
    std::unique_ptr<MenuOverlaySet> set;
    std::unique_ptr<HighlightFollower> follower;
    std::vector<std::string> calls;
};
} // namespace

TEST(HighlightAnchorTest, AlignmentsMapToAnchorCodes)
{
    // Indexed by alignment: alignment 0 gives anchor 7, and alignment 4 gives 0, the same code
    // that out-of-range input gets.
    const int32_t anchors[] = {7, 3, 5, 2, 0, 1, 8, 4, 6};
    for (int32_t alignment = 0; alignment < 9; ++alignment)
        EXPECT_EQ(HighlightAnchor(alignment), anchors[alignment]) << alignment;
    // Out-of-range data takes the default, the centre.
    EXPECT_EQ(HighlightAnchor(-1), 0);
    EXPECT_EQ(HighlightAnchor(9), 0);
}

TEST_F(HighlightWorld, OnlyTheFirstHighlightFollowsAndAMoveWhileShownRunsTheMoveList)
{
    Attach(first->HighlightData(), kMenuHighLightSlots[1].list, "move list");
    Attach(first->HighlightData(), kMenuHighLightSlots[3].list, "show list");
    Start();
    Items().SetHighlightedDirect(a);
    // These two calls discard what the setup logged, so the checks below see only what activation
    // causes.
    Take();
    TakeLog();
    Activate();
    // Activation snaps the marker onto the item that is already highlighted, then shows it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"h1 snap", "h1 show"}));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"show list"});
    EXPECT_EQ(first->target, a);
    EXPECT_TRUE(first->IsShown());
    EXPECT_FALSE(second->IsShown());
    // Once h1 is shown, a new highlight moves it through the move list instead of a snap.
    Highlight(b);
    EXPECT_EQ(Take(), std::vector<std::string>{"h1 move"});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"move list"});
    EXPECT_EQ(first->target, b);
}

TEST_F(HighlightWorld, AClearedHighlightHidesOnlyAfterHalfASecond)
{
    Start();
    Items().SetHighlightedDirect(a);
    Activate();
    Take();
    struct Step
    {
        MenuItem* highlight; // null clears
        bool clears;
        uint64_t waitMs;
        bool shown;
    };
    // Cleared and set again within 0.4 s: never hidden; left for 0.5 s: hidden.
    const Step steps[] = {
        {nullptr, true, 200, true}, {nullptr, true, 200, true}, {b, false, 400, true},
        {nullptr, true, 499, true}, {nullptr, true, 1, false},
    };
    int i = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(i++);
        // Step 1 and step 4 post nothing, because the highlight is already null, so they only
        // wait. At 200 + 200 = 400 ms after the first clear h1 is still shown; at 499 + 1 = 500 ms
        // after the third clear it hides.
        if (s.highlight || (s.clears && Items().highlighted))
            Highlight(s.highlight);
        Wait(s.waitMs);
        EXPECT_EQ(first->IsShown(), s.shown);
    }
    const std::vector<std::string> log = Take();
    // Across all five steps the hide happens exactly once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "h1 hide"), 1);
    // A new item snaps and shows again.
    Highlight(a);
    EXPECT_EQ(Take(), (std::vector<std::string>{"h1 snap", "h1 show"}));
}

TEST_F(HighlightWorld, PageMovesHideAtOnceExceptOnFrozenPages)
{
    for (bool frozenPage : {false, true})
    {
        SCOPED_TRACE(frozenPage);
        // The frozen flag is written before each pass. Start runs only on the first pass, and both
        // passes share the same set and follower.
        Set<uint8_t>(page->Data(), kPageFrozenParam, frozenPage ? 1 : 0);
        if (!set)
            Start();
        // Forces h1 shown before activation; Take below discards this call from the log.
        first->SetShown(1);
        Items().SetHighlightedDirect(a);
        Activate();
        Take();
        Highlight(nullptr);
        Highlight(b);
        PageMoveEvent move;
        MenuChannel->Post(&move, 1);
        // 600 ms is past the 500 ms hide delay, so a pending delayed hide would also have run by
        // now.
        Wait(600);
        // A frozen page neither follows nor hides.
        EXPECT_EQ(first->IsShown(), frozenPage);
        EXPECT_EQ(first->target, frozenPage ? nullptr : b);
        // On a page that is not frozen, h1 follows b and then both highlights hide, h2 included,
        // though h2 never followed.
        const std::vector<std::string> expected = {"h1 move", "h1 hide", "h2 hide"};
        EXPECT_EQ(Take(), frozenPage ? std::vector<std::string>{} : expected);
        // Clearing h1's target here is why the frozen pass expects a null target: a frozen page
        // leaves the target as it is.
        first->target = nullptr;
        second->highlightFlags = 0;
        PageEnteringEvent entering; // the next page takes over
        MenuChannel->Post(&entering, 1);
    }
}

TEST_F(HighlightWorld, WithoutATargetMoveToItemDoesNothing)
{
    Start();
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    first->GetPosition(&x0, &y0);
    // The target is still null here, since nothing was highlighted after Start.
    first->MoveToItem(0.0f, 0);
    first->GetPosition(&x1, &y1);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
}

TEST_F(HighlightWorld, MoveToItemPlacesTheMarkerAtTheAlignedAnchor)
{
    Start();
    a->width = 40.0f;
    a->height = 20.0f;
    a->pivotX = 0.5f;
    a->pivotY = 0.5f;
    struct Case
    {
        int32_t alignment;
        float x, y; // from the item's centre
    };
    // The item is 40 by 20 with a centre pivot, so the half sizes are 20 and 10. Alignment 0 gives
    // (-20, 10), 8 gives (20, -10), 5 gives (20, 0) and 4 gives the centre.
    const Case cases[] = {{0, -20.0f, 10.0f}, {4, 0.0f, 0.0f}, {5, 20.0f, 0.0f}, {8, 20.0f, -10.0f}};
    first->target = a;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alignment);
        Set<int32_t>(first->HighlightData(), kHighLightAlignmentParam, c.alignment);
        first->MoveToItem(0.0f, 0);
        // Each move reparents the marker under the item's node, so the expected positions are
        // offsets from the item.
        EXPECT_EQ(CFWorldNode::FromLink(first->node->Parent()), a->node);
        // Instant: the position values hold the target already.
        EXPECT_FLOAT_EQ(first->values[tarsktech::overlay::OVERLAY_POSITION_X].value, c.x);
        EXPECT_FLOAT_EQ(first->values[tarsktech::overlay::OVERLAY_POSITION_Y].value, c.y);
    }
}
