// The framework's menu actions: page moves, starting, stopping and resetting a menu system, menu flow,
// the highlight, the item operations and requests, item headers and leaderboard displays. Each finds its
// menu object from a node reference and its data type, then calls it or posts on the owning menu
// system's channel.
#include "framework/actions/FrameworkActionHandlers.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/HighLight.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/menu/MenuHandleKinds.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserRecord.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamKinds.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

using tarsktech::framework::menu::HighLight;
using tarsktech::framework::menu::kPageEntering;
using tarsktech::framework::menu::kPageLinkParams;
using tarsktech::framework::menu::MenuComponent;
using tarsktech::framework::menu::MenuComponent_LeaderboardDisplay;
using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuItem_SingleIndexItem;
using tarsktech::framework::menu::MenuItem_StateItem;
using tarsktech::framework::menu::MenuItem_ValueItem;
using tarsktech::framework::menu::MenuPage;
using tarsktech::overlay::BehaviourOverlay;

namespace
{
bool MaOfType(CFWorldNode* node, const char* typeName)
{
    // A null or invalid node answers false before its entity class is read, so callers can pass a
    // parameter that resolved to nothing.
    return node && node->IsValid() && IsOfDataType(node->EntityClass(), typeName);
}

// The item of a "Framework_MenuItem" (or derived) node whose behaviour is of class kind.
MenuItem* MaItem(CFActionListEntry* e, const char* param, const char* typeName = "Framework_MenuItem")
{
    CFWorldNode* node = FrameworkActionNode(e, param);
    // Only the node's data type is checked here. Callers needing a subclass still test the
    // returned behaviour with IsA, because data type and behaviour class are separate.
    return MaOfType(node, typeName) ? tarsktech::framework::menu::ItemOfNode(node) : nullptr;
}

// The menu system a node belongs to: its component's or item's, else its page's.
MenuSystem* MaMenuOfNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    // Components and items keep their menu system on their first overlay behaviour. That behaviour
    // is matched against MenuComponent, then MenuItem, and an overlay that is neither gives null
    // without trying the page route.
    if (MaOfType(node, "Framework_MenuComponent") || MaOfType(node, "Framework_MenuItem"))
    {
        CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
        if (b && b->IsA(MenuComponent::ClassNameHash()))
            return static_cast<MenuComponent*>(b)->menuSystem;
        if (b && b->IsA(MenuItem::ClassNameHash()))
            return static_cast<MenuItem*>(b)->menuSystem;
        return nullptr;
    }
    if (MaOfType(node, "Framework_MenuPage"))
        if (MenuPage* page = FindMenuPageOfNode(node))
            return page->menuSystem;
    return nullptr;
}

// MenuNode's menu system, else the running node's.
MenuSystem* MaMenuOf(CFActionListEntry* e, const char* param)
{
    MenuSystem* menu = MaMenuOfNode(FrameworkActionNode(e, param));
    // Falls back to the node running the action list when MenuNode names no menu object.
    return menu ? menu : MaMenuOfNode(FrameworkActionContextNode(e));
}

// The current user when local, none when remote; the first local user when no user is current.
CUser* MaActingUser()
{
    // With a current user, only a local acting user is returned, since AsLocalUser gives null for
    // a remote one. The first-local-user fallback is not tried in that case.
    if (CurrentUser)
        return AsLocalUser(CurrentUser->actingUser);
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* local = manager ? manager->GetFirstUser() : nullptr;
    // A missing manager or an empty user list gives null.
    return local && !local->Empty() ? (*local)[0] : nullptr;
}

CUser* MaCurrentLocalUser()
{
    // Unlike MaActingUser, there is no fallback: null whenever no user is current.
    return CurrentUser ? AsLocalUser(CurrentUser->actingUser) : nullptr;
}

// The page whose container holds the item, or null.
MenuPage* MaPageOfItem(MenuItem* item)
{
    if (!item || !item->menuSystem)
        return nullptr;
    // Linear search over every page of the item's menu system; pages without a container are
    // skipped and the first page holding the item wins.
    for (MenuPage* page : item->menuSystem->pages)
        if (page->items && page->items->Contains(item))
            return page;
    return nullptr;
}

template <class E> void MaPost(MenuSystem* menu, E& event)
{
    // A missing menu or channel drops the event without posting.
    if (menu && menu->channel)
        menu->channel->Post(&event, 0);
}

void MaMove(MenuSystem* menu, int32_t pageId, bool instant)
{
    MoveToPage move;
    // replace is 1 for an instant move and 0 otherwise. The user is the acting user, which may be
    // null.
    move.pageId = pageId;
    move.user = MaActingUser();
    move.replace = instant ? 1 : 0;
    MaPost(menu, move);
}

bool MaTopEntering(MenuSystem* menu)
{
    // A top page still entering blocks both page moves, so a move asked for during the entry
    // transition is dropped, not queued.
    MenuPage* top = menu->GetTopPage();
    return top && top->state == kPageEntering;
}

int MaMoveToPage(CFActionListEntry* e)
{
    MenuSystem* menu = MaMenuOf(e, "MenuNode");
    if (!menu || !menu->channel || MaTopEntering(menu))
        return 0;
    const uint32_t link = FrameworkActionValue<uint32_t>(e, "PageLink", 1);
    // PageLink defaults to 1 and indexes kPageLinkParams, so only 0..3 are accepted. For example,
    // 4 logs the warning and nothing moves.
    if (link > 3)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "faFramework_MenuPage_MoveToPage: PageLink %u names no link\n", link);
        return 0;
    }
    CUser* user = MaActingUser();
    MenuPage* target = nullptr;
    MenuPage* top = menu->GetTopPage();
    // The highlighted item's own data, read under the link's parameter hash, names the target page
    // first. Without a user, top page, highlighted item or matching page, the menu's own link of
    // that number is resolved for the user instead.
    if (user && top)
        if (MenuItem* item = top->HighlightedItem())
            target = menu->FindPage(MenuDataInt(item->Data(), kPageLinkParams[link], 0));
    if (!target)
        target = menu->ResolveLink(int32_t(link), user);
    // A link that resolves to no page posts nothing; every path returns 0.
    if (target)
        MaMove(menu, target->pageId, FrameworkActionValue<uint8_t>(e, "Instant", 0) != 0);
    return 0;
}

int MaMoveToPageById(CFActionListEntry* e)
{
    MenuSystem* menu = MaMenuOf(e, "MenuNode");
    if (!menu || !menu->channel || MaTopEntering(menu))
        return 0;
    const int32_t id = int32_t(FrameworkActionValue<uint32_t>(e, "PageID", 1));
    // The id must name a page of this menu; an unknown id is dropped before any event is posted.
    if (!menu->FindPage(id))
        return 0;
    MaMove(menu, id, FrameworkActionValue<uint8_t>(e, "Instant", 0) != 0);
    return 0;
}

int MaStartMenuSystem(CFActionListEntry* e)
{
    MenuSystem* menu = MaMenuOfNode(FrameworkActionNode(e, "MenuSystemNode"));
    // Start acts only on a stopped menu, while stop and reset act only on a running one, so a
    // repeated start or stop does nothing.
    if (!menu || !menu->IsStopped())
        return 0;
    MoveToPage move;
    move.pageId = int32_t(FrameworkActionValue<uint32_t>(e, "StartPage", 0));
    // Start uses the current local user with no first-user fallback, and never replaces, unlike
    // MaMove.
    move.user = MaCurrentLocalUser();
    move.replace = 0;
    MaPost(menu, move);
    return 0;
}

int MaStopMenuSystem(CFActionListEntry* e)
{
    MenuSystem* menu = MaMenuOfNode(FrameworkActionNode(e, "MenuSystemNode"));
    if (!menu || menu->IsStopped())
        return 0;
    CloseMenus close;
    // Any non-zero CloseAtOnce byte is sent as 1.
    close.value = FrameworkActionValue<uint8_t>(e, "CloseAtOnce", 0) ? 1 : 0;
    MaPost(menu, close);
    return 0;
}

int MaResetMenuSystem(CFActionListEntry* e)
{
    MenuSystem* menu = MaMenuOfNode(FrameworkActionNode(e, "MenuSystemNode"));
    if (!menu || menu->IsStopped())
        return 0;
    ResetMenuSystem reset;
    reset.pageId = int32_t(FrameworkActionValue<uint32_t>(e, "StartPage", 0));
    MaPost(menu, reset);
    return 0;
}

int MaAlterMenuFlow(CFActionListEntry* e)
{
    CFWorldNode* source = FrameworkActionNode(e, "FlowSource");
    CFEntityClass* mapping = source ? source->EntityClass() : nullptr;
    // The FlowSource node's entity class supplies the new link values. The target is MenuItem's
    // data when that names an item, else the MenuPage page's data.
    if (!mapping)
        return 0;
    CFEntityClass* target = nullptr;
    MenuPage* page = nullptr;
    if (MenuItem* item = MaItem(e, "MenuItem"))
        target = item->Data();
    else if ((page = FindMenuPageOfNode(FrameworkActionNode(e, "MenuPage"))) != nullptr)
        target = page->Data();
    if (!target)
        return 0;
    // For each page-link hash present in the target's data, the source's value overwrites the
    // target's 4-byte slot, with 0 used when the source lacks the hash. Hashes missing from the
    // target are skipped.
    for (uint32_t hash : kPageLinkParams)
        if (void* at = FrameworkDataParam(target, hash))
        {
            const int32_t v = MenuDataInt(mapping, hash, 0);
            std::memcpy(at, &v, sizeof v);
        }
    // Only a page target is told its links changed; an item target is written without notice.
    if (page)
        page->OnLinksChanged();
    return 0;
}

// The eight on-screen buttons of "Framework_Menu_ButtonMapping": shown flags, texts, button numbers,
// keep flags and runtime pointers.
constexpr uint32_t kButtonMappingParams[5][8] = {
    {0x3775A1C8u, 0xFD162452u, 0xCC6CDC9Au, 0xC4CB7E9Eu, 0xE8CC815Au, 0xA3697754u, 0xC9DDEE03u, 0xEC1BCF71u},
    {0xF4032868u, 0x2A0B6735u, 0xAB20B37Fu, 0xE440D006u, 0xE15325F2u, 0x021784F9u, 0xD0F305C2u, 0x1CD973A3u},
    {0x45D2137Cu, 0x6AAC7738u, 0xA7411BFAu, 0x47CBD2BFu, 0x7B2FFFBCu, 0xDC23D31Bu, 0xA80287F1u, 0xA3E5E64Cu},
    {0xCBE26E24u, 0x22A72515u, 0x9D9BBDB7u, 0x864AD080u, 0xD603266Eu, 0x5A482DCEu, 0x191B5D57u, 0xA9D77B0Eu},
    {0x2F2A4EACu, 0xF12201F1u, 0x7009D5BBu, 0x3F69B6C2u, 0x3A7A4336u, 0xD93EE23Du, 0x0BDA6306u, 0xC7F01567u}};

int MaAlterButtonDisplay(CFActionListEntry* e)
{
    CFWorldNode* source = FrameworkActionNode(e, "DisplaySource");
    CFEntityClass* from = source ? source->EntityClass() : nullptr;
    if (!from)
        return 0;
    CFEntityClass* target = nullptr;
    MenuSystem* menu = nullptr;
    if (MenuItem* item = MaItem(e, "MenuItem"))
        target = item->Data(), menu = item->menuSystem;
    else if (MenuPage* page = FindMenuPageOfNode(FrameworkActionNode(e, "MenuPage")))
        target = page->Data(), menu = page->menuSystem;
    if (!target)
        return 0;
    // Byte counts for the five rows of kButtonMappingParams in order: 1 for flags, 8 for texts, 4
    // for button numbers, 1 for keep flags, and the pointer size from the parameter-kind table.
    const uint32_t sizes[5] = {1, 8, 4, 1, GetParamKindTable()[PK_POINTER].size};
    for (int32_t group = 0; group < 5; ++group)
        for (uint32_t hash : kButtonMappingParams[group])
        {
            const void* at = FrameworkDataParam(from, hash);
            void* to = FrameworkDataParam(target, hash);
            // A button whose hash is missing on either side is left as it was. Each copy is raw
            // bytes, so the pointer row copies the pointers themselves.
            if (at && to)
                std::memcpy(to, at, sizes[group]);
        }
    // ApplyNow defaults to 1. When it is set, the owning menu is told the mapping changed; with no
    // menu found, MaPost drops the event.
    if (FrameworkActionValue<uint8_t>(e, "ApplyNow", 1))
    {
        ButtonMappingChangedEvent changed;
        MaPost(menu, changed);
    }
    return 0;
}

int MaMoveHighlight(CFActionListEntry* e)
{
    CFWorldNode* node = FrameworkActionNode(e, "Highlight");
    if (!MaOfType(node, "Framework_Menu_HighLight"))
        return 0;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    // Both the data type and the overlay's class are checked before the downcast. Duration
    // defaults to 0.2 and Curve to 0.
    if (b && b->IsA(HighLight::ClassNameHash()))
        static_cast<HighLight*>(b)->MoveToItem(FrameworkActionValue<float>(e, "Duration", 0.2f),
                                               FrameworkActionValue<uint32_t>(e, "Curve", 0));
    return 0;
}

int MaSetLockedState(CFActionListEntry* e)
{
    if (MenuItem* item = MaItem(e, "Item"))
        item->SetLockedState(FrameworkActionValue<uint8_t>(e, "Locked", 1) ? 1 : 0);
    return 0;
}

int MaSetState(CFActionListEntry* e)
{
    MenuItem* item = MaItem(e, "Item", "Framework_MenuItem_StateItem");
    // IsA confirms the behaviour before the downcast, since MaItem checked only the data type. The
    // second SetState argument is always 0.
    if (item && item->IsA(MenuItem_StateItem::ClassNameHash()))
        static_cast<MenuItem_StateItem*>(item)->SetState(FrameworkActionValue<uint8_t>(e, "State", 0) ? 1 : 0,
                                                         0);
    return 0;
}

int MaSetValue(CFActionListEntry* e)
{
    MenuItem* item = MaItem(e, "Item", "Framework_MenuItem_ValueItem");
    if (item && item->IsA(MenuItem_ValueItem::ClassNameHash()))
        static_cast<MenuItem_ValueItem*>(item)->SetValue(FrameworkActionValue<float>(e, "Value", 0.0f));
    return 0;
}

MenuItem_SingleIndexItem* MaIndexItem(CFActionListEntry* e)
{
    MenuItem* item = MaItem(e, "IndexItem", "Framework_MenuItem_SingleIndexItem");
    // Shared by SetIndex, IncrementIndex and DecrementIndex. Null when the node or its behaviour
    // is not a single-index item, which makes all three do nothing.
    return item && item->IsA(MenuItem_SingleIndexItem::ClassNameHash())
               ? static_cast<MenuItem_SingleIndexItem*>(item)
               : nullptr;
}

int MaSetIndex(CFActionListEntry* e)
{
    if (MenuItem_SingleIndexItem* item = MaIndexItem(e))
        item->SetIndex(FrameworkActionValue<uint8_t>(e, "Index", 0));
    return 0;
}

int MaIncrementIndex(CFActionListEntry* e)
{
    if (MenuItem_SingleIndexItem* item = MaIndexItem(e))
        item->IncrementIndex(FrameworkActionValue<uint8_t>(e, "IncrementBy", 1));
    return 0;
}

int MaDecrementIndex(CFActionListEntry* e)
{
    if (MenuItem_SingleIndexItem* item = MaIndexItem(e))
        item->DecrementIndex(FrameworkActionValue<uint8_t>(e, "DecrementBy", 1));
    return 0;
}

int MaSelectItem(CFActionListEntry* e)
{
    MenuItem* item = MaItem(e, "Item");
    // A locked item is not selected, and the request carries no user.
    if (!item || item->IsLocked())
        return 0;
    SelectItemRequest request;
    request.item = item;
    request.user = nullptr;
    MaPost(item->menuSystem, request);
    return 0;
}

int MaMoveSelection(CFActionListEntry* e)
{
    // Needs a current local user; with none, or with a remote acting user, the move is dropped.
    CUser* user = MaCurrentLocalUser();
    if (!user)
        return 0;
    MenuSystem* menu = MaMenuOfNode(FrameworkActionNode(e, "MenuNode"));
    if (!menu)
        return 0;
    MoveSelectionRequest request;
    // Direction is passed to the menu system as stored, with no range check here.
    request.direction = int32_t(FrameworkActionValue<uint32_t>(e, "Direction", 0));
    request.user = user;
    MaPost(menu, request);
    return 0;
}

int MaInsertItem(CFActionListEntry* e)
{
    MenuItem* item = MaItem(e, "ItemToInsert");
    MenuItem* anchor = MaItem(e, "Anchor");
    MenuPage* page = MaPageOfItem(item);
    // Both items must sit on the same page; a missing item or anchor gives a null page and stops
    // here. Link and shift directions default to 2.
    if (!page || page != MaPageOfItem(anchor))
        return 0;
    InsertItemRequest request;
    request.page = page;
    request.item = item;
    request.anchor = anchor;
    request.linkDirection = int32_t(FrameworkActionValue<uint32_t>(e, "LinkDirection", 2));
    request.shiftDirection = int32_t(FrameworkActionValue<uint32_t>(e, "ShiftDirection", 2));
    MaPost(page->menuSystem, request);
    return 0;
}

int MaRemoveItem(CFActionListEntry* e)
{
    MenuItem* item = MaItem(e, "MenuItem");
    MenuPage* page = MaPageOfItem(item);
    if (!page)
        return 0;
    RemoveItemRequest request;
    request.page = page;
    request.item = item;
    // ShiftDirection defaults to 1 here, unlike the 2 used by insert.
    request.shiftDirection = int32_t(FrameworkActionValue<uint32_t>(e, "ShiftDirection", 1));
    MaPost(page->menuSystem, request);
    return 0;
}

int MaReplaceItem(CFActionListEntry* e)
{
    MenuItem* oldItem = MaItem(e, "OldItem");
    MenuItem* newItem = MaItem(e, "NewItem");
    MenuPage* page = MaPageOfItem(oldItem);
    // The new item must already sit on the old item's page, or nothing is requested.
    if (!page || page != MaPageOfItem(newItem))
        return 0;
    ReplaceItemRequest request;
    request.page = page;
    request.oldItem = oldItem;
    request.newItem = newItem;
    MaPost(page->menuSystem, request);
    return 0;
}

// The header children of a menu item node.
template <class F> void MaForEachHeader(CFActionListEntry* e, F&& f)
{
    CFWorldNode* node = FrameworkActionNode(e, "MenuItem");
    if (!MaOfType(node, "Framework_MenuItem"))
        return;
    // Each child of the item node that is an item header with an overlay gets f; other children
    // are skipped.
    ForEachChildNode(node,
                     [&](CFWorldNode* child)
                     {
                         if (MaOfType(child, "Framework_MenuItem_ItemHeader"))
                             if (BehaviourOverlay* overlay = FrameworkNodeOverlay(child))
                                 f(overlay);
                     });
}

void MaColour(uint32_t c, float* out)
{
    // Unpacks c low byte first into out[0..3] on the 0..255 scale; for example 0x80FF0010 gives
    // 16, 0, 255, 128.
    for (int32_t i = 0; i < 4; ++i)
        out[i] = float((c >> (8 * i)) & 0xFF);
}

int MaHighlightHeader(CFActionListEntry* e)
{
    float from[4], to[4];
    // Both colours default to 0xFFFFFFFF, which is 255 in every channel, and LoopMode defaults to
    // 2. Every header gets the same from-to fade.
    MaColour(FrameworkActionValue<uint32_t>(e, "FromRGB", 0xFFFFFFFFu), from);
    MaColour(FrameworkActionValue<uint32_t>(e, "ToRGB", 0xFFFFFFFFu), to);
    const float duration = FrameworkActionValue<float>(e, "Duration", 0.5f);
    const float start = FrameworkActionValue<float>(e, "StartTime", 0.0f);
    const uint32_t curve = FrameworkActionValue<uint32_t>(e, "Curve", 0);
    const uint32_t loop = FrameworkActionValue<uint32_t>(e, "LoopMode", 2);
    MaForEachHeader(
        e, [&](BehaviourOverlay* o)
        { o->AlterFromTo(OverlayProperty::Colour, from, to, duration, start, curve, loop, false); });
    return 0;
}

int MaResetHeader(CFActionListEntry* e)
{
    float to[4];
    MaColour(FrameworkActionValue<uint32_t>(e, "ToRGB", 0xFFFFFFFFu), to);
    const float duration = FrameworkActionValue<float>(e, "Duration", 0.5f);
    const uint32_t curve = FrameworkActionValue<uint32_t>(e, "Curve", 0);
    // Fades each header from its current colour to ToRGB, with no start time or loop mode.
    MaForEachHeader(e, [&](BehaviourOverlay* o)
                    { o->AlterTo(OverlayProperty::Colour, to, duration, curve, false); });
    return 0;
}
// ---- handles ----

// The handle a handle action names, when its node carries one.
tarsktech::framework::menu::MenuComponent_Handle* MaHandle(CFActionListEntry* e, const char* param)
{
    // Null when the node carries no handle.
    return tarsktech::framework::menu::HandleOfNode(FrameworkActionNode(e, param));
}

int MaResetHandle(CFActionListEntry* e)
{
    // Reset looks for a handle at HandleNode or above it, while the trigger and slot actions use
    // only the named node.
    if (auto* handle = tarsktech::framework::menu::HandleAtOrAbove(FrameworkActionNode(e, "HandleNode")))
        handle->ResetHandle();
    return 0;
}

void MaEnableTrigger(CFActionListEntry* e, bool enabled)
{
    if (auto* handle = MaHandle(e, "Handle"))
        handle->SetDestinationEnabled(FrameworkActionNode(e, "TriggerDestination"), enabled);
}
int MaEnableTrigger(CFActionListEntry* e)
{
    MaEnableTrigger(e, true);
    return 0;
}
int MaDisableTrigger(CFActionListEntry* e)
{
    MaEnableTrigger(e, false);
    return 0;
}

// By the slot node when one is named, else by index.
void MaEnableSlot(CFActionListEntry* e, bool enabled)
{
    using tarsktech::framework::menu::MenuComponent_SlotListHandle;
    auto* handle = MaHandle(e, "Handle");
    // IsA confirms a slot-list handle before the downcast. SlotIndex (two bytes, default 0) and
    // the Slot node are both handed to SetSlotEnabled.
    if (!handle || !handle->IsA(MenuComponent_SlotListHandle::ClassNameHash()))
        return;
    static_cast<MenuComponent_SlotListHandle*>(handle)->SetSlotEnabled(
        int32_t(FrameworkActionValue<uint16_t>(e, "SlotIndex", 0)), FrameworkActionNode(e, "Slot"), enabled);
}
int MaEnableSlot(CFActionListEntry* e)
{
    MaEnableSlot(e, true);
    return 0;
}
int MaDisableSlot(CFActionListEntry* e)
{
    MaEnableSlot(e, false);
    return 0;
}

// ---- leaderboard displays ----

// The display on a "Framework_MenuComponent_LeaderboardDisplay" node, or null.
MenuComponent_LeaderboardDisplay* MaLeaderboard(CFActionListEntry* e, const char* param)
{
    CFWorldNode* node = FrameworkActionNode(e, param);
    // Checks the data type, then that the component is a leaderboard display, before the downcast.
    if (!MaOfType(node, "Framework_MenuComponent_LeaderboardDisplay"))
        return nullptr;
    MenuComponent* c = tarsktech::framework::menu::ComponentOfNode(node);
    return c && c->IsA(MenuComponent_LeaderboardDisplay::ClassNameHash())
               ? static_cast<MenuComponent_LeaderboardDisplay*>(c)
               : nullptr;
}

int MaLeaderboardSetProperties(CFActionListEntry* e)
{
    if (auto* display = MaLeaderboard(e, "Display"))
        display->SetProperties(int32_t(FrameworkActionValue<uint32_t>(e, "BoardId", 0)),
                               int32_t(FrameworkActionValue<uint32_t>(e, "Filter", 1)));
    return 0;
}

bool MaForward(CFActionListEntry* e, const char* param)
{
    // The default is 1, so Forward and ScrollUp read as true unless stored as 0.
    return FrameworkActionValue<uint8_t>(e, param, 1) != 0;
}

int MaLeaderboardChangePage(CFActionListEntry* e)
{
    if (auto* display = MaLeaderboard(e, "LeaderboardDisplay"))
        display->ChangePage(MaForward(e, "Forward"));
    return 0;
}

int MaLeaderboardChangeBoard(CFActionListEntry* e)
{
    if (auto* display = MaLeaderboard(e, "LeaderboardDisplay"))
        display->ChangeBoard(MaForward(e, "Forward"));
    return 0;
}

int MaLeaderboardChangeFilter(CFActionListEntry* e)
{
    if (auto* display = MaLeaderboard(e, "LeaderboardDisplay"))
        display->ChangeFilter(MaForward(e, "Forward") ? 1 : 0);
    return 0;
}

int MaLeaderboardScroll(CFActionListEntry* e)
{
    if (auto* display = MaLeaderboard(e, "LeaderboardDisplay"))
        display->Scroll(MaForward(e, "ScrollUp"));
    return 0;
}

// The card of the current local user; EntryIndex is not read.
int MaLeaderboardGamerCard(CFActionListEntry* e)
{
    auto* display = MaLeaderboard(e, "LeaderboardDisplay");
    // Needs both a display and a current local user; with a remote acting user nothing is shown.
    if (CUser* user = MaCurrentLocalUser(); display && user)
        display->DisplayGamerCard(user);
    return 0;
}
} // namespace


// Exact, case-sensitive lookup of a record name in a fixed table of 32 entries. An unknown name
// gives null.
ActionHandlerFn FindMenuActionHandler(const char* name)
{
    struct Named
    {
        const char* name;
        ActionHandlerFn fn;
    };
    // The loop markers are found by the menu side.
    static const Named kHandlers[] = {
        {"faFramework_MenuComponent_Handle_ResetHandle", MaResetHandle},
        {"faFramework_MenuComponent_Handle_EnableTrigger", MaEnableTrigger},
        {"faFramework_MenuComponent_Handle_DisableTrigger", MaDisableTrigger},
        {"faFramework_MenuComponent_SlotListHandle_EnableSlot", MaEnableSlot},
        {"faFramework_MenuComponent_SlotListHandle_DisableSlot", MaDisableSlot},
        {"faFramework_MenuPage_MoveToPage", MaMoveToPage},
        {"faFramework_MenuPage_MoveToPageByID", MaMoveToPageById},
        {"faFramework_Menu_StartMenuSystem", MaStartMenuSystem},
        {"faFramework_Menu_StopMenuSystem", MaStopMenuSystem},
        {"faFramework_Menu_ResetMenuSystem", MaResetMenuSystem},
        {"faFramework_Menu_AlterMenuFlow", MaAlterMenuFlow},
        {"faFramework_Menu_AlterButtonDisplay", MaAlterButtonDisplay},
        {"faFramework_Menu_MoveHighlight", MaMoveHighlight},
        {"faFramework_MenuItem_SetLockedState", MaSetLockedState},
        {"faFramework_MenuItem_StateItem_SetState", MaSetState},
        {"faFramework_MenuItem_ValueItem_SetValue", MaSetValue},
        {"faFramework_MenuItem_SingleIndexItem_SetIndex", MaSetIndex},
        {"faFramework_MenuItem_SingleIndexItem_IncrementIndex", MaIncrementIndex},
        {"faFramework_MenuItem_SingleIndexItem_DecrementIndex", MaDecrementIndex},
        {"faFramework_MenuItem_SelectItem", MaSelectItem},
        {"faFramework_MenuItem_MoveSelection", MaMoveSelection},
        {"faFramework_MenuItem_InsertItem", MaInsertItem},
        {"faFramework_MenuItem_RemoveItem", MaRemoveItem},
        {"faFramework_MenuItem_ReplaceItem", MaReplaceItem},
        {"faFramework_Highlight_MenuItemHeader", MaHighlightHeader},
        {"faFramework_Reset_MenuItemHeader", MaResetHeader},
        {"faFramework_MenuComponent_LeaderboardDisplay_SetProperties", MaLeaderboardSetProperties},
        {"faFramework_Leaderboard_ChangePage", MaLeaderboardChangePage},
        {"faFramework_Leaderboard_ChangeBoard", MaLeaderboardChangeBoard},
        {"faFramework_Leaderboard_ChangeFilter", MaLeaderboardChangeFilter},
        {"faFramework_Leaderboard_Scroll", MaLeaderboardScroll},
        {"faFramework_Leaderboard_DisplayGamerCard", MaLeaderboardGamerCard},
    };
    // Linear strcmp scan where the first match wins, so a repeated name would always return its
    // earlier entry.
    for (const Named& n : kHandlers)
        if (std::strcmp(n.name, name) == 0)
            return n.fn;
    return nullptr;
}
