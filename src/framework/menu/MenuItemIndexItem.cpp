// The index item and the single-display slider.
#include "framework/menu/MenuItemIndexItem.h"

#include <initializer_list>
#include <new>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"

namespace tarsktech::framework::menu
{

void MenuItem_SingleIndexItem::MakeState()
{
    if (!state)
        state = new (std::nothrow) MenuIndexItemState();
}

void MenuItem_SingleIndexItem::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                          int32_t poolIn)
{
    // The index state is made before the base Initialise runs, so that call already finds it in
    // place.
    MakeState();
    MenuItem::Initialise(menu, record, channelIn, poolIn);
}

void MenuItem_SingleIndexItem::CancelActionLists(MenuUserRecord* record)
{
    MenuItem::CancelActionLists(record);
    if (!record)
        return;
    // Besides the base lists, the three index lists of this item's data are cancelled.
    for (uint32_t hash : {kIndexItemChangedListParam, kIndexItemIncrementedListParam, kIndexItemDecrementedListParam})
        record->CancelList(MenuActionList(Data(), hash));
}

void MenuItem_SingleIndexItem::SetEntryCount(uint32_t count)
{
    if (!state)
        return;
    Index()->count = count;
    // All entry flags are reset to 0 and the index is clamped: count 3 with index 5 gives 2, count
    // 0 gives 0.
    Index()->entryFlags.assign(count, 0);
    if (Index()->index >= count)
        Index()->index = count ? count - 1 : 0;
}

uint32_t MenuItem_SingleIndexItem::StepEntry(uint32_t i, bool forward) const
{
    const MenuIndexItemState* s = Index();
    if (s->count == 0)
        return 0;
    const bool stop = (s->flags & INDEX_STOP_AT_ENDS) != 0;
    // Past an end the step wraps, or stops there when stop-at-ends is set: with 4 entries, forward
    // from 3 gives 0 or 3, back from 0 gives 3 or 0.
    if (forward)
        return i + 1 < s->count ? i + 1 : (stop ? s->count - 1 : 0);
    return i > 0 ? i - 1 : (stop ? 0 : s->count - 1);
}

uint32_t MenuItem_SingleIndexItem::FindEnabledEntry(uint32_t i, bool forward) const
{
    const MenuIndexItemState* s = Index();
    // At most count + 1 steps: all entries disabled ends where it stopped.
    for (uint32_t steps = 0; steps <= s->count; ++steps)
    {
        // Disabled entries are skipped only with skip-disabled set; an index beyond the flag
        // vector counts as enabled.
        if (!(s->flags & INDEX_SKIP_DISABLED) || i >= s->entryFlags.size() || !(s->entryFlags[i] & ENTRY_DISABLED))
            return i;
        i = StepEntry(i, forward);
    }
    return i;
}

uint32_t MenuItem_SingleIndexItem::Settle(uint32_t i, bool forward) const
{
    const MenuIndexItemState* s = Index();
    if (s->count == 0)
        return 0;
    // Out-of-range indices are clamped to the last entry before the enabled-entry search.
    if (i >= s->count)
        i = s->count - 1;
    return FindEnabledEntry(i, forward);
}

void MenuItem_SingleIndexItem::SetIndex(uint32_t index)
{
    // Setting the current index again posts no event and runs no list.
    if (!state || index == Index()->index)
        return;
    Index()->index = Settle(index, true);
    OnIndexChanged();
}

void MenuItem_SingleIndexItem::IncrementIndex(uint32_t n)
{
    if (!state || n == 0)
        return;
    uint32_t i = Index()->index;
    // Steps n times then settles forward: wrapping with 5 entries, index 3 and n 3 goes 4, 0, 1;
    // the increment notice follows even with no entries.
    for (uint32_t k = 0; k < n && Index()->count; ++k)
        i = StepEntry(i, true);
    Index()->index = Settle(i, true);
    OnIncremented(n);
}

void MenuItem_SingleIndexItem::DecrementIndex(uint32_t n)
{
    if (!state || n == 0)
        return;
    uint32_t i = Index()->index;
    for (uint32_t k = 0; k < n && Index()->count; ++k)
        i = StepEntry(i, false);
    Index()->index = Settle(i, false);
    OnDecremented(n);
}

void MenuItem_SingleIndexItem::OnIndexChanged()
{
    IndexItemChangedEvent e;
    e.item = this;
    Post(e);
    RunDataList(kIndexItemChangedListParam);
}

void MenuItem_SingleIndexItem::OnIncremented(uint32_t)
{
    IndexItemChangedEvent e;
    e.item = this;
    Post(e);
    // The event is posted first, then the increment list runs before the general change list.
    RunDataList(kIndexItemIncrementedListParam);
    RunDataList(kIndexItemChangedListParam);
}

void MenuItem_SingleIndexItem::OnDecremented(uint32_t)
{
    IndexItemChangedEvent e;
    e.item = this;
    Post(e);
    RunDataList(kIndexItemDecrementedListParam);
    RunDataList(kIndexItemChangedListParam);
}

} // namespace tarsktech::framework::menu
