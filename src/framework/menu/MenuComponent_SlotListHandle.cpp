// The slot-list handle: its slots (generated from the first one, or one per page item), their layout
// along a line, and the grip running along it.
#include "framework/menu/MenuHandleKinds.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <new>
#include <vector>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "kernel/services/qkLog.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

namespace
{
// Parameter keys read from the handle's data or from a slot's data.
constexpr uint32_t kSlPerItemParam = 0xF087A077u;
constexpr uint32_t kSlGenerateParam = 0xB5D4F21Eu;
constexpr uint32_t kSlSlotCountParam = 0xFF2B07C1u;
constexpr uint32_t kSlStepFromPositionsParam = 0x9F85FBE9u;
constexpr uint32_t kSlStepXParam = 0xF142EA53u;
constexpr uint32_t kSlStepYParam = 0xF583F7E4u;
constexpr uint32_t kSlSlotReturnTimeParam = 0xE2623B0Bu;
constexpr uint32_t kSlHoldFlagParam = 0x8D75568Cu;
constexpr uint32_t kSlHoldTimeParam = 0x7493BD31u;
constexpr uint32_t kSlHoldRadiusParam = 0x9DB81B2Au;
constexpr uint32_t kSlOwnPulseParam = 0x530A5836u;
constexpr uint32_t kSlSlotPeriodParam = 0x12641802u;
constexpr uint32_t kSlSlotArmingDelayParam = 0xE08D25DFu;
constexpr uint32_t kSlSlotItemAsGripParam = 0x2956D65Cu;
constexpr uint32_t kSlSlotItemParam = 0xA5FEECBCu;
constexpr uint32_t kSlSlotDestinationParam = 0xB4E6A652u;
// A page holds at most this many nodes of a kind; slots past it are not made.
constexpr uint32_t kSlSlotLimit = 1000;

// A null overlay reads as position 0.
float SlX(const BehaviourOverlay* o)
{
    return o ? o->values[OVERLAY_POSITION_X].value : 0.0f;
}
float SlY(const BehaviourOverlay* o)
{
    return o ? o->values[OVERLAY_POSITION_Y].value : 0.0f;
}

// out holds up to kSlSlotLimit nodes; count is how many were stored and seen how many matched, so
// seen above the limit shows nodes were dropped.
struct SlSlotWalk
{
    CFWorldNode** out;
    uint32_t count;
    uint32_t seen;
};

// Returns 1 on every node, whereas SlFirstDestination returns 0 once it has a match.
int32_t SlCollectSlot(CFWorldNode* n, void* user)
{
    auto* walk = static_cast<SlSlotWalk*>(user);
    if (IsOfDataType(n->EntityClass(), kHandleSlotType))
    {
        if (walk->count < kSlSlotLimit)
            walk->out[walk->count++] = n;
        ++walk->seen;
    }
    return 1;
}

int32_t SlFirstDestination(CFWorldNode* n, void* user)
{
    if (!IsOfDataType(n->EntityClass(), kHandleDestinationType))
        return 1;
    *static_cast<CFWorldNode**>(user) = n;
    return 0;
}
} // namespace

// Each slot's pulse is allocated with new in Collect, so it is deleted before the storage is
// freed.
MenuComponent_SlotListHandle::~MenuComponent_SlotListHandle()
{
    for (HandleSlot& slot : slots)
        delete slot.pulse;
    slots.Free();
}

MenuPage* MenuComponent_SlotListHandle::Page() const
{
    // The page of the nearest ancestor of page class; null when there is none.
    return FindMenuPageOfNode(CFWorldNode::FindAncestorByClass(node, kMenuPageType, 0));
}

void MenuComponent_SlotListHandle::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                              EventChannel* channelIn, int32_t poolIn)
{
    MenuComponent_Handle::Initialise(menu, record, channelIn, poolIn);
    slots.SetDescriptor(GetFrameworkPoolDescriptor(pool));
    CFEntityClass* data = Data();
    const bool perItem = MenuDataBool(data, kSlPerItemParam, false);
    MenuPage* page = Page();
    const uint32_t items = page && page->items ? page->items->Count() : 0;
    // Collect must run before Generate, which copies the first collected slot.
    Collect();
    // Per-item handles always generate one slot per page item; otherwise generation defaults on
    // and the count comes from a byte parameter defaulting to 3.
    if (perItem || MenuDataBool(data, kSlGenerateParam, true))
        Generate(perItem ? items : uint32_t(FrameworkDataValue<uint8_t>(data, kSlSlotCountParam, 3)));
    // The step: from the data, else from the first two items or slots.
    stepX = stepY = 0.0f;
    // A fixed data step (default 0, -80) applies only when not per-item and step-from-positions is
    // off; if no step is found it stays 0 and every enabled slot lies on the first.
    if (!perItem && !MenuDataBool(data, kSlStepFromPositionsParam, true))
        stepX = MenuDataFloat(data, kSlStepXParam, 0.0f), stepY = MenuDataFloat(data, kSlStepYParam, -80.0f);
    else if (perItem && items >= 2)
        stepX = SlX(page->items->At(1)) - SlX(page->items->At(0)),
        stepY = SlY(page->items->At(1)) - SlY(page->items->At(0));
    else if (slots.Count() >= 2)
        stepX = slots[1].x - slots[0].x, stepY = slots[1].y - slots[0].y;
    // Rebuild fixes the line's ends; home and rest are its start, and the grip is placed there at
    // once.
    Rebuild();
    homeX = restX = lineStartX;
    homeY = restY = lineStartY;
    MoveGripTo(homeX, homeY, 0.0f);
}

void MenuComponent_SlotListHandle::Collect()
{
    for (HandleSlot& slot : slots)
        delete slot.pulse;
    slots.Clear();
    // Scratch buffer of kSlSlotLimit entries, deleted at the end; if it cannot be allocated, slots
    // stays empty.
    CFWorldNode** found = new (std::nothrow) CFWorldNode*[kSlSlotLimit];
    if (!found)
        return;
    SlSlotWalk walk = {found, 0, 0};
    CFWorldNode::Visit(node, SlCollectSlot, &walk, 0);
    if (walk.seen > kSlSlotLimit)
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Slot list has more than %u slots: the rest are left out\n", kSlSlotLimit);
    CFWorldNode* fallbackDestination = nullptr;
    // The first destination node found under the handle serves slots whose own destination is
    // missing or of the wrong type.
    CFWorldNode::Visit(node, SlFirstDestination, &fallbackDestination, 0);
    CFEntityClass* data = Data();
    const bool hold = MenuDataBool(data, kSlHoldFlagParam, false);
    const bool ownPulse = MenuDataBool(data, kSlOwnPulseParam, false);
    slots.Reserve(walk.count);
    for (uint32_t i = 0; i < walk.count; ++i)
    {
        HandleSlot slot;
        slot.node = found[i];
        slot.data = found[i]->EntityClass();
        slot.overlay = MenuOverlayOf(found[i]);
        slot.x = SlX(slot.overlay), slot.y = SlY(slot.overlay);
        CFWorldNode* destination = MenuDataNode(slot.data, kSlSlotDestinationParam, found[i]);
        if (!destination || !IsOfDataType(destination->EntityClass(), kHandleDestinationType))
            destination = fallbackDestination;
        slot.destination = MenuOverlayOf(destination);
        slot.item = ItemOfNode(MenuDataNode(slot.data, kSlSlotItemParam, found[i]));
        if (!MenuDataBool(slot.data, kEnabledParam, true))
            slot.flags |= SLOT_DISABLED;
        if (MenuDataBool(slot.data, kSlSlotItemAsGripParam, true))
            slot.flags |= SLOT_ITEM_AS_GRIP;
        // Return, hold time and hold radius come from the handle's data, so all slots share them.
        slot.returnTime = MenuDataFloat(data, kSlSlotReturnTimeParam, 0.25f);
        if (hold)
            slot.holdTime = MenuDataFloat(data, kSlHoldTimeParam, 2.0f),
            slot.holdRadius = MenuDataFloat(data, kSlHoldRadiusParam, 25.0f);
        // Only slots with a destination get a pulse, copied from the handle's pulse with its flags
        // cleared; ownPulse swaps in a separate period, default 0.5.
        if (slot.destination)
        {
            slot.pulse = new (std::nothrow) HandlePulse();
            if (slot.pulse && pulse)
            {
                *slot.pulse = *pulse;
                slot.pulse->flags = 0;
                if (ownPulse)
                    slot.pulse->period = MenuDataFloat(data, kSlSlotPeriodParam, 0.5f);
            }
            // The arming-delay flag comes from the slot-level parameter when ownPulse is set, else
            // from the handle's.
            if (ownPulse ? MenuDataBool(data, kSlSlotArmingDelayParam, false)
                         : MenuDataBool(data, kHandleArmingDelayParam, false))
                slot.flags |= SLOT_ARMING_DELAY;
        }
        // The timer feeds both the hold progress in FollowCursor and the wait in WaitForReturn.
        slot.timer.Restart();
        slots.PushBack(slot);
    }
    delete[] found;
}

void MenuComponent_SlotListHandle::Generate(uint32_t wanted)
{
    // Generating needs a first slot to copy from.
    if (slots.Empty())
        return;
    if (wanted > kSlSlotLimit)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Slot list asks for %u slots: %u are made\n",
                   wanted, kSlSlotLimit);
        wanted = kSlSlotLimit;
    }
    // Generate only adds slots; it never removes extras.
    if (slots.Count() >= wanted)
        return;
    CFWorldNode* first = slots[0].node;
    CFWorldNode* parent = CFWorldNode::FromLink(first->Parent());
    CFWorldNode* destination = MenuDataNode(slots[0].data, kSlSlotDestinationParam, first);
    CFWorldNode* destinationParent = destination ? CFWorldNode::FromLink(destination->Parent()) : nullptr;
    // The slots in order: those found, then the copies as they were made.
    std::vector<CFWorldNode*> order;
    for (const HandleSlot& slot : slots)
        order.push_back(slot.node);
    // slots.Count() stays fixed here, so one slot and wanted 3 make copies n 1 and 2, then stop.
    for (uint32_t n = 1; slots.Count() + (n - 1) < wanted; ++n)
    {
        char format[32];
        // The doubled percent yields a format such as %s_1, which ReplicateMenuNode receives.
        std::snprintf(format, sizeof format, "%%s_%u", n);
        CFWorldNode* copy = ReplicateMenuNode(first, parent, format);
        if (!copy)
            break;
        order.push_back(copy);
        // The destination is copied with the same suffix so the lookup by name below can find it.
        if (destination)
            ReplicateMenuNode(destination, destinationParent, format);
    }
    // The copies are slots like the first; each points at its own destination copy when it has one.
    const uint32_t before = slots.Count();
    // Collect walks the subtree again to pick up the copies, rebuilding every slot and pulse.
    Collect();
    // A slot's rank is its node's index in order; nodes not in it rank last, and the stable sort
    // keeps their visit order.
    auto rank = [&order](const HandleSlot& slot)
    {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == slot.node)
                return i;
        return order.size();
    };
    std::stable_sort(slots.begin(), slots.end(),
                     [&rank](const HandleSlot& a, const HandleSlot& b) { return rank(a) < rank(b); });
    // Each slot from index 1 is pointed at the destination copy with suffix i, when one is found
    // among destinationParent's children.
    if (destination && slots.Count() > before)
        for (uint32_t i = 1; i < slots.Count(); ++i)
        {
            char format[32];
            std::snprintf(format, sizeof format, "%%s_%u", i);
            const uint32_t hash = CFWorldNode::ReplicaNameHash(destination->NameHash(), format, -1);
            if (CFWorldNode* copy = destinationParent
                                        ? CFWorldNode::FindInRingByName(
                                              CFWorldNode::FromLink(destinationParent->FirstChild()), hash)
                                        : nullptr)
                slots[i].destination = MenuOverlayOf(copy);
        }
}

void MenuComponent_SlotListHandle::Rebuild()
{
    // The flag is cleared first, so a change reported during this rebuild triggers another.
    rebuild = false;
    const bool perItem = MenuDataBool(Data(), kSlPerItemParam, false);
    MenuPage* page = perItem ? Page() : nullptr;
    for (uint32_t i = 0; i < slots.Count(); ++i)
    {
        HandleSlot& slot = slots[i];
        if (!perItem)
            continue;
        // In per-item mode slot i follows item i; slots beyond the item count get no item and are
        // disabled.
        slot.item = page && page->items && i < page->items->Count() ? page->items->At(i) : nullptr;
        // A slot is enabled only if its item exists, has a non-zero state and is not hidden.
        const bool enabled = slot.item && slot.item->state && !slot.item->IsHidden();
        slot.flags = enabled ? uint8_t(slot.flags & ~SLOT_DISABLED) : uint8_t(slot.flags | SLOT_DISABLED);
    }
    // The grip part is bound once; the item's position then is the rest point LeaveSlot slides it
    // back to.
    for (HandleSlot& slot : slots)
        if ((slot.flags & SLOT_ITEM_AS_GRIP) && slot.item && !slot.gripPart)
        {
            slot.gripPart = slot.item;
            slot.restX = SlX(slot.item), slot.restY = SlY(slot.item);
        }
    if (slots.Empty())
        return;
    // A step of (0, -80) gives spacing 80 and direction (0, -1).
    const float spacing = std::hypot(stepX, stepY);
    const float dirX = spacing > 0.0f ? stepX / spacing : 0.0f,
                dirY = spacing > 0.0f ? stepY / spacing : 0.0f;
    // Enabled slots are packed from slot 0's position: with slot 1 disabled, slot 0 at (0,0) and
    // step (0,-80), slot 2 lands at (0,-80) and slot 3 at (0,-160); disabled slots keep their old
    // positions.
    float x = slots[0].x, y = slots[0].y;
    // The line ends at the last enabled slot; with none enabled it collapses to slot 0's point.
    lineStartX = lineEndX = x, lineStartY = lineEndY = y;
    bool placed = false;
    for (HandleSlot& slot : slots)
    {
        if (slot.flags & SLOT_DISABLED)
            continue;
        if (placed)
            x += dirX * spacing, y += dirY * spacing;
        placed = true;
        slot.x = x, slot.y = y;
        if (slot.overlay)
            slot.overlay->AlterPositionXYTo(x, y, 0.0f, 3, false);
        lineEndX = x, lineEndY = y;
    }
}

void MenuComponent_SlotListHandle::SetSlotEnabled(int32_t index, CFWorldNode* slotNode, bool enabled)
{
    // A given slotNode takes precedence over index; if the node occurs more than once, the last
    // match is used.
    int32_t at = -1;
    if (slotNode)
    {
        for (uint32_t i = 0; i < slots.Count(); ++i)
            if (slots[i].node == slotNode)
                at = int32_t(i);
    }
    else if (index >= 0 && uint32_t(index) < slots.Count())
        at = index;
    if (at < 0)
        return;
    HandleSlot& slot = slots[uint32_t(at)];
    // An unchanged state returns without touching visibility or the layout.
    if (((slot.flags & SLOT_DISABLED) == 0) == enabled)
        return;
    slot.flags = enabled ? uint8_t(slot.flags & ~SLOT_DISABLED) : uint8_t(slot.flags | SLOT_DISABLED);
    CFWorldNode* itemNode = slot.item ? slot.item->node : nullptr;
    // The item's own node is excluded, so its visibility stays with the item.
    CFWorldNode* parts[3] = {slot.node, slot.destination ? slot.destination->node : nullptr,
                             slot.gripPart ? slot.gripPart->node : nullptr};
    for (CFWorldNode* n : parts)
        if (n && n != itemNode && n->IsValid())
            n->SetVisible(enabled, true);
    // The new layout is applied on the next Update.
    rebuild = true;
}

void MenuComponent_SlotListHandle::OnEvent(const FrameworkEvent* event)
{
    const EventTypeId type = event->GetTypeId();
    // Hiding or showing items changes which per-item slots are enabled.
    if (type == ItemHiddenEvent::TypeId() || type == ItemShownEvent::TypeId())
        rebuild = true;
}

void MenuComponent_SlotListHandle::Update()
{
    // The layout is rebuilt before the base update uses it.
    if (rebuild)
        Rebuild();
    MenuComponent_Handle::Update();
    bool any = false;
    for (const HandleSlot& slot : slots)
        any = any || !(slot.flags & SLOT_DISABLED);
    // With every slot disabled, the active bit is cleared after each base update.
    if (!any)
        stateFlags &= uint8_t(~HANDLE_ACTIVE);
}

void MenuComponent_SlotListHandle::LeaveSlot(int32_t index)
{
    // The check also covers current being -1.
    if (index < 0 || uint32_t(index) >= slots.Count())
        return;
    HandleSlot& slot = slots[uint32_t(index)];
    if (slot.pulse)
        slot.pulse->Disarm();
    slot.timer.Restart();
    if (slot.gripPart)
        slot.gripPart->AlterPositionXYTo(slot.restX, slot.restY, slot.returnTime, 3, false);
    if (slot.item)
    {
        FocusRequestEvent e;
        e.user = hoverController;
        e.item = slot.item;
        e.kind = 0;
        e.notify = 1;
        PostIfChannel(channel, e);
    }
    // Clearing both flags lets the hold trigger again when the slot is next entered.
    slot.flags &= uint8_t(~(SLOT_ENTERED | SLOT_TRIGGERED));
}

void MenuComponent_SlotListHandle::EnterSlot(int32_t index)
{
    // No bounds check: the only caller in this class, FollowCursor, passes an index it has found.
    HandleSlot& slot = slots[uint32_t(index)];
    slot.timer.Restart(); // also the start of its hold
    if (slot.pulse)
        slot.pulse->Disarm();
    if (slot.item)
    {
        FocusRequestEvent e;
        e.user = hoverController;
        e.item = slot.item;
        e.kind = 1;
        e.notify = 1;
        PostIfChannel(channel, e);
    }
    slot.flags |= SLOT_ENTERED;
}

void MenuComponent_SlotListHandle::FollowCursor(CCursor* cursor)
{
    if (slots.Empty())
        return;
    float cx = 0.0f, cy = 0.0f;
    CursorPoint(cursor, &cx, &cy);
    // The grip is the cursor projected onto the segment: line (0,0)-(0,-160) and cursor (30,-40)
    // give t 0.25 and grip (0,-40).
    const float dx = lineEndX - lineStartX, dy = lineEndY - lineStartY;
    const float length2 = dx * dx + dy * dy;
    // A zero-length line gives t 0, keeping the grip at the start.
    float t = length2 > 0.0f ? ((cx - lineStartX) * dx + (cy - lineStartY) * dy) / length2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float x = lineStartX + t * dx, y = lineStartY + t * dy;
    MoveGripTo(x, y, 0.0f);
    const float capture = CaptureRadius();
    int32_t next = -1;
    // The first enabled slot in list order within the capture radius wins, not the nearest.
    for (uint32_t i = 0; i < slots.Count() && next < 0; ++i)
        if (!(slots[i].flags & SLOT_DISABLED) && std::hypot(slots[i].x - x, slots[i].y - y) <= capture)
            next = int32_t(i);
    // Outside every radius the current slot is kept; only with no current slot is the nearest
    // enabled one taken, ties going to the later slot.
    if (next < 0)
        next = current;
    if (next < 0)
    {
        float best = 0.0f;
        for (uint32_t i = 0; i < slots.Count(); ++i)
        {
            if (slots[i].flags & SLOT_DISABLED)
                continue;
            const float d = std::hypot(slots[i].x - x, slots[i].y - y);
            if (next < 0 || d <= best)
                next = int32_t(i), best = d;
        }
    }
    // With every slot disabled nothing changes.
    if (next < 0)
        return;
    if (next != current)
    {
        LeaveSlot(current);
        EnterSlot(next);
        current = next;
        // Resetting triggered makes the handle pulse re-arm for the newly entered slot.
        triggered = false;
    }
    HandleSlot& slot = slots[uint32_t(current)];
    if (!triggered && pulse)
    {
        // The handle pulse is armed once per entered slot, with that slot's list, button and
        // one-shot setting (default true).
        pulse->Arm(hoverController, MenuActionList(slot.data, kPulseListParam),
                   MenuDataInt(slot.data, kPulseButtonParam, 0),
                   MenuDataBool(slot.data, kSlotOneShotParam, true), FireAtOnce());
        triggered = true;
    }
    // The hold needs a per-slot pulse, so a destination, and positive hold time and radius; the
    // radius is only tested for being positive here.
    if (slot.pulse && slot.holdTime > 0.0f && slot.holdRadius > 0.0f)
    {
        // Time since entering over hold time: holdTime 2 and 1500 ms elapsed give 0.75.
        float progress = slot.timer.ElapsedMilliseconds() / 1000.0f / slot.holdTime;
        progress = progress > 1.0f ? 1.0f : progress;
        CFEntityClass* target =
            slot.destination && slot.destination->node ? slot.destination->node->EntityClass() : nullptr;
        // Once the hold completes, the slot pulse is armed once with the destination's data,
        // firing at once unless the slot has the arming-delay flag.
        if (progress >= 0.999f)
        {
            if (!(slot.flags & SLOT_TRIGGERED))
            {
                slot.pulse->controller = hoverController;
                slot.pulse->Arm(hoverController, MenuActionList(target, kPulseListParam),
                                MenuDataInt(target, kPulseButtonParam, 0),
                                MenuDataBool(target, kDestinationOneShotParam, true),
                                !(slot.flags & SLOT_ARMING_DELAY));
                slot.flags |= SLOT_TRIGGERED;
            }
            slot.pulse->Update();
        }
        else
            slot.pulse->Disarm();
    }
    if (pulse)
        pulse->Update();
}

void MenuComponent_SlotListHandle::OnReturnHome()
{
    // current is reset so the next FollowCursor takes the nearest slot.
    MoveGripTo(homeX, homeY, ReturnTime());
    for (uint32_t i = 0; i < slots.Count(); ++i)
        if (slots[i].flags & SLOT_ENTERED)
            LeaveSlot(int32_t(i));
    current = -1;
}

void MenuComponent_SlotListHandle::WaitForReturn()
{
    // Waits until every slot's timer, restarted in LeaveSlot, has passed its return time (0.25
    // means 250 ms), so grip parts have slid back first.
    for (const HandleSlot& slot : slots)
        if (slot.timer.ElapsedMilliseconds() < slot.returnTime * 1000.0f)
            return;
    MenuComponent_Handle::WaitForReturn();
}

void MenuComponent_SlotListHandle::OnMoved(float dx, float dy, bool moving)
{
    // Stored positions shift only when a move has ended, by the whole offset, keeping slots and
    // line ends together.
    if (moving)
        return;
    for (HandleSlot& slot : slots)
        slot.x += dx, slot.y += dy;
    lineStartX += dx, lineStartY += dy, lineEndX += dx, lineEndY += dy;
}

} // namespace tarsktech::framework::menu
