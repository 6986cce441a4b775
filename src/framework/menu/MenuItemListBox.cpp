// The list box.
#include "framework/menu/MenuItemListBox.h"

#include <cmath>
#include <cstdio>

#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuComponent_Handle.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/COverlayPopulator.h"
#include "framework/overlays/OverlayPopulatorNodes.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

namespace
{
constexpr float kLbShown = 127.0f; // alters take alpha 0 to 127
constexpr float kLbRowSeconds = 0.3f;
constexpr float kLbArrowSeconds = 0.4f;
constexpr float kLbScrollSeconds = kListBoxScrollMilliseconds / 1000.0f;
constexpr uint32_t kLbCurve = 0;

BehaviourOverlay* LbOverlay(CFWorldNode* n)
{
    if (!n || !n->IsValid())
        return nullptr;
    return static_cast<BehaviourOverlay*>(n->FirstBehaviourOfKind(BK_OVERLAY));
}

void LbAlpha(BehaviourOverlay* o, float alpha, float seconds)
{
    if (o)
        o->AlterAlphaTo(alpha, seconds, kLbCurve, false);
}

void LbMove(BehaviourOverlay* o, float x, float y, float seconds)
{
    if (o)
        o->AlterPositionXYTo(x, y, seconds, kLbCurve, false);
}
} // namespace

// Finds the window for an index. While the index fits on the first screen (index < rows), the
// offset stays 0 and the row is the index. Otherwise the index goes on the last row, and the
// offset is capped at count - rows. Example with rows 4 and count 10: index 2 gives offset 0, row
// 2; index 7 gives offset 4, row 3; index 9 gives offset 6, row 3. With rows 0 the offset stays 0.
void ListBoxWindow(uint32_t index, uint32_t count, uint32_t rows, uint32_t* offset, uint32_t* row)
{
    uint32_t first = 0;
    if (rows && index >= rows)
    {
        // Offset count - rows - 1 would show entry count - 2 on the last row whatever the index; the
        // window ends at the index instead.
        first = index - (rows - 1);
        // When the entries fit in the window, the cap is 0, so the list never scrolls.
        const uint32_t last = count > rows ? count - rows : 0;
        if (first > last)
            first = last;
    }
    *offset = first;
    *row = index - first;
}

MenuItem_ListBox::~MenuItem_ListBox()
{
    // The spare rows are moved into the vector so that one loop frees every cloned list; this
    // happens only during destruction.
    for (ListBoxRow* r : {&top, &below})
        rows.push_back(*r);
    for (ListBoxRow& r : rows)
    {
        if (r.highlight)
            DestroyActionList(r.highlight);
        if (r.unhighlight)
            DestroyActionList(r.unhighlight);
    }
}

void MenuItem_ListBox::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                  int32_t poolIn)
{
    // The base Initialise runs first, because Data(), node, pool and the index state used below
    // come from it.
    MenuItem_SingleIndexItem::Initialise(menu, record, channelIn, poolIn);
    CFEntityClass* data = Data();
    marker = LbOverlay(MenuDataNode(data, kListBoxMarkerParam, node));
    upArrow = LbOverlay(MenuDataNode(data, kListBoxUpArrowParam, node));
    downArrow = LbOverlay(MenuDataNode(data, kListBoxDownArrowParam, node));
    // The marker and arrows start hidden. OnPopulatorChanged and UpdateArrows fade them in later.
    for (BehaviourOverlay* o : {marker, upArrow, downArrow})
        LbAlpha(o, 0.0f, 0.0f);
    // The rows are built only once, so a second Initialise reuses the copies it already made.
    if (rows.empty())
        BuildRows();
    // SetPopulator only acts when the populator differs, and then goes through OnPopulatorChanged
    // to count, settle and show the entries.
    SetPopulator(GetNodePopulator(MenuDataNode(data, kListBoxPopulatorParam, node)));
}

ListBoxRow MenuItem_ListBox::MakeRow(BehaviourOverlay* templ, const char* name, float x, float y)
{
    ListBoxRow r;
    // The copy is made under the template's own parent, so its home coordinates share the
    // template's space.
    CFWorldNode* copy = ReplicateMenuNode(templ->node, CFWorldNode::FromLink(templ->node->Parent()), name);
    r.overlay = LbOverlay(copy);
    r.homeX = x, r.homeY = y;
    // If replication fails, the row comes back with a null overlay and no lists, and the caller
    // checks for this.
    if (!r.overlay)
        return r;
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    // Each row gets its own clones of the highlight and unhighlight lists, bound to its node, so
    // they act on that row alone.
    r.highlight = CloneActionList(MenuActionList(Data(), kListBoxRowHighlightListParam), nullptr, copy, desc);
    r.unhighlight =
        CloneActionList(MenuActionList(Data(), kListBoxRowUnhighlightListParam), nullptr, copy, desc);
    LbMove(r.overlay, x, y, 0.0f);
    LbAlpha(r.overlay, 0.0f, 0.0f);
    return r;
}

void MenuItem_ListBox::BuildRows()
{
    BehaviourOverlay* templ = LbOverlay(MenuDataNode(Data(), kListBoxTemplateParam, node));
    if (!templ)
        return;
    // Example: a template height of 17 gives a pitch of 20. A box height of 100 then fits
    // floor(100 / 20) = 5 rows.
    pitch = templ->height + kListBoxRowGap;
    const float fit = pitch > 0.0f ? std::floor(height / pitch) : 0.0f;
    // Bounded like every node list of a page; at least the template itself.
    const uint32_t limit = uint32_t(kMaxPageItems);
    // The fit is clamped to 1 .. kMaxPageItems. A zero pitch or a box shorter than one pitch still
    // gives the template row.
    visibleRows = fit >= 1.0f ? (fit < float(limit) ? uint32_t(fit) : limit) : 1u;
    const float x = templ->values[OVERLAY_POSITION_X].value;
    const float y = templ->values[OVERLAY_POSITION_Y].value;
    // The template itself is row 0, kept at its authored position.
    ListBoxRow first;
    first.overlay = templ;
    first.homeX = x, first.homeY = y;
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    first.highlight =
        CloneActionList(MenuActionList(Data(), kListBoxRowHighlightListParam), nullptr, templ->node, desc);
    first.unhighlight =
        CloneActionList(MenuActionList(Data(), kListBoxRowUnhighlightListParam), nullptr, templ->node, desc);
    LbAlpha(templ, 0.0f, 0.0f);
    rows.push_back(first);
    const int32_t id = int32_t(node->NameHash());
    char name[48];
    // Copy k sits k pitches below the template. It is named from the node's name hash and k.
    for (uint32_t k = 1; k < visibleRows; ++k)
    {
        std::snprintf(name, sizeof name, "%d%u", id, k);
        ListBoxRow r = MakeRow(templ, name, x, y - float(k) * pitch);
        // A failed copy ends the build, and visibleRows then shrinks to the rows actually made.
        if (!r.overlay)
            break;
        rows.push_back(r);
    }
    visibleRows = uint32_t(rows.size());
    std::snprintf(name, sizeof name, "%dTop", id);
    // The spares wait one pitch beyond each end of the window. StartScroll slides them in.
    top = MakeRow(templ, name, x, y + pitch);
    std::snprintf(name, sizeof name, "%dBelow", id);
    below = MakeRow(templ, name, x, y - float(visibleRows) * pitch);
}

void MenuItem_ListBox::SetPopulator(COverlayPopulator* list)
{
    if (list == populator)
        return;
    populator = list;
    OnPopulatorChanged();
}

void MenuItem_ListBox::Fill(const ListBoxRow& r, uint32_t entry, float seconds)
{
    if (!r.overlay)
        return;
    // A row past the last entry, or any row with no populator, fades out instead of being filled.
    if (populator && entry < Index()->count)
    {
        populator->Populate(r.overlay, entry);
        LbAlpha(r.overlay, kLbShown, seconds);
    }
    else
        LbAlpha(r.overlay, 0.0f, seconds);
}

void MenuItem_ListBox::ShowRows(float seconds)
{
    if (!state)
        return;
    // Row k shows entry offset + k. Only the visible rows are filled here; the spares are filled
    // in StartScroll.
    for (uint32_t k = 0; k < rows.size(); ++k)
        Fill(rows[k], offset + k, seconds);
}

void MenuItem_ListBox::RefreshDisplays(int32_t)
{
    ShowRows(0.0f);
}

void MenuItem_ListBox::HomeRows(float seconds)
{
    for (ListBoxRow& r : rows)
        LbMove(r.overlay, r.homeX, r.homeY, seconds);
    // The spares go home hidden, so they only show during a scroll.
    for (ListBoxRow* r : {&top, &below})
    {
        LbMove(r->overlay, r->homeX, r->homeY, seconds);
        LbAlpha(r->overlay, 0.0f, seconds);
    }
}

void MenuItem_ListBox::Rebuild()
{
    // The count comes from the populator, or 0 without one. The window is reset before the index
    // is placed.
    SetEntryCount(populator ? populator->GetCount() : 0);
    row = 0;
    offset = 0;
    // Settle clamps to the entries and steps forward off a disabled entry, so the first enabled
    // entry becomes current.
    if (state)
        Index()->index = Settle(0, true);
    // Index 0 needs no window call, since offset 0 and row 0 already show it.
    if (state && Index()->index)
        ListBoxWindow(Index()->index, Index()->count, visibleRows, &offset, &row);
    HomeRows(kLbRowSeconds);
    ShowRows(kLbRowSeconds);
}

void MenuItem_ListBox::OnPopulatorChanged()
{
    Rebuild();
    // The marker shows only when there is at least one entry.
    const bool entries = state && Index()->count > 0;
    LbAlpha(marker, entries ? kLbShown : 0.0f, kLbArrowSeconds);
    UpdateArrows();
    if (populator)
        MoveMarker(0.0f);
    // hasPopulator is set after the rebuild. Input, highlight and the index callbacks check this
    // flag, not the pointer.
    hasPopulator = populator != nullptr;
    // An item that is already highlighted has all its rows unhighlighted, then the row of the new
    // index is highlighted.
    if (Has(ITEM_HIGHLIGHTED))
    {
        UnhighlightAllRows();
        RunRowList(row, true);
    }
}

void MenuItem_ListBox::OnReset()
{
    MenuItem::OnReset();
    Rebuild();
    if (populator)
    {
        UpdateArrows();
        MoveMarker(0.0f);
    }
}

void MenuItem_ListBox::UpdateArrows()
{
    if (!state)
        return;
    const uint32_t count = Index()->count, index = Index()->index;
    LbAlpha(upArrow, index != 0 ? kLbShown : 0.0f, kLbArrowSeconds);
    // The down arrow shows while an entry lies past the index. The up arrow shows while the index
    // is past the first entry.
    LbAlpha(downArrow, count && index + 1 < count ? kLbShown : 0.0f, kLbArrowSeconds);
}

void MenuItem_ListBox::MoveMarker(float seconds)
{
    if (!marker || row >= rows.size())
        return;
    // The marker keeps its own x and only moves to the row's home y.
    LbMove(marker, marker->values[OVERLAY_POSITION_X].value, rows[row].homeY, seconds);
}

void MenuItem_ListBox::RunRowList(uint32_t r, bool highlight)
{
    // The row's own cloned list runs on its node through the user. Without a user, or for a row
    // past the vector, nothing runs.
    if (!user || r >= rows.size())
        return;
    CFAction* list = highlight ? rows[r].highlight : rows[r].unhighlight;
    if (list)
        user->RunActionListOnNode(list, rows[r].overlay->node, 0, false);
}

void MenuItem_ListBox::UnhighlightAllRows()
{
    for (uint32_t r = 0; r < rows.size(); ++r)
        RunRowList(r, false);
}

void MenuItem_ListBox::CancelActionLists(MenuUserRecord* record)
{
    MenuItem_SingleIndexItem::CancelActionLists(record);
    if (!record)
        return;
    for (const ListBoxRow& r : rows)
    {
        record->CancelList(r.highlight);
        record->CancelList(r.unhighlight);
    }
}

int32_t MenuItem_ListBox::HandleInput(CUser*, int32_t button, float value)
{
    // Only button 2 moves the list, and only with a populator and state.
    if (!hasPopulator || button != 2 || !state)
        return 0;
    const uint32_t count = Index()->count;
    if (value > 0.0f)
    {
        // Input stops at both ends; it never wraps. A positive value moves to the next entry, and
        // any other value moves to the previous one.
        if (count && Index()->index + 1 < count)
            IncrementIndex(1);
    }
    else if (Index()->index != 0)
        DecrementIndex(1);
    return 0;
}

int32_t MenuItem_ListBox::OnHighlight(uint8_t flags)
{
    const int32_t result = MenuItem::OnHighlight(flags);
    // The row highlight runs unless the base returns 1.
    if (hasPopulator && result != 1)
        RunRowList(row, true);
    return result;
}

int32_t MenuItem_ListBox::OnUnhighlight(uint8_t flags)
{
    const int32_t result = MenuItem::OnUnhighlight(flags);
    // The row unhighlight runs only when the base returns nonzero.
    if (hasPopulator && result)
        RunRowList(row, false);
    return result;
}

void MenuItem_ListBox::OnIndexChanged()
{
    MenuItem_SingleIndexItem::OnIndexChanged();
    if (!state)
        return;
    // The window is recomputed even without a populator, so offset and row stay in step with the
    // index.
    ListBoxWindow(Index()->index, Index()->count, visibleRows, &offset, &row);
    if (!hasPopulator)
        return;
    UnhighlightAllRows();
    RunRowList(row, true);
    UpdateArrows();
    MoveMarker(0.0f);
    ShowRows(0.0f);
}

void MenuItem_ListBox::OnIncremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnIncremented(n);
    if (!state || !hasPopulator)
        return;
    const uint32_t index = Index()->index;
    // Moving to the entry just after the highlighted one, with a row to spare below, only moves
    // the highlight and marker down one row over kLbRowSeconds.
    if (index == offset + row + 1 && row + 1 < visibleRows)
    {
        RunRowList(row, false);
        ++row;
        RunRowList(row, true);
        MoveMarker(kLbRowSeconds);
    }
    else if (index == offset + row + 1 && visibleRows)
    {
        RunRowList(row, false);
        StartScroll(true);
    }
    else
    {
        // A wrap or a skip jumps: the window follows the index at once.
        UnhighlightAllRows();
        ListBoxWindow(index, Index()->count, visibleRows, &offset, &row);
        RunRowList(row, true);
        MoveMarker(0.0f);
        ShowRows(0.0f);
    }
    UpdateArrows();
}

void MenuItem_ListBox::OnDecremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnDecremented(n);
    if (!state || !hasPopulator)
        return;
    const uint32_t index = Index()->index;
    // This mirrors OnIncremented. A step back moves up a row, or scrolls while entries lie above
    // the window (offset > 0).
    if (index + 1 == offset + row && row > 0)
    {
        RunRowList(row, false);
        --row;
        RunRowList(row, true);
        MoveMarker(kLbRowSeconds);
    }
    else if (index + 1 == offset + row && offset > 0)
    {
        RunRowList(row, false);
        StartScroll(false);
    }
    else
    {
        UnhighlightAllRows();
        ListBoxWindow(index, Index()->count, visibleRows, &offset, &row);
        RunRowList(row, true);
        MoveMarker(0.0f);
        ShowRows(0.0f);
    }
    UpdateArrows();
}

void MenuItem_ListBox::StartScroll(bool down)
{
    // Every row slides one pitch; the row leaving fades out and a spare slides in with the new entry.
    const float shift = down ? pitch : -pitch;
    // During the scroll, each row moves one pitch toward its neighbour's home, and so does the
    // spare on the incoming side.
    for (ListBoxRow& r : rows)
        LbMove(r.overlay, r.homeX, r.homeY + shift, kLbScrollSeconds);
    if (!rows.empty())
        LbAlpha((down ? rows.front() : rows.back()).overlay, 0.0f, kLbScrollSeconds);
    ListBoxRow& spare = down ? below : top;
    if (spare.overlay)
    {
        LbMove(spare.overlay, spare.homeX, spare.homeY + shift, kLbScrollSeconds);
        // The spare is filled with the new index, which is the entry entering the window.
        Fill(spare, Index()->index, kLbScrollSeconds);
    }
    // The offset changes now, but the rows keep their old contents until Update snaps them home
    // and refills them.
    offset = down ? offset + 1 : offset - 1;
    scrolling = true;
    scrollDirection = down ? 1 : -1;
    scrollTimer.Restart();
    // PostBlock(0) blocks menu input until Update posts the release.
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
    // The scroll ends once kListBoxScrollMilliseconds have passed on the timer restarted in
    // StartScroll.
    if (!scrolling || scrollTimer.ElapsedMilliseconds() < kListBoxScrollMilliseconds)
        return;
    scrolling = false;
    scrollDirection = 0;
    scrollTimer.Stop();
    // Each row returns at once to its home and is refilled with the new offset. This shows the
    // shifted window without any visible jump, and the spares go back hidden.
    HomeRows(0.0f);
    ShowRows(0.0f);
    RunRowList(row, true);
    // Input is released only after the rows are reset and the highlighted row has run its
    // highlight list.
    PostBlock(1);
}

} // namespace tarsktech::framework::menu
