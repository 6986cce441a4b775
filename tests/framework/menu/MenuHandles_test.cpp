// Menu handles: the injected buttons, the switch's ends, trigger pulses once or repeated, the state
// taken from the linked item and broadcasts, slot lists per item, and the grip's return.
#include "MenuComponentWorld.h"

#include <algorithm>

#include "framework/actions/FrameworkConditions.h"
#include "framework/menu/MenuHandleKinds.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "world/CFWorldNode.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;

// Data parameter hashes as they are used below: the switch's on and off destination nodes, a
// destination's one-shot flag and the slot list's per-item flag.
constexpr uint32_t kSwitchOn = 0x2F2DEA3Fu;
constexpr uint32_t kSwitchOff = 0xC20A23E8u;
constexpr uint32_t kOneShot = 0x318CF07Bu;
constexpr uint32_t kPerItem = 0xF087A077u;

TEST(MenuHandleButtons, InjectedButtonTable)
{
    struct Case
    {
        int32_t index, button;
        float value;
    };
    // Indexes 1 and 2 give buttons 0 and 1 at +1, 3 to 6 pair up as buttons 2 and 3 at -1 then +1,
    // and from 7 on the button is the index less 3 (7 gives 4, 16 gives 13).
    const Case cases[] = {{1, 0, 1.0f}, {2, 1, 1.0f}, {3, 2, -1.0f}, {4, 2, 1.0f},  {5, 3, -1.0f},
                          {6, 3, 1.0f}, {7, 4, 1.0f}, {11, 8, 1.0f}, {12, 9, 1.0f}, {16, 13, 1.0f}};
    for (const Case& c : cases)
    {
        int32_t button = -1;
        float value = 0.0f;
        ASSERT_TRUE(InjectedButtonOf(c.index, &button, &value)) << c.index;
        EXPECT_EQ(button, c.button) << c.index;
        EXPECT_EQ(value, c.value) << c.index;
    }
    int32_t button = 0;
    float value = 0.0f;
    // Only 1 to 16 are valid; 0, 17 and -1 are refused.
    EXPECT_FALSE(InjectedButtonOf(0, &button, &value));
    EXPECT_FALSE(InjectedButtonOf(17, &button, &value));
    EXPECT_FALSE(InjectedButtonOf(-1, &button, &value));
}

class Handles : public ComponentWorld
{
  protected:
    template <class T> T* MakeHandle(const char* type)
    {
        T* h = Component<T>(type);
        // The grip starts at (0, 0), the home position the drags below start from.
        grip = PlacedOverlay(h->node, "Framework_MenuComponent_Handle_Grip", 0.0f, 0.0f);
        return h;
    }
    // Hover the grip at home, then drag to the point.
    void Drag(MenuComponent_Handle* h, float x, float y)
    {
        // The cursor is taken over the grip before it moves, so the Update that follows drags the
        // grip to the new point.
        h->HandleCursor(&user, &entry);
        PointAt(x, y);
        h->Update();
    }
    BehaviourOverlay* grip = nullptr;
};

TEST_F(Handles, SwitchTurnsOnNearTheEndAndDisarmsHalfway)
{
    auto* h = MakeHandle<MenuComponent_SwitchHandle>("Framework_MenuComponent_SwitchHandle");
    BehaviourOverlay* on =
        PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 100.0f, 0.0f);
    BehaviourOverlay* off =
        PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 0.0f, 0.0f);
    Set<uint8_t>(on->node->EntityClass(), kOneShot, 0);
    SetNode(h->Data(), kSwitchOn, on->node);
    SetNode(h->Data(), kSwitchOff, off->node);
    Ready();
    h->OnPageEnter(0);
    ASSERT_TRUE(h->IsActive());
    EXPECT_FALSE(h->switchOn);

    // The travel is 0 to 100, so 0.1 % is 0.1; 99.95 is 0.05 from the on end, close enough to
    // count as arriving there.
    Drag(h, 99.95f, 0.0f);
    EXPECT_TRUE(h->switchOn);
    EXPECT_EQ(pulses, 1);
    EXPECT_FLOAT_EQ(h->homeX, 100.0f); // home follows the state
    EXPECT_TRUE(h->pulse->Armed());    // a repeating position stays armed

    // Halfway the switch keeps its state but its pulse disarms, while the grip follows the cursor
    // to 50.
    PointAt(50.0f, 0.0f);
    h->Update();
    EXPECT_TRUE(h->switchOn);
    EXPECT_FALSE(h->pulse->Armed());
    EXPECT_FLOAT_EQ(grip->values[tarsktech::overlay::OVERLAY_POSITION_X].value, 50.0f);

    PointAt(0.04f, 0.0f); // within 0.1 % of the off end
    h->Update();
    EXPECT_FALSE(h->switchOn);
    // Arriving at the off end turns the switch off and pulses a second time.
    EXPECT_EQ(pulses, 2);
}

// One-shot destinations fire once per arrival; the others every pulse period while the grip stays.
TEST_F(Handles, TriggerPulsesOncePerArrivalOrEveryPeriod)
{
    for (const bool oneShot : {true, false})
    {
        SCOPED_TRACE(oneShot ? "one-shot" : "repeating");
        // Each pass builds a fresh handle; only the pulse count needs resetting by hand.
        pulses = 0;
        auto* h = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
        BehaviourOverlay* d =
            PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 100.0f, 0.0f);
        Set<uint8_t>(d->node->EntityClass(), kOneShot, oneShot ? 1 : 0);
        Set<int32_t>(d->node->EntityClass(), kPulseButtonParam, 4);
        // The handle is initialised on its own rather than through the page's Ready().
        h->Initialise(nullptr, &record, MenuChannel, 8);
        h->OnPageEnter(0);
        // The cursor rests on the grip at home, so Drag can pick it up.
        PointAt(0.0f, 0.0f);
        Drag(h, 100.0f, 0.0f);
        EXPECT_EQ(pulses, 1);
        for (int i = 0; i < 8; ++i) // two seconds on a 0.25 s clock
        {
            Step(0.25f);
            h->HandleCursor(&user, &entry);
            h->Update();
        }
        // The repeating destination adds four pulses over the two seconds, five in all; the
        // one-shot one keeps its single pulse.
        EXPECT_EQ(pulses, oneShot ? 1 : 5);
        // Away and back: a new arrival.
        PointAt(5.0f, 0.0f);
        h->Update();
        PointAt(100.0f, 0.0f);
        h->Update();
        EXPECT_EQ(pulses, oneShot ? 2 : 6);
        EXPECT_EQ(log.back(), "button 2 1"); // index 4 is button 2, +1
        // Ends this handle before the next pass makes another.
        h->OnPageExit(0);
    }
}

TEST_F(Handles, FiveDestinationsKeepTheFirstFour)
{
    auto* h = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    std::vector<CFWorldNode*> made5;
    for (int i = 0; i < 5; ++i)
    {
        CFWorldNode* fifth = PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination",
                                           20.0f * float(i + 1), 0.0f)
                                 ->node;
        fifth->NameHash() = qkNameHash(("Destination" + std::to_string(i)).c_str());
        made5.push_back(fifth);
    }
    h->Initialise(nullptr, &record, MenuChannel, 8);
    // Five destinations are placed at x = 20 to 100, but the handle keeps four.
    EXPECT_EQ(h->destinationCount, 4);
    int known = 0;
    for (CFWorldNode* n : made5)
        known += h->IsDestinationEnabled(n) ? 1 : 0;
    EXPECT_EQ(known, 4); // one of the five is left out
    // Disabling a destination also clears its node's visible flag and leaves the others enabled.
    h->SetDestinationEnabled(h->destinations[1].node, false);
    EXPECT_FALSE(h->IsDestinationEnabled(h->destinations[1].node));
    EXPECT_FALSE(h->destinations[1].node->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_TRUE(h->IsDestinationEnabled(h->destinations[0].node));
}

TEST_F(Handles, LinkedItemBroadcastAndPageDecideWhetherTheHandleIsActive)
{
    auto* h = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    MenuItem* item = Item(0.0f, 200.0f);
    // Links the handle to the item, whose state then decides whether the handle is active.
    SetNode(h->Data(), kHandleItemParam, item->node);
    Ready();
    // Asserted because the item's state bits are changed below.
    ASSERT_NE(item->state, nullptr);
    h->OnPageEnter(0);
    h->Update();
    EXPECT_TRUE(h->IsActive());

    // A hidden item makes the handle inactive, and an inactive handle takes no hover.
    item->state->bits |= ITEM_HIDDEN;
    h->Update();
    EXPECT_FALSE(h->IsActive());
    h->HandleCursor(&user, &entry);
    EXPECT_EQ(h->hoverCursor, nullptr); // nothing can hover it
    item->state->bits &= uint8_t(~ITEM_HIDDEN);
    h->Update();
    EXPECT_TRUE(h->IsActive());

    // A locked item also deactivates it, unless the page's container has the locked-highlight
    // flag; the flag stays set once the item is unlocked.
    item->state->bits |= ITEM_LOCKED;
    h->Update();
    EXPECT_FALSE(h->IsActive());
    page->items->flags |= CONTAINER_LOCKED_HIGHLIGHT;
    h->Update();
    EXPECT_TRUE(h->IsActive());
    item->state->bits &= uint8_t(~ITEM_LOCKED);

    // Broadcast 1 deactivates the handle, 0 brings it back, and 7 leaves it active.
    page->Broadcast(1);
    EXPECT_FALSE(h->IsActive());
    page->Broadcast(0);
    EXPECT_TRUE(h->IsActive());
    page->Broadcast(7);
    EXPECT_TRUE(h->IsActive());

    h->HandleCursor(&user, &entry);
    EXPECT_EQ(h->hoverCursor, &cursor);
    // The earlier HandleCursor on the hidden handle posted nothing, so the log holds just the
    // hover and then the focus request, in that order.
    EXPECT_EQ(log, (std::vector<std::string>{"hover 1", "focus 1"}));
}

TEST_F(Handles, ResetReturnsTheGripHomeBeforeTheHandleIsIdle)
{
    auto* h = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 100.0f, 0.0f);
    h->Initialise(nullptr, &record, MenuChannel, 8);
    h->OnPageEnter(0);
    Drag(h, 60.0f, 0.0f);
    EXPECT_FLOAT_EQ(grip->values[tarsktech::overlay::OVERLAY_POSITION_X].value, 60.0f);

    // Resetting at once marks the handle as returning, makes it inactive, drops the hovering
    // cursor and posts a release.
    h->ResetHandle();
    EXPECT_TRUE(h->handleFlags & HANDLE_RESETTING);
    EXPECT_FALSE(h->IsActive());
    EXPECT_EQ(h->hoverCursor, nullptr);
    EXPECT_EQ(log.back(), "released");
    int frames = 0;
    // Capped at 100 frames so a return that never ends fails rather than hangs.
    while ((h->handleFlags & HANDLE_RESETTING) && frames < 100)
    {
        Step(0.05f);
        h->Update();
        ++frames;
    }
    EXPECT_GE(frames, 3); // the return takes the grip's return time (0.25 s)
    EXPECT_LE(frames, 6);
    EXPECT_TRUE(h->IsActive());
    // Back within 10 of home, after starting from 60.
    EXPECT_NEAR(grip->values[tarsktech::overlay::OVERLAY_POSITION_X].value, 0.0f, 10.0f);
}

TEST_F(Handles, PerItemSlotListHasASlotPerItemNamedAfterTheFirst)
{
    // Five items from y = 0 down to y = -160, 40 apart.
    for (int i = 0; i < 5; ++i)
        Item(0.0f, -40.0f * float(i));
    auto* h = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle");
    Set<uint8_t>(h->Data(), kPerItem, 1);
    // Only the first slot is made by hand; the handle copies it for the other items, and the
    // world's TearDown releases those copies.
    CFWorldNode* first = DataNode(h->node, "Framework_MenuComponent_Handle_Slot", "Slot");
    Ready();
    ASSERT_EQ(h->SlotCount(), 5u);
    EXPECT_EQ(h->slots[0].node, first);
    for (uint32_t k = 1; k < 5; ++k)
        EXPECT_EQ(h->slots[k].node->NameHash(), qkNameHash(("Slot_" + std::to_string(k)).c_str())) << k;
    // The slots follow the items: the step is the items' spacing, and a hidden item's slot is skipped.
    EXPECT_FLOAT_EQ(h->slots[4].y, -160.0f);
    // With item 2 hidden its slot is disabled, and the visible slots close up: slot 3 moves to the
    // third place at -80 and the line ends at the fourth, -120.
    page->items->At(2)->state->bits |= ITEM_HIDDEN;
    h->Rebuild();
    EXPECT_TRUE(h->slots[2].flags & SLOT_DISABLED);
    EXPECT_FLOAT_EQ(h->slots[3].y, -80.0f);
    EXPECT_FLOAT_EQ(h->lineEndY, -120.0f);
}

} // namespace

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;

// The classes korvo registers make the kinds by their full names; the conditions ask the handles.
TEST_F(Handles, RegisteredKindsAreMadeByNameAndAnswerTheConditions)
{
    // The overlay classes are registered before the menu components, which derive from them.
    CreateBehaviourFactoryTable(64);
    ASSERT_TRUE(tarsktech::overlay::RegisterOverlayBehaviourClasses());
    RegisterMenuComponentClasses();
    for (const char* name :
         {"MenuComponent_SwitchHandle", "MenuComponent_FixedGripHandle", "MenuComponent_FreeFormHandle",
          "MenuComponent_SlotListHandle", "MenuComponent_TriggerHandle", "MenuComponent_AnalogueHandle",
          "MenuComponent_CameraState", "MenuComponent_AchievementDisplay_Panel",
          "MenuComponent_ScrollingCredits"})
    {
        const std::string full = std::string("tarsktech::framework::menu::") + name;
        CFWorldNode* n = Node(pageNode);
        // Each kind is made by its full name under the namespace, must be both a MenuComponent and
        // its own class, and is deleted at once since no page owns it.
        CFBehaviour* b = CreateBehaviour(qkNameHash(full.c_str()), n, "Unknown", nullptr, nullptr);
        ASSERT_NE(b, nullptr) << full;
        EXPECT_TRUE(b->IsA(MenuComponent::ClassNameHash())) << full;
        EXPECT_TRUE(b->IsA(qkNameHash(full.c_str()))) << full;
        delete b;
    }
    auto* h = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    BehaviourOverlay* d =
        PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 50.0f, 0.0f);
    d->node->NameHash() = qkNameHash("Target");
    h->Initialise(nullptr, &record, MenuChannel, 8);
    const FrameworkConditionServices& services = GetFrameworkConditionServices();
    ASSERT_NE(services.handleIsEnabled, nullptr);
    // The handle counts as enabled only after the page is entered.
    EXPECT_FALSE(services.handleIsEnabled(h->node));
    h->OnPageEnter(0);
    EXPECT_TRUE(services.handleIsEnabled(h->node));
    EXPECT_TRUE(services.triggerIsEnabled(h->node, d->node));
    h->SetDestinationEnabled(d->node, false);
    EXPECT_FALSE(services.triggerIsEnabled(h->node, d->node));
    // Removed so later tests do not call into this test's handles.
    SetFrameworkConditionServices(nullptr);
}

// A switch linked to a state item drives the item (button 4) when dragged to the other end.
TEST_F(Handles, SwitchDrivesItsStateItem)
{
    CFWorldNode* itemNode = DataNode(pageNode, "Framework_MenuItem_StateItem");
    // The state item is made by hand and starts in state 0, as asserted below.
    auto* item = Add<MenuItem_StateItem>(itemNode);
    item->ResetValuesFromNode();
    auto* h = MakeHandle<MenuComponent_SwitchHandle>("Framework_MenuComponent_SwitchHandle");
    BehaviourOverlay* on =
        PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 100.0f, 0.0f);
    BehaviourOverlay* off =
        PlacedOverlay(h->node, "Framework_MenuComponent_Handle_TriggerDestination", 0.0f, 0.0f);
    SetNode(h->Data(), kSwitchOn, on->node);
    SetNode(h->Data(), kSwitchOff, off->node);
    SetNode(h->Data(), kHandleItemParam, itemNode);
    Ready();
    h->OnPageEnter(0);
    ASSERT_EQ(item->GetState(), 0);
    // Cleared so the count below sees only the events of the drag.
    log.clear();
    Drag(h, 100.0f, 0.0f);
    EXPECT_TRUE(h->switchOn);
    // One drag to the on end drives the item exactly once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "button 4 1"), 1);
}
} // namespace
