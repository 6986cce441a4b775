// The handle base: grip and home, the state taken from the linked item, the cursor pass, hover and
// release, and the feedback pulse.
#include "framework/menu/MenuComponent_Handle.h"

#include <cmath>
#include <new>

#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/cursor/CCursor.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "behaviours/ActionList.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/user/CursorEntry.h"
#include "framework/utils/FrameworkUtilities.h"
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
// Indexed by the HandleList value, so RunHandleList(kHandleListReleased) looks up the fifth entry;
// the order must match the enum's.
constexpr uint32_t kMhHandleListHashes[9] = {0x1EA840C3u, 0x8E30ACC5u, 0x972B7A78u, 0x38CEE60Eu, 0x7C1651F2u,
                                             0x76B41AE1u, 0xA979397Fu, 0xC3D97054u, 0xA5B119C1u};
// A bit of CCursor::state; HandleCursor only lets cursors with it set grab the grip.
constexpr uint8_t kMhCursorPointing = 0x08;
// The easing mode MoveGripTo passes to AlterPositionXYTo.
constexpr uint32_t kMhEaseInOut = 3;

// The first child (depth first) whose data is of the type.
CFWorldNode* MhFirstChildOfType(CFWorldNode* node, uint32_t type)
{
    if (!node || !node->IsValid())
        return nullptr;
    // Children form a ring through NextSibling, so the walk stops when it comes back to the first
    // child; only direct children are tested.
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    for (CFWorldNode* child = first; child;)
    {
        if (IsOfDataType(child->EntityClass(), type))
            return child;
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
    return nullptr;
}
} // namespace

bool InjectedButtonOf(int32_t index, int32_t* button, float* value)
{
    static const struct
    {
        int32_t button;
        float value;
    } kTable[17] = {{0, 0.0f}, {0, 1.0f},  {1, 1.0f},  {2, -1.0f}, {2, 1.0f}, {3, -1.0f},
                    {3, 1.0f}, {4, 1.0f},  {5, 1.0f},  {6, 1.0f},  {7, 1.0f}, {8, 1.0f},
                    {9, 1.0f}, {10, 1.0f}, {11, 1.0f}, {12, 1.0f}, {13, 1.0f}};
    // Index 0 and anything above 16 are rejected, so callers skip the injected button. Index 3
    // gives button 2 with -1, index 4 gives button 2 with +1.
    if (index <= 0 || index > 16)
        return false;
    *button = kTable[index].button;
    *value = kTable[index].value;
    return true;
}

void HandlePulse::Arm(CUser* controllerIn, CFAction* listIn, int32_t buttonIn, bool oneShot, bool fireAtOnce)
{
    controller = controllerIn;
    list = listIn;
    button = buttonIn;
    // Arming always replaces the previous flags, so a pulse armed repeating loses an earlier
    // one-shot bit.
    flags = uint8_t(0x1 | (oneShot ? 0x2 : 0));
    // Period is in seconds and the timer in milliseconds: 0.5 s means 500 ms. While the timer's
    // 0x2 flag is clear, the period counts as already passed.
    const bool periodPassed = !(last.flags & 0x2) || last.ElapsedMilliseconds() >= period * 1000.0f;
    if (fireAtOnce || periodPassed)
        Fire();
}

void HandlePulse::Update()
{
    if (Armed() && (!(last.flags & 0x2) || last.ElapsedMilliseconds() >= period * 1000.0f))
        Fire();
}

void HandlePulse::Fire()
{
    if (list && user)
    {
        // The list is reset before it is queued so the runner starts it from its beginning on
        // every pulse.
        ResetActionList(list);
        user->runner.Add(list, node, controller);
    }
    int32_t code = 0;
    float value = 0.0f;
    // The replay event goes out only when the button index maps through InjectedButtonOf.
    if (InjectedButtonOf(button, &code, &value) && channel)
    {
        ReplayButtonEvent e;
        e.user = controller;
        e.button = code;
        e.value = value;
        e.modeResult = 1;
        channel->Post(&e, 0);
    }
    if (channel)
    {
        HandlePulseEvent e;
        e.handle = handle;
        channel->Post(&e, 0);
    }
    // The timer restarts on every fire, so the next repeat waits a full period from here.
    NoteTime();
    // A one-shot pulse disarms after a single fire; Update then never fires it again.
    if (flags & 0x2)
        Disarm();
}

bool ReadHandleDestination(CFWorldNode* node, HandleDestination* out)
{
    // Nodes without trigger-destination data leave out untouched.
    if (!node || !node->IsValid() || !IsOfDataType(node->EntityClass(), kHandleDestinationType))
        return false;
    out->node = node;
    out->data = node->EntityClass();
    out->overlay = MenuOverlayOf(node);
    out->enabled = MenuDataBool(out->data, kEnabledParam, true);
    return true;
}

float DestinationX(const HandleDestination& d)
{
    return d.overlay ? d.overlay->values[OVERLAY_POSITION_X].value : 0.0f;
}

float DestinationY(const HandleDestination& d)
{
    return d.overlay ? d.overlay->values[OVERLAY_POSITION_Y].value : 0.0f;
}

MenuComponent_Handle::MenuComponent_Handle(CFWorldNode* nodeIn) : MenuComponent(nodeIn) {}

// Release already destroys the listener and nulls it, so this block runs only when Release was
// skipped.
MenuComponent_Handle::~MenuComponent_Handle()
{
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        if (EnrolmentChannel)
            EnrolmentChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    delete pulse;
    pulse = nullptr;
}

void MenuComponent_Handle::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                      int32_t poolIn)
{
    MenuComponent::Initialise(menu, record, channelIn, poolIn);
    CFWorldNode* gripNode = MhFirstChildOfType(node, kHandleGripType);
    // A missing or invalid node gives hash 0.
    nodeNameHash = node && node->IsValid() ? node->NameHash() : 0;
    linkedItem = ItemOfNode(MenuDataNode(Data(), kHandleItemParam, node));
    // The handle's own position at set-up; Update measures later moves against it.
    Measure(&handleX, &handleY);
    grip = MenuOverlayOf(gripNode);
    gripData = gripNode ? gripNode->EntityClass() : nullptr;
    if (grip)
    {
        restX = grip->values[OVERLAY_POSITION_X].value;
        restY = grip->values[OVERLAY_POSITION_Y].value;
        // Home and rest both start where the grip overlay sits in the data.
        homeX = restX, homeY = restY;
    }
    // The regions below the handle, without its own overlay and without those of nested items.
    if (!cursorRegions && MenuCursorsEnabled())
        BuildCursorRegions();
    // Created once and kept across re-initialisation; after a failed nothrow allocation it stays
    // null, and every later use checks for that.
    if (!pulse)
        pulse = new (std::nothrow) HandlePulse();
    if (pulse)
    {
        pulse->period = MenuDataFloat(Data(), kHandlePeriodParam, 0.5f);
        pulse->handle = this;
        pulse->user = record;
        pulse->channel = channelIn;
        pulse->node = node;
    }
    if (!listener)
    {
        // A listener from the component's pool with room for 8 subscriptions; here it takes three,
        // on both channels.
        listener = CreateEventListener(pool, 8);
        if (listener)
        {
            listener->Subscribe<StateItemChangedEvent>(OnChannelEvent, this);
            listener->Subscribe<ItemHiddenEvent>(OnChannelEvent, this);
            listener->Subscribe<ItemShownEvent>(OnChannelEvent, this);
            if (channel)
                channel->AddListener(listener, 0);
            if (EnrolmentChannel)
                EnrolmentChannel->AddListener(listener, 0);
        }
    }
}

void MenuComponent_Handle::Release()
{
    MenuComponent::Release();
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        if (EnrolmentChannel)
            EnrolmentChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
}

void MenuComponent_Handle::OnChannelEvent(const FrameworkEvent* event, void* owner)
{
    static_cast<MenuComponent_Handle*>(owner)->OnEvent(event);
}

void MenuComponent_Handle::Measure(float* x, float* y) const
{
    *x = values[OVERLAY_POSITION_X].value;
    *y = values[OVERLAY_POSITION_Y].value;
}

bool MenuComponent_Handle::OverlayMoving() const
{
    // A position value with an alter slot assigned is still being animated.
    for (int32_t i = OVERLAY_POSITION_X; i <= OVERLAY_POSITION_Y; ++i)
        if (values[i].slot != ALTER_NO_SLOT)
            return true;
    return false;
}

void MenuComponent_Handle::Update()
{
    MenuComponent::Update();
    const bool moving = OverlayMoving();
    const bool wasMoving = (handleFlags & HANDLE_MOVING) != 0;
    // The wasMoving case lets the frame on which motion ends be handled once more.
    if (moving || wasMoving)
    {
        float x = 0.0f, y = 0.0f;
        Measure(&x, &y);
        const float dx = x - handleX, dy = y - handleY;
        // Only when motion has ended are home, rest and the reference point moved. While moving,
        // dx and dy stay measured from the last settled point, so OnMoved sees the running offset.
        // A handle going from x 100 to 130 reports up to 30 while moving, then 30 with moving
        // false, and home shifts by 30.
        if (!moving)
        {
            homeX += dx, homeY += dy;
            restX += dx, restY += dy;
            handleX = x, handleY = y;
        }
        OnMoved(dx, dy, moving);
    }
    handleFlags = moving ? uint8_t(handleFlags | HANDLE_MOVING) : uint8_t(handleFlags & ~HANDLE_MOVING);
    // Runs every frame, so the item's hidden and locked states are polled instead of tracked by
    // events.
    RefreshState(true);
    // A resetting handle ignores its hover cursor until the grip is back home.
    if (handleFlags & HANDLE_RESETTING)
        WaitForReturn();
    else if (hoverCursor)
        FollowCursor(hoverCursor);
}

void MenuComponent_Handle::RefreshState(bool checkItem)
{
    if (checkItem && linkedItem)
    {
        // An item without state counts as both hidden and locked.
        const bool hidden = !linkedItem->state || linkedItem->IsHidden();
        if (hidden != ((stateFlags & HANDLE_ITEM_HIDDEN) != 0))
        {
            stateFlags =
                hidden ? uint8_t(stateFlags | HANDLE_ITEM_HIDDEN) : uint8_t(stateFlags & ~HANDLE_ITEM_HIDDEN);
            RunHandleList(hidden ? kHandleListItemHidden : kHandleListItemShown);
            OnItemHiddenChanged(hidden);
        }
        const bool locked = !linkedItem->state || linkedItem->IsLocked();
        if (locked != ((stateFlags & HANDLE_ITEM_LOCKED) != 0))
        {
            stateFlags =
                locked ? uint8_t(stateFlags | HANDLE_ITEM_LOCKED) : uint8_t(stateFlags & ~HANDLE_ITEM_LOCKED);
            RunHandleList(locked ? kHandleListItemLocked : kHandleListItemUnlocked);
            OnItemLockedChanged(locked);
        }
    }
    // Active needs the page entered, broadcasts not switching it off, no reset and no motion.
    bool active = (handleFlags & HANDLE_ON_PAGE) && !(handleFlags & HANDLE_BROADCAST_OFF) &&
                  !(handleFlags & HANDLE_RESETTING) && !(handleFlags & HANDLE_MOVING);
    if (linkedItem && (stateFlags & HANDLE_ITEM_HIDDEN))
        active = false;
    else if (linkedItem && (stateFlags & HANDLE_ITEM_LOCKED))
    {
        // Only where the page lets locked items take the highlight.
        MenuPage* page = FindMenuPageOfNode(CFWorldNode::FindAncestorByClass(node, kMenuPageType, 0));
        active = active && page && page->items && (page->items->flags & CONTAINER_LOCKED_HIGHLIGHT);
    }
    if (active != IsActive())
    {
        // The virtual runs before the flag changes, so an override still reads the old IsActive().
        OnActiveChanged(active);
        stateFlags = active ? uint8_t(stateFlags | HANDLE_ACTIVE) : uint8_t(stateFlags & ~HANDLE_ACTIVE);
    }
}

void MenuComponent_Handle::RunHandleList(HandleList which)
{
    // Without a user record no list runs.
    if (!user)
        return;
    if (CFAction* list = MenuActionList(Data(), kMhHandleListHashes[which]))
        user->RunActionListOnNode(list, node, 0, false);
}

void MenuComponent_Handle::CursorPoint(CCursor* cursor, float* x, float* y)
{
    float p[2] = {0.0f, 0.0f};
    // A null cursor gives the point (0, 0) before conversion.
    if (cursor)
        cursor->GetPosition2(p);
    Vec2f v = {p[0], p[1]};
    NormalisedToVirtual(&v);
    *x = v.x, *y = v.y;
}

void MenuComponent_Handle::GripPosition(float* x, float* y) const
{
    *x = grip ? grip->values[OVERLAY_POSITION_X].value : homeX;
    *y = grip ? grip->values[OVERLAY_POSITION_Y].value : homeY;
}

void MenuComponent_Handle::MoveGripTo(float x, float y, float time)
{
    if (grip)
        grip->AlterPositionXYTo(x, y, time, kMhEaseInOut, false);
}

float MenuComponent_Handle::CaptureRadius() const
{
    // Defaults: capture radius 10 units, return time 0.25 s.
    return MenuDataFloat(gripData, kGripCaptureRadiusParam, 10.0f);
}

float MenuComponent_Handle::ReturnTime() const
{
    return MenuDataFloat(gripData, kGripReturnTimeParam, 0.25f);
}

bool MenuComponent_Handle::GripNearHome() const
{
    float x = 0.0f, y = 0.0f;
    GripPosition(&x, &y);
    // Strictly inside the radius: with the grip 6 and 8 units off home the distance is 10, which
    // is not below the default 10, so the reset goes on.
    return std::hypot(x - homeX, y - homeY) < CaptureRadius();
}

bool MenuComponent_Handle::FireAtOnce()
{
    // Without the arming-delay parameter the pulse fires as soon as it is armed.
    return !MenuDataBool(Data(), kHandleArmingDelayParam, false);
}

void MenuComponent_Handle::WaitForReturn()
{
    if (!GripNearHome())
        return;
    handleFlags &= uint8_t(~HANDLE_RESETTING);
    // Clearing the reset lets the handle become active again on this pass.
    RefreshState(false);
}

void MenuComponent_Handle::HandleCursor(void* controller, void* entryIn)
{
    // During a reset the cursor entry is ignored and the hover state is left as ResetHandle set
    // it.
    if (handleFlags & HANDLE_RESETTING)
        return;
    const auto* entry = static_cast<const CursorEntry*>(entryIn);
    CCursor* candidate = nullptr;
    if (IsActive() && grip && entry)
    {
        float gx = 0.0f, gy = 0.0f;
        GripPosition(&gx, &gy);
        for (uint32_t i = 0; i < entry->count && i < kCursorEntryCapacity; ++i)
        {
            CCursor* c = entry->cursors[i];
            if (!c || !(c->state & kMhCursorPointing))
                continue;
            float x = 0.0f, y = 0.0f;
            CursorPoint(c, &x, &y);
            // The grip's box is centred on its position: with the grip at x 100 and width 40,
            // points from 80 to 120 count. The first pointing cursor inside wins.
            if (std::fabs(x - gx) <= grip->width * 0.5f && std::fabs(y - gy) <= grip->height * 0.5f)
            {
                candidate = c;
                break;
            }
        }
    }
    if (cursorRegions && IsActive() && entry)
        PassAwareness(entry);
    // Only a cursor that hovered on an earlier call has its frame target raised to 2.
    if (candidate && candidate == hoverCursor && (candidate->state & CURSOR_SHOWN) && candidate->frameTarget < 2)
        candidate->frameTarget = 2;
    CCursor* previous = hoverCursor;
    hoverCursor = candidate;
    hoverController = candidate ? static_cast<CUser*>(controller) : nullptr;
    // Only a change between no hover and some hover runs HoverChanged; moving from one cursor to
    // another does not.
    if ((previous != nullptr) != (candidate != nullptr))
        HoverChanged(candidate != nullptr, candidate ? candidate : previous, false);
}

void MenuComponent_Handle::BuildCursorRegions()
{
    // Any earlier regions are thrown away; after a failed allocation the handle has no regions and
    // PassAwareness is skipped.
    delete cursorRegions;
    cursorRegions = new (std::nothrow) MenuRegions(pool);
    if (cursorRegions)
        cursorRegions->Build(node, 2, kMenuItemType);
}

void MenuComponent_Handle::PassAwareness(const CursorEntry* entry)
{
    bool aware = false;
    for (uint32_t i = 0; i < entry->count && i < kCursorEntryCapacity; ++i)
    {
        CCursor* c = entry->cursors[i];
        if (!c)
            continue;
        const bool inside = cursorRegions->set.IsHit(1, c, 0);
        aware = aware || inside;
        // Shown cursors inside the regions get frame target at least 1. The target is never
        // lowered here, and bit 0 of frameFlag is cleared.
        if (c->state & CURSOR_SHOWN)
        {
            const uint32_t level = inside ? 1u : 0u;
            if (c->frameTarget < level)
                c->frameTarget = level;
            c->frameFlag &= uint8_t(~0x1);
        }
    }
    // The lists, the event and the virtual run only when awareness changes, not on every frame.
    if (aware == ((handleFlags & HANDLE_AWARE) != 0))
        return;
    handleFlags = aware ? uint8_t(handleFlags | HANDLE_AWARE) : uint8_t(handleFlags & ~HANDLE_AWARE);
    RunHandleList(aware ? kHandleListAware : kHandleListUnaware);
    HandleAwarenessEvent e;
    e.handle = this;
    e.aware = aware ? 1 : 0;
    PostIfChannel(channel, e);
    OnAwarenessChanged(aware);
}

void MenuComponent_Handle::HoverChanged(bool hovering, CCursor* cursor, bool instant)
{
    // The grip is sent back to rest on every hover-off call, even when no hover was recorded.
    if (!hovering)
        MoveGripTo(restX, restY, instant ? 0.0f : ReturnTime());
    if (hovering != ((handleFlags & HANDLE_HOVERED) != 0))
    {
        if (hovering)
        {
            handleFlags |= HANDLE_HOVERED;
            RunHandleList(kHandleListHover);
            HandleHoverEvent e;
            e.handle = this;
            e.hovering = 1;
            PostIfChannel(channel, e);
            // Starting a hover also posts an input mode event with mode 1.
            InputModeEvent mode;
            mode.mode = 1;
            PostIfChannel(channel, mode);
        }
        else
        {
            handleFlags &= uint8_t(~HANDLE_HOVERED);
            RunHandleList(kHandleListUnhover);
            HandleHoverEvent e;
            e.handle = this;
            e.hovering = 0;
            PostIfChannel(channel, e);
        }
    }
    if (linkedItem)
    {
        FocusRequestEvent e;
        // From HandleCursor a hover end sends a null user, as hoverController is cleared before
        // this call; from ResetHandle it still holds the controller.
        e.user = hoverController;
        e.item = linkedItem;
        e.kind = hovering ? 1 : 0;
        e.notify = 1;
        PostIfChannel(channel, e);
    }
    if (pulse)
    {
        // Disarming and restarting the timer makes any later arming wait a full period unless it
        // fires at once.
        pulse->Disarm();
        pulse->NoteTime();
    }
    OnHoverChanged(hovering, cursor);
}

void MenuComponent_Handle::ResetHandle(bool forceHoverEnd, bool instant)
{
    RunHandleList(kHandleListReleased);
    const bool hovered = hoverCursor != nullptr;
    handleFlags |= HANDLE_RESETTING;
    // HANDLE_HOVERED is cleared before HoverChanged, so the call below skips the unhover list and
    // event. It still returns the grip, posts the focus request and stops the pulse.
    handleFlags &= uint8_t(~(HANDLE_AWARE | HANDLE_HOVERED));
    if (hovered || forceHoverEnd)
        HoverChanged(false, hoverCursor, instant);
    OnReturnHome();
    HandleReleasedEvent e;
    e.handle = this;
    PostIfChannel(channel, e);
    // With HANDLE_RESETTING set this makes the handle inactive until WaitForReturn sees the grip
    // home.
    RefreshState(false);
    // Cleared only after HoverChanged, which reads the controller for the focus request.
    hoverCursor = nullptr;
    hoverController = nullptr;
    if (pulse)
        pulse->Disarm();
}

void MenuComponent_Handle::OnPageEnter(uint8_t flagsIn)
{
    MenuComponent::OnPageEnter(flagsIn);
    handleFlags |= HANDLE_ON_PAGE;
    RefreshState(false);
}

void MenuComponent_Handle::OnPageExit(uint8_t flagsIn)
{
    MenuComponent::OnPageExit(flagsIn);
    handleFlags &= uint8_t(~HANDLE_ON_PAGE);
    // Defaults: the hover ends only when a cursor hovered, and the grip returns over the return
    // time.
    ResetHandle();
}

void MenuComponent_Handle::OnBroadcast(int32_t value)
{
    // Value 1 switches the handle off; any other value switches it back on.
    handleFlags = value == 1 ? uint8_t(handleFlags | HANDLE_BROADCAST_OFF)
                             : uint8_t(handleFlags & ~HANDLE_BROADCAST_OFF);
    RefreshState(false);
}

MenuComponent_Handle* HandleOfNode(CFWorldNode* node)
{
    MenuComponent* c = ComponentOfNode(node);
    // The class check guards the downcast; any other component gives null.
    return c && c->IsA(MenuComponent_Handle::ClassNameHash()) ? static_cast<MenuComponent_Handle*>(c)
                                                              : nullptr;
}

MenuComponent_Handle* HandleAtOrAbove(CFWorldNode* node)
{
    // Starts at the node itself, so a handle on it wins over one on a parent.
    for (CFWorldNode* n = node; n && n->IsValid(); n = CFWorldNode::FromLink(n->Parent()))
        if (MenuComponent_Handle* h = HandleOfNode(n))
            return h;
    return nullptr;
}

} // namespace tarsktech::framework::menu

#include "registry/stock/StockWorld.h"
#include "world/WorldStockSeam.h"

namespace tarsktech::framework::menu
{
CFWorldNode* ReplicateMenuNode(CFWorldNode* templ, CFWorldNode* parent, const char* format)
{
    if (!templ || !templ->IsValid())
        return nullptr;
    StockNodeServices* nodes = GetStockWorld().nodes;
    // Falls back to the world's stock node services when the stock world has none.
    if (!nodes)
        nodes = GetWorldStockNodes();
    if (!nodes)
        return nullptr;
    CFWorldNode* copy = nodes->Replicate(templ, parent, nullptr, false, format, 1, 0, 0, 0, 0);
    if (!copy || !copy->IsValid())
        return nullptr;
    // A copy made while the world runs gets no stages of its own: its overlay joins the set above it.
    if (auto* o = static_cast<BehaviourOverlay*>(copy->FirstBehaviourOfKind(BK_OVERLAY)))
        if (!o->set)
            o->AttachToOverlaySet(CFWorldNode::FromLink(copy->Parent()), 0);
    return copy;
}
} // namespace tarsktech::framework::menu
