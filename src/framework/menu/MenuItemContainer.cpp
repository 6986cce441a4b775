// The item container: collection, highlight tracking and the edits that actions request.
#include "framework/menu/MenuItemContainer.h"

#include <cmath>
#include <vector>

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuData.h"
#include "framework/utils/FrameworkUtilities.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamValues.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeQueries.h"

namespace tarsktech::framework::menu
{

namespace
{
// Returns the first entry of the user manager's first-user vector, or null when there is no
// manager or that vector is empty; the highlight edits fall back to direct calls when this is
// null.
CUser* ContainerFirstLocalUser()
{
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* users = manager ? manager->GetFirstUser() : nullptr;
    return users && users->Count() ? (*users)[0] : nullptr;
}

// The XOR pairs direction 0 with 1 and 2 with 3, so the wrap and insert code rely on each
// direction's opposite being the other member of its pair.
int32_t OppositeDirection(int32_t direction)
{
    return direction ^ 1;
}

NodeReference* NeighbourReference(MenuItem* item, int32_t direction)
{
    // The direction indexes kItemNeighbourParams directly, so callers must pass 0 to 3.
    return static_cast<NodeReference*>(FrameworkDataParam(item->Data(), kItemNeighbourParams[direction]));
}

bool HiddenAtStart(MenuItem* item)
{
    return MenuDataBool(item->Data(), kItemHiddenAtStartParam, false);
}
} // namespace

MenuItemContainer::MenuItemContainer(int32_t poolIn) : pool(GetFrameworkPoolIndex(poolIn))
{
    // Gives the item vector the resolved pool's allocation descriptor before anything is pushed
    // into it.
    items.SetDescriptor(GetFrameworkPoolDescriptor(pool));
}

MenuItemContainer::~MenuItemContainer()
{
    // Detaches the listener from the channel before destroying it, as Release does, so the channel
    // keeps no pointer to a freed listener.
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    items.Free();
}

void MenuItemContainer::Collect(CFWorldNode* pageNode, CFWorldNode* defaultItemNode)
{
    // Clearing first means an invalid or missing page leaves the container empty rather than
    // holding the previous page's items.
    items.Clear();
    if (!pageNode || !pageNode->IsValid())
        return;
    // One more than the limit, so that a page holding too many can be told.
    std::vector<CFWorldNode*> found(size_t(kMaxPageItems) + 1);
    NodeCollection collection{found.data(), 0, kMaxPageItems + 1};
    CollectNodes(&collection, nullptr, pageNode, kMenuItemType, kBehaviourKindFree);
    if (collection.count > kMaxPageItems)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Menu page has more than %d items: the rest are left out\n",
                   kMaxPageItems);
        collection.count = kMaxPageItems;
    }
    items.Reserve(uint32_t(collection.count));
    for (int32_t i = 0; i < collection.count; ++i)
    {
        CFWorldNode* n = found[size_t(i)];
        MenuItem* item = ItemOfNode(n);
        if (!item)
            continue;
        // Items nested in an item belong to that item.
        CFWorldNode* outer = CFWorldNode::FindAncestorByClass(n, kMenuItemType, 0);
        // Only an enclosing item that lies under this same page causes the skip; an item whose
        // nearest item ancestor is above the page is still collected.
        if (outer && CFWorldNode::IsDescendantOf(outer, pageNode))
            continue;
        // Items are listed unless their data says otherwise, since the default is true.
        if (!MenuDataBool(item->Data(), kItemListedParam, true))
            continue;
        items.PushBack(item);
    }
    // The default item is kept only when it was collected here and its cursor region mode is not
    // 2; otherwise it stays null.
    defaultItem = nullptr;
    if (MenuItem* d = ItemOfNode(defaultItemNode))
        if (Contains(d) && MenuDataInt(d->Data(), kItemCursorRegionModeParam, 0) != 2)
            defaultItem = d;
}

void MenuItemContainer::LayoutChain(MenuItem* origin, float spacingX, float spacingY)
{
    // The layout is recorded even when origin is null, in which case no item is moved.
    layout = MenuItemLayout{true, origin, spacingX, spacingY};
    if (!origin)
        return;
    float ox = 0.0f, oy = 0.0f;
    origin->GetNodePosition(&ox, &oy);
    MenuItem* item = origin;
    // Places the nth item of the down chain at origin plus (spacingX*n, -spacingY*n): with origin
    // (0,0) and spacing (0,10) the next two land at (0,-10) and (0,-20); the count bound stops a
    // chain that never ends, the break stops a circular one.
    for (uint32_t n = 0; item && n <= items.Count(); ++n)
    {
        item->SetNodePosition(ox + spacingX * float(n), oy - spacingY * float(n));
        item = Neighbour(item, kDirectionDown);
        if (item == origin)
            break;
    }
}

void MenuItemContainer::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn)
{
    channel = channelIn;
    if (!listener)
    {
        // The listener is created and subscribed only once, so a second Initialise call reuses it
        // and does not subscribe again.
        listener = CreateEventListener(pool, kDefaultListenerCapacity);
        if (listener)
        {
            listener->Subscribe<RemoveItemRequest>(OnRequest, this);
            listener->Subscribe<InsertItemRequest>(OnRequest, this);
            listener->Subscribe<ReplaceItemRequest>(OnRequest, this);
            if (channel)
                channel->AddListener(listener, 0);
        }
    }
    // Neighbours are computed before wrapping because wrapping walks the computed links, and both
    // run before the items' own Initialise and the first-item search.
    ComputeNeighbours();
    WrapNeighbours();
    for (uint32_t i = 0; i < items.Count(); ++i)
        items[i]->Initialise(menu, record, channel, pool);
    firstItem = FindFirstItem();
}

void MenuItemContainer::ComputeNeighbours()
{
    for (uint32_t i = 0; i < items.Count(); ++i)
    {
        MenuItem* item = items[i];
        // Items hidden at start lose all four links and are also skipped as targets below, so no
        // link reaches them.
        if (HiddenAtStart(item))
        {
            for (int32_t d = 0; d < 4; ++d)
                SetNeighbour(item, d, nullptr);
            continue;
        }
        CFEntityClass* data = item->Data();
        if (!MenuDataBool(data, kItemAutoNeighboursParam, true))
            continue;
        // The cone is half the sine of the item's angle; a candidate qualifies when its normalised
        // vertical offset lies within the cone of the ideal value, so up needs ny close to 1, down
        // close to -1, and left or right near 0.
        const float cone = 0.5f * std::sin(MenuDataFloat(data, kItemAngleParam, 0.087266f));
        float x = 0.0f, y = 0.0f;
        item->GetNodePosition(&x, &y);
        for (int32_t d = 0; d < 4; ++d)
        {
            // A direction whose neighbour is already set in the data is left alone; only missing
            // links are searched for.
            if (MenuDataNode(data, kItemNeighbourParams[d], item->node))
                continue;
            const float ideal = d == kDirectionUp ? 1.0f : d == kDirectionDown ? -1.0f : 0.0f;
            MenuItem* best = nullptr;
            float bestDistance = 1e11f;
            for (uint32_t j = 0; j < items.Count(); ++j)
            {
                MenuItem* other = items[j];
                if (other == item || HiddenAtStart(other))
                    continue;
                float ox = 0.0f, oy = 0.0f;
                other->GetNodePosition(&ox, &oy);
                const float dx = ox - x, dy = oy - y;
                const float length = std::sqrt(dx * dx + dy * dy);
                // For coincident items the length is zero, so dy is used unnormalised instead of
                // dividing by zero.
                const float ny = length >= 1.17549435e-38f ? dy / length : dy;
                if (!(std::fabs(ideal - ny) < cone))
                    continue;
                // Left requires the candidate strictly to the left; right takes anything not to
                // the left, so an item at the same x can only be a right neighbour.
                if (d == kDirectionLeft && !(ox < x))
                    continue;
                if (d == kDirectionRight && ox < x)
                    continue;
                // The nearest qualifying item by straight-line distance wins; when none qualifies
                // the existing reference is not touched.
                if (length < bestDistance)
                {
                    bestDistance = length;
                    best = other;
                }
            }
            if (best)
                SetNeighbour(item, d, best);
        }
    }
}

void MenuItemContainer::WrapNeighbours()
{
    for (uint32_t i = 0; i < items.Count(); ++i)
    {
        MenuItem* item = items[i];
        CFEntityClass* data = item->Data();
        // Wrapping needs both wrap and automatic neighbours enabled, and never applies to items
        // hidden at start.
        if (!MenuDataBool(data, kItemWrapParam, true) || !MenuDataBool(data, kItemAutoNeighboursParam, true) ||
            HiddenAtStart(item))
            continue;
        for (int32_t d = 0; d < 4; ++d)
        {
            // Only directions still without a link after ComputeNeighbours are wrapped.
            if (MenuDataNode(data, kItemNeighbourParams[d], item->node))
                continue;
            // Walks from the item against the missing direction to the far end of its chain: if C
            // has no down link and C's up chain is B then A, C's down becomes A and A's up becomes
            // C.
            const int32_t o = OppositeDirection(d);
            MenuItem* start = Neighbour(item, o);
            if (!start)
                continue;
            MenuItem* end = start;
            MenuItem* next = Neighbour(end, o);
            // The walk is capped at one step more than the item count so that a cycle not passing
            // through start cannot loop forever.
            for (uint32_t steps = 0; next && next != start && steps <= items.Count(); ++steps)
            {
                end = next;
                next = Neighbour(end, o);
            }
            if (next == start)
            {
                // Already circular: only the cached handle goes.
                if (NodeReference* reference = NeighbourReference(item, o))
                    reference->handle = kNoNodeHandle;
                continue;
            }
            if (next)
                continue; // a walk that never ends links nothing
            SetNeighbour(item, d, end);
            SetNeighbour(end, o, item);
        }
    }
}

bool MenuItemContainer::Contains(MenuItem* item) const
{
    if (!item)
        return false;
    for (uint32_t i = 0; i < items.Count(); ++i)
        if (items[i] == item)
            return true;
    return false;
}

bool MenuItemContainer::MayHighlight(MenuItem* item) const
{
    // Cursor-only items pass this test; callers that must exclude them check IsCursorOnly
    // separately.
    return item && item->state && !item->IsHidden() && (!item->IsLocked() || (flags & CONTAINER_LOCKED_HIGHLIGHT));
}

MenuItem* MenuItemContainer::Neighbour(MenuItem* item, int32_t direction)
{
    if (!item || direction < 0 || direction > 3)
        return nullptr;
    // A reference naming a node outside this container's items yields null, so links never lead
    // off the page.
    MenuItem* target = ItemOfNode(MenuDataNode(item->Data(), kItemNeighbourParams[direction], item->node));
    return Contains(target) ? target : nullptr;
}

void MenuItemContainer::SetNeighbour(MenuItem* item, int32_t direction, MenuItem* target)
{
    if (!item || direction < 0 || direction > 3)
        return;
    if (NodeReference* reference = NeighbourReference(item, direction))
        SetNodeReference(reference, target ? target->node : nullptr);
}

void MenuItemContainer::Activate(const MenuDefaults* defaults, MenuPage* pageIn, int32_t lockedHighlight)
{
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    // Each item's slots are merged with the menu defaults before the page and flags are set.
    for (uint32_t i = 0; i < items.Count(); ++i)
        MergeMenuSlots(items[i]->Data(), kMenuItemSlots, kMenuItemSlotCount, defaults, items[i]->node, desc);
    page = pageIn;
    // Flags are overwritten, not or-ed, so earlier bits are dropped on each activation.
    flags = uint8_t(CONTAINER_ACTIVE | (lockedHighlight ? CONTAINER_LOCKED_HIGHLIGHT : 0));
}

void MenuItemContainer::OnPageEnter(int32_t flag)
{
    for (uint32_t i = 0; i < items.Count(); ++i)
    {
        MenuItem* item = items[i];
        // A pending owner value is reapplied before the item sees the page transition; only a flag
        // of exactly 1 is passed through as 1.
        if (item->Has(ITEM_OWNER_PENDING))
            item->SetOwnerValue(0, item->state->ownerValue);
        item->OnPageEnter(flag == 1 ? 1 : 0);
    }
}

void MenuItemContainer::OnPageExit(int32_t flag)
{
    for (uint32_t i = 0; i < items.Count(); ++i)
    {
        MenuItem* item = items[i];
        if (item->Has(ITEM_OWNER_PENDING))
            item->SetOwnerValue(0, item->state->ownerValue);
        item->OnPageExit(flag == 1 ? 1 : 0);
    }
}

void MenuItemContainer::ResetItems(int32_t clearHighlight)
{
    for (uint32_t i = 0; i < items.Count(); ++i)
        items[i]->OnReset();
    // The highlight is dropped only for an argument of exactly 1, and no change event is posted
    // here.
    if (clearHighlight == 1 && highlighted)
    {
        highlighted->OnUnhighlight(1);
        highlighted = nullptr;
    }
}

void MenuItemContainer::PostChanged(MenuItem* item)
{
    if (!channel)
        return;
    // Posts the specific change carrying the new item first, then the general notice; with no
    // channel nothing is sent.
    HighlightedItemChangedEvent changed;
    changed.item = item;
    channel->Post(&changed, 1);
    HighlightChangedEvent after;
    channel->Post(&after, 1);
}

MenuItem* MenuItemContainer::FindNeighbour(MenuItem* item, int32_t direction, bool allowLocked, bool allowCursorOnly)
{
    // A cursor-only start item yields null unless cursor-only items are allowed.
    if (!item || (item->IsCursorOnly() && !allowCursorOnly))
        return nullptr;
    MenuItem* at = item;
    for (uint32_t steps = 0; steps <= items.Count(); ++steps)
    {
        MenuItem* next = Neighbour(at, direction);
        // The start item itself is returned when the chain ends or loops back to it, so callers
        // treat a result equal to the input as nothing found.
        if (!next || next == item)
            return item;
        // A locked item is acceptable when the caller allows it or the container allows locked
        // highlights; hidden, stateless and, unless allowed, cursor-only items are stepped over.
        const bool lockOk = allowLocked || (flags & CONTAINER_LOCKED_HIGHLIGHT) || !next->IsLocked();
        if (next->state && !next->IsHidden() && (allowCursorOnly || !next->IsCursorOnly()) && lockOk)
            return next;
        at = next;
    }
    return nullptr;
}

MenuItem* MenuItemContainer::FindReplacement(MenuItem* item, MenuItem* previous)
{
    if (!item)
        return nullptr;
    int32_t side = -1;
    // Finds which side of the previous item this one lies on, so the search continues the way the
    // user was moving: if previous's down link is item, the search goes on downward.
    for (int32_t d = 0; previous && d < 4 && side < 0; ++d)
        if (Neighbour(previous, d) == item)
            side = d;
    MenuItem* found = FindNeighbour(item, side >= 0 ? side : kDirectionDown, false, true);
    if (found && found != item && MayHighlight(found))
        return found;
    // Only with no known side is a leftward search tried after the downward one.
    if (side < 0)
    {
        found = FindNeighbour(item, kDirectionLeft, false, true);
        if (found && found != item && MayHighlight(found))
            return found;
    }
    return nullptr;
}

int32_t MenuItemContainer::SetHighlighted(MenuItem* item, CUser* user, int32_t direction)
{
    if (!user)
        return 0;
    MenuItem* target = item;
    // An ineligible item is swapped for a replacement, which may be null and then clears the
    // highlight.
    if (target && !MayHighlight(target))
        target = FindReplacement(target, highlighted);
    if (target != highlighted)
    {
        MenuItem* previous = highlighted;
        if (previous)
            previous->OnUnhighlight(0);
        highlighted = target;
        if (target)
        {
            // Flag 0x02 marks a highlight with nothing highlighted before; a direction adds 0x08
            // shifted by it, so direction 2 adds 0x20.
            uint8_t f = previous ? 0 : 0x02;
            if (direction >= 0 && direction < 4)
                f |= uint8_t(0x08 << direction);
            target->OnHighlight(f);
        }
        PostChanged(target);
    }
    // The last highlighted item is kept when the highlight is cleared, and the call answers 1 even
    // when nothing changed.
    if (target)
        lastHighlighted = target;
    return 1;
}

int32_t MenuItemContainer::SetHighlightedDirect(MenuItem* item)
{
    MenuItem* previous = highlighted;
    // Sets the item without any eligibility check or replacement search; the new item gets its
    // highlight call before the previous one loses its highlight.
    if (item && item != previous)
        item->OnHighlight(0x03);
    if (previous && previous != item)
        previous->OnUnhighlight(0);
    highlighted = item;
    // Cursor-only items never become the last highlighted item; the previous one is kept there
    // instead when it qualifies.
    if (item && !item->IsCursorOnly())
        lastHighlighted = item;
    else if (previous && !previous->IsCursorOnly())
        lastHighlighted = previous;
    if (item != previous)
        PostChanged(item);
    return 1;
}

void MenuItemContainer::ResetHighlight(int32_t clear, int32_t instant)
{
    MenuItem* before = highlighted;
    if (clear == 1 && highlighted)
    {
        highlighted->OnUnhighlight(0);
        highlighted = nullptr;
    }
    // The candidate is the current highlight, else the default item, else, only when clearing, the
    // first eligible non-cursor-only item in collection order.
    MenuItem* candidate = highlighted ? highlighted : defaultItem;
    if (!candidate && clear == 1)
        for (uint32_t i = 0; i < items.Count() && !candidate; ++i)
            if (MayHighlight(items[i]) && !items[i]->IsCursorOnly())
                candidate = items[i];
    // The replacement search starts from the highlight held at entry, so the direction it came
    // from is reused.
    if (candidate && !MayHighlight(candidate))
        candidate = FindReplacement(candidate, before);
    if (candidate)
        candidate->OnHighlight(uint8_t((instant ? 0x04 : 0) | (clear == 1 ? 0x01 : 0)));
    highlighted = candidate;
    if (candidate && !candidate->IsCursorOnly())
        lastHighlighted = candidate;
    if (candidate != before)
        PostChanged(candidate);
}

MenuItem* MenuItemContainer::FindFirstItem()
{
    MenuItem* best = nullptr;
    float bx = 0.0f, by = 0.0f;
    for (uint32_t i = 0; i < items.Count(); ++i)
    {
        MenuItem* item = items[i];
        if (!item->state || item->IsHidden() || item->IsCursorOnly())
            continue;
        float x = 0.0f, y = 0.0f;
        item->GetNodePosition(&x, &y);
        // An item replaces the current best only when both its x and y are smaller: of (0,0),
        // (5,-5) and (-1,3) in that order, (0,0) stays, so the result depends on collection order
        // when no item is lower-left of all others.
        if (!best || (x < bx && y < by))
        {
            best = item;
            bx = x;
            by = y;
        }
    }
    return best;
}

int32_t MenuItemContainer::CountSelectable()
{
    int32_t count = 0;
    for (uint32_t i = 0; i < items.Count(); ++i)
        if (MayHighlight(items[i]))
            ++count;
    return count;
}

void MenuItemContainer::ValidateHighlight()
{
    if (!highlighted)
        return;
    // The highlight is recomputed when its item has become ineligible or is flagged newly
    // unlocked; with no local user SetHighlighted does nothing.
    if (MayHighlight(highlighted) && !highlighted->Has(ITEM_NEWLY_UNLOCKED))
        return;
    SetHighlighted(highlighted, ContainerFirstLocalUser(), kDirectionNone);
}

void MenuItemContainer::Release()
{
    // The item vector itself is kept; only the destructor frees it.
    for (uint32_t i = 0; i < items.Count(); ++i)
        items[i]->Release();
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    highlighted = nullptr;
    lastHighlighted = nullptr;
}

int32_t MenuItemContainer::RemoveItem(MenuItem* item, int32_t shiftDirection)
{
    if (!item || !item->state)
        return 0;
    // When inactive or already hidden nothing is done: a hidden item answers 1, an inactive
    // visible one 0.
    if (!(flags & CONTAINER_ACTIVE) || item->IsHidden())
        return item->IsHidden() ? 1 : 0;
    // The hidden bit is set before Hide and the event, so MayHighlight already rejects the item.
    item->state->bits |= ITEM_HIDDEN;
    item->Hide();
    ItemHiddenEvent hidden;
    hidden.item = item;
    if (channel)
        channel->Post(&hidden, 1);

    static const int32_t kShift[5] = {-1, kDirectionDown, kDirectionUp, kDirectionRight, kDirectionLeft};
    // Shift directions 1 to 4 map through kShift; the chain from the item in that direction stops
    // at firstItem, or for 2 and 4 at firstItem's neighbour, at a loop back, or past the item
    // count.
    if (shiftDirection >= 1 && shiftDirection <= 4)
    {
        const int32_t d = kShift[shiftDirection];
        MenuItem* stop = (shiftDirection == 2 || shiftDirection == 4) ? Neighbour(firstItem, d) : firstItem;
        std::vector<MenuItem*> chain{item};
        for (MenuItem* next = Neighbour(item, d); next && next != item && next != stop && chain.size() <= items.Count();
             next = Neighbour(next, d))
            chain.push_back(next);
        // All positions are read before any is written, then each chain member from the far end
        // moves into its predecessor's place: for item, B, C at p0, p1, p2, C goes to p1 and B to
        // p0, closing the gap.
        std::vector<float> xs(chain.size()), ys(chain.size());
        for (size_t k = 0; k < chain.size(); ++k)
            chain[k]->GetNodePosition(&xs[k], &ys[k]);
        for (size_t k = chain.size(); k-- > 1;)
            chain[k]->SetNodePosition(xs[k - 1], ys[k - 1]);
    }

    MenuItem* own[4];
    for (int32_t d = 0; d < 4; ++d)
        own[d] = Neighbour(item, d);
    // Every link into the removed item is bypassed to the item's own neighbour that way: A down to
    // item and item down to B gives A down to B; a bypass that would point an item at itself
    // becomes null.
    for (uint32_t i = 0; i < items.Count(); ++i)
    {
        MenuItem* other = items[i];
        if (other == item)
            continue;
        for (int32_t d = 0; d < 4; ++d)
            if (Neighbour(other, d) == item)
                SetNeighbour(other, d, own[d] != other ? own[d] : nullptr);
    }
    for (int32_t d = 0; d < 4; ++d)
        SetNeighbour(item, d, nullptr);

    if (highlighted == item)
    {
        // No replacement can be found from an unlinked item: the highlight goes.
        CUser* user = ContainerFirstLocalUser();
        // The item is now hidden and unlinked, so SetHighlighted finds no replacement and clears
        // the highlight.
        if (user)
            SetHighlighted(item, user, kDirectionNone);
        else
        {
            item->OnUnhighlight(0);
            highlighted = nullptr;
            PostChanged(nullptr);
        }
    }
    firstItem = FindFirstItem();
    // A removed default item is replaced by the recomputed first item.
    if (defaultItem == item)
        defaultItem = firstItem;
    return 0;
}

int32_t MenuItemContainer::ReplaceItem(MenuItem* item, MenuItem* replacement)
{
    // Requires an active container, both items with state, the old item visible and the
    // replacement hidden; otherwise 0 and no change.
    if (!(flags & CONTAINER_ACTIVE) || !item || !replacement || !item->state || !replacement->state ||
        item->IsHidden() || !replacement->IsHidden())
        return 0;
    const bool wasHighlighted = highlighted == item;
    // Hides the old item without posting an item-hidden event; only the replacement's shown event
    // is posted.
    item->SetHiddenState(1);
    replacement->state->bits &= uint8_t(~ITEM_HIDDEN);
    replacement->Show();
    ItemShownEvent shown;
    shown.item = replacement;
    if (channel)
        channel->Post(&shown, 1);
    MenuItem* own[4];
    for (int32_t d = 0; d < 4; ++d)
        own[d] = Neighbour(item, d);
    // All links into the old item are moved to the replacement, which then takes the old item's
    // own links; a link to itself becomes null; the old item's links are left as they were.
    for (uint32_t i = 0; i < items.Count(); ++i)
        for (int32_t d = 0; d < 4; ++d)
            if (items[i] != item && Neighbour(items[i], d) == item)
                SetNeighbour(items[i], d, replacement);
    for (int32_t d = 0; d < 4; ++d)
        SetNeighbour(replacement, d, own[d] != replacement ? own[d] : nullptr);
    float x = 0.0f, y = 0.0f;
    item->GetNodePosition(&x, &y);
    // The replacement takes the old item's place on screen.
    replacement->SetNodePosition(x, y);
    if (wasHighlighted)
    {
        if (CUser* user = ContainerFirstLocalUser())
            SetHighlighted(replacement, user, kDirectionNone);
        else
            SetHighlightedDirect(replacement);
    }
    firstItem = FindFirstItem();
    return 1;
}

int32_t MenuItemContainer::InsertItem(MenuItem* item, MenuItem* anchor, int32_t linkDirection, int32_t shiftDirection,
                                      int32_t highlight)
{
    if (!(flags & CONTAINER_ACTIVE) || !item || !item->state || !item->IsHidden())
        return 0;
    if (anchor && (!anchor->state || anchor->IsHidden()))
        return 0;
    // Link direction names the anchor's side: 1 +y, 2 -y, 3 left, 4 right, 0 as 2.
    static const int32_t kSide[5] = {kDirectionDown, kDirectionUp, kDirectionDown, kDirectionLeft, kDirectionRight};
    // Values outside 0 to 4 are treated as 0.
    const int32_t d = kSide[(linkDirection >= 0 && linkDirection <= 4) ? linkDirection : 0];
    item->state->bits &= uint8_t(~ITEM_HIDDEN);
    item->Show();
    ItemShownEvent shown;
    shown.item = item;
    if (channel)
        channel->Post(&shown, 1);
    if (anchor)
    {
        MenuItem* after = Neighbour(anchor, d);
        if (shiftDirection != 0)
        {
            float ax = 0.0f, ay = 0.0f;
            anchor->GetNodePosition(&ax, &ay);
            // With an item after the anchor, the item takes that item's place and the stretch
            // moves one step on; the last member moves by the step from anchor to after: anchor
            // (0,0), after (0,-10), next (0,-20) give item (0,-10), after (0,-20), next (0,-30).
            if (after && after != anchor)
            {
                // The stretch from `after` on moves one step along, the item takes `after`'s place.
                std::vector<MenuItem*> chain;
                // The walk stops at a chain end, back at the anchor, or past the item count.
                for (MenuItem* n = after; n && n != anchor && chain.size() <= items.Count(); n = Neighbour(n, d))
                    chain.push_back(n);
                std::vector<float> xs(chain.size() + 1), ys(chain.size() + 1);
                xs[0] = ax;
                ys[0] = ay;
                for (size_t k = 0; k < chain.size(); ++k)
                    chain[k]->GetNodePosition(&xs[k + 1], &ys[k + 1]);
                const float stepX = xs[1] - xs[0], stepY = ys[1] - ys[0];
                item->SetNodePosition(xs[1], ys[1]);
                for (size_t k = 0; k < chain.size(); ++k)
                {
                    const bool last = k + 1 == chain.size();
                    chain[k]->SetNodePosition(last ? xs[k + 1] + stepX : xs[k + 2], last ? ys[k + 1] + stepY : ys[k + 2]);
                }
            }
            else
            {
                // With nothing after the anchor, the item is placed one step past it, mirroring
                // the item behind: anchor (0,0) and behind (0,10) put the item at (0,-10); with
                // nothing behind it lands on the anchor.
                MenuItem* behind = Neighbour(anchor, OppositeDirection(d));
                float bx = ax, by = ay;
                if (behind)
                    behind->GetNodePosition(&bx, &by);
                item->SetNodePosition(ax + (ax - bx), ay + (ay - by));
            }
        }
        // Items whose back link named the anchor now name the inserted item, which is linked
        // between anchor and the old after item; an anchor linked to itself leaves the item's
        // forward link null. Without an anchor the item is shown but not linked.
        for (uint32_t i = 0; i < items.Count(); ++i)
            if (items[i] != item && items[i] != anchor && Neighbour(items[i], OppositeDirection(d)) == anchor)
                SetNeighbour(items[i], OppositeDirection(d), item);
        SetNeighbour(item, d, after && after != anchor ? after : nullptr);
        SetNeighbour(anchor, d, item);
        SetNeighbour(item, OppositeDirection(d), anchor);
    }
    firstItem = FindFirstItem();
    // The new item is highlighted only when requested, the menu input mode is 0, and exactly one
    // item on the page can be highlighted.
    if (highlight == 1 && GetMenuInputMode() == 0 && CountSelectable() == 1)
    {
        if (CUser* user = ContainerFirstLocalUser())
            SetHighlighted(item, user, kDirectionNone);
        else
            SetHighlightedDirect(item);
    }
    return 1;
}

void MenuItemContainer::OnRequest(const FrameworkEvent* event, void* owner)
{
    // The owner is the container passed at subscription; requests for other pages or naming items
    // outside this container are ignored.
    auto* self = static_cast<MenuItemContainer*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == RemoveItemRequest::TypeId())
    {
        const auto* e = static_cast<const RemoveItemRequest*>(event);
        if (e->page && e->page == self->page && self->Contains(static_cast<MenuItem*>(e->item)))
            self->RemoveItem(static_cast<MenuItem*>(e->item), e->shiftDirection);
    }
    else if (type == InsertItemRequest::TypeId())
    {
        const auto* e = static_cast<const InsertItemRequest*>(event);
        MenuItem* anchor = static_cast<MenuItem*>(e->anchor);
        if (e->page && e->page == self->page && self->Contains(static_cast<MenuItem*>(e->item)) &&
            (!anchor || self->Contains(anchor)))
            self->InsertItem(static_cast<MenuItem*>(e->item), anchor, e->linkDirection,
                             e->shiftDirection, 1);
    }
    else if (type == ReplaceItemRequest::TypeId())
    {
        const auto* e = static_cast<const ReplaceItemRequest*>(event);
        if (e->page && e->page == self->page && self->Contains(static_cast<MenuItem*>(e->oldItem)) &&
            self->Contains(static_cast<MenuItem*>(e->newItem)))
            self->ReplaceItem(static_cast<MenuItem*>(e->oldItem), static_cast<MenuItem*>(e->newItem));
    }
}

} // namespace tarsktech::framework::menu
