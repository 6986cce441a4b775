// The value item and the slider bar.
#include "framework/menu/MenuItemValueItem.h"

#include <initializer_list>
#include <new>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"

namespace tarsktech::framework::menu
{

namespace
{
// Values this close to 0 after a step are 0, so ten steps of 0.1 down land on 0 exactly.
constexpr float kValueFloor = 0.0001f;

float Clamp01(float v)
{
    if (!(v > 0.0f)) // NaN too
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
} // namespace

void MenuItem_ValueItem::MakeState(float step)
{
    if (!state)
        state = new (std::nothrow) MenuValueItemState();
    if (state)
        Value()->step = step;
}

void MenuItem_ValueItem::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, int32_t poolIn)
{
    MakeState(0.0f);
    MenuItem::Initialise(menu, record, channelIn, poolIn);
}

void MenuItem_ValueItem::CancelActionLists(MenuUserRecord* record)
{
    MenuItem::CancelActionLists(record);
    if (!record)
        return;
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
    if (v < kValueFloor)
        v = 0.0f;
    v = Clamp01(v);
    Value()->value = v;
    return v != old;
}

void MenuItem_ValueItem::CheckValueEnds(float old)
{
    LeaveEnd(old);
    ReachEnd();
}

void MenuItem_ValueItem::LeaveEnd(float old)
{
    if (!state || !(state->bits & ITEM_VALUE_AT_END))
        return;
    if (old == 1.0f)
        OnLeftMaximum();
    else if (old == 0.0f)
        OnLeftMinimum();
    state->bits &= uint8_t(~ITEM_VALUE_AT_END);
}

void MenuItem_ValueItem::ReachEnd()
{
    if (!state)
        return;
    const float v = Value()->value;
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
    if (now > old)
        OnIncreased(now - old);
    else
        OnDecreased(old - now);
    ReachEnd();
}

void MenuItem_ValueItem::OnValueChanged()
{
    ValueItemChangedEvent e;
    e.item = this;
    Post(e);
    RunDataList(kValueItemChangedListParam);
    if (!state)
        return;
    const float v = Value()->value;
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
    const uint8_t steps = FrameworkDataValue<uint8_t>(Data(), kSliderBarStepCountParam, 10);
    // A step count of 0 from data would divide by zero; one step spans the bar then.
    MakeState(1.0f / float(steps ? steps : 1));
    MenuItem::Initialise(menu, record, channelIn, poolIn);
}

void MenuItem_SliderBar::StepOnce(bool up)
{
    if (!state)
        return;
    const float old = Value()->value;
    const float step = Value()->step;
    if (StepValue(up ? step : -step))
        ReportStep(old);
}

int32_t MenuItem_SliderBar::HandleInput(CUser*, int32_t button, float value)
{
    // The drag handler comes with the cursor layer of the items: without one every cursor result is 4.
    const int32_t result = 4;
    if (button != 3)
        return 0;
    StepOnce(!(value < 0.0f || result == 1));
    return 1;
}

void MenuItem_SliderBar::Update()
{
    UpdateRectangle();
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
