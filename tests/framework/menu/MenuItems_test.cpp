// Menu items and their container: automatic neighbours and wrap, state bits, highlight moves and their
// events, removing and replacing items, button lists, and the page's component list.
#include <cmath>

#include "MenuItemWorld.h"

using namespace menutest;
using namespace tarsktech::framework::menu;

namespace
{
// Used only to turn the case angles into radians.
constexpr float kPi = 3.14159265f;
}

// Worked cases: vertical 10 degrees puts b at about (17.4, 98.5) and links; 20 degrees gives
// (34.2, 94.0) and does not. Horizontal 2 degrees gives (99.94, 3.49) and links; 3 degrees gives
// (99.86, 5.23) and does not.
TEST_F(ItemWorld, NeighbourConeFollowsTheStoredFormula)
{
    // The cone is |ideal - ny| < 0.5 sin(angle): about 17 degrees off vertical, 2.5 off horizontal.
    struct Case
    {
        float degrees;
        bool vertical;
        bool linked;
    };
    const Case cases[] = {{0, true, true},  {10, true, true},  {20, true, false},
                          {0, false, true}, {2, false, true},  {3, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.degrees) + (c.vertical ? " vertical" : " horizontal"));
        // Each case needs a fresh world, so the fixture is torn down and rebuilt by hand; the test
        // framework's own TearDown then clears the last case.
        TearDown();
        SetUp();
        const float r = c.degrees * kPi / 180.0f;
        RecordingItem* a = AddItem("a", 0, 0);
        RecordingItem* b = c.vertical ? AddItem("b", 100 * std::sin(r), 100 * std::cos(r))
                                      : AddItem("b", 100 * std::cos(r), 100 * std::sin(r));
        // Wrap is turned off on both items so that an expected null is not filled in by a wrap
        // link between the two ends.
        Set<uint8_t>(a->Data(), kItemWrapParam, 0);
        Set<uint8_t>(b->Data(), kItemWrapParam, 0);
        Ready();
        const int32_t direction = c.vertical ? kDirectionUp : kDirectionRight;
        EXPECT_EQ(Items().Neighbour(a, direction), c.linked ? b : nullptr);
        // direction ^ 1 is taken as the opposite direction, so the test relies on opposite
        // directions differing only in their lowest bit.
        EXPECT_EQ(Items().Neighbour(b, direction ^ 1), c.linked ? a : nullptr);
    }
}

// near wins although far was added first; far, which lies straight up, still stays a's left
// neighbour because it was set explicitly, and "left" at x = -50 finds a to its right.
TEST_F(ItemWorld, NearestCandidateWinsAndExplicitNeighboursStay)
{
    RecordingItem* a = AddItem("a", 0, 0);
    RecordingItem* far = AddItem("far", 0, 200);
    RecordingItem* near = AddItem("near", 0, 100);
    RecordingItem* left = AddItem("left", -50, 0);
    SetNode(a->Data(), kItemNeighbourParams[kDirectionLeft], far->node); // explicit, kept
    Ready();
    EXPECT_EQ(Items().Neighbour(a, kDirectionUp), near);
    EXPECT_EQ(Items().Neighbour(a, kDirectionLeft), far);
    EXPECT_EQ(Items().Neighbour(left, kDirectionRight), a);
}

// Down moves towards smaller y (top at 200 goes to middle at 100). Wrap joins the ends, so top's
// up is bottom and bottom's down is top.
TEST_F(ItemWorld, WrapLinksTheEndsOfEachChain)
{
    RecordingItem* top = AddItem("top", 0, 200);
    RecordingItem* middle = AddItem("middle", 0, 100);
    RecordingItem* bottom = AddItem("bottom", 0, 0);
    Ready();
    EXPECT_EQ(Items().Neighbour(top, kDirectionDown), middle);
    EXPECT_EQ(Items().Neighbour(top, kDirectionUp), bottom);
    EXPECT_EQ(Items().Neighbour(bottom, kDirectionDown), top);
    EXPECT_EQ(Items().Neighbour(middle, kDirectionUp), top);
    EXPECT_EQ(Items().Neighbour(bottom, kDirectionUp), middle);
    // A single row has no horizontal chain to close.
    EXPECT_EQ(Items().Neighbour(middle, kDirectionLeft), nullptr);
}

// The hidden item between a and c is skipped, so a links straight to c, and it gets no links of
// its own in any of the four directions.
TEST_F(ItemWorld, HiddenAtStartItemsHaveNoNeighboursAndAreSkipped)
{
    RecordingItem* a = AddItem("a", 0, 200);
    RecordingItem* hidden = AddItem("hidden", 0, 100);
    RecordingItem* c = AddItem("c", 0, 0);
    Set<uint8_t>(hidden->Data(), kItemHiddenAtStartParam, 1);
    Ready();
    EXPECT_TRUE(hidden->IsHidden());
    EXPECT_FALSE(hidden->node->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_EQ(Items().Neighbour(a, kDirectionDown), c);
    for (int32_t d = 0; d < 4; ++d)
        EXPECT_EQ(Items().Neighbour(hidden, d), nullptr);
}

// One neighbour is a plain node with no item, and the other is an item on page 11; both lead
// FindNeighbour back to a itself.
TEST_F(ItemWorld, ANeighbourThatIsNoItemOfThePageStopsAtTheStart)
{
    RecordingItem* a = AddItem("a", 0, 0);
    CFWorldNode* plain = AddNode(sector, page->node, "plain", 0);
    RecordingPage* other = AddPage(sector, 11);
    auto* foreign = new RecordingItem(nullptr);
    CFWorldNode* fn = AddNode(sector, other->node, "foreign", kMenuItemType, foreign);
    owned.push_back(foreign);
    SetNode(a->Data(), kItemNeighbourParams[kDirectionDown], plain);
    SetNode(a->Data(), kItemNeighbourParams[kDirectionUp], fn);
    Ready();
    EXPECT_EQ(Items().FindNeighbour(a, kDirectionDown, false, false), a);
    EXPECT_EQ(Items().FindNeighbour(a, kDirectionUp, false, false), a);
    // a is highlighted and the log emptied first, so the final check sees only what the two moves
    // posted, which is nothing.
    Items().SetHighlighted(a, &user, kDirectionNone);
    TakeItemLog();
    page->MoveHighlight(kDirectionDown, &user);
    page->MoveHighlight(kDirectionUp, &user);
    EXPECT_EQ(Items().highlighted, a);
    EXPECT_TRUE(TakeItemLog().empty());
}

TEST_F(ItemWorld, LockStateBitsAndEvents)
{
    RecordingItem* a = AddItem("a", 0, 0);
    AttachItem(a, ITEM_LIST_LOCK, "lock");
    AttachItem(a, ITEM_LIST_UNLOCK, "unlock");
    Ready();
    struct Step
    {
        int32_t call;
        uint8_t bits;
        bool posts;
        const char* list;
    };
    // Each step gives the value passed, the expected lock bits, whether a lock event posts, and
    // which attached list runs. Re-locking or re-unlocking posts nothing, and the final re-lock
    // clears ITEM_NEWLY_UNLOCKED again.
    const Step steps[] = {
        {1, ITEM_LOCKED, true, "lock"},          {1, ITEM_LOCKED, false, nullptr},
        {0, ITEM_NEWLY_UNLOCKED, true, "unlock"}, {0, ITEM_NEWLY_UNLOCKED, false, nullptr},
        {7, ITEM_NEWLY_UNLOCKED, false, nullptr}, // any value but 1 unlocks
        {1, ITEM_LOCKED, true, "lock"},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.call);
        a->SetLockedState(s.call);
        EXPECT_EQ(a->state->bits & (ITEM_LOCKED | ITEM_NEWLY_UNLOCKED), s.bits);
        EXPECT_EQ(TakeItemLog(), s.posts ? std::vector<std::string>{"lock a"} : std::vector<std::string>{});
        EXPECT_EQ(TakeLog(), s.list ? std::vector<std::string>{s.list} : std::vector<std::string>{});
    }
    // An owner value set with 1 stays pending, and one set with 2 clears the pending bit and
    // stores 43.
    a->SetOwnerValue(1, 42);
    EXPECT_TRUE(a->Has(ITEM_OWNER_PENDING));
    a->SetOwnerValue(2, 43);
    EXPECT_FALSE(a->Has(ITEM_OWNER_PENDING));
    EXPECT_EQ(a->state->ownerValue, 43);
}

TEST_F(ItemWorld, LockedAtStartLeavesTheNewlyUnlockedBitClear)
{
    RecordingItem* a = AddItem("a", 0, 0);
    Set<uint8_t>(a->Data(), kItemLockedAtStartParam, 1);
    Ready();
    // Locked at start gives exactly ITEM_LOCKED, with no lock event or list, unlike the later
    // SetLockedState calls.
    EXPECT_EQ(a->state->bits, ITEM_LOCKED);
    // The first hide returns 0 and posts "hidden a"; a second hide returns 1 and posts nothing.
    EXPECT_EQ(a->SetHiddenState(1), 0);
    EXPECT_EQ(a->SetHiddenState(1), 1);
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"hidden a"}));
    a->SetHiddenState(0);
    EXPECT_TRUE(a->node->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"shown a"}));
}

TEST_F(ItemWorld, HighlightMovesPostInOrderAndCarryTheirFlags)
{
    RecordingItem* a = AddItem("a", 0, 100);
    RecordingItem* b = AddItem("b", 0, 0);
    AttachItem(a, ITEM_LIST_HIGHLIGHT, "a highlight");
    AttachItem(a, ITEM_LIST_UNHIGHLIGHT, "a unhighlight");
    Ready();
    // Without a user the call returns 0 and highlights nothing.
    EXPECT_EQ(Items().SetHighlighted(a, nullptr, kDirectionDown), 0); // no user: ignored
    EXPECT_EQ(Items().highlighted, nullptr);

    Items().SetHighlighted(a, &user, kDirectionNone);
    // A highlight with kDirectionNone passes flag 0x02 to OnHighlight.
    EXPECT_EQ(a->highlightFlags, (std::vector<int32_t>{0x02}));
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"highlighted a", "changed a", "highlight changed"}));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a highlight"}));

    Items().SetHighlighted(a, &user, kDirectionDown); // already: nothing runs, nothing posts
    EXPECT_TRUE(TakeItemLog().empty());
    EXPECT_TRUE(TakeLog().empty());
    // Highlighting an item that is already highlighted returns 1 and posts nothing.
    EXPECT_EQ(a->OnHighlight(0), 1);
    EXPECT_TRUE(TakeItemLog().empty());

    // Direction d passes 0x08 << d: for example, d = 2 gives 0x20. The loop alternates between b
    // and a, so each move first unhighlights the other item.
    const int32_t flags[4] = {0x08, 0x10, 0x20, 0x40};
    for (int32_t d = 0; d < 4; ++d)
    {
        RecordingItem* to = d % 2 ? a : b;
        RecordingItem* from = d % 2 ? b : a;
        to->highlightFlags.clear();
        Items().SetHighlighted(to, &user, d);
        EXPECT_EQ(to->highlightFlags, (std::vector<int32_t>{flags[d]}));
        EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"unhighlighted " + names[from], "highlighted " + names[to],
                                                           "changed " + names[to], "highlight changed"}));
    }
    TakeLog();
    // After d = 3 the highlight is on a, so b is not highlighted and unhighlighting it returns 0.
    EXPECT_EQ(b->OnUnhighlight(0), 0); // not highlighted
    EXPECT_TRUE(TakeItemLog().empty());
}

TEST_F(ItemWorld, ALockedTargetIsReplacedAndALockedHighlightRunsTheLockedList)
{
    RecordingItem* a = AddItem("a", 0, 200);
    RecordingItem* b = AddItem("b", 0, 100);
    RecordingItem* c = AddItem("c", 0, 0);
    AttachItem(b, ITEM_LIST_HIGHLIGHT_LOCKED, "b locked highlight");
    Ready();
    Items().SetHighlighted(a, &user, kDirectionNone);
    // With b locked, a move down onto b carries on the same way to c. Once
    // CONTAINER_LOCKED_HIGHLIGHT is set, b itself is highlighted and its locked-highlight list
    // runs.
    b->SetLockedState(1);
    Items().SetHighlighted(b, &user, kDirectionDown);
    EXPECT_EQ(Items().highlighted, c); // on along the side b was reached from
    Items().flags |= CONTAINER_LOCKED_HIGHLIGHT;
    TakeLog();
    Items().SetHighlighted(b, &user, kDirectionUp);
    EXPECT_EQ(Items().highlighted, b);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b locked highlight"}));
}

TEST_F(ItemWorld, DirectHighlightHighlightsTheNewItemBeforeLeavingTheOld)
{
    RecordingItem* a = AddItem("a", 0, 100);
    RecordingItem* b = AddItem("b", 0, 0);
    Ready();
    // A direct highlight passes 0x03 and posts the new item's highlight before the old item's
    // unhighlight, the opposite of SetHighlighted's order.
    Items().SetHighlightedDirect(a);
    TakeItemLog();
    Items().SetHighlightedDirect(b);
    EXPECT_EQ(b->highlightFlags, (std::vector<int32_t>{0x03}));
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"highlighted b", "unhighlighted a", "changed b",
                                                       "highlight changed"}));
    // Clearing with null still remembers b as lastHighlighted and posts "changed none".
    Items().SetHighlightedDirect(nullptr);
    EXPECT_EQ(Items().highlighted, nullptr);
    EXPECT_EQ(Items().lastHighlighted, b);
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"unhighlighted b", "changed none", "highlight changed"}));
}

TEST_F(ItemWorld, RemovingTheHighlightedMiddleItemClosesTheGap)
{
    RecordingItem* i0 = AddItem("i0", 0, 300);
    RecordingItem* i1 = AddItem("i1", 0, 200);
    RecordingItem* i2 = AddItem("i2", 0, 100);
    RecordingItem* i3 = AddItem("i3", 0, 0);
    Ready();
    Items().SetHighlighted(i1, &user, kDirectionNone);
    TakeItemLog();
    // Removing i1 moves each item below it up one slot (i2 from 100 to 200, i3 from 0 to 100),
    // while i0 stays; the links close over the gap and the bottom-to-top wrap remains.
    Items().RemoveItem(i1, 1);
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"hidden i1", "unhighlighted i1", "changed none",
                                                       "highlight changed"}));
    EXPECT_EQ(Items().highlighted, nullptr);
    float x = 0, y = 0;
    i2->GetNodePosition(&x, &y);
    EXPECT_EQ(y, 200.0f);
    i3->GetNodePosition(&x, &y);
    EXPECT_EQ(y, 100.0f);
    i0->GetNodePosition(&x, &y);
    EXPECT_EQ(y, 300.0f);
    EXPECT_EQ(Items().Neighbour(i0, kDirectionDown), i2);
    EXPECT_EQ(Items().Neighbour(i2, kDirectionUp), i0);
    EXPECT_EQ(Items().Neighbour(i3, kDirectionDown), i0); // the wrap stays
    for (int32_t d = 0; d < 4; ++d)
        EXPECT_EQ(Items().Neighbour(i1, d), nullptr);
    // A second removal of the now hidden i1 returns 1 and posts nothing.
    EXPECT_EQ(Items().RemoveItem(i1, 1), 1); // already hidden: nothing
    EXPECT_TRUE(TakeItemLog().empty());
}

TEST_F(ItemWorld, ReplacingAnItemHandsOverItsPlaceLinksAndHighlight)
{
    RecordingItem* a = AddItem("a", 0, 100);
    RecordingItem* b = AddItem("b", 0, 0);
    RecordingItem* spare = AddItem("spare", 300, 300);
    Set<uint8_t>(spare->Data(), kItemHiddenAtStartParam, 1);
    Ready();
    Items().SetHighlighted(b, &user, kDirectionNone);
    TakeItemLog();
    // spare, which starts hidden at (300, 300), takes b's place at (0, 0), its links and the
    // highlight, while b becomes hidden.
    EXPECT_EQ(Items().ReplaceItem(b, spare), 1);
    EXPECT_TRUE(b->IsHidden());
    EXPECT_FALSE(spare->IsHidden());
    EXPECT_EQ(Items().Neighbour(a, kDirectionDown), spare);
    EXPECT_EQ(Items().Neighbour(spare, kDirectionUp), a);
    EXPECT_EQ(Items().highlighted, spare);
    // x and y start at 1, so the zeros checked below must come from GetNodePosition.
    float x = 1, y = 1;
    spare->GetNodePosition(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // Swapping back works because b is now hidden; a is visible, so replacing with it returns 0.
    EXPECT_EQ(Items().ReplaceItem(spare, b), 1);
    EXPECT_EQ(Items().ReplaceItem(spare, a), 0); // the replacement must be hidden
}

TEST_F(ItemWorld, ACursorOnlyItemIsNeverFirstOrDefault)
{
    RecordingItem* cursorOnly = AddItem("cursor", -100, -100);
    RecordingItem* a = AddItem("a", 0, 0);
    // Cursor region mode 2 makes the item cursor-only: the page's default-item setting that names
    // it gives no default, firstItem skips it, and it has no neighbour.
    Set<int32_t>(cursorOnly->Data(), kItemCursorRegionModeParam, 2);
    SetNode(page->Data(), kPageDefaultItemParam, cursorOnly->node);
    Ready();
    EXPECT_TRUE(cursorOnly->IsCursorOnly());
    EXPECT_EQ(Items().defaultItem, nullptr);
    EXPECT_EQ(Items().firstItem, a);
    EXPECT_EQ(Items().FindNeighbour(cursorOnly, kDirectionUp, false, false), nullptr);
    // The reset lands on a and passes flag 0x05.
    Items().ResetHighlight(1, 1);
    EXPECT_EQ(Items().highlighted, a);
    EXPECT_EQ(a->highlightFlags, (std::vector<int32_t>{0x05}));
}

TEST_F(ItemWorld, ButtonListsByButtonAndValue)
{
    RecordingItem* a = AddItem("a", 0, 0);
    RecordingItem* plain = AddItem("plain", 100, 0);
    // All 25 list slots on a hold a list, so each case shows which slot a button and value pick;
    // button 12 picks none.
    for (int32_t n = 1; n <= 25; ++n)
        Attach(a->Data(), kMenuItemSlots[n - 1].list, "list");
    Attach(plain->Data(), kMenuItemSlots[ITEM_LIST_SELECT - 1].list, "select");
    Ready();
    struct Case
    {
        int32_t button;
        float value;
        int32_t list;
        bool select;
    };
    // Button 2 picks 19 for value 1 and 18 for value 0; button 3 picks 17 for 0.5 and 16 for -1.
    // Only button 4, on list 2, sets select.
    const Case cases[] = {{0, 0, 1, false},   {4, 0, 2, true},   {1, 0, 3, false},  {5, 0, 3, false},
                          {2, 1, 19, false},  {2, 0, 18, false}, {3, 0.5f, 17, false}, {3, -1, 16, false},
                          {6, 0, 4, false},   {11, 0, 9, false}, {12, 0, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        const MenuButtonList got = a->GetButtonActionList(c.button, c.value);
        EXPECT_EQ(got.list, c.list ? a->List(c.list) : nullptr);
        EXPECT_EQ(got.select, c.select);
    }
    // plain has only a select list, so button 0 falls back to ITEM_LIST_SELECT with select set,
    // whereas on a it picks list 1 without select.
    const MenuButtonList fallback = plain->GetButtonActionList(0, 0);
    EXPECT_EQ(fallback.list, plain->List(ITEM_LIST_SELECT));
    EXPECT_TRUE(fallback.select);
}

TEST_F(ItemWorld, PageEnterAndExitReachItemsAndComponents)
{
    RecordingItem* a = AddItem("a", 0, 0);
    RecordingComponent* c = AddComponent("c");
    AttachItem(a, ITEM_LIST_PAGE_ENTER, "item enter");
    AttachItem(a, ITEM_LIST_PAGE_ENTER_ALT, "item enter alt");
    Attach(c->Data(), kMenuComponentSlots[0].list, "component enter");
    Attach(c->Data(), kMenuComponentSlots[2].list, "component enter alt");
    Ready();
    a->SetOwnerValue(1, 5);
    // Enter(0) runs the item's enter list and then the component's; it also settles the pending
    // owner value, keeping 5.
    page->Enter(0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"item enter", "component enter"}));
    EXPECT_FALSE(a->Has(ITEM_OWNER_PENDING));
    EXPECT_EQ(a->state->ownerValue, 5);
    EXPECT_TRUE(c->flags & COMPONENT_ON_PAGE);
    // Exit clears COMPONENT_ON_PAGE. Enter(1) then runs the alternate lists of both the item and
    // the component.
    page->Exit(0);
    EXPECT_FALSE(c->flags & COMPONENT_ON_PAGE);
    page->Enter(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"item enter alt", "component enter alt"}));
}

TEST_F(ItemWorld, ComponentListLeavesOutNestedAndUnlistedComponents)
{
    RecordingComponent* outer = AddComponent("outer");
    RecordingComponent* nested = AddComponent("nested", outer->node);
    RecordingComponent* unlisted = AddComponent("unlisted");
    RecordingComponent* bare = AddComponent("bare");
    Set<uint8_t>(unlisted->Data(), kComponentListedParam, 0);
    RecordingItem* a = AddItem("a", 0, 0);
    RecordingItem* inner = AddItem("inner", 0, 50, a->node); // an item's own item
    Ready();
    // Only outer and bare are listed, in the order they were added: a component nested in another
    // and one with the listed flag at 0 are left out and never initialised, and an item below an
    // item is not in the container.
    ASSERT_EQ(page->components->Count(), 2u);
    EXPECT_EQ(page->components->At(0), outer);
    EXPECT_EQ(page->components->At(1), bare);
    EXPECT_EQ(nested->initialised + unlisted->initialised, 0);
    EXPECT_EQ(outer->initialised, 1);
    EXPECT_EQ(Items().Count(), 1u);
    EXPECT_FALSE(Items().Contains(inner));

    // Both lists absent: entering still sets the on-page bit.
    page->Enter(1);
    EXPECT_TRUE(bare->flags & COMPONENT_ON_PAGE);
    EXPECT_FALSE(unlisted->flags & COMPONENT_ON_PAGE);

    // A button the highlighted item consumes never reaches the components.
    Items().SetHighlightedDirect(a);
    a->consumes = 9;
    // The highlighted item consumes button 9, so the page returns 1 and no component sees it.
    // Button 8 is not consumed, returns 0, and reaches each listed component but not the unlisted
    // one.
    EXPECT_EQ(page->HandleInput(&user, 9, 1.0f), 1);
    EXPECT_TRUE(outer->buttons.empty());
    EXPECT_EQ(page->HandleInput(&user, 8, 1.0f), 0);
    EXPECT_EQ(outer->buttons, (std::vector<int32_t>{8}));
    EXPECT_EQ(bare->buttons, (std::vector<int32_t>{8}));
    EXPECT_TRUE(unlisted->buttons.empty());
}

TEST_F(ItemWorld, AWaitingComponentListFinishesInLaterUpdatesWithTheRecordCurrent)
{
    RecordingComponent* c = AddComponent("c");
    // This list is attached with the extra argument 2; Enter runs nothing at once, and its text
    // appears only after two Step calls on the record.
    Attach(c->Data(), kMenuComponentSlots[0].list, "late enter", 2);
    Ready();
    page->Enter(0);
    EXPECT_TRUE(TakeLog().empty());
    record.Step();
    record.Step();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"late enter"}));
}

TEST_F(ItemWorld, TheRectangleIsCentredFromTheAnchor)
{
    RecordingItem* a = AddItem("a", 0, 0);
    Ready();
    struct Case
    {
        float ax, ay, cx, cy;
    };
    // Worked numbers: position (10, 20), size 4 by 2. The centre's x is 10 + (0.5 - pivotX) * 4,
    // so pivot 0 gives 12. The centre's y is 20 + (pivotY - 0.5) * 2, so pivot 1 gives 21.
    const Case cases[] = {{0.5f, 0.5f, 10, 20}, {0, 1, 12, 21}, {1, 0, 8, 19}};
    for (const Case& c : cases)
    {
        a->matrix.m[3][0] = 10;
        a->matrix.m[3][1] = 20;
        a->width = 4;
        a->height = 2;
        a->pivotX = c.ax;
        a->pivotY = c.ay;
        a->UpdateRectangle();
        EXPECT_FLOAT_EQ(a->rect.centreX, c.cx);
        EXPECT_FLOAT_EQ(a->rect.centreY, c.cy);
        EXPECT_FLOAT_EQ(a->rect.width, 4);
    }
}

// A page link: a local user's highlighted item names the target first; a remote user, no user, or an item
// link naming no page fall back to the page's own link.
TEST_F(ItemWorld, ResolveLinkTriesTheLocalUsersHighlightedItemFirst)
{
    // The item's link param is changed in each case, while the page's own link stays fixed at page
    // 12.
    RecordingPage* byItem = AddPage(sector, 11);
    RecordingPage* byPage = AddPage(sector, 12);
    RecordingItem* a = AddItem("a", 0, 0);
    SetNode(page->Data(), kPageDefaultItemParam, a->node);
    Set<int32_t>(page->Data(), kPageLinkParams[1], 12);
    MenuSystem* menu = MakeMenu({sector});
    menu->Start(10, nullptr);
    // The menu is started on page 10 and settled, so a is highlighted through the page's default
    // item before any link is resolved.
    Settle(menu);
    ASSERT_EQ(menu->GetTopPage(), page);
    ASSERT_EQ(Items().highlighted, a);
    CUser remote;
    struct Case
    {
        int32_t itemLink;
        CUser* user;
        MenuPage* expected;
    };
    const Case cases[] = {
        {11, &user, byItem},  // the item's link wins
        {11, &remote, byPage}, // a remote user follows the page
        {11, nullptr, byPage},
        {77, &user, byPage},  // the item's link names no page
        {0, &user, byPage},
    };
    for (const Case& c : cases)
    {
        Set<int32_t>(a->Data(), kPageLinkParams[1], c.itemLink);
        // The item link is printed on failure, since several cases share the same expected page.
        EXPECT_EQ(menu->ResolveLink(1, c.user), c.expected) << c.itemLink;
    }
}
