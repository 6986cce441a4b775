// The state item.
#include "framework/menu/MenuItemStateItem.h"

#include <new>

#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"

namespace tarsktech::framework::menu
{

void MenuItem_StateItem::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, int32_t poolIn)
{
    // State is created only when absent and before the base Initialise runs; if allocation fails
    // it stays null, and every method below then returns early or reports off.
    if (!state)
        state = new (std::nothrow) MenuStateItemState();
    MenuItem::Initialise(menu, record, channelIn, poolIn);
    if (state)
        On()->on = MenuDataBool(Data(), kStateItemOnAtStartParam, false) ? 1 : 0;
}

void MenuItem_StateItem::Release()
{
    // The item's release cancels through CancelActionLists, the on and off lists with it.
    MenuItem::Release();
}

void MenuItem_StateItem::CancelActionLists(MenuUserRecord* record)
{
    MenuItem::CancelActionLists(record);
    if (!record)
        return;
    // Both lists are cancelled whatever the current state, since either may still be running from
    // an earlier change.
    record->CancelList(MenuActionList(Data(), kStateItemOnListParam));
    record->CancelList(MenuActionList(Data(), kStateItemOffListParam));
}

int32_t MenuItem_StateItem::HandleInput(CUser*, int32_t button, float)
{
    if ((button == 0 || button == 4) && !Has(ITEM_TOGGLE_SUPPRESSED))
        ToggleState();
    // Never consumed: the button goes on to the item's own lists.
    return 0;
}

int32_t MenuItem_StateItem::GetState()
{
    return state ? On()->on : 0;
}

void MenuItem_StateItem::SetState(int32_t on, int32_t force)
{
    if (!state)
        return;
    // Any value other than 1 means off, so SetState(2, 0) turns the item off.
    const uint8_t wanted = on == 1 ? 1 : 0;
    if (wanted == On()->on && force == 0)
        return;
    On()->on = wanted;
    OnStateChanged();
}

void MenuItem_StateItem::ToggleState()
{
    if (!state)
        return;
    On()->on = On()->on ? 0 : 1;
    OnStateChanged();
}

void MenuItem_StateItem::OnStateChanged()
{
    // The list follows the new state: a toggle from off to on runs the on list, and the change
    // event is posted after it.
    RunDataList(GetState() ? kStateItemOnListParam : kStateItemOffListParam);
    StateItemChangedEvent e;
    e.item = this;
    Post(e);
}

} // namespace tarsktech::framework::menu
