// The fixed-grip, switch, free-form, trigger and analogue handles.
#include "framework/menu/MenuHandleKinds.h"

#include <cmath>
#include <new>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

namespace
{
// Keys passed to MenuDataBool, MenuDataInt, MenuDataFloat and MenuDataNode to read each handle
// kind's settings from its data row. Each call site gives its own default.
constexpr uint32_t kHkFixedOneShotParam = 0xFCA763A2u;
constexpr uint32_t kHkSwitchOnParam = 0x2F2DEA3Fu;
constexpr uint32_t kHkSwitchOffParam = 0xC20A23E8u;
constexpr uint32_t kHkSwitchFollowItemParam = 0x3611DFACu;
constexpr uint32_t kHkSwitchDriveItemParam = 0x49A4D965u;
constexpr uint32_t kHkFreeFormRadiusParam = 0xC119D2EFu;
constexpr uint32_t kHkFreeFormDestinationParams[4] = {0x76CBC393u, 0x92E9944Eu, 0x9FAAB297u, 0x9B6BAF20u};
constexpr uint32_t kHkHoldFlagParam = 0x8D75568Cu;
constexpr uint32_t kHkHoldTimeParam = 0x7493BD31u;
constexpr uint32_t kHkHoldRadiusParam = 0x9DB81B2Au;
constexpr uint32_t kHkHoldDestinationParam = 0x642F98B6u;
constexpr uint32_t kHkAnalogueFactorParam = 0xBAAA9606u;
constexpr uint32_t kHkAnalogueContinuousParam = 0x3D64532Fu;
// Tolerance for treating a 0..1 value as being at an end. The switch handle turns when its
// projection is within 0.001 of either end. The trigger handle fires once its progress reaches
// 0.999.
constexpr float kHkEnd = 0.001f;

// The point of the segment a..b nearest p, and how far along (0..1).
float HkProject(float ax, float ay, float bx, float by, float px, float py, float* x, float* y)
{
    // Projects p onto the segment and clamps t to 0..1. Example: a=(0,0), b=(10,0), p=(4,3) gives
    // t=0.4 and point (4,0); p=(-5,0) gives t=0 and point a. A zero-length segment gives t=0 and
    // returns a.
    const float dx = bx - ax, dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    *x = ax + t * dx;
    *y = ay + t * dy;
    return t;
}

float HkClamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// State threaded through CFWorldNode::Visit by the trigger handle: the array being filled, how
// many were stored, and how many were found in all.
struct HkDestinationWalk
{
    HandleDestination* out;
    int32_t count;
    int32_t seen;
};

// Pre-order: trigger-destination nodes below the handle; the fifth and later are left out.
int32_t HkCollectDestination(CFWorldNode* n, void* user)
{
    // Returns 1 for every node, whether or not it was a destination.
    auto* walk = static_cast<HkDestinationWalk*>(user);
    HandleDestination d;
    if (ReadHandleDestination(n, &d))
    {
        // seen keeps counting past kMaxHandleDestinations while count stops at the cap, so seen
        // minus count is the number dropped.
        ++walk->seen;
        if (walk->count < kMaxHandleDestinations)
            walk->out[walk->count++] = d;
    }
    return 1;
}

// Matches on NameHash rather than on the pointer, so a different node with the same name hash also
// matches. The first match wins, and a null or invalid query node gives -1.
int32_t HkFindDestination(const HandleDestination* list, int32_t count, CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (list[i].node && list[i].node->IsValid() && list[i].node->NameHash() == node->NameHash())
            return i;
    return -1;
}

// Keeps three copies in step: the cached enabled flag, the byte under kEnabledParam in the
// destination's data (when that parameter exists), and the node's visibility.
void HkSetDestination(HandleDestination* d, bool enabled)
{
    d->enabled = enabled;
    if (auto* at = static_cast<uint8_t*>(FrameworkDataParam(d->data, kEnabledParam)))
        *at = enabled ? 1 : 0;
    if (d->node && d->node->IsValid())
        d->node->SetVisible(enabled, true);
}
} // namespace

// ---- fixed grip ----

void MenuComponent_FixedGripHandle::FollowCursor(CCursor*)
{
    // The fixed grip never moves, so following the cursor only advances the pulse.
    if (pulse)
        pulse->Update();
}

void MenuComponent_FixedGripHandle::OnHoverChanged(bool hovering, CCursor*)
{
    // Only the start of hovering arms the pulse; the end of hovering does not disarm it here.
    if (!hovering || !pulse)
        return;
    CFEntityClass* data = Data();
    pulse->Arm(hoverController, MenuActionList(data, kPulseListParam),
               MenuDataInt(data, kPulseButtonParam, 0), MenuDataBool(data, kHkFixedOneShotParam, false),
               FireAtOnce());
}

void MenuComponent_FixedGripHandle::OnReturnHome()
{
    // Clears the resetting bit before RefreshState so the refresh sees the handle as settled at
    // home.
    handleFlags &= uint8_t(~HANDLE_RESETTING);
    RefreshState(false);
}

// ---- switch ----

int32_t MenuComponent_SwitchHandle::ItemState() const
{
    // Any state other than 1 reads as 0, so the switch sees a plain on/off even for items with
    // more states.
    if (!linkedItem || !linkedItem->IsA(MenuItem_StateItem::ClassNameHash()))
        return -1;
    return static_cast<MenuItem_StateItem*>(linkedItem)->GetState() == 1 ? 1 : 0;
}

void MenuComponent_SwitchHandle::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                            int32_t poolIn)
{
    // The base Initialise runs first; the reads below depend on Data() and node.
    MenuComponent_Handle::Initialise(menu, record, channelIn, poolIn);
    CFEntityClass* data = Data();
    // positions[0] is the on position and positions[1] the off position; TurnTo and FollowCursor
    // rely on this order.
    ReadHandleDestination(MenuDataNode(data, kHkSwitchOnParam, node), &positions[0]);
    ReadHandleDestination(MenuDataNode(data, kHkSwitchOffParam, node), &positions[1]);
    // The switch starts from the linked item's state; a missing or non-state item (-1) starts it
    // off.
    switchOn = ItemState() == 1;
    const HandleDestination& at = positions[switchOn ? 0 : 1];
    // With no overlay at that position, home and rest keep whatever the base Initialise left, and
    // the grip is not moved.
    if (at.overlay)
    {
        homeX = restX = DestinationX(at);
        homeY = restY = DestinationY(at);
        // Time 0 puts the grip at the position at once, without animating.
        MoveGripTo(homeX, homeY, 0.0f);
    }
}

void MenuComponent_SwitchHandle::TurnTo(bool on, bool arm)
{
    switchOn = on;
    const HandleDestination& at = positions[on ? 0 : 1];
    if (at.overlay)
    {
        homeX = restX = DestinationX(at);
        homeY = restY = DestinationY(at);
    }
    // Uses the reached position's own list and button, and its one-shot setting, which defaults to
    // true.
    if (arm && pulse)
        pulse->Arm(hoverController, MenuActionList(at.data, kPulseListParam),
                   MenuDataInt(at.data, kPulseButtonParam, 0),
                   MenuDataBool(at.data, kDestinationOneShotParam, true), FireAtOnce());
    // Runs on every turn, including arm=false turns from OnEvent. It only posts when the item
    // disagrees with the new state.
    OnSwitchStateChanged(on);
}

void MenuComponent_SwitchHandle::OnSwitchStateChanged(bool on)
{
    const int32_t state = ItemState();
    // Nothing happens when driving is turned off (default on), when there is no state item, or
    // when the item already matches `on`.
    if (!MenuDataBool(Data(), kHkSwitchDriveItemParam, true) || state < 0 || (state == 1) == on)
        return;
    // Replays button 4 with value 1 through the channel. MenuInputController::OnEvent queues it
    // and runs it through HandleButton on its next ready Update. modeResult 1 becomes that
    // Update's result.
    ReplayButtonEvent e;
    e.user = hoverController;
    e.button = 4;
    e.value = 1.0f;
    e.modeResult = 1;
    PostIfChannel(channel, e);
}

void MenuComponent_SwitchHandle::FollowCursor(CCursor* cursor)
{
    // Both positions need overlays; otherwise the grip does not follow at all.
    if (!positions[0].overlay || !positions[1].overlay)
        return;
    float cx = 0.0f, cy = 0.0f, x = 0.0f, y = 0.0f;
    CursorPoint(cursor, &cx, &cy);
    // The segment runs from off (t=0) to on (t=1). t <= 0.001 turns the switch off, and t >= 0.999
    // turns it on. Example: t=0.9995 while off calls TurnTo(true, true). Anywhere in between
    // disarms the pulse.
    const float t = HkProject(DestinationX(positions[1]), DestinationY(positions[1]),
                              DestinationX(positions[0]), DestinationY(positions[0]), cx, cy, &x, &y);
    MoveGripTo(x, y, 0.0f);
    if (1.0f - t >= 1.0f - kHkEnd)
    {
        if (switchOn)
            TurnTo(false, true);
    }
    else if (1.0f - t <= kHkEnd)
    {
        if (!switchOn)
            TurnTo(true, true);
    }
    else if (pulse)
        pulse->Disarm();
    // The pulse is updated every frame, whichever branch ran.
    if (pulse)
        pulse->Update();
}

void MenuComponent_SwitchHandle::OnEvent(const FrameworkEvent* event)
{
    // Following the item can be switched off in the data (default on).
    if (event->GetTypeId() != StateItemChangedEvent::TypeId() ||
        !MenuDataBool(Data(), kHkSwitchFollowItemParam, true))
        return;
    const auto* e = static_cast<const StateItemChangedEvent*>(event);
    if (!linkedItem || e->item != linkedItem)
        return;
    const int32_t state = ItemState();
    // Returns early when the switch already agrees with the item. So the OnSwitchStateChanged
    // inside TurnTo always finds agreement and posts no replay back.
    if (state < 0 || (state == 1) == switchOn)
        return;
    // arm=false: a change that came from the item itself fires no pulse.
    TurnTo(state == 1, false);
    // The second argument is true only when an enclosing page is found and is inactive.
    MenuPage* page = FindMenuPageOfNode(CFWorldNode::FindAncestorByClass(node, kMenuPageType, 0));
    ResetHandle(true, page && page->state == kPageInactive);
}

// ---- free form ----

void MenuComponent_FreeFormHandle::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                              EventChannel* channelIn, int32_t poolIn)
{
    MenuComponent_Handle::Initialise(menu, record, channelIn, poolIn);
    CFEntityClass* data = Data();
    // The limit is half the width of the limit node's kind-23 overlay. With no node or no overlay
    // the radius is 0, and FollowCursor then never clamps.
    CFWorldNode* limit = MenuDataNode(data, kHkFreeFormRadiusParam, node);
    auto* limitOverlay =
        limit ? static_cast<tarsktech::overlay::BehaviourOverlay*>(limit->FirstBehaviourOfKind(23)) : nullptr;
    radius = limitOverlay ? limitOverlay->width * 0.5f : 0.0f;
    destinationCount = 0;
    // Destinations are packed in key order. A key with no readable destination leaves no gap, so
    // indices need not match key positions. There are four keys for four slots, so the array
    // cannot overflow.
    for (uint32_t hash : kHkFreeFormDestinationParams)
        if (ReadHandleDestination(MenuDataNode(data, hash, node), &destinations[destinationCount]))
            ++destinationCount;
}

void MenuComponent_FreeFormHandle::FollowCursor(CCursor* cursor)
{
    float x = 0.0f, y = 0.0f;
    CursorPoint(cursor, &x, &y);
    // Clamps the grip to a circle of `radius` around home. Example: home (0,0), radius 10, cursor
    // (30,40) gives distance 50, so the grip goes to (6,8). distance > radius > 0 rules out
    // dividing by zero.
    const float dx = x - homeX, dy = y - homeY;
    const float distance = std::hypot(dx, dy);
    if (radius > 0.0f && distance > radius)
        x = homeX + dx * radius / distance, y = homeY + dy * radius / distance;
    MoveGripTo(x, y, 0.0f);
    const float capture = CaptureRadius();
    int32_t found = -1;
    // inAny counts disabled destinations too; found is only the first enabled one within the
    // capture radius.
    bool inAny = false;
    for (int32_t i = 0; i < destinationCount; ++i)
    {
        const float d = std::hypot(x - DestinationX(destinations[i]), y - DestinationY(destinations[i]));
        if (d > capture)
            continue;
        inAny = true;
        if (found < 0 && destinations[i].enabled)
            found = i;
    }
    // Arms once on entering. Moving straight from one destination into an overlapping one does not
    // re-arm. Resting inside only disabled destinations neither arms nor disarms.
    if (found >= 0 && !inDestination && pulse)
    {
        const HandleDestination& at = destinations[found];
        pulse->Arm(hoverController, MenuActionList(at.data, kPulseListParam),
                   MenuDataInt(at.data, kPulseButtonParam, 0),
                   MenuDataBool(at.data, kDestinationOneShotParam, true), FireAtOnce());
        inDestination = true;
    }
    else if (!inAny && inDestination)
    {
        inDestination = false;
        if (pulse)
            pulse->Disarm();
    }
    if (pulse)
        pulse->Update();
}

void MenuComponent_FreeFormHandle::SetDestinationEnabled(CFWorldNode* destination, bool enabled)
{
    const int32_t i = HkFindDestination(destinations, destinationCount, destination);
    if (i >= 0)
        HkSetDestination(&destinations[i], enabled);
}

bool MenuComponent_FreeFormHandle::IsDestinationEnabled(CFWorldNode* destination)
{
    const int32_t i = HkFindDestination(destinations, destinationCount, destination);
    return i >= 0 && destinations[i].enabled;
}

// ---- trigger ----

void MenuComponent_TriggerHandle::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                             EventChannel* channelIn, int32_t poolIn)
{
    MenuComponent_Handle::Initialise(menu, record, channelIn, poolIn);
    // Collects destinations in pre-order below the handle, keeping at most kMaxHandleDestinations.
    HkDestinationWalk walk = {destinations, 0, 0};
    CFWorldNode::Visit(node, HkCollectDestination, &walk, 0);
    destinationCount = walk.count;
    // Destinations that start disabled are hidden now. Enabled ones are left as they are.
    for (int32_t i = 0; i < destinationCount; ++i)
        if (!destinations[i].enabled && destinations[i].node)
            destinations[i].node->SetVisible(false, true);
    current = -1;
    holdDestination = -1;
    CFEntityClass* data = Data();
    // A hold destination exists only with the hold flag and at least one destination. A named
    // destination that is not found falls back to index 0, even when index 0 is disabled.
    if (MenuDataBool(data, kHkHoldFlagParam, false) && destinationCount > 0)
    {
        holdDestination = HkFindDestination(destinations, destinationCount,
                                            MenuDataNode(data, kHkHoldDestinationParam, node));
        if (holdDestination < 0)
            holdDestination = 0;
    }
}

int32_t MenuComponent_TriggerHandle::Nearest(float x, float y) const
{
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < destinationCount; ++i)
    {
        if (!destinations[i].enabled)
            continue;
        const float d = std::hypot(x - DestinationX(destinations[i]), y - DestinationY(destinations[i]));
        if (best < 0 || d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

void MenuComponent_TriggerHandle::OnHoverChanged(bool hovering, CCursor* cursor)
{
    // current is re-picked on every hover change. It stays -1 when no destination is enabled, and
    // FollowCursor then does nothing.
    current = -1;
    if (hovering)
    {
        float x = 0.0f, y = 0.0f;
        CursorPoint(cursor, &x, &y);
        current = Nearest(x, y);
    }
    triggered = false;
}

float MenuComponent_TriggerHandle::Progress()
{
    // While held, progress is time-based. Example: 1500 ms with the default 2.0 s hold time gives
    // 0.75, and progress reaches 1 at 2000 ms.
    if (held)
        return HkClamp01(holdTimer.ElapsedMilliseconds() / 1000.0f /
                         MenuDataFloat(Data(), kHkHoldTimeParam, 2.0f));
    if (current < 0)
        return 0.0f;
    float gx = 0.0f, gy = 0.0f;
    GripPosition(&gx, &gy);
    // Otherwise progress is the grip's distance from home over the destination's. Example: home
    // (0,0), destination (100,0), grip (40,0) gives 0.4. A destination sitting on home counts as
    // already reached (1).
    const float full =
        std::hypot(DestinationX(destinations[current]) - homeX, DestinationY(destinations[current]) - homeY);
    return full > 0.0f ? HkClamp01(std::hypot(gx - homeX, gy - homeY) / full) : 1.0f;
}

void MenuComponent_TriggerHandle::FollowCursor(CCursor* cursor)
{
    if (!cursor || current < 0)
        return;
    float cx = 0.0f, cy = 0.0f;
    CursorPoint(cursor, &cx, &cy);
    // The destination is only re-picked while the cursor is within the capture radius of home.
    // Further out, current is locked, so the grip cannot jump between destinations mid-pull.
    if (std::hypot(cx - homeX, cy - homeY) < CaptureRadius())
    {
        const int32_t nearest = Nearest(cx, cy);
        if (nearest >= 0)
            current = nearest;
    }
    const HandleDestination& at = destinations[current];
    float x = 0.0f, y = 0.0f;
    // Projecting onto the home-to-destination segment keeps the grip between the two.
    HkProject(homeX, homeY, DestinationX(at), DestinationY(at), cx, cy, &x, &y);
    MoveGripTo(x, y, 0.0f);
    // The hold zone is a circle around home (default radius 25), not around the destination.
    // Entering it starts the timer once, and leaving it clears held.
    if (holdDestination >= 0)
    {
        const bool inside =
            std::hypot(x - homeX, y - homeY) <= MenuDataFloat(Data(), kHkHoldRadiusParam, 25.0f);
        if (inside && !held)
            held = true, holdTimer.Restart();
        else if (!inside)
            held = false;
    }
    const float progress = Progress();
    // Arms once per arrival. triggered blocks re-arming until progress drops below the end, which
    // disarms and allows arming again.
    if (1.0f - progress <= kHkEnd)
    {
        if (!triggered && pulse)
        {
            // When held, holdDestination is always >= 0, because held is only set when it is.
            const HandleDestination& target = held ? destinations[holdDestination] : at;
            pulse->Arm(hoverController, MenuActionList(target.data, kPulseListParam),
                       MenuDataInt(target.data, kPulseButtonParam, 0),
                       MenuDataBool(target.data, kDestinationOneShotParam, true), FireAtOnce());
            triggered = true;
        }
    }
    else
    {
        if (pulse)
            pulse->Disarm();
        triggered = false;
    }
    if (pulse)
        pulse->Update();
}

void MenuComponent_TriggerHandle::OnReturnHome()
{
    // Animates back to rest over ReturnTime. Clearing held returns Progress to its distance-based
    // form.
    MoveGripTo(restX, restY, ReturnTime());
    held = false;
}

void MenuComponent_TriggerHandle::SetDestinationEnabled(CFWorldNode* destination, bool enabled)
{
    const int32_t i = HkFindDestination(destinations, destinationCount, destination);
    if (i >= 0)
        HkSetDestination(&destinations[i], enabled);
}

bool MenuComponent_TriggerHandle::IsDestinationEnabled(CFWorldNode* destination)
{
    const int32_t i = HkFindDestination(destinations, destinationCount, destination);
    return i >= 0 && destinations[i].enabled;
}

// ---- analogue ----

MenuComponent_AnalogueHandle::~MenuComponent_AnalogueHandle()
{
    // The analogue pulse is owned by this handle.
    delete analogue;
    analogue = nullptr;
}

void MenuComponent_AnalogueHandle::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                              EventChannel* channelIn, int32_t poolIn)
{
    // The trigger's Initialise runs first so the destinations and pulse exist. The allocation can
    // fail and leave analogue null; FollowCursor then stops after the trigger part.
    MenuComponent_TriggerHandle::Initialise(menu, record, channelIn, poolIn);
    if (!analogue)
        analogue = new (std::nothrow) HandlePulse();
    // Each Initialise copies the main pulse's state into the analogue pulse.
    if (analogue && pulse)
        *analogue = *pulse;
}

void MenuComponent_AnalogueHandle::FollowCursor(CCursor* cursor)
{
    MenuComponent_TriggerHandle::FollowCursor(cursor);
    if (!analogue || !cursor || current < 0)
        return;
    CFEntityClass* data = Data();
    // period = base * (1 + (1 - progress) * factor). With base 0.5 and factor 4, progress 0 gives
    // 2.5, progress 0.5 gives 1.5 and progress 1 gives 0.5.
    const float base = MenuDataFloat(data, kHandlePeriodParam, 0.5f);
    analogue->period =
        base * (1.0f + (1.0f - Progress()) * MenuDataFloat(data, kHkAnalogueFactorParam, 4.0f));
    const HandleDestination& at = destinations[current];
    // A destination whose data is of the analogue-trigger type supplies its analogue list and
    // button; any other supplies its pulse list and button.
    const bool analogueData = IsOfDataType(at.data, kHandleAnalogueTriggerType);
    CFAction* list = MenuActionList(at.data, analogueData ? kAnalogueListParam : kPulseListParam);
    const int32_t button = MenuDataInt(at.data, analogueData ? kAnalogueButtonParam : kPulseButtonParam, 0);
    const bool away = !GripNearHome();
    // Continuous mode (default on) keeps the pulse running at home, but only when there is exactly
    // one destination.
    const bool continuous = MenuDataBool(data, kHkAnalogueContinuousParam, true) && destinationCount == 1;
    if (away || continuous)
    {
        // Arms only when not already armed, with one-shot off. The list and button are refreshed
        // every frame, so a change of destination changes what fires without re-arming.
        if (!analogue->Armed())
            analogue->Arm(hoverController, list, button, false, FireAtOnce());
        analogue->list = list;
        analogue->button = button;
        analogue->Update();
    }
    else
    {
        // At home and not continuous, the pulse is disarmed and its time noted.
        analogue->Disarm();
        analogue->NoteTime();
    }
}

} // namespace tarsktech::framework::menu
