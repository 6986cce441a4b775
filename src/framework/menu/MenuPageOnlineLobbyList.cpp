// The online lobby's simple user list: slot views, their refresh after fades, the voice icons, the
// ready items and the member button mappings.
#include "framework/menu/MenuPageOnlineLobbyList.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuComponent_LatencyDisplay.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuPageButtonMapping.h"
#include "framework/overlays/CPlayerOverlay.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/user/CUser.h"
#include "online/qOnlineServices.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::overlays::CPlayerOverlay;
using tarsktech::overlay::BehaviourOverlay;

namespace tarsktech::framework::menu
{
namespace
{
// Indexed by the LOBBY_MAPPING_* value in ShowMapping: each entry is the key of the menu data row
// whose entity class holds that mapping, and kMappingLists holds, at the same index, the list run
// after it, so both arrays must follow the enum's order.
constexpr uint32_t kMappingParams[4] = {0x92166DC0u, 0x0B90A561u, 0x87FAFD35u, 0x85B9FD84u};
constexpr uint32_t kMappingLists[4] = {0x44A4C72Cu, 0xB2274F3Au, 0x7F82944Bu, 0x52609335u};
// The fade time of every slot view change; RefreshViews waits for these fades, so a longer time
// also delays when a joined member appears.
constexpr float kViewFade = 0.4f;
constexpr float kLobbyShownAlpha = 127.0f;
// Set in a slot item's itemFlags while a remote member holds the slot, cleared for a local member.
constexpr uint8_t kItemRemote = 0x40;
// Bounds the recursion of CollectStateItems: a call at depth 8 scans nothing, so state items
// nested deeper are not found.
constexpr uint32_t kMaxDepth = 8;

// The first direct child of the node of that data type (or one derived from it).
CFWorldNode* ChildOfType(CFWorldNode* node, const char* typeName)
{
    // Siblings form a ring: the walk starts at the first child and stops on a null link or when
    // NextSibling leads back to it; invalid children are stepped over.
    CFWorldNode* first = node && node->IsValid() ? CFWorldNode::FromLink(node->FirstChild()) : nullptr;
    for (CFWorldNode* child = first; child;)
    {
        if (child->IsValid() && IsOfDataType(child->EntityClass(), typeName))
            return child;
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
    return nullptr;
}

// The state items below the node, depth first in child order.
void CollectStateItems(CFWorldNode* node, uint32_t depth, std::vector<MenuItem_StateItem*>& out)
{
    // The same ring walk as ChildOfType; a node of the state-item type is not searched further,
    // while any other node is descended, so the order of out is the order in which BuildViews
    // hands items to slots.
    CFWorldNode* first = node && node->IsValid() ? CFWorldNode::FromLink(node->FirstChild()) : nullptr;
    for (CFWorldNode* child = first; child && depth < kMaxDepth;)
    {
        if (child->IsValid() && IsOfDataType(child->EntityClass(), "Framework_MenuItem_StateItem"))
        {
            // A node of the state-item data type whose item is not a MenuItem_StateItem is
            // dropped, and its children are not searched.
            if (MenuItem* item = ItemOfNode(child))
                if (item->IsA(MenuItem_StateItem::ClassNameHash()))
                    out.push_back(static_cast<MenuItem_StateItem*>(item));
        }
        else
            CollectStateItems(child, depth + 1, out);
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
}

// View parts may be absent from the node tree, so a null overlay is passed over.
void Alpha(BehaviourOverlay* overlay, float alpha, float time)
{
    if (overlay)
        overlay->AlterAlphaTo(alpha, time, 0, false);
}

// A missing overlay counts as not fading, so a view without it refreshes on the next pass.
bool Fading(BehaviourOverlay* overlay)
{
    return overlay && GetDeferredOverlayOps().isAnimating(overlay);
}
} // namespace

MenuPage_OnlineLobby_SimpleUserList::~MenuPage_OnlineLobby_SimpleUserList()
{
    LeaveMenuChannel();
}

// Reached from both Release and the destructor; clearing the listener makes the second call stop
// at the first check.
void MenuPage_OnlineLobby_SimpleUserList::LeaveMenuChannel()
{
    if (!listListener)
        return;
    if (listChannel)
        listChannel->RemoveListener(listListener);
    DestroyEventListener(listListener);
    listListener = nullptr;
    listChannel = nullptr;
}

void MenuPage_OnlineLobby_SimpleUserList::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                                     EventChannel* channelIn, void* extra, int32_t poolIn)
{
    // The base call sizes the slots first; BuildViews sizes views to slots.size(), so the order
    // matters.
    MenuPage_OnlineLobby::Initialise(menu, record, channelIn, extra, poolIn);
    BuildViews();
    for (int32_t i = 0; i < int32_t(views.size()); ++i)
        ResetView(i);
    // One listener per page: a later Initialise keeps the first; with no channel none is made, and
    // highlight and state changes then never reach OnItemHighlighted or OnItemStateChanged.
    if (listListener || !channelIn)
        return;
    listListener = CreateEventListener(poolIn, 2);
    if (!listListener)
        return;
    listListener->Subscribe<HighlightedItemChangedEvent>(OnListEvent, this);
    listListener->Subscribe<StateItemChangedEvent>(OnListEvent, this);
    channelIn->AddListener(listListener, 0);
    // Kept so LeaveMenuChannel removes the listener from the channel it joined.
    listChannel = channelIn;
}

void MenuPage_OnlineLobby_SimpleUserList::BuildViews()
{
    std::vector<MenuItem_StateItem*> items;
    // Items pair with slots by order: with 4 slots and 3 items, view 3 keeps a null item, and
    // ShowItemState and the lock changes skip it; extra items are ignored.
    CollectStateItems(node, 0, items);
    views.assign(slots.size(), OnlineLobbySlotView{});
    for (size_t i = 0; i < views.size() && i < items.size(); ++i)
    {
        OnlineLobbySlotView& v = views[i];
        v.item = items[i];
        CFWorldNode* itemNode = v.item->node;
        if (CFWorldNode* n = ChildOfType(itemNode, "Framework_MenuComponent_LatencyDisplay"))
        {
            MenuComponent* c = ComponentOfNode(n);
            if (c && c->IsA(MenuComponent_LatencyDisplay::ClassNameHash()))
            {
                v.latency = static_cast<MenuComponent_LatencyDisplay*>(c);
                v.latency->Initialise(menuSystem, userRecord, channel, pool);
            }
        }
        // Each part is looked up only among the item node's direct children; a missing part leaves
        // its pointer null.
        v.waiting = MenuOverlayOf(ChildOfType(itemNode, "Framework_OnlineLobby_WaitForPlayer_String"));
        BehaviourOverlay* player = MenuOverlayOf(ChildOfType(itemNode, "Framework_PlayerOverlay"));
        // The player overlay is kept only when it is a CPlayerOverlay, since ShowUser is called on
        // it.
        if (player && player->IsA(CPlayerOverlay::ClassNameHash()))
            v.player = static_cast<CPlayerOverlay*>(player);
        v.headset = MenuOverlayOf(ChildOfType(itemNode, "Framework_OnlineLobby_Headset_Icon"));
        v.speaking = MenuOverlayOf(ChildOfType(itemNode, "Framework_OnlineLobby_Speaking_Icon"));
    }
}

void MenuPage_OnlineLobby_SimpleUserList::Release()
{
    LeaveMenuChannel();
    MenuPage_OnlineLobby::Release();
}

void MenuPage_OnlineLobby_SimpleUserList::ShowItemState(int32_t slot, int32_t on)
{
    if (slot < 0 || slot >= int32_t(views.size()) || !views[size_t(slot)].item)
        return;
    // The page's own display change is no player's choice: it must not reach the session.
    settingItems = true;
    // Any state-change event raised during SetState finds settingItems set, so OnItemStateChanged
    // returns without calling the session.
    views[size_t(slot)].item->SetState(on, 0);
    settingItems = false;
}

void MenuPage_OnlineLobby_SimpleUserList::ResetView(int32_t slot)
{
    if (slot < 0 || slot >= int32_t(views.size()))
        return;
    OnlineLobbySlotView& v = views[size_t(slot)];
    // The player overlay is emptied before it fades out.
    if (v.player)
        v.player->ShowUser(nullptr, 0);
    ShowItemState(slot, 0);
    Alpha(v.player, 0.0f, kViewFade);
    Alpha(v.headset, 0.0f, kViewFade);
    Alpha(v.speaking, 0.0f, kViewFade);
    // A pending refresh is dropped, so RefreshViews cannot show the previous member again.
    v.refresh = 0;
}

void MenuPage_OnlineLobby_SimpleUserList::Enter(int32_t flags)
{
    MenuPage_OnlineLobby::Enter(flags);
    // A time of 0 shows the waiting text at once on entry, rather than fading it in.
    for (size_t i = 0; i < views.size() && i < slots.size(); ++i)
        if (!slots[i].user)
        {
            Alpha(views[i].waiting, kLobbyShownAlpha, 0.0f);
            if (views[i].item)
                views[i].item->SetLockedState(1); // an empty slot cannot be chosen
        }
}

void MenuPage_OnlineLobby_SimpleUserList::PostUpdate()
{
    MenuPage_OnlineLobby::PostUpdate();
    // Views refresh only in page states 1 and 2 while a session is active; until then their
    // refresh bits stay set.
    if ((state == 1 || state == 2) && qOnlineIsSessionActive())
        RefreshViews();
}

void MenuPage_OnlineLobby_SimpleUserList::RefreshViews()
{
    for (size_t i = 0; i < views.size() && i < slots.size(); ++i)
    {
        OnlineLobbySlotView& v = views[i];
        if (!(v.refresh & LOBBY_VIEW_REFRESH))
            continue;
        // A joined slot (fade bit) waits for its waiting text to fade out; a left slot waits for
        // its player overlay to fade out. A waiting view keeps its bits and is tried again on the
        // next PostUpdate.
        if ((v.refresh & LOBBY_VIEW_FADE) ? Fading(v.waiting) : Fading(v.player))
            continue;
        // The slot's current user decides what is shown: a member who joins and leaves before the
        // fade ends leaves the empty-slot look.
        CUser* user = slots[i].user;
        if (user)
        {
            if (v.player)
                v.player->ShowUser(user, 1);
            if (v.item)
            {
                v.item->SetLockedState(0); // posts the lock change when it changes
                if (user->isRemote)
                    v.item->itemFlags |= kItemRemote;
                else
                {
                    v.item->itemFlags &= uint8_t(~kItemRemote);
                    // Only a local member's item gets the highlight for that member.
                    SetHighlight(v.item, user, kDirectionNone);
                }
            }
            Alpha(v.player, kLobbyShownAlpha, kViewFade);
        }
        else
        {
            Alpha(v.waiting, kLobbyShownAlpha, kViewFade);
            if (v.player)
                v.player->ShowUser(nullptr, 0);
            if (v.item)
                v.item->SetLockedState(1);
        }
        // Cleared only once the view shows the slot's current state.
        v.refresh = 0;
    }
}

void MenuPage_OnlineLobby_SimpleUserList::OnMemberJoined(CUser* user, int32_t slot)
{
    MenuPage_OnlineLobby::OnMemberJoined(user, slot);
    if (slot < 0 || slot >= int32_t(views.size()))
        return;
    OnlineLobbySlotView& v = views[size_t(slot)];
    // Example: a member joins slot 2; its waiting text fades out over 0.4 s, and then RefreshViews
    // fills and fades in the player overlay.
    v.refresh = LOBBY_VIEW_REFRESH | LOBBY_VIEW_FADE;
    Alpha(v.waiting, 0.0f, kViewFade);
    // A local member's highlight is set at once, without waiting for the fade.
    if (v.item && user && !user->isRemote)
        SetHighlight(v.item, user, kDirectionNone);
    if (v.latency)
        v.latency->Bind(user);
}

void MenuPage_OnlineLobby_SimpleUserList::OnMemberLeaving(CUser* user, int32_t slot)
{
    MenuPage_OnlineLobby::OnMemberLeaving(user, slot);
    if (slot < 0 || slot >= int32_t(views.size()))
        return;
    OnlineLobbySlotView& v = views[size_t(slot)];
    // The player overlay fades out first; the refresh then shows the waiting text.
    v.refresh = LOBBY_VIEW_REFRESH;
    Alpha(v.player, 0.0f, kViewFade);
    // The latency display stops following the member who left.
    if (v.latency)
        v.latency->Bind(nullptr);
}

void MenuPage_OnlineLobby_SimpleUserList::OnHeadsetChanged(CUser*, int32_t slot, int32_t on)
{
    if (slot >= 0 && slot < int32_t(views.size()))
        Alpha(views[size_t(slot)].headset, on ? kLobbyShownAlpha : 0.0f, kViewFade);
}

void MenuPage_OnlineLobby_SimpleUserList::OnSpeakingChanged(CUser*, int32_t slot, int32_t on)
{
    if (slot >= 0 && slot < int32_t(views.size()))
        Alpha(views[size_t(slot)].speaking, on ? kLobbyShownAlpha : 0.0f, kViewFade);
}

void MenuPage_OnlineLobby_SimpleUserList::OnReadyChanged(CUser*, int32_t slot)
{
    if (slot >= 0 && size_t(slot) < slots.size())
        ShowItemState(slot, slots[size_t(slot)].ready);
}

void MenuPage_OnlineLobby_SimpleUserList::OnPadLost(CUser* user)
{
    // SlotOf gives -1 for a user without a slot, which ShowItemState rejects.
    ShowItemState(SlotOf(user), 0);
}

void MenuPage_OnlineLobby_SimpleUserList::ClearAll()
{
    ClearSlots();
    for (int32_t i = 0; i < int32_t(views.size()); ++i)
        ResetView(i);
    // After every view is reset, the mapping for a local guest is shown.
    ShowMapping(LOBBY_MAPPING_LOCAL_GUEST);
}

void MenuPage_OnlineLobby_SimpleUserList::ShowMapping(int32_t mapping)
{
    // Values outside the four mappings are ignored, since they index both arrays.
    if (mapping < 0 || mapping > 3)
        return;
    // If no data row is found, no mapping is applied, but the list still runs.
    CFWorldNode* row = MenuDataNode(Data(), kMappingParams[mapping], node);
    if (row && row->IsValid())
        ApplyButtonMapping(this, row->EntityClass(), true, channel);
    RunList(kMappingLists[mapping]);
}

int32_t MenuPage_OnlineLobby_SimpleUserList::ViewOf(const CFBehaviour* item) const
{
    for (size_t i = 0; item && i < views.size(); ++i)
        if (views[i].item == item)
            return int32_t(i);
    return -1;
}

void MenuPage_OnlineLobby_SimpleUserList::OnItemHighlighted(const CFBehaviour* item)
{
    const int32_t slot = ViewOf(item);
    // Highlighting an empty slot, or a view beyond the slots, leaves the mapping unchanged.
    CUser* user = slot >= 0 && size_t(slot) < slots.size() ? slots[size_t(slot)].user : nullptr;
    if (!user)
        return;
    const bool host = (lobbyFlags & ONLINE_LOBBY_HOST) != 0;
    // Example: when this machine hosts and a remote member's slot is highlighted,
    // LOBBY_MAPPING_REMOTE_HOST (2) is shown.
    if (user->isRemote)
        ShowMapping(host ? LOBBY_MAPPING_REMOTE_HOST : LOBBY_MAPPING_REMOTE_GUEST);
    else
        ShowMapping(host ? LOBBY_MAPPING_LOCAL_HOST : LOBBY_MAPPING_LOCAL_GUEST);
}

void MenuPage_OnlineLobby_SimpleUserList::OnItemStateChanged(const CFBehaviour* item)
{
    const int32_t slot = ViewOf(item);
    CUser* user = slot >= 0 && size_t(slot) < slots.size() ? slots[size_t(slot)].user : nullptr;
    // Only a local member's own change reaches the session; remote slots and states set by the
    // page itself stop here.
    if (!user || user->isRemote || settingItems)
        return;
    // State 1 marks the member of that slot index ready; any other state clears the ready mark.
    if (views[size_t(slot)].item->GetState() == 1)
        qOnlineSetMemberReady(slot);
    else
        qOnlineClearMemberReady(slot);
}

void MenuPage_OnlineLobby_SimpleUserList::OnListEvent(const FrameworkEvent* event, void* owner)
{
    // owner is the page passed to Subscribe in Initialise; event types other than the two
    // subscribed are ignored.
    auto* page = static_cast<MenuPage_OnlineLobby_SimpleUserList*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == HighlightedItemChangedEvent::TypeId())
        page->OnItemHighlighted(static_cast<const HighlightedItemChangedEvent*>(event)->item);
    else if (type == StateItemChangedEvent::TypeId())
        page->OnItemStateChanged(static_cast<const StateItemChangedEvent*>(event)->item);
}

} // namespace tarsktech::framework::menu
