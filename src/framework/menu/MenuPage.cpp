// The menu page: its data row, its life in the page flow and the lists it runs at each step.
#include "framework/menu/MenuPage.h"

#include "framework/user/CursorEntry.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/HighLight.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuComponentList.h"
#include "framework/menu/MenuComponent_Handle.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuItemListBox.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/menu/MenuPageDialog.h"
#include "framework/menu/MenuPageKinds.h"
#include "framework/menu/MenuPageOnline.h"
#include "framework/menu/MenuPageOnlineLobby.h"
#include "framework/menu/MenuPageOnlineLobbyList.h"
#include "framework/menu/MenuPageOnlinePostLobby.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

#include <new>

namespace tarsktech::framework::menu
{

namespace
{
// The stage at which behaviours take their data row.
constexpr int32_t kDataBindingStage = 1;
} // namespace

MenuPage::MenuPage(CFWorldNode* nodeIn) : BehaviourOverlaySet(nodeIn) {}

// Items and components are owned by the page and deleted here; the listener is taken off the
// channel only if Release has not already cleared it, then destroyed.
MenuPage::~MenuPage()
{
    delete items;
    items = nullptr;
    delete components;
    components = nullptr;
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    pageFlags = 0;
}

void MenuPage::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourOverlaySet::InitialiseStage(world, stage);
    // Data binding happens only at this stage, so pageId and the popup flag hold their defaults
    // until then.
    if (stage == kDataBindingStage)
        BindData();
}

CFEntityClass* MenuPage::Data()
{
    // An explicitly set entity class takes precedence over the node's own class.
    if (entityClass)
        return entityClass;
    return node && node->IsValid() ? node->EntityClass() : nullptr;
}

void MenuPage::BindData()
{
    CFEntityClass* data = Data();
    // A row of another type leaves pageId and the flags as they were.
    if (!IsOfDataType(data, kMenuPageType))
        return;
    pageId = MenuDataInt(data, kPageIdParam, 0);
    // The popup bit is both set and cleared, so rebinding always follows the current data.
    if (MenuDataBool(data, kPagePopupParam, false))
        pageFlags |= PAGE_POPUP;
    else
        pageFlags &= uint8_t(~PAGE_POPUP);
}

bool MenuPage::HasIntro()
{
    return MenuDataBool(Data(), kPageHasIntroParam, false);
}

bool MenuPage::HasOutro()
{
    return MenuDataBool(Data(), kPageHasOutroParam, false);
}

float MenuPage::Duration()
{
    return MenuDataFloat(Data(), kPageDurationParam, 3.0f);
}

int32_t MenuPage::LinkId(int32_t index)
{
    // There are four link slots; an index outside 0..3 gives 0, the same as a missing link.
    if (index < 0 || index >= 4)
        return 0;
    return MenuDataInt(Data(), kPageLinkParams[index], 0);
}

void MenuPage::RunList(uint32_t listHash)
{
    CFAction* list = MenuActionList(Data(), listHash);
    // A list runs only when both it and a user record exist, and it runs on the page's own node.
    if (list && userRecord)
        userRecord->RunList(list, node, nullptr);
}

void MenuPage::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, void*, int32_t poolIn)
{
    // Record, channel, pool and menu are stored first because collection, initialisation and
    // Subscribe below all use them.
    userRecord = record;
    channel = channelIn;
    pool = GetFrameworkPoolIndex(poolIn);
    menuSystem = menu;
    CFEntityClass* data = Data();
    // Containers are created only when absent and with the page's pool. An allocation failure
    // leaves one null, and each later use of it is skipped.
    if (!items)
        items = new (std::nothrow) MenuItemContainer(pool);
    if (!components)
        components = new (std::nothrow) MenuComponentList(pool);
    // The default item comes from a data node looked up relative to the page node.
    if (items)
        items->Collect(node, MenuDataNode(data, kPageDefaultItemParam, node));
    if (components)
        components->Collect(node);
    if (items)
    {
        items->Initialise(menu, record, channelIn);
        // Chained layout starts at the origin item's node; a row without step values uses 0 on X
        // and 40 on Y.
        if (MenuDataBool(data, kPageLayoutChainParam, false))
            items->LayoutChain(ItemOfNode(MenuDataNode(data, kPageLayoutOriginParam, node)),
                               MenuDataFloat(data, kPageLayoutStepXParam, 0.0f),
                               MenuDataFloat(data, kPageLayoutStepYParam, 40.0f));
    }
    if (components)
        components->Initialise(menu, record, channelIn);
    // Subscribing last means events reach the page only after its items and components exist.
    Subscribe();
}

void MenuPage::PrepareItems(const MenuDefaults* defaults)
{
    if (items)
        items->Activate(defaults, this, 0);
    if (components)
        components->MergeDefaults(defaults);
}

MenuItem* MenuPage::HighlightedItem() const
{
    return items ? items->highlighted : nullptr;
}

void MenuPage::SetHighlight(MenuItem* item, CUser* user, int32_t direction)
{
    if (!items)
        return;
    if (!user)
    {
        // Without a user, the highlight moves directly, and only in input mode 0; other modes
        // ignore the request.
        if (GetMenuInputMode() == 0)
            items->SetHighlightedDirect(item);
        return;
    }
    // Only local users may move the highlight through the container.
    if (AsLocalUser(user))
        items->SetHighlighted(item, user, direction);
}

void MenuPage::MoveHighlight(int32_t direction, CUser* user)
{
    // Directions outside 0..3 and non-local users are ignored.
    if (!items || !AsLocalUser(user) || direction < 0 || direction > 3)
        return;
    // The start falls back in order: the highlight unless it is cursor-only, then the last
    // highlight, then the default item, then the first item when the chosen start has no state or
    // is hidden.
    MenuItem* start = items->highlighted;
    if (!start || start->IsCursorOnly())
        start = items->lastHighlighted;
    if (!start)
        start = items->defaultItem;
    if (start && (!start->state || start->IsHidden()))
        start = items->firstItem;
    if (!start || start->IsCursorOnly())
        return;
    MenuItem* found = nullptr;
    MenuItem* at = start;
    // The walk is bounded to Count() + 1 steps, so a ring of neighbours that cannot be highlighted
    // cannot loop forever.
    for (uint32_t steps = 0; steps <= items->Count(); ++steps)
    {
        MenuItem* next = items->Neighbour(at, direction);
        if (!next)
            break;
        // Coming back to the start counts as found, so a start taken from a fallback becomes the
        // highlight; when the start is already highlighted, nothing changes.
        if (next == start || (items->MayHighlight(next) && !next->IsCursorOnly()))
        {
            found = next;
            break;
        }
        at = next;
    }
    if (found && found != items->highlighted)
        SetHighlight(found, user, direction);
}

void MenuPage::Subscribe()
{
    if (listener)
        return;
    listener = CreateEventListener(pool, kDefaultListenerCapacity);
    if (!listener)
        return;
    // All four event types go to the same handler, which tells them apart by type id.
    listener->Subscribe<DialogPageOpening>(OnDialogPageOpening, this);
    listener->Subscribe<ItemLockChangedEvent>(OnDialogPageOpening, this);
    listener->Subscribe<ItemHiddenEvent>(OnDialogPageOpening, this);
    listener->Subscribe<FocusChangedEvent>(OnDialogPageOpening, this);
    if (channel)
        channel->AddListener(listener, 0);
}

void MenuPage::OnDialogPageOpening(const FrameworkEvent* event, void* owner)
{
    auto* page = static_cast<MenuPage*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == ItemLockChangedEvent::TypeId())
    {
        page->OnItemAvailabilityChanged(static_cast<MenuItem*>(static_cast<const ItemLockChangedEvent*>(event)->item));
        return;
    }
    if (type == ItemHiddenEvent::TypeId())
    {
        page->OnItemAvailabilityChanged(static_cast<MenuItem*>(static_cast<const ItemHiddenEvent*>(event)->item));
        return;
    }
    if (type == FocusChangedEvent::TypeId())
    {
        const auto* f = static_cast<const FocusChangedEvent*>(event);
        page->OnFocusChanged(static_cast<MenuItem*>(f->item), f->kind, f->user);
        return;
    }
    if (type != DialogPageOpening::TypeId())
        return;
    const auto* e = static_cast<const DialogPageOpening*>(event);
    // Only the page whose id matches the dialog's page id takes the lock mode.
    if (e->pageId != page->pageId)
        return;
    // The lock mode is written into the page row's announce parameter, and only when the row has
    // that parameter.
    if (int32_t* announce = static_cast<int32_t*>(FrameworkDataParam(page->Data(), kPageAnnounceParam)))
        *announce = e->lockMode;
}

void MenuPage::OnItemAvailabilityChanged(MenuItem* item)
{
    // Only items of this page's container are looked at: the event's pointer is not trusted further.
    if (state != kPageActive || !items || !items->Contains(item) || item != items->highlighted)
        return;
    // An item that may still be highlighted, and is not newly unlocked, keeps the highlight
    // untouched.
    if (items->MayHighlight(item) && !item->Has(ITEM_NEWLY_UNLOCKED))
        return;
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* users = manager ? manager->GetFirstUser() : nullptr;
    // The highlight is set again on the same item for the manager's first user with no direction;
    // when there is no user, nothing happens.
    CUser* first = users && users->Count() ? (*users)[0] : nullptr;
    if (first)
        items->SetHighlighted(item, first, kDirectionNone);
}

void MenuPage::OnFocusChanged(MenuItem* item, int32_t kind, CUser* user)
{
    if (state != kPageActive || !items || !items->Contains(item))
        return;
    // Kind 1 (drag start) counts only for the highlighted item, while kind 0 is taken for any item
    // of this page.
    if (kind == 1 && !items->IsHighlighted(item))
        return;
    if (!AsLocalUser(user))
        return;
    // The owner is stored as the user pointer's integer value, and the cursor channel is then told
    // about the focus change.
    item->SetOwnerValue(kind, reinterpret_cast<intptr_t>(user));
    CursorFocusEvent e;
    e.user = user;
    e.kind = kind;
    PostIfChannel(CursorChannel, e);
}

void MenuPage::Release()
{
    // The channel may go before the page's node does: the page lets go of it now.
    if (listener && channel)
        channel->RemoveListener(listener);
    // Clearing the channel stops the destructor from removing the listener a second time.
    channel = nullptr;
    // The page's lists are cancelled before items and components release theirs.
    CancelActionLists(userRecord);
    if (items)
        items->Release();
    if (components)
        components->Release();
    MenuDeferredQueue* queue = GetMainMenusDeferredQueue();
    if (!queue || !node || !node->IsValid())
        return;
    // For each direct child, queued work on its first behaviour of kind 23 is cancelled.
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    for (CFWorldNode* child = first; child;)
    {
        if (CFBehaviour* overlay = child->FirstBehaviourOfKind(23))
            queue->Cancel(overlay, true);
        child = CFWorldNode::FromLink(child->NextSibling());
        // Sibling links wrap around, so the walk stops on returning to the first child.
        if (child == first)
            break;
    }
}

void MenuPage::Broadcast(int32_t value)
{
    if (items)
        for (uint32_t i = 0; i < items->Count(); ++i)
            items->At(i)->OnBroadcast(value);
    if (components)
        components->Broadcast(value);
}

int32_t MenuPage::HandleInput(CUser* user, int32_t button, float value)
{
    // The highlighted item gets first chance and consumes the input by returning 1. Otherwise
    // every component sees it, and the page reports 0.
    if (MenuItem* item = HighlightedItem())
        if (item->HandleInput(user, button, value) == 1)
            return 1;
    if (components)
        components->HandleInput(user, button, value);
    return 0;
}

int32_t MenuPage::HandlePointerInput(const MenuCursorList* cursors)
{
    if (!cursors)
        return 0;
    // An item that consumes a cursor stops the rest, including components, yet the page still
    // returns 0. Otherwise components see every user's cursor.
    if (MenuItem* item = HighlightedItem())
        for (int32_t u = 0; u < cursors->count; ++u)
            if (item->HandleCursor(cursors->users[u].user, const_cast<CursorEntry*>(cursors->users[u].entry)) == 1)
                return 0;
    if (components)
        for (int32_t u = 0; u < cursors->count; ++u)
            components->HandleCursor(cursors->users[u].user, cursors->users[u].entry);
    return 0;
}

void MenuPage::Enter(int32_t flags)
{
    SetState(kPageEntering);
    // Flag bit 0 marks a return to the page: the return list runs instead of the enter list, and
    // the bit is passed on to items and components.
    RunList((flags & 0x1) ? kPageReturnList : kPageEnterList);
    if (items)
        items->OnPageEnter(flags & 0x1);
    if (components)
        components->OnPageEnter(uint8_t(flags & 0x1));
}

void MenuPage::Exit(int32_t flags)
{
    // Flag bit 0 marks the page as covered: the covered list runs and the highlight is kept.
    // Otherwise the highlight is unhighlighted first, then the exit list runs.
    if (flags & 0x1)
        RunList(kPageCoveredList);
    else
    {
        if (MenuItem* item = HighlightedItem())
            item->OnUnhighlight(0);
        RunList(kPageExitList);
    }
    // The state becomes exited either way, before items and components hear of the exit.
    SetState(kPageExited);
    if (items)
        items->OnPageExit(flags & 0x1);
    if (components)
        components->OnPageExit(uint8_t(flags & 0x1));
}

void MenuPage::Activate(int32_t inputMode)
{
    SetState(kPageActive);
    if (items)
        items->ResetHighlight(inputMode == 1 ? 1 : 0, 1);
    if (!channel)
        return;
    PageActivatedEvent e;
    e.page = this;
    e.inputMode = inputMode;
    // Activation is announced only when the page has a channel; the state and highlight are reset
    // regardless.
    channel->Post(&e, 1);
}

void MenuPage::Deactivate(int32_t covered, int32_t releaseHighlight)
{
    // A covered page only changes state: no list runs and its items are left as they are.
    if (covered)
    {
        SetState(kPageCovered);
        return;
    }
    SetState(kPageInactive);
    RunList(kPageDeactivateList);
    if (items)
        items->ResetItems(releaseHighlight);
}

void MenuPage::LeaveForward()
{
    RunList(kPageLeaveForwardList);
}

void MenuPage::LeaveBack()
{
    RunList(kPageLeaveBackList);
}

void MenuPage::OnMenuStarted()
{
    RunList(kPageMenuStartedList);
    if (items)
        for (uint32_t i = 0; i < items->Count(); ++i)
            if (!items->At(i)->state || items->At(i)->IsLocked())
                items->At(i)->OnLock();
}

void MenuPage::OnMenuStopped()
{
    RunList(kPageMenuStoppedList);
}

void MenuPage::CancelActionLists(MenuUserRecord* record)
{
    if (!record)
        return;
    // Each list named here is cancelled from the page row; entries with no list in the row are
    // passed to CancelList as MenuActionList returns them.
    static const uint32_t kLists[] = {kPageMenuStartedList,  kPageMenuStoppedList,    kPageEnterList,
                                      kPageExitList,         kPageDeactivateList,     kPageLoadList,
                                      kPageLeaveForwardList, kPageLeaveBackList,      kPageCancelOnlyLists[0],
                                      kPageCancelOnlyLists[1]};
    CFEntityClass* data = Data();
    for (uint32_t hash : kLists)
        record->CancelList(MenuActionList(data, hash));
}

bool IsOnlinePage(MenuPage* page)
{
    if (!page)
        return false;
    CFEntityClass* data = page->Data();
    if (!IsOfDataType(data, kMenuOnlinePageType))
        return false;
    // An online-type page counts when its row's runtime class hash is 0; otherwise it counts only
    // while the page lacks PAGE_LEAVES_WHEN_COVERED.
    return data->runtimeClassHash == 0 || !(page->pageFlags & PAGE_LEAVES_WHEN_COVERED);
}

} // namespace tarsktech::framework::menu

void RegisterMenuClasses()
{
    using tarsktech::framework::menu::MenuPage;
    using tarsktech::framework::menu::MenuComponent;
    using tarsktech::framework::menu::MenuItem;
    // Each class is registered by its qualified name with size, alignment and a creator, so a data
    // row naming the class can build the behaviour.
    RegisterBehaviourClass("tarsktech::framework::menu::MenuPage", uint32_t(sizeof(MenuPage)),
                           uint32_t(alignof(MenuPage)), 1, CreateBehaviourOf<MenuPage>);
    RegisterBehaviourClass("tarsktech::framework::menu::MenuItem", uint32_t(sizeof(MenuItem)),
                           uint32_t(alignof(MenuItem)), 1, CreateBehaviourOf<MenuItem>);
    RegisterBehaviourClass("tarsktech::framework::menu::MenuComponent", uint32_t(sizeof(MenuComponent)),
                           uint32_t(alignof(MenuComponent)), 1, CreateBehaviourOf<MenuComponent>);
    using namespace tarsktech::framework::menu;
// The macro turns the kind into its qualified name, so MenuItem_SliderBar becomes
// "tarsktech::framework::menu::MenuItem_SliderBar", matching the name in its class declaration.
#define REGISTER_ITEM_KIND(Kind)                                                                                   \
    RegisterBehaviourClass("tarsktech::framework::menu::" #Kind, uint32_t(sizeof(Kind)), uint32_t(alignof(Kind)), 1, \
                           CreateBehaviourOf<Kind>)
    REGISTER_ITEM_KIND(MenuItem_StateItem);
    REGISTER_ITEM_KIND(MenuItem_CheckBox);
    REGISTER_ITEM_KIND(MenuItem_ValueItem);
    REGISTER_ITEM_KIND(MenuItem_SliderBar);
    REGISTER_ITEM_KIND(MenuItem_SingleIndexItem);
    REGISTER_ITEM_KIND(MenuItem_SingleDisplaySlider);
    REGISTER_ITEM_KIND(MenuItem_ListBox);
    REGISTER_ITEM_KIND(HighLight);
    REGISTER_ITEM_KIND(MenuPage_DialogPage);
    REGISTER_ITEM_KIND(MenuPage_TitlePage);
    REGISTER_ITEM_KIND(MenuPage_TransitionPage);
    REGISTER_ITEM_KIND(MenuPage_Reenrolment);
    REGISTER_ITEM_KIND(MenuPage_OnlinePage);
    REGISTER_ITEM_KIND(MenuPage_OnlineGameList);
    REGISTER_ITEM_KIND(MenuPage_OnlineMessage);
    REGISTER_ITEM_KIND(MenuPage_OnlineLobby);
    REGISTER_ITEM_KIND(MenuPage_OnlineLobby_SimpleUserList);
    REGISTER_ITEM_KIND(MenuPage_OnlinePostLobby);
    REGISTER_ITEM_KIND(MenuPage_OnlinePostLobby_SimpleUserList);
#undef REGISTER_ITEM_KIND
    // Component kinds are registered after every page and item kind.
    RegisterMenuComponentClasses();
}
