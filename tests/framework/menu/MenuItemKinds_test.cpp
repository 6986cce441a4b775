// The item kinds: state, value and slider, index, single-display slider and list box.
#include <gtest/gtest.h>

#include "MenuItemWorld.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuItemListBox.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/overlays/COverlayPopulator.h"

using namespace menutest;
using namespace tarsktech::framework::menu;

namespace
{
constexpr uint32_t kKindsStateItemType = 0x36519061u;
constexpr uint32_t kCheckBoxType = 0xD3042BE7u;
constexpr uint32_t kKindsValueItemType = 0x83F503A4u;
constexpr uint32_t kSliderBarType = 0xCCD73884u;
constexpr uint32_t kKindsIndexItemType = 0x54F8A501u;
constexpr uint32_t kSingleDisplaySliderType = 0xD3CC6DCBu;
constexpr uint32_t kListBoxType = 0x12D3B2D8u;

using Calls = std::vector<std::string>;

// A populator of n entries that shows nothing.
class CountPopulator : public COverlayPopulator
{
  public:
    // Populate succeeds without showing anything; only the count matters to the items.
    explicit CountPopulator(uint32_t n) : count(n) {}
    int32_t Populate(CFBehaviour*, uint32_t) override { return 1; }
    uint32_t GetCount() override { return count; }
    bool Reserve(uint32_t) override { return true; }
    void Clear() override { count = 0; }
    uint32_t count;
};

// A slider bar that writes its end and step calls in order.
class RecordingSlider : public MenuItem_SliderBar
{
  public:
    using MenuItem_SliderBar::MenuItem_SliderBar;
    // The step and end hooks log and then call the base; the leave hooks only log.
    void OnIncreased(float d) override
    {
        calls.push_back("increased");
        MenuItem_SliderBar::OnIncreased(d);
    }
    void OnDecreased(float d) override
    {
        calls.push_back("decreased");
        MenuItem_SliderBar::OnDecreased(d);
    }
    void OnReachedMaximum() override
    {
        calls.push_back("reached max");
        MenuItem_SliderBar::OnReachedMaximum();
    }
    void OnReachedMinimum() override
    {
        calls.push_back("reached min");
        MenuItem_SliderBar::OnReachedMinimum();
    }
    void OnLeftMaximum() override { calls.push_back("left max"); }
    void OnLeftMinimum() override { calls.push_back("left min"); }
    Calls calls;
};

class KindWorld : public ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        // Records state, value and index change events and input locks posted on MenuChannel, in
        // the order they arrive.
        kindEvents = CreateEventListener(0, 12);
        kindEvents->Subscribe<StateItemChangedEvent>(RecordKind, this);
        kindEvents->Subscribe<ValueItemChangedEvent>(RecordKind, this);
        kindEvents->Subscribe<IndexItemChangedEvent>(RecordKind, this);
        kindEvents->Subscribe<MenuInputLock>(RecordKind, this);
        MenuChannel->AddListener(kindEvents, 0);
    }
    void TearDown() override
    {
        MenuChannel->RemoveListener(kindEvents);
        DestroyEventListener(kindEvents);
        ItemWorld::TearDown();
    }
    static void RecordKind(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<KindWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        // Lock events are logged with their release value: "block 0" takes a lock and "block 1"
        // releases it, as the list box test relies on.
        if (type == StateItemChangedEvent::TypeId())
            w->kindLog.push_back("state");
        else if (type == ValueItemChangedEvent::TypeId())
            w->kindLog.push_back("value");
        else if (type == IndexItemChangedEvent::TypeId())
            w->kindLog.push_back("index");
        else if (type == MenuInputLock::TypeId())
            w->kindLog.push_back("block " + std::to_string(static_cast<const MenuInputLock*>(event)->release));
    }
    Calls TakeKindLog()
    {
        Calls out;
        out.swap(kindLog);
        return out;
    }
    // A kind on the page; every list keeps its own.
    template <class K> K* AddKind(const char* name, uint32_t type)
    {
        // Created with a null argument, placed at the origin, kept in owned, and entered in names
        // for the item log.
        auto* k = new K(nullptr);
        CFWorldNode* n = AddNode(sector, page->node, name, type, k);
        Place(n, 0, 0);
        for (const MenuEventSlot& slot : kMenuItemSlots)
            Set<uint8_t>(n->EntityClass(), slot.keepOwn, 1);
        owned.push_back(k);
        names[k] = name;
        return k;
    }
    // Empties the three logs so each check sees only its own step.
    void Settle()
    {
        TakeLog();
        TakeKindLog();
        TakeItemLog();
    }

    EventListener* kindEvents = nullptr;
    Calls kindLog;
};
} // namespace

TEST_F(KindWorld, StateItemRunsItsListOnlyOnAChangeOrWhenForced)
{
    auto* s = AddKind<MenuItem_StateItem>("s", kKindsStateItemType);
    Attach(s->Data(), kStateItemOnListParam, "on");
    Attach(s->Data(), kStateItemOffListParam, "off");
    Ready();
    Settle();
    struct Step
    {
        int32_t on, force, state;
        const char* list;
    };
    // Trace: 0 from 0 is no change. 1 turns on, and 1 again is no change. A forced 1 runs on
    // again, 7 counts as off, and a forced 0 runs off though the item is already off.
    const Step steps[] = {
        {0, 0, 0, nullptr}, {1, 0, 1, "on"},  {1, 0, 1, nullptr},
        {1, 1, 1, "on"},    {7, 0, 0, "off"}, {0, 1, 0, "off"}, // anything but 1 is off
    };
    for (const Step& st : steps)
    {
        SCOPED_TRACE(testing::Message() << st.on << "," << st.force);
        s->SetState(st.on, st.force);
        EXPECT_EQ(s->GetState(), st.state);
        EXPECT_EQ(TakeLog(), st.list ? Calls{st.list} : Calls{});
        EXPECT_EQ(TakeKindLog(), st.list ? Calls{"state"} : Calls{});
    }
}

TEST_F(KindWorld, StateItemButtonsToggleUnlessSuppressed)
{
    auto* c = AddKind<MenuItem_CheckBox>("c", kCheckBoxType);
    Set<uint8_t>(c->Data(), kStateItemOnAtStartParam, 1);
    Attach(c->Data(), kStateItemOnListParam, "on");
    Attach(c->Data(), kStateItemOffListParam, "off");
    Ready();
    // The check box is a state item and an item to the page.
    EXPECT_TRUE(c->IsA(MenuItem_StateItem::ClassNameHash()));
    EXPECT_EQ(ItemOfNode(c->node), c);
    EXPECT_EQ(c->GetState(), 1);
    EXPECT_TRUE(TakeLog().empty()); // the start state runs no list
    struct Press
    {
        int32_t button;
        bool suppressed;
        int32_t state;
    };
    // Button 0 toggles to 0 and button 4 back to 1. Buttons 1 and 3 leave the state alone. With
    // the suppressed bit set, 0 no longer toggles.
    const Press presses[] = {{0, false, 0}, {4, false, 1}, {1, false, 1}, {3, false, 1}, {0, true, 1}};
    for (const Press& p : presses)
    {
        SCOPED_TRACE(p.button);
        if (p.suppressed)
            c->state->bits |= ITEM_TOGGLE_SUPPRESSED;
        EXPECT_EQ(c->HandleInput(&user, p.button, 1.0f), 0); // the item's own lists still follow
        EXPECT_EQ(c->GetState(), p.state);
    }
}

TEST_F(KindWorld, ValueItemClampsAndStepsToExactEnds)
{
    auto* v = AddKind<MenuItem_ValueItem>("v", kKindsValueItemType);
    Attach(v->Data(), kValueItemChangedListParam, "changed");
    Ready();
    // A value item starts at 0.5.
    EXPECT_EQ(v->GetValue(), 0.5f);
    Settle();
    // This local struct named Set hides the fixture's Set template for the rest of the test body.
    struct Set
    {
        float value, stored;
        bool changed;
    };
    // 1.5 clamps to 1 and counts as a change. 1.5 again stores the same 1 and reports nothing. -3
    // clamps to 0.
    const Set sets[] = {{1.5f, 1.0f, true}, {1.5f, 1.0f, false}, {-3.0f, 0.0f, true}, {0.25f, 0.25f, true}};
    for (const Set& s : sets)
    {
        SCOPED_TRACE(s.value);
        v->SetValue(s.value);
        EXPECT_EQ(v->GetValue(), s.stored);
        EXPECT_EQ(TakeKindLog(), s.changed ? Calls{"value"} : Calls{});
        EXPECT_EQ(TakeLog(), s.changed ? Calls{"changed"} : Calls{});
    }
    struct Step
    {
        float from, d, to;
        bool changed;
    };
    // 0.00005 - 0.00001 = 0.00004 is stored as 0 exactly. From 0, +0.00004 also stays 0 and
    // reports no change. 0.95 + 0.1 clamps to 1, 0.5 - 0.2 = 0.3, and from 0, -0.1 stays at 0.
    const Step steps[] = {
        {0.00005f, -0.00001f, 0.0f, true}, // below the floor is 0 exactly
        {0.0f, 0.00004f, 0.0f, false},     {0.95f, 0.1f, 1.0f, true},
        {0.5f, -0.2f, 0.3f, true},         {0.0f, -0.1f, 0.0f, false},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.from);
        v->SetValue(s.from);
        EXPECT_EQ(v->StepValue(s.d), s.changed);
        EXPECT_FLOAT_EQ(v->GetValue(), s.to);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so zero is also checked exactly.
        if (s.to == 0.0f)
            EXPECT_EQ(v->GetValue(), 0.0f);
    }
}

TEST_F(KindWorld, TenStepSliderReachesTheEndsOnceAndLeavesThemFirst)
{
    auto* s = AddKind<RecordingSlider>("s", kSliderBarType);
    Attach(s->Data(), kValueItemReachedMaximumListParam, "max");
    Ready();
    // The slider starts at 0, one of its ends, so the first step leaves the minimum.
    s->SetValue(0.0f);
    s->calls.clear();
    Settle();
    // Ten axis steps of 0.1 each take the value from 0 to 1, each returning 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s->HandleInput(&user, 3, 1.0f), 1);
    EXPECT_EQ(s->GetValue(), 1.0f);
    Calls up(10, "increased");
    // The log order is left min, ten increased, then reached max, and the max list runs once.
    up.insert(up.begin(), "left min"); // 0 was an end too
    up.push_back("reached max");
    EXPECT_EQ(s->calls, up);
    EXPECT_EQ(TakeLog(), Calls{"max"});
    s->calls.clear();
    s->HandleInput(&user, 3, 1.0f); // at the end nothing changes
    EXPECT_TRUE(s->calls.empty());
    // A negative deflection leaves the maximum before the decrease is logged, ending at 0.9.
    s->HandleInput(&user, 3, -1.0f);
    EXPECT_EQ(s->calls, (Calls{"left max", "decreased"}));
    EXPECT_NEAR(s->GetValue(), 0.9f, 1e-5f);
    EXPECT_EQ(s->HandleInput(&user, 0, 1.0f), 0); // without a cursor handler only the axis steps
}

TEST_F(KindWorld, SliderStepCountZeroFromDataSpansTheBar)
{
    auto* s = AddKind<RecordingSlider>("s", kSliderBarType);
    Set<uint8_t>(s->Data(), kSliderBarStepCountParam, 0);
    Ready();
    // With a step count of 0, one axis step covers the whole bar, up to 1.
    s->HandleInput(&user, 3, 1.0f);
    EXPECT_EQ(s->GetValue(), 1.0f);
}

TEST_F(KindWorld, IndexStepsWrapStopAndSkip)
{
    auto* x = AddKind<MenuItem_SingleIndexItem>("x", kKindsIndexItemType);
    Attach(x->Data(), kIndexItemIncrementedListParam, "inc");
    Attach(x->Data(), kIndexItemDecrementedListParam, "dec");
    Ready();
    struct Case
    {
        uint32_t from;
        int32_t n; // negative steps back
        uint8_t flags;
        std::vector<uint32_t> disabled;
        uint32_t to;
    };
    // Over five entries: 4 + 1 wraps to 0 unless stopping at the ends. 1 + 1 skips disabled 2 to
    // reach 3, or lands on 2 without skipping. 3 - 1 skips 2 and 1 to reach 0. 2 + 3 = 5 wraps to
    // 0.
    const Case cases[] = {
        {4, 1, INDEX_SKIP_DISABLED, {}, 0},
        {4, 1, INDEX_SKIP_DISABLED | INDEX_STOP_AT_ENDS, {}, 4},
        {1, 1, INDEX_SKIP_DISABLED, {2}, 3},
        {1, 1, 0, {2}, 2},
        {3, 1, INDEX_SKIP_DISABLED, {4, 0}, 1}, // wraps past two disabled entries
        {0, -1, INDEX_SKIP_DISABLED, {}, 4},
        {0, -1, INDEX_SKIP_DISABLED | INDEX_STOP_AT_ENDS, {}, 0},
        {3, -1, INDEX_SKIP_DISABLED, {2, 1}, 0},
        {2, 3, INDEX_SKIP_DISABLED, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.n);
        // Each case relies on SetEntryCount clearing the previous case's entry flags: the case
        // stepping back from 0 expects 4, which the case before it disabled.
        x->SetEntryCount(5);
        x->Index()->flags = c.flags;
        x->Index()->index = c.from;
        for (uint32_t d : c.disabled)
            x->Index()->entryFlags[d] = ENTRY_DISABLED;
        Settle();
        if (c.n > 0)
            x->IncrementIndex(uint32_t(c.n));
        else
            x->DecrementIndex(uint32_t(-c.n));
        EXPECT_EQ(x->GetIndex(), c.to);
        // Told also when the index stayed.
        EXPECT_EQ(TakeKindLog(), Calls{"index"});
        EXPECT_EQ(TakeLog(), Calls{c.n > 0 ? "inc" : "dec"});
    }
    // All disabled: the search gives up where it stands.
    x->SetEntryCount(3);
    x->Index()->entryFlags.assign(3, ENTRY_DISABLED);
    x->IncrementIndex(1);
    EXPECT_LT(x->GetIndex(), 3u);
}

TEST_F(KindWorld, SetIndexClampsSkipsAndIgnoresTheCurrentIndex)
{
    auto* x = AddKind<MenuItem_SingleIndexItem>("x", kKindsIndexItemType);
    Attach(x->Data(), kIndexItemChangedListParam, "changed");
    Ready();
    x->SetIndex(3); // no entries: stays 0, the list still runs
    EXPECT_EQ(x->GetIndex(), 0u);
    EXPECT_EQ(TakeLog(), Calls{"changed"});
    // With no entries, a step leaves the index at 0, and a step of 0 is accepted too. Settle then
    // drops whatever these logged.
    x->IncrementIndex(1);
    EXPECT_EQ(x->GetIndex(), 0u);
    x->IncrementIndex(0);
    Settle();
    x->SetEntryCount(5);
    x->Index()->entryFlags[2] = ENTRY_DISABLED;
    struct Case
    {
        uint32_t set, index;
        bool runs;
    };
    // With entry 2 disabled: 9 clamps to the last entry, 4. 4 equals the current index and runs
    // nothing. 2 skips forward to 3, and 0 is set as given.
    const Case cases[] = {{9, 4, true}, {4, 4, false}, {2, 3, true}, {0, 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        x->SetIndex(c.set);
        EXPECT_EQ(x->GetIndex(), c.index);
        EXPECT_EQ(TakeLog(), c.runs ? Calls{"changed"} : Calls{});
    }
}

TEST(ListBoxWindowTest, TheHighlightedRowShowsTheIndex)
{
    struct Case
    {
        uint32_t index, count, rows, offset, row;
    };
    // For {4, 10, 4}, index 4 cannot show on rows 0 to 3 from offset 0, so the window shifts to
    // offset 1, row 3. With 3 entries and 4 rows the offset stays 0. With one row, index 5 sits on
    // row 0 at offset 5.
    const Case cases[] = {
        {0, 10, 4, 0, 0}, {3, 10, 4, 0, 3}, {4, 10, 4, 1, 3},
        {9, 10, 4, 6, 3}, // after a wrap to the last entry: entry 9 on the last row, not entry 8
        {2, 3, 4, 0, 2},  {8, 9, 9, 0, 8}, {5, 6, 1, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.count << "/" << c.rows);
        // 99 is a sentinel: both outputs must be written for the checks to pass.
        uint32_t offset = 99, row = 99;
        ListBoxWindow(c.index, c.count, c.rows, &offset, &row);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(offset + row, c.index);
        // The offset stays within count minus rows, or at 0 when all entries fit.
        EXPECT_LE(offset, c.count > c.rows ? c.count - c.rows : 0u);
    }
}

TEST_F(KindWorld, ListBoxScrollsAtItsLastRowAndBlocksInputForTheScroll)
{
    auto* l = AddKind<MenuItem_ListBox>("l", kListBoxType);
    l->visibleRows = 3;
    Ready();
    // Built only so that its block count and flags show the locks the list box posts.
    MenuInputController controller(MenuChannel, 8); // counts the blocks
    // Axis 2 with a positive value steps down the list.
    EXPECT_EQ(l->HandleInput(&user, 2, 1.0f), 0);
    EXPECT_EQ(l->GetIndex(), 0u); // without a populator it does nothing
    CountPopulator five(5);
    l->SetPopulator(&five);
    Settle();
    // The first two steps move the highlighted row from 0 to 2 inside the window.
    l->HandleInput(&user, 2, 1.0f);
    l->HandleInput(&user, 2, 1.0f);
    EXPECT_EQ(l->row, 2u);
    EXPECT_EQ(TakeKindLog(), (Calls{"index", "index"}));
    // On the third step entry 3 is past the last row, so the offset becomes 1, the row stays 2,
    // and a lock is posted that blocks input.
    l->HandleInput(&user, 2, 1.0f);
    EXPECT_EQ(l->GetIndex(), 3u);
    EXPECT_EQ(l->offset, 1u);
    EXPECT_EQ(l->row, 2u);
    EXPECT_EQ(TakeKindLog(), (Calls{"index", "block 0"}));
    EXPECT_TRUE(controller.flags & INPUT_BLOCKED);
    // The scroll lasts 400 ms. At 399 ms it is still scrolling; at 400 ms it ends and posts the
    // release, leaving blockCount at 0.
    Now() += 399000000ull;
    l->Update();
    EXPECT_TRUE(l->scrolling);
    EXPECT_TRUE(TakeKindLog().empty());
    Now() += 1000000ull;
    l->Update();
    EXPECT_FALSE(l->scrolling);
    EXPECT_EQ(TakeKindLog(), Calls{"block 1"});
    EXPECT_FALSE(controller.flags & INPUT_BLOCKED);
    EXPECT_EQ(controller.blockCount, 0);
    // The first step reaches entry 4 and scrolls again; the second finds no further entry.
    l->HandleInput(&user, 2, 1.0f);
    l->HandleInput(&user, 2, 1.0f); // at the last entry nothing happens
    EXPECT_EQ(l->GetIndex(), 4u);
    EXPECT_EQ(l->EntryOnRow(), 4u);
    // These updates end that scroll and release its lock before the logs are cleared.
    l->Update();
    Now() += 400000000ull;
    l->Update();
    Settle();
    // Back up through the rows, then a wrap from the first entry to the last.
    for (int i = 0; i < 4; ++i)
    {
        // Each step back waits out a possible scroll before the next one.
        l->HandleInput(&user, 2, -1.0f);
        Now() += 400000000ull;
        l->Update();
    }
    EXPECT_EQ(l->GetIndex(), 0u);
    EXPECT_EQ(l->offset, 0u);
    EXPECT_EQ(l->row, 0u);
    // From entry 0 the step wraps to 4, and the window jumps to offset 2 = 5 - 3, keeping entry 4
    // on the last row.
    l->DecrementIndex(1);
    EXPECT_EQ(l->GetIndex(), 4u);
    EXPECT_EQ(l->offset, 2u);
    EXPECT_EQ(l->EntryOnRow(), 4u);
}

TEST_F(KindWorld, SingleDisplaySliderIgnoresTheAxisWhileItSlides)
{
    auto* d = AddKind<MenuItem_SingleDisplaySlider>("d", kSingleDisplaySliderType);
    Ready();
    CountPopulator five(5);
    d->SetPopulator(&five);
    d->Index()->entryFlags[2] = ENTRY_DISABLED;
    Settle();
    // The first axis step moves the index from 0 to 1 and returns 0.
    EXPECT_EQ(d->HandleInput(&user, 3, 1.0f), 0);
    EXPECT_EQ(d->GetIndex(), 1u);
    // While the slide is busy, further axis input is ignored and the index stays at 1.
    d->HandleInput(&user, 3, 1.0f);
    d->HandleInput(&user, 3, -1.0f);
    EXPECT_EQ(d->GetIndex(), 1u);
    d->Update(); // the step's lists are done
    EXPECT_EQ(d->busy, 0);
    // This step lands on disabled entry 2. The following Update moves on to 3 and keeps the item
    // busy for one more Update.
    d->HandleInput(&user, 3, 1.0f);
    EXPECT_EQ(d->GetIndex(), 2u); // the slider lands on the disabled entry, then steps on
    d->Update();
    EXPECT_EQ(d->GetIndex(), 3u);
    EXPECT_EQ(d->busy, 1);
    d->Update();
    EXPECT_EQ(d->busy, 0);
    // A zero axis value and button 0 leave the index where it is.
    d->HandleInput(&user, 3, 0.0f); // no axis value
    d->HandleInput(&user, 0, 1.0f);
    EXPECT_EQ(d->GetIndex(), 3u);
}
