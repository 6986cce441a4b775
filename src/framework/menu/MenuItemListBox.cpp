// The list box.
#include "framework/menu/MenuItemListBox.h"

#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuUserRecord.h"

namespace tarsktech::framework::menu
{

void ListBoxWindow(uint32_t index, uint32_t count, uint32_t rows, uint32_t* offset, uint32_t* row)
{
    uint32_t first = 0;
    if (rows && index >= rows)
    {
        // Offset count - rows - 1 would show entry count - 2 on the last row whatever the index; the
        // window ends at the index instead.
        first = index - (rows - 1);
        const uint32_t last = count > rows ? count - rows : 0;
        if (first > last)
            first = last;
    }
    *offset = first;
    *row = index - first;
}

void MenuItem_ListBox::TakeEntries(uint32_t count)
{
    hasPopulator = true;
    SetEntryCount(count);
    OnPopulatorChanged();
    Rebuild();
    if (Has(ITEM_HIGHLIGHTED))
        RunDataList(kListBoxRowHighlightListParam);
}

void MenuItem_ListBox::Rebuild()
{
    row = 0;
    offset = 0;
    if (state)
        Index()->index = Settle(0, true);
    if (state && Index()->index)
        ListBoxWindow(Index()->index, Index()->count, visibleRows, &offset, &row);
}

void MenuItem_ListBox::OnReset()
{
    MenuItem::OnReset();
    Rebuild();
}

void MenuItem_ListBox::CancelActionLists(MenuUserRecord* record)
{
    MenuItem_SingleIndexItem::CancelActionLists(record);
    if (!record)
        return;
    record->CancelList(MenuActionList(Data(), kListBoxRowHighlightListParam));
    record->CancelList(MenuActionList(Data(), kListBoxRowUnhighlightListParam));
}

int32_t MenuItem_ListBox::HandleInput(CUser*, int32_t button, float value)
{
    if (!hasPopulator || button != 2 || !state)
        return 0;
    const uint32_t count = Index()->count;
    if (value > 0.0f)
    {
        if (count && Index()->index + 1 < count)
            IncrementIndex(1);
    }
    else if (Index()->index != 0)
        DecrementIndex(1);
    return 0;
}

int32_t MenuItem_ListBox::OnHighlight(uint8_t flags)
{
    const bool was = Has(ITEM_HIGHLIGHTED);
    const int32_t result = MenuItem::OnHighlight(flags);
    if (hasPopulator && !was && Has(ITEM_HIGHLIGHTED))
        RunDataList(kListBoxRowHighlightListParam);
    return result;
}

int32_t MenuItem_ListBox::OnUnhighlight(uint8_t flags)
{
    const int32_t result = MenuItem::OnUnhighlight(flags);
    if (hasPopulator && result)
        RunDataList(kListBoxRowUnhighlightListParam);
    return result;
}

void MenuItem_ListBox::OnIndexChanged()
{
    MenuItem_SingleIndexItem::OnIndexChanged();
    if (!state)
        return;
    ListBoxWindow(Index()->index, Index()->count, visibleRows, &offset, &row);
    if (hasPopulator)
        RunDataList(kListBoxRowHighlightListParam);
}

void MenuItem_ListBox::OnIncremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnIncremented(n);
    if (!state || !hasPopulator)
        return;
    const uint32_t index = Index()->index;
    if (index == offset + row + 1 && row + 1 < visibleRows)
    {
        RunDataList(kListBoxRowUnhighlightListParam);
        ++row;
        RunDataList(kListBoxRowHighlightListParam);
    }
    else if (index == offset + row + 1 && visibleRows)
    {
        RunDataList(kListBoxRowUnhighlightListParam);
        StartScroll(true);
    }
    else
        ListBoxWindow(index, Index()->count, visibleRows, &offset, &row); // a wrap or a skip jumps
}

void MenuItem_ListBox::OnDecremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnDecremented(n);
    if (!state || !hasPopulator)
        return;
    const uint32_t index = Index()->index;
    if (index + 1 == offset + row && row > 0)
    {
        RunDataList(kListBoxRowUnhighlightListParam);
        --row;
        RunDataList(kListBoxRowHighlightListParam);
    }
    else if (index + 1 == offset + row && offset > 0)
    {
        RunDataList(kListBoxRowUnhighlightListParam);
        StartScroll(false);
    }
    else
        ListBoxWindow(index, Index()->count, visibleRows, &offset, &row);
}

void MenuItem_ListBox::StartScroll(bool down)
{
    offset = down ? offset + 1 : offset - 1;
    scrolling = true;
    scrollTimer.Restart();
    PostBlock(0);
}

void MenuItem_ListBox::PostBlock(int32_t release)
{
    MenuInputLock e;
    e.release = release;
    Post(e);
}

void MenuItem_ListBox::Update()
{
    UpdateRectangle();
    if (!scrolling || scrollTimer.ElapsedMilliseconds() < kListBoxScrollMilliseconds)
        return;
    scrolling = false;
    scrollTimer.Stop();
    RunDataList(kListBoxRowHighlightListParam);
    PostBlock(1);
}

} // namespace tarsktech::framework::menu
