// The value item and the slider bar.
#include "framework/menu/MenuItemValueItem.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/cursor/CCursor.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/user/CUser.h"
#include "framework/utils/FrameworkUtilities.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

namespace
{
// Values this close to 0 after a step are 0, so ten steps of 0.1 down land on 0 exactly.
constexpr float kValueFloor = 0.0001f;

using tarsktech::overlay::BehaviourOverlay;

// Alpha as the alters take it: 0 to 127.
constexpr float kSbArrowShown = 127.0f;
// Curve argument given to every knob and arrow alter in this file.
constexpr uint32_t kSbCurveLinear = 0;

// Resolves a data parameter to a node and returns that node's first overlay behaviour. It returns
// null when the parameter names no live node or the node has no overlay, and callers then leave
// that part null and skip it.
BehaviourOverlay* SbOverlay(CFEntityClass* data, uint32_t hash, CFWorldNode* context)
{
    CFWorldNode* n = MenuDataNode(data, hash, context);
    if (!n || !n->IsValid())
        return nullptr;
    return static_cast<BehaviourOverlay*>(n->FirstBehaviourOfKind(BK_OVERLAY));
}

float SbX(const BehaviourOverlay* o)
{
    // Reads the overlay's current position value rather than a screen rectangle, so the hit test
    // and the knob placement share one coordinate space.
    return o->values[tarsktech::overlay::OVERLAY_POSITION_X].value;
}
float SbY(const BehaviourOverlay* o)
{
    return o->values[tarsktech::overlay::OVERLAY_POSITION_Y].value;
}

// Whether the cursor stands on the overlay's rectangle.
bool SbOver(CCursor* cursor, BehaviourOverlay* o)
{
    if (!o || !cursor || !cursor->IsShown())
        return false;
    float p[2];
    // The cursor reports a normalised position; converting it to virtual units makes it comparable
    // with overlay positions and sizes.
    cursor->GetPosition2(p);
    Vec2f v = {p[0], p[1]};
    NormalisedToVirtual(&v);
    // In the same units as the knob's placement: the overlay's own position values.
    const float w = o->width, h = o->height;
    // The pivot shifts the rectangle: pivotX 0.5 leaves X as it is, while pivotX 0 with width 40
    // adds 20 to X; on Y the sign is reversed.
    ScreenRect r(SbX(o) + (0.5f - o->pivotX) * w, SbY(o) - (0.5f - o->pivotY) * h, w, h);
    return r.ContainsOrClamp(&v, false, false);
}

float Clamp01(float v)
{
    // The negated test sends negatives, zero and NaN alike to 0.
    if (!(v > 0.0f)) // NaN too
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
} // namespace

// State is created only once, but the step is written on every call, so the slider's 1 / step
// count replaces the 0 a plain value item sets. A new state starts at value 0.5.
void MenuItem_ValueItem::MakeState(float step)
{
    if (!state)
        state = new (std::nothrow) MenuValueItemState();
    if (state)
        Value()->step = step;
}

void MenuItem_ValueItem::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, int32_t poolIn)
{
    // A plain value item has step 0 and no StepOnce, so it changes only through SetValue,
    // StepValue with an explicit d, or SetValueFromCursor.
    MakeState(0.0f);
    MenuItem::Initialise(menu, record, channelIn, poolIn);
}

void MenuItem_ValueItem::CancelActionLists(MenuUserRecord* record)
{
    MenuItem::CancelActionLists(record);
    if (!record)
        return;
    // All five value lists are cancelled whatever the current value, since any of them may have
    // been started by an earlier change.
    for (uint32_t hash : {kValueItemChangedListParam, kValueItemIncreasedListParam, kValueItemDecreasedListParam,
                          kValueItemReachedMaximumListParam, kValueItemReachedMinimumListParam})
        record->CancelList(MenuActionList(Data(), hash));
}

float MenuItem_ValueItem::GetValue() const
{
    return state ? Value()->value : 0.0f;
}

void MenuItem_ValueItem::SetValue(float value)
{
    if (!state)
        return;
    // Clamping before the comparison makes SetValue(1.5) a no-op when the value is already 1, so
    // no event or list runs.
    const float v = Clamp01(value);
    if (v == Value()->value)
        return;
    Value()->value = v;
    OnValueChanged();
}

bool MenuItem_ValueItem::StepValue(float d)
{
    if (!state)
        return false;
    const float old = Value()->value;
    float v = old + d;
    // StepValue only stores the value and runs nothing, so callers must follow a change with
    // ReportStep or CheckValueEnds.
    if (v < kValueFloor)
        v = 0.0f;
    v = Clamp01(v);
    Value()->value = v;
    return v != old;
}

void MenuItem_ValueItem::CheckValueEnds(float old)
{
    // Unlike ReportStep, this reports only the end transitions and never increased or decreased.
    LeaveEnd(old);
    ReachEnd();
}

void MenuItem_ValueItem::LeaveEnd(float old)
{
    // A leave is reported only when the end bit was set by an earlier ReachEnd or OnValueChanged.
    // Then an old value of 1 reports leaving the maximum and 0 the minimum.
    if (!state || !(state->bits & ITEM_VALUE_AT_END))
        return;
    if (old == 1.0f)
        OnLeftMaximum();
    else if (old == 0.0f)
        OnLeftMinimum();
    // The bit is cleared even when old was neither end; ReachEnd, which always follows, sets it
    // again if the new value sits at an end.
    state->bits &= uint8_t(~ITEM_VALUE_AT_END);
}

void MenuItem_ValueItem::ReachEnd()
{
    if (!state)
        return;
    const float v = Value()->value;
    // Exact comparison works here because Clamp01 and the floor in StepValue produce exactly 0 or
    // 1 at the ends.
    if (v == 1.0f)
    {
        state->bits |= ITEM_VALUE_AT_END;
        OnReachedMaximum();
    }
    else if (v == 0.0f)
    {
        state->bits |= ITEM_VALUE_AT_END;
        OnReachedMinimum();
    }
}

// Unlike SetValue, a cursor move is reported as a step (left end, increased or decreased, reached
// end), not through OnValueChanged.
void MenuItem_ValueItem::SetValueFromCursor(float x)
{
    if (!state)
        return;
    const float old = Value()->value;
    const float v = Clamp01(x);
    if (v == old)
        return;
    Value()->value = v;
    ReportStep(old);
}

void MenuItem_ValueItem::ReportStep(float old)
{
    // Leaving an end is told before the step itself, reaching one after it.
    LeaveEnd(old);
    const float now = Value()->value;
    // The delta is passed as a positive amount either way: 0.3 to 0.5 gives OnIncreased(0.2), and
    // 0.5 to 0.3 gives OnDecreased(0.2).
    if (now > old)
        OnIncreased(now - old);
    else
        OnDecreased(old - now);
    ReachEnd();
}

void MenuItem_ValueItem::OnValueChanged()
{
    // The event is posted before the changed list runs.
    ValueItemChangedEvent e;
    e.item = this;
    Post(e);
    RunDataList(kValueItemChangedListParam);
    if (!state)
        return;
    const float v = Value()->value;
    // This sets or clears the end bit without running the reached lists. A SetValue(1) therefore
    // runs no reached-maximum list, but a later step down still reports leaving the maximum.
    if (v == 0.0f || v == 1.0f)
        state->bits |= ITEM_VALUE_AT_END;
    else
        state->bits &= uint8_t(~ITEM_VALUE_AT_END);
}

void MenuItem_ValueItem::OnIncreased(float)
{
    ValueItemChangedEvent e;
    e.item = this;
    Post(e);
    // Each step runs its direction list first and then the general changed list.
    RunDataList(kValueItemIncreasedListParam);
    RunDataList(kValueItemChangedListParam);
}

void MenuItem_ValueItem::OnDecreased(float)
{
    ValueItemChangedEvent e;
    e.item = this;
    Post(e);
    RunDataList(kValueItemDecreasedListParam);
    RunDataList(kValueItemChangedListParam);
}

void MenuItem_ValueItem::OnReachedMaximum()
{
    RunDataList(kValueItemReachedMaximumListParam);
}

void MenuItem_ValueItem::OnReachedMinimum()
{
    RunDataList(kValueItemReachedMinimumListParam);
}

void MenuItem_SliderBar::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, int32_t poolIn)
{
    CFEntityClass* data = Data();
    // Uses 10 steps when the row has no step count.
    stepCount = FrameworkDataValue<uint8_t>(data, kSliderBarStepCountParam, 10);
    // A step count of 0 from data would divide by zero; one step spans the bar then.
    if (!stepCount)
        stepCount = 1;
    // With 10 steps, each button press moves the value by 0.1.
    MakeState(1.0f / float(stepCount));
    MenuItem::Initialise(menu, record, channelIn, poolIn);
    knob = SbOverlay(data, kSliderBarKnobParam, node);
    // Arrows are looked up only when the arrows parameter is true, which is the default. Otherwise
    // both stay null, and the arrow fades and ShowArrowsForValue do nothing.
    if (MenuDataBool(data, kSliderBarArrowsParam, true))
    {
        increaseArrow = SbOverlay(data, kSliderBarIncreaseArrowParam, node);
        decreaseArrow = SbOverlay(data, kSliderBarDecreaseArrowParam, node);
    }
    BehaviourOverlay* start = SbOverlay(data, kSliderBarTrackStartParam, node);
    BehaviourOverlay* end = SbOverlay(data, kSliderBarTrackEndParam, node);
    // A track needs both end overlays; without them the knob is never placed and every cursor
    // track test fails.
    hasTrack = start && end;
    if (!hasTrack)
        return;
    trackX = SbX(start), trackY = SbY(start);
    // Example: start (100, 200) and end (400, 200) give length 300 and direction (1, 0); with 10
    // steps, stepLength is 30. A zero-length track gets direction (0, 0).
    const float dx = SbX(end) - trackX, dy = SbY(end) - trackY;
    const float length = std::sqrt(dx * dx + dy * dy);
    directionX = length > 0.0f ? dx / length : 0.0f;
    directionY = length > 0.0f ? dy / length : 0.0f;
    stepLength = length / float(stepCount);
}

void MenuItem_SliderBar::PlaceKnob(bool instant)
{
    if (!knob || !hasTrack || !state)
        return;
    // Distance along the track is value × stepCount × stepLength, which is value × track length.
    // In the example, value 0.5 gives 150, placing the knob at (250, 200).
    const float d = Value()->value * float(stepCount) * stepLength;
    // Instant placement uses time 0; otherwise the knob moves over the knob time parameter, 0.2 by
    // default.
    const float time = instant ? 0.0f : MenuDataFloat(Data(), kSliderBarKnobTimeParam, 0.2f);
    knob->AlterPositionXYTo(trackX + d * directionX, trackY + d * directionY, time, kSbCurveLinear, false);
}

void MenuItem_SliderBar::ShowArrowsForValue()
{
    if (!increaseArrow || !decreaseArrow || !state)
        return;
    const float v = Value()->value;
    // Each arrow is hidden at once when the value sits at the end it points to, and shown at alpha
    // 127 otherwise.
    increaseArrow->AlterAlphaTo(v == 1.0f ? 0.0f : kSbArrowShown, 0.0f, kSbCurveLinear, false);
    decreaseArrow->AlterAlphaTo(v == 0.0f ? 0.0f : kSbArrowShown, 0.0f, kSbCurveLinear, false);
}

void MenuItem_SliderBar::OnValueChanged()
{
    // A direct SetValue snaps the knob and arrows into place, while step reports animate the knob
    // and fade the arrows.
    MenuItem_ValueItem::OnValueChanged();
    PlaceKnob(true);
    ShowArrowsForValue();
}

void MenuItem_SliderBar::OnIncreased(float delta)
{
    MenuItem_ValueItem::OnIncreased(delta);
    PlaceKnob(false);
}

void MenuItem_SliderBar::OnDecreased(float delta)
{
    MenuItem_ValueItem::OnDecreased(delta);
    PlaceKnob(false);
}

// Reaching the maximum fades the increase arrow out over the arrow time, 0.3 by default;
// OnLeftMaximum fades it back in.
void MenuItem_SliderBar::OnReachedMaximum()
{
    MenuItem_ValueItem::OnReachedMaximum();
    if (increaseArrow)
        increaseArrow->AlterAlphaTo(0.0f, MenuDataFloat(Data(), kSliderBarArrowTimeParam, 0.3f), kSbCurveLinear, false);
}

void MenuItem_SliderBar::OnReachedMinimum()
{
    MenuItem_ValueItem::OnReachedMinimum();
    if (decreaseArrow)
        decreaseArrow->AlterAlphaTo(0.0f, MenuDataFloat(Data(), kSliderBarArrowTimeParam, 0.3f), kSbCurveLinear, false);
}

void MenuItem_SliderBar::OnLeftMaximum()
{
    if (increaseArrow)
        increaseArrow->AlterAlphaTo(kSbArrowShown, MenuDataFloat(Data(), kSliderBarArrowTimeParam, 0.3f),
                                    kSbCurveLinear, false);
}

void MenuItem_SliderBar::OnLeftMinimum()
{
    if (decreaseArrow)
        decreaseArrow->AlterAlphaTo(kSbArrowShown, MenuDataFloat(Data(), kSliderBarArrowTimeParam, 0.3f),
                                    kSbCurveLinear, false);
}

void MenuItem_SliderBar::StepOnce(bool up)
{
    if (!state)
        return;
    const float old = Value()->value;
    const float step = Value()->step;
    // The step is negated for down, and ReportStep runs only on a real change, so pressing up at 1
    // reports nothing.
    if (StepValue(up ? step : -step))
        ReportStep(old);
}

bool MenuItem_SliderBar::TrackAlong(CCursor* cursor, float* along) const
{
    // The full track length is rebuilt from stepLength × stepCount; a zero or NaN length means
    // there is no usable track.
    const float length = stepLength * float(stepCount);
    if (!cursor || !hasTrack || !(length > 0.0f))
        return false;
    float p[2];
    cursor->GetPosition2(p);
    Vec2f v = {p[0], p[1]};
    NormalisedToVirtual(&v);
    *along = ((v.x - trackX) * directionX + (v.y - trackY) * directionY) / length;
    return true;
}

float MenuItem_SliderBar::TrackFraction(CCursor* cursor) const
{
    float along = 0.0f;
    return TrackAlong(cursor, &along) ? Clamp01(along) : 0.0f;
}

bool MenuItem_SliderBar::OnTrack(CCursor* cursor) const
{
    // Half a step past either end still counts: the knob overhangs the ends.
    const float slack = 0.5f / float(stepCount > 0 ? stepCount : 1);
    float along = 0.0f;
    return TrackAlong(cursor, &along) && along >= -slack && along <= 1.0f + slack;
}

int32_t MenuItem_SliderBar::CursorResult(CUser* user, int32_t button)
{
    CUserLocal* local = AsLocalUser(user);
    // Any button other than 4, or a user that is not local, yields 4 (none).
    if (button != 4 || !local)
        return 4;
    // The first shown cursor that hits any part decides the result. Cursors past
    // kCursorEntryCapacity are never examined.
    for (uint32_t i = 0; i < local->cursors.count && i < kCursorEntryCapacity; ++i)
    {
        CCursor* cursor = local->cursors.cursors[i];
        if (!cursor || !cursor->IsShown())
            continue;
        // The knob is tested before the arrows and the track, so a press where the knob overlaps
        // the track starts a drag.
        if (SbOver(cursor, knob))
        {
            // While a drag cursor is held, a further knob press yields none and the drag keeps its
            // cursor.
            if (dragCursor)
                return 4;
            dragCursor = cursor;
            return 3;
        }
        if (SbOver(cursor, decreaseArrow))
            return 1;
        if (SbOver(cursor, increaseArrow))
            return 0;
        // The track test needs both the item's cursor region hit and the along range from OnTrack.
        // A region hit outside that range yields 5.
        if (hasTrack && cursorRegions && cursorRegions->set.IsHit(0, cursor, 0))
            return OnTrack(cursor) ? 2 : 5; // a label beside the track is no control
    }
    return 4;
}

int32_t MenuItem_SliderBar::HandleInput(CUser* user, int32_t button, float value)
{
    // For any button but 4, CursorResult returns 4, so the branches below depend on button 4
    // results only.
    const int32_t result = CursorResult(user, button);
    if (button != 3)
    {
        if (result == 0 || result == 1)
            StepOnce(result == 0);
        else if (result == 2 || result == 3)
        {
            CUserLocal* local = AsLocalUser(user);
            // Reads dragCursor when it is set, which a knob press has just done; otherwise it
            // reads the user's first cursor. A null cursor gives value 0.
            SetValueFromCursor(TrackFraction(dragCursor ? dragCursor : local ? local->cursors.cursors[0] : nullptr));
            if (result == 3)
            {
                FocusChangedEvent e;
                e.item = this;
                // Kind 1 is sent on drag start; the page acts on it only when this item is
                // highlighted, and then records the user as owner.
                e.kind = 1;
                e.user = user;
                Post(e);
            }
        }
        else if (result != 5)
            return 0;
        return 1;
    }
    // For button 3, CursorResult always gave 4, so the direction follows the sign of value:
    // negative steps down, zero or positive steps up.
    StepOnce(!(value < 0.0f || result == 1));
    return 1;
}

void MenuItem_SliderBar::Update()
{
    UpdateRectangle();
    if (dragCursor)
    {
        // The drag lasts while the cursor's select button is held.
        const int32_t base = (dragCursor->index > 0 ? dragCursor->index : 0) * 6;
        if (dragCursor->GetChannelValue(base, 0) == 0.0f && dragCursor->GetChannelValue(base + 1, 0) == 0.0f)
            dragCursor = nullptr;
        else
        {
            // While the drag holds, the value follows the cursor every frame, and the
            // pending-owner event is not posted that frame.
            SetValueFromCursor(TrackFraction(dragCursor));
            return;
        }
    }
    // A pending owner is announced as a kind 0 focus event, with ownerValue read back as a user
    // pointer.
    if (Has(ITEM_OWNER_PENDING))
    {
        FocusChangedEvent e;
        e.item = this;
        e.kind = 0;
        e.user = reinterpret_cast<CUser*>(state->ownerValue);
        Post(e);
    }
}

} // namespace tarsktech::framework::menu
