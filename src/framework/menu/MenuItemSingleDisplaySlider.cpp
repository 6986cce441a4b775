// The single-display slider: one entry shown in the current display, its neighbours in two copies to
// the left and right, and a step that runs the displays' transition lists before they swap roles.
#include <cstdio>

#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuComponent_Handle.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/COverlayPopulator.h"
#include "framework/overlays/OverlayPopulatorNodes.h"
#include "framework/user/CUser.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

namespace
{
constexpr float kSdMarkerSeconds = 0.3f;

BehaviourOverlay* SdOverlay(CFWorldNode* n)
{
    if (!n || !n->IsValid())
        return nullptr;
    return static_cast<BehaviourOverlay*>(n->FirstBehaviourOfKind(BK_OVERLAY));
}

// Only texture and string overlays can show an entry.
bool SdCanShow(BehaviourOverlay* o)
{
    if (!o)
        return false;
    const int32_t type = o->GetOverlayType();
    return type == tarsktech::overlay::OVERLAY_TYPE_TEXTURE ||
           type == tarsktech::overlay::OVERLAY_TYPE_STRING;
}
// The selection regions below the slider: value -1 steps back (1), +1 forward (0); 2 when no cursor of
// the user is over either.
int32_t SdCursorRegion(MenuRegions* regions, CUserLocal* who)
{
    // The result is 2 without regions or a local user, so a pointer button then does nothing.
    if (!regions || !who)
        return 2;
    RegionHit hit;
    // The region with value -1 is tested first, so when cursors are over both regions the step
    // goes back.
    if (regions->set.FindByValue(-1, &hit) && TestRegionCursors(hit, &who->cursors, 0, nullptr))
        return 1;
    if (regions->set.FindByValue(1, &hit) && TestRegionCursors(hit, &who->cursors, 0, nullptr))
        return 0;
    return 2;
}
} // namespace

MenuItem_SingleDisplaySlider::~MenuItem_SingleDisplaySlider()
{
    // Every display owns six cloned lists. Each is freed and its pointer cleared.
    for (SliderDisplay& d : displays)
        for (CFAction*& list : d.lists)
            if (list)
            {
                DestroyActionList(list);
                list = nullptr;
            }
}

void MenuItem_SingleDisplaySlider::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                              EventChannel* channelIn, int32_t poolIn)
{
    MenuItem_SingleIndexItem::Initialise(menu, record, channelIn, poolIn);
    CFEntityClass* data = Data();
    marker = SdOverlay(MenuDataNode(data, kSliderMarkerParam, node));
    if (marker)
        marker->AlterAlphaTo(0.0f, 0.0f, 0, false);
    BehaviourOverlay* display = SdOverlay(MenuDataNode(data, kSliderDisplayParam, node));
    // The copies are made only once. They are made only when the authored display is a texture or
    // string overlay.
    if (!hasDisplays && SdCanShow(display))
    {
        CFWorldNode* parent = CFWorldNode::FromLink(display->node->Parent());
        const int32_t id = int32_t(display->node->NameHash());
        char name[40];
        displays[SLIDER_CURRENT].overlay = display;
        std::snprintf(name, sizeof name, "%dLeft", id);
        // The left and right displays are copies of the current one under the same parent, named
        // from its name hash.
        displays[SLIDER_LEFT].overlay = SdOverlay(ReplicateMenuNode(display->node, parent, name));
        std::snprintf(name, sizeof name, "%dRight", id);
        displays[SLIDER_RIGHT].overlay = SdOverlay(ReplicateMenuNode(display->node, parent, name));
        // The displays count only when both copies have overlays. Otherwise no lists are cloned
        // and the slider shows nothing.
        hasDisplays = displays[SLIDER_LEFT].overlay && displays[SLIDER_RIGHT].overlay;
        const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
        for (int32_t role = 0; role < 3 && hasDisplays; ++role)
        {
            SliderDisplay& d = displays[role];
            // Each display gets its own clones of the six transition lists, bound to its node, so
            // the lists follow the display when roles swap.
            for (int32_t k = 0; k < 6; ++k)
                d.lists[k] = CloneActionList(MenuActionList(data, kSliderTransitionParams[k]), nullptr,
                                             d.overlay->node, desc);
            // The home position of each role is read right after its display is set up, and
            // PutDisplaysHome returns the displays to it.
            homeX[role] = d.overlay->values[OVERLAY_POSITION_X].value;
            homeY[role] = d.overlay->values[OVERLAY_POSITION_Y].value;
        }
        if (hasDisplays)
            PutDisplaysHome();
    }
    SetPopulator(GetNodePopulator(MenuDataNode(data, kSliderPopulatorParam, node)));
}

void MenuItem_SingleDisplaySlider::SetPopulator(COverlayPopulator* list)
{
    if (list == populator)
        return;
    populator = list;
    OnPopulatorChanged();
}

void MenuItem_SingleDisplaySlider::CancelActionLists(MenuUserRecord* record)
{
    MenuItem_SingleIndexItem::CancelActionLists(record);
    if (!record)
        return;
    for (SliderDisplay& d : displays)
        for (CFAction* list : d.lists)
            record->CancelList(list);
}

bool MenuItem_SingleDisplaySlider::EntryDisabled(uint32_t i) const
{
    const MenuIndexItemState* s = Index();
    return s && i < s->entryFlags.size() && (s->entryFlags[i] & ENTRY_DISABLED);
}

void MenuItem_SingleDisplaySlider::FillDisplays()
{
    if (!populator || !hasDisplays || !state || !Index()->count)
        return;
    const uint32_t index = Index()->index;
    populator->Populate(displays[SLIDER_CURRENT].overlay, index);
    // The neighbours use StepEntry, so they follow the same wrap and stop rules as a step.
    populator->Populate(displays[SLIDER_LEFT].overlay, StepEntry(index, false));
    populator->Populate(displays[SLIDER_RIGHT].overlay, StepEntry(index, true));
}

void MenuItem_SingleDisplaySlider::RefreshDisplays(int32_t flag)
{
    if (flag)
        FillDisplays();
}

void MenuItem_SingleDisplaySlider::RunDisplayList(int32_t role, int32_t list)
{
    // Lists are numbered 1 to 6, as in the data, so list n is stored at n - 1.
    CFAction* l = displays[role].lists[list - 1];
    if (l && user && displays[role].overlay)
        user->RunActionListOnNode(l, displays[role].overlay->node, 0, false);
}

void MenuItem_SingleDisplaySlider::PutDisplaysHome()
{
    if (!hasDisplays)
        return;
    // The roles snap home at once, then the left and right run lists 2 and 1.
    for (int32_t role = 0; role < 3; ++role)
        displays[role].overlay->AlterPositionXYTo(homeX[role], homeY[role], 0.0f, 0, false);
    RunDisplayList(SLIDER_LEFT, 2);
    RunDisplayList(SLIDER_RIGHT, 1);
}

void MenuItem_SingleDisplaySlider::ShowMarker(float seconds)
{
    if (marker && state)
        marker->AlterAlphaTo(EntryDisabled(Index()->index) ? 127.0f : 0.0f, seconds, 0, false);
}

void MenuItem_SingleDisplaySlider::OnPopulatorChanged()
{
    if (!state)
        return;
    SetEntryCount(populator ? populator->GetCount() : 0);
    // The slider skips by its own data flag once a step ends, not in the index state.
    Index()->flags &= uint8_t(~INDEX_SKIP_DISABLED);
    // The start index from the data is clamped to the entries. Example: a start of 5 with 3
    // entries gives 2, and no entries give 0.
    const uint32_t start = FrameworkDataValue<uint8_t>(Data(), kIndexItemStartIndexParam, 0);
    const uint32_t count = Index()->count;
    Index()->index = count ? (start < count ? start : count - 1) : 0;
    FillDisplays();
}

void MenuItem_SingleDisplaySlider::OnIndexChanged()
{
    MenuItem_SingleIndexItem::OnIndexChanged();
    FillDisplays();
    ShowMarker(kSdMarkerSeconds);
}

int32_t MenuItem_SingleDisplaySlider::HandleInput(CUser* who, int32_t button, float value)
{
    // While a step's transitions run, all input is dropped.
    if (busy)
        return 0;
    // 1 back, 0 forward, 2 no region under a cursor (only the axis steps).
    const int32_t result = button == 4 ? SdCursorRegion(cursorRegions, AsLocalUser(who)) : 2;
    // Button 3 steps with any nonzero value. Button 4 steps only over a region. Every other case
    // returns without a step.
    if (!(button == 3 && value != 0.0f) && result != 0 && result != 1)
        return 0;
    // Example: button 4 over the -1 region steps back. Button 3 with value -0.5 gets 2 and also
    // steps back, and with a positive value it steps forward.
    if (result == 1 || (result == 2 && value < 0.0f))
        DecrementIndex(1);
    else
        IncrementIndex(1);
    return 0;
}

void MenuItem_SingleDisplaySlider::OnIncremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnIncremented(n);
    // Forward runs list 6 on the current display and list 3 on the right one. busy then holds the
    // direction until Update sees the lists finish.
    RunDisplayList(SLIDER_CURRENT, 6);
    RunDisplayList(SLIDER_RIGHT, 3);
    busy = 1;
    ShowMarker(kSdMarkerSeconds);
}

void MenuItem_SingleDisplaySlider::OnDecremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnDecremented(n);
    RunDisplayList(SLIDER_CURRENT, 5);
    RunDisplayList(SLIDER_LEFT, 4);
    busy = -1;
    ShowMarker(kSdMarkerSeconds);
}

void MenuItem_SingleDisplaySlider::Update()
{
    UpdateRectangle();
    // Nothing happens until a step is pending and the user has no more work queued.
    if (!busy || !user)
        return;
    // The step's transition lists run in the user record; it ends when they are done.
    if (user->HasWork())
        return;
    const int32_t direction = busy;
    busy = 0;
    if (!state)
        return;
    if (hasDisplays)
    {
        // The display that slid in becomes the current one; its lists go with it.
        const int32_t other = direction > 0 ? SLIDER_RIGHT : SLIDER_LEFT;
        // After a forward step, the right display becomes current and the old current takes the
        // right slot. Backward does the same with the left. Each display's home then comes from
        // its new role.
        const SliderDisplay swap = displays[SLIDER_CURRENT];
        displays[SLIDER_CURRENT] = displays[other];
        displays[other] = swap;
        FillDisplays();
        PutDisplaysHome();
    }
    // When the step lands on a disabled entry and the data flag is set (1 by default), another
    // step in the same direction starts. That step sets busy again, so disabled entries are passed
    // one at a time.
    if (EntryDisabled(Index()->index) && FrameworkDataValue<uint8_t>(Data(), kSliderSkipDisabledParam, 1))
    {
        if (direction > 0)
            IncrementIndex(1);
        else
            DecrementIndex(1);
    }
}

} // namespace tarsktech::framework::menu
