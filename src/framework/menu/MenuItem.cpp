// The menu item base: state bits, its lists and its events.
#include "framework/menu/MenuItem.h"

#include <new>

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/events/EventChannel.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace tarsktech::framework::menu
{


namespace
{
// The stage at which behaviours take their data row.
constexpr int32_t kItemDataBindingStage = 1;
} // namespace

MenuItem::MenuItem(CFWorldNode* nodeIn) : BehaviourOverlay(nodeIn)
{
    SetPhaseFlags(1, 1);
}

// Both owned pointers are nulled after each delete, as Release does, so a Release that runs before
// destruction leaves nothing to free a second time.
MenuItem::~MenuItem()
{
    delete state;
    state = nullptr;
    delete cursorRegions;
    cursorRegions = nullptr;
}

// The base stages run first. At the data-binding stage the item id is read from the data row, and
// it falls back to 0 when the row lacks the parameter or there is no row.
void MenuItem::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourOverlay::InitialiseStage(world, stage);
    if (stage == kItemDataBindingStage)
        itemId = MenuDataInt(Data(), kItemIdParam, 0);
}

// A per-behaviour class takes priority over the node's. The result is null when the node is
// missing or invalid, and List then answers null too.
CFEntityClass* MenuItem::Data()
{
    if (entityClass)
        return entityClass;
    return node && node->IsValid() ? node->EntityClass() : nullptr;
}

// n is 1-based into kMenuItemSlots, so n = 1 reads slot 0. A value of 0 or one past the slot count
// answers null, and RunList then runs nothing.
CFAction* MenuItem::List(int32_t n)
{
    if (n < 1 || n > int32_t(kMenuItemSlotCount))
        return nullptr;
    return MenuActionList(Data(), kMenuItemSlots[n - 1].list);
}

// Nothing runs until Initialise has stored a user record, even when the row has the list.
void MenuItem::RunList(int32_t n)
{
    CFAction* list = List(n);
    if (list && user)
        user->RunActionListOnNode(list, node, 0, false);
}

void MenuItem::RunDataList(uint32_t listHash)
{
    CFAction* list = MenuActionList(Data(), listHash);
    if (list && user)
        user->RunActionListOnNode(list, node, 0, false);
}

void MenuItem::Post(const FrameworkEvent& event)
{
    if (channel)
        channel->Post(&event, 1);
}

// The state is created once. If that allocation fails, the method returns before cursor regions,
// the cursor-only flag or the start bits are set.
void MenuItem::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, int32_t poolIn)
{
    menuSystem = menu;
    user = record;
    channel = channelIn;
    pool = GetFrameworkPoolIndex(poolIn);
    if (!state)
        state = new (std::nothrow) MenuItemState();
    if (!state)
        return;
    CFEntityClass* data = Data();
    const int32_t regionMode = MenuDataInt(data, kItemCursorRegionModeParam, 0);
    // Region mode 1 never builds regions. Modes 0 and 2 build them only when cursors are enabled
    // and none exist yet, so a second Initialise keeps the existing regions.
    if (regionMode != 1 && !cursorRegions && MenuCursorsEnabled())
        BuildCursorRegions();
    if (regionMode == 2)
        itemFlags |= ITEM_CURSOR_ONLY;
    // The start flags change only the bits (and node visibility for hidden). OnLock and OnUnlock
    // do not run and no events are posted. NEWLY_UNLOCKED is cleared only if the item was not
    // locked already.
    if (MenuDataBool(data, kItemLockedAtStartParam, false))
    {
        if (!(state->bits & ITEM_LOCKED))
            state->bits = uint8_t((state->bits | ITEM_LOCKED) & ~ITEM_NEWLY_UNLOCKED);
    }
    else
        state->bits &= uint8_t(~ITEM_LOCKED);
    if (MenuDataBool(data, kItemHiddenAtStartParam, false))
    {
        state->bits |= ITEM_HIDDEN;
        Hide();
    }
    else
        state->bits &= uint8_t(~ITEM_HIDDEN);
}

// Any previous regions are freed first. If allocation fails, cursorRegions stays null and the item
// has no cursor regions.
void MenuItem::BuildCursorRegions()
{
    delete cursorRegions;
    cursorRegions = new (std::nothrow) MenuRegions(pool);
    if (cursorRegions)
        cursorRegions->Build(node, 0, kMenuComponentType);
}

// Running lists are cancelled through the user record before the state and regions are freed.
// Queued deferred work that targets this item is then cancelled, so none of it runs on the
// released item.
void MenuItem::Release()
{
    CancelActionLists(user);
    delete state;
    state = nullptr;
    delete cursorRegions;
    cursorRegions = nullptr;
    if (MenuDeferredQueue* queue = GetMainMenusDeferredQueue())
        queue->Cancel(this, true);
}

// Example: x = 100, width = 40, pivotX = 0 gives centreX = 120. y = 50, height = 20, pivotY = 0
// gives centreY = 40, because y grows the other way.
void MenuItem::UpdateRectangle()
{
    float x = 0.0f, y = 0.0f;
    GetPosition(&x, &y);
    // The pivot is the overlay's anchor as fractions of its size.
    rect.width = width;
    rect.height = height;
    rect.centreX = x + (0.5f - pivotX) * width;
    rect.centreY = y - (0.5f - pivotY) * height;
    if (cursorRegions)
        cursorRegions->Refresh();
}

// Bit 0 of flags selects the alternate enter list. OnPageExit chooses its exit list the same way.
void MenuItem::OnPageEnter(uint8_t flags)
{
    RunList((flags & 1) ? ITEM_LIST_PAGE_ENTER_ALT : ITEM_LIST_PAGE_ENTER);
}

void MenuItem::OnPageExit(uint8_t flags)
{
    RunList((flags & 1) ? ITEM_LIST_PAGE_EXIT_ALT : ITEM_LIST_PAGE_EXIT);
}

// The bit is set before the list runs and the event is posted, so a re-entrant highlight returns 1
// at once. A locked item runs its locked highlight list.
int32_t MenuItem::OnHighlight(uint8_t)
{
    if (!state)
        return 0;
    if (state->bits & ITEM_HIGHLIGHTED)
        return 1;
    state->bits |= ITEM_HIGHLIGHTED;
    RunList(IsLocked() ? ITEM_LIST_HIGHLIGHT_LOCKED : ITEM_LIST_HIGHLIGHT);
    ItemHighlightedEvent e;
    e.item = this;
    Post(e);
    return 1;
}

// This mirrors OnHighlight. Without a state, or when the item is not highlighted, nothing runs.
int32_t MenuItem::OnUnhighlight(uint8_t)
{
    if (!state || !(state->bits & ITEM_HIGHLIGHTED))
        return 0;
    state->bits &= uint8_t(~ITEM_HIGHLIGHTED);
    RunList(IsLocked() ? ITEM_LIST_UNHIGHLIGHT_LOCKED : ITEM_LIST_UNHIGHLIGHT);
    ItemUnhighlightedEvent e;
    e.item = this;
    Post(e);
    return 1;
}

void MenuItem::OnReset()
{
    RunList(IsLocked() ? ITEM_LIST_RESET_LOCKED : ITEM_LIST_RESET);
}

void MenuItem::OnLock()
{
    RunList(ITEM_LIST_LOCK);
}

void MenuItem::OnUnlock()
{
    RunList(ITEM_LIST_UNLOCK);
}

void MenuItem::Hide()
{
    if (node && node->IsValid())
        node->SetVisible(false, false);
}

void MenuItem::Show()
{
    if (node && node->IsValid())
        node->SetVisible(true, false);
}

// The value is always stored. A flag of 1 sets OWNER_PENDING, and any other value clears it.
void MenuItem::SetOwnerValue(int32_t flag, intptr_t value)
{
    if (!state)
        return;
    state->ownerValue = value;
    if (flag == 1)
        state->bits |= ITEM_OWNER_PENDING;
    else
        state->bits &= uint8_t(~ITEM_OWNER_PENDING);
}

// Only the highlight, unhighlight, reset, lock and unlock lists are cancelled. Button and page
// lists keep running.
void MenuItem::CancelActionLists(MenuUserRecord* record)
{
    if (!record)
        return;
    static const int32_t kLists[] = {ITEM_LIST_HIGHLIGHT,        ITEM_LIST_HIGHLIGHT_LOCKED, ITEM_LIST_UNHIGHLIGHT,
                                     ITEM_LIST_UNHIGHLIGHT_LOCKED, ITEM_LIST_RESET,          ITEM_LIST_RESET_LOCKED,
                                     ITEM_LIST_LOCK,             ITEM_LIST_UNLOCK};
    for (int32_t n : kLists)
        record->CancelList(List(n));
}

// Example: an unlocked item given 2 stays unlocked and returns 0 with no events. Given 1, it sets
// LOCKED, clears NEWLY_UNLOCKED, runs list 20, posts the event and returns 0. Unlocking sets
// NEWLY_UNLOCKED.
int32_t MenuItem::SetLockedState(int32_t locked)
{
    if (!state)
        return 0;
    const int32_t old = (state->bits & ITEM_LOCKED) ? 1 : 0;
    const int32_t now = locked == 1 ? 1 : 0;
    if (old == now)
        return old;
    if (now)
        state->bits = uint8_t((state->bits | ITEM_LOCKED) & ~ITEM_NEWLY_UNLOCKED);
    else
        state->bits = uint8_t((state->bits & ~ITEM_LOCKED) | ITEM_NEWLY_UNLOCKED);
    if (now)
        OnLock();
    else
        OnUnlock();
    ItemLockChangedEvent e;
    e.item = this;
    Post(e);
    return old;
}

// Hide and Show change only the node's visibility. The bit is updated first, so listeners of the
// event see the new state.
int32_t MenuItem::SetHiddenState(int32_t hidden)
{
    if (!state)
        return 0;
    const int32_t old = (state->bits & ITEM_HIDDEN) ? 1 : 0;
    const int32_t now = hidden == 1 ? 1 : 0;
    if (old == now)
        return old;
    if (now)
    {
        state->bits |= ITEM_HIDDEN;
        Hide();
        ItemHiddenEvent e;
        e.item = this;
        Post(e);
    }
    else
    {
        state->bits &= uint8_t(~ITEM_HIDDEN);
        Show();
        ItemShownEvent e;
        e.item = this;
        Post(e);
    }
    return old;
}

// Button 0 falls back to the select list and is marked select only if that list exists. Button 4
// is always marked select, even with a null list. For the axes, a value of 0 counts as negative.
// Buttons 6–11 map to lists 4–9, so button 8 gives list 6.
MenuButtonList MenuItem::GetButtonActionList(int32_t button, float value)
{
    MenuButtonList result;
    switch (button)
    {
    case 0:
        result.list = List(ITEM_LIST_BUTTON0);
        if (!result.list)
        {
            result.list = List(ITEM_LIST_SELECT);
            result.select = result.list != nullptr;
        }
        break;
    case 4:
        result.list = List(ITEM_LIST_SELECT);
        result.select = true;
        break;
    case 1:
    case 5:
        result.list = List(ITEM_LIST_BUTTON1);
        break;
    case 2:
        result.list = List(value > 0.0f ? ITEM_LIST_AXIS2_POSITIVE : ITEM_LIST_AXIS2_NEGATIVE);
        break;
    case 3:
        result.list = List(value > 0.0f ? ITEM_LIST_AXIS3_POSITIVE : ITEM_LIST_AXIS3_NEGATIVE);
        break;
    default:
        if (button >= 6 && button <= 11)
            result.list = List(ITEM_LIST_BUTTON6 + (button - 6));
        break;
    }
    return result;
}

// Both outputs stay 0 for an invalid node or one with no committed transform.
void MenuItem::GetNodePosition(float* x, float* y)
{
    *x = 0.0f;
    *y = 0.0f;
    if (!node || !node->IsValid())
        return;
    if (Transform* t = node->CommittedTransform())
    {
        *x = t->position.x;
        *y = t->position.y;
    }
}

// Only x and y are replaced, and the rest of the position vector is kept. Without a transform the
// call does nothing.
void MenuItem::SetNodePosition(float x, float y)
{
    Transform* t = NodeTransform();
    if (!t)
        return;
    Vec4 p = t->position;
    p.x = x;
    p.y = y;
    t->SetPosition(p);
}

// Only the node's first overlay behaviour is checked. A MenuItem that follows another overlay on
// the same node is not found.
MenuItem* ItemOfNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    return b && b->IsA(MenuItem::ClassNameHash()) ? static_cast<MenuItem*>(b) : nullptr;
}

} // namespace tarsktech::framework::menu
