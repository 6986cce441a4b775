// The local lobby: slots, joining and leaving, the ready marks, the all-ready rule and the start.
#include "framework/menu/MenuPageLocalLobby.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "behaviours/ActionList.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/controller/CController.h"
#include "framework/user/CUser.h"
#include "framework/user/UserLockMonitor.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkString.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{
namespace
{
// Read as a uint8_t with a default of 2 in Initialise; Update needs at least this many ready
// players.
constexpr uint32_t kMinimumPlayersParam = 0xC6564C07u;
// Start (focused user), start (other user), all ready, not all ready.
constexpr uint32_t kLobbyLists[4] = {0x4422C9DEu, 0x204F2096u, 0x14F1E3E0u, 0x78D6D771u};
constexpr uint32_t kSlotsNodeParam = 0xFD824A1Eu;
constexpr uint32_t kReadyMarksNodeParam = 0xE5C61254u;
constexpr uint32_t kEmptySlotTextParam = 0xEE79132Fu; // {string table, string id}
constexpr float kSlotFadeTime = 0.3f;
constexpr int32_t kNameStyle = 3;  // player names
constexpr int32_t kEmptyStyle = 0; // the empty-slot text
// The alpha used for shown names, pictures and ready marks.
constexpr uint8_t kShownAlpha = 127;
constexpr uint16_t kProjectSignInRequired = 0x8;
constexpr uint16_t kProjectNoAutoJoin = 0x10;

// Null-safe: a null user counts as not focused.
bool LlFocused(const CUser* user)
{
    return user && (user->flags & USER_FOCUSED);
}

// Null when there is no user manager; callers then skip their user loops.
PoolVector<CUser*>* LlUsers()
{
    UserManager* manager = GetUserManager();
    return manager ? manager->GetAllUsers() : nullptr;
}

// The size of the vector GetFirstUser returns, or 0 without a manager; comparing it to
// maxLocalPlayers switches the lobby between pad-fixed and first-free slots.
int32_t LlLocalCount()
{
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* locals = manager ? manager->GetFirstUser() : nullptr;
    return locals ? int32_t(locals->Count()) : 0;
}

using tarsktech::overlay::BehaviourOverlay;

// The overlay of the node's first direct child of that data type (or one derived from it).
CFBehaviour* LlChildOverlay(CFWorldNode* node, const char* typeName)
{
    // The sibling loop stops on a null link or on returning to the first child. A matching child
    // without an overlay is passed over rather than ending the search.
    CFWorldNode* first = node ? CFWorldNode::FromLink(node->FirstChild()) : nullptr;
    for (CFWorldNode* child = first; child;)
    {
        if (child->IsValid() && IsOfDataType(child->EntityClass(), typeName))
            if (CFBehaviour* o = child->FirstBehaviourOfKind(BK_OVERLAY))
                return o;
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
    return nullptr;
}

// A string table by name hash: for the current language, else in any.
void* LlStringTable(uint32_t hash)
{
    constexpr int kStringTableType = 4;
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager || !hash)
        return nullptr;
    // A zero hash returns null before any lookup; otherwise the current language's table is tried
    // first, then one in any language.
    CFResource* found = manager->FindResourceForLanguage(hash, kStringTableType, qkGetLanguage(), 0);
    return found ? found : manager->FindResource(hash, kStringTableType, 0);
}

// The controller's pad when the user is local with controllerA and a non-negative pad, else the
// user's index, else -1 for null. Example: a local user on pad 2 gives 2, which SlotFor uses as
// the slot.
int32_t LlPadOf(CUser* user)
{
    CUserLocal* local = AsLocalUser(user);
    if (local && local->controllerA && local->controllerA->pad >= 0)
        return local->controllerA->pad;
    return user ? user->index : -1;
}
} // namespace

MenuPage_LocalLobby::MenuPage_LocalLobby(CFWorldNode* nodeIn) : MenuPage(nodeIn) {}

MenuPage_LocalLobby::~MenuPage_LocalLobby()
{
    RemoveListener();
}

// A no-op without a listener, so both Release and the destructor can call it. It leaves all six
// channels, including lobbyChannel kept from Initialise, before destroying the listener.
void MenuPage_LocalLobby::RemoveListener()
{
    if (!lobbyListener)
        return;
    for (EventChannel* c :
         {ControllerChannel, SignInChannel, DialogChannel, FrontEndChannel, FrameworkChannel, lobbyChannel})
        if (c)
            c->RemoveListener(lobbyListener);
    lobbyChannel = nullptr;
    DestroyEventListener(lobbyListener);
    lobbyListener = nullptr;
}

void MenuPage_LocalLobby::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                     void* extra, int32_t poolIn)
{
    MenuPage::Initialise(menu, record, channelIn, extra, poolIn);
    // A setting of 0 or less falls back to 4 players; slotCount is then capped at kLobbySlotLimit,
    // so slots and views are never indexed past that limit.
    const int32_t setting = GetFrameworkSettings().projectBytes[2]; // maximum local players
    maxLocalPlayers = setting > 0 ? setting : 4;
    slotCount = maxLocalPlayers < kLobbySlotLimit ? maxLocalPlayers : kLobbySlotLimit;
    for (LobbySlot& s : slots)
        s = LobbySlot{nullptr, 0};
    minimumPlayers = FrameworkDataValue<uint8_t>(Data(), kMinimumPlayersParam, 2);
    // Auto join applies when every allowed local user is present and project flag 0x10 is clear;
    // it sets the first word of sign-in requests to 2 and lets Update join all signed-in users
    // after a sign-in.
    if (LlLocalCount() == maxLocalPlayers && !(GetProjectFlags() & kProjectNoAutoJoin))
        lobbyFlags |= LOBBY_AUTO_JOIN;
    // The listener is made once; a second Initialise keeps the existing subscriptions.
    if (lobbyListener)
        return;
    lobbyListener = CreateEventListener(pool, 10);
    if (!lobbyListener)
        return;
    lobbyChannel = channel; // the page lets go of its channel at release, before the listener leaves
    for (EventChannel* c :
         {ControllerChannel, SignInChannel, DialogChannel, FrontEndChannel, FrameworkChannel, lobbyChannel})
        if (c)
            c->AddListener(lobbyListener, 0);
    lobbyListener->Subscribe<PageEnteringEvent>(OnEvent, this);
    lobbyListener->Subscribe<SystemMessageAnswered>(OnEvent, this);
    lobbyListener->Subscribe<UserJoined>(OnEvent, this);
    lobbyListener->Subscribe<PadStatesChanged>(OnEvent, this);
    lobbyListener->Subscribe<UsersReassigned>(OnEvent, this);
    lobbyListener->Subscribe<UserSlotRefresh>(OnEvent, this);
    lobbyListener->Subscribe<FrameworkStateChanged>(OnEvent, this);
}

void MenuPage_LocalLobby::Release()
{
    MenuPage::Release();
    RemoveListener();
}

// Enter and Exit both drop STARTING and INPUT_BLOCKED, so a page returned to after a start takes
// input again.
void MenuPage_LocalLobby::Enter(int32_t flags)
{
    MenuPage::Enter(flags);
    lobbyFlags &= uint8_t(~(LOBBY_STARTING | LOBBY_INPUT_BLOCKED));
}

void MenuPage_LocalLobby::Exit(int32_t flags)
{
    MenuPage::Exit(flags);
    lobbyFlags &= uint8_t(~(LOBBY_STARTING | LOBBY_INPUT_BLOCKED));
}

// Only a releaseHighlight of 1 empties the lobby. Each joined user leaves; unless a game join was
// seen, every user is also unfocused and each active one is posted as unjoined. KEEP_USERS is
// cleared last so Leave above still honours it.
void MenuPage_LocalLobby::Deactivate(int32_t covered, int32_t releaseHighlight)
{
    MenuPage::Deactivate(covered, releaseHighlight);
    if (releaseHighlight != 1)
        return;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].user)
            Leave(slots[i].user);
    if (!(lobbyFlags & LOBBY_LEAVING_FOR_GAME))
        if (PoolVector<CUser*>* users = LlUsers())
            for (CUser* u : *users)
            {
                if (!u)
                    continue;
                UserFocusChanged focus;
                focus.user = u;
                focus.focused = 0;
                PostIfChannel(UserChannel, focus);
                if (u->IsActive())
                {
                    UserJoinedChanged joined;
                    joined.user = u;
                    joined.joined = 0;
                    PostIfChannel(UserChannel, joined);
                }
            }
    lobbyFlags &= uint8_t(~LOBBY_KEEP_USERS);
}

// index is unchecked; callers pass only 0 to 3.
CFAction* MenuPage_LocalLobby::List(int32_t index)
{
    return MenuActionList(Data(), kLobbyLists[index]);
}

void MenuPage_LocalLobby::RunLobbyList(int32_t index)
{
    if (CFAction* list = List(index); list && userRecord)
        userRecord->RunList(list, node, nullptr);
}

// The lobby lists are reset even when record is null, so a later run starts them afresh.
void MenuPage_LocalLobby::CancelActionLists(MenuUserRecord* record)
{
    MenuPage::CancelActionLists(record);
    for (int32_t i = 0; i < 4; ++i)
        if (CFAction* list = List(i))
        {
            if (record)
                record->CancelList(list);
            ResetActionList(list);
        }
}

// -1 for a null user or one holding no slot.
int32_t MenuPage_LocalLobby::SlotOf(const CUser* user) const
{
    for (int32_t i = 0; user && i < slotCount; ++i)
        if (slots[i].user == user)
            return i;
    return -1;
}

// With every local user present, the slot is fixed by pad: pad 1 gives slot 1 if empty or already
// the user's, else -1, with no fallback. Otherwise the held slot, then the first empty one, then
// -1.
int32_t MenuPage_LocalLobby::SlotFor(CUser* user) const
{
    if (!user)
        return -1;
    if (LlLocalCount() == maxLocalPlayers)
    {
        const int32_t pad = LlPadOf(user);
        return pad >= 0 && pad < slotCount && (!slots[pad].user || slots[pad].user == user) ? pad : -1;
    }
    if (const int32_t held = SlotOf(user); held >= 0)
        return held;
    for (int32_t i = 0; i < slotCount; ++i)
        if (!slots[i].user)
            return i;
    return -1;
}

// The slot is rewritten with ready 0 even for a user already in it; the joined post comes before
// the OnUserJoined hook.
void MenuPage_LocalLobby::Join(CUser* user)
{
    const int32_t slot = SlotFor(user);
    if (slot < 0)
        return;
    slots[slot] = LobbySlot{user, 0};
    UserJoinedChanged joined;
    joined.user = user;
    joined.joined = 1;
    PostIfChannel(UserChannel, joined);
    OnUserJoined(user, slot);
}

// The hook runs while the user still holds the slot. Ready is dropped through SetReady so
// OnReadyChanged fires, and the unjoined post is skipped under KEEP_USERS, which a start sets.
void MenuPage_LocalLobby::Leave(CUser* user)
{
    const int32_t slot = SlotOf(user);
    if (slot < 0)
        return;
    OnUserLeaving(user, slot);
    if (slots[slot].ready)
        SetReady(slot, 0);
    if (!(lobbyFlags & LOBBY_KEEP_USERS))
    {
        UserJoinedChanged joined;
        joined.user = user;
        joined.joined = 0;
        PostIfChannel(UserChannel, joined);
    }
    slots[slot] = LobbySlot{nullptr, 0};
}

// Ignores out-of-range or empty slots; any nonzero ready is stored as 1, and OnReadyChanged fires
// even when the value did not change.
void MenuPage_LocalLobby::SetReady(int32_t slot, int32_t ready)
{
    if (slot < 0 || slot >= slotCount || !slots[slot].user)
        return;
    slots[slot].ready = ready ? 1 : 0;
    OnReadyChanged(slots[slot].user, slot);
}

void MenuPage_LocalLobby::PostProfileRequest(CUser* user, int32_t release)
{
    MenuStorageRequestEvent request;
    request.user = user;
    request.word = 1;
    request.flag = release;
    PostIfChannel(StorageChannel, request);
}

// signInRequest is a member so the pointers in the event outlive the post. Its done field is
// polled in Update, and LOBBY_SIGN_IN_REQUESTED makes HandleInput keep all input until then.
void MenuPage_LocalLobby::RequestSignIn(CUser* user)
{
    signInUser = user;
    signInRequest = LobbySignInRequest{(lobbyFlags & LOBBY_AUTO_JOIN) ? 2 : 0, user, 0};
    SignInRequestEvent e;
    e.reals[0] = -1.0f;
    e.reals[1] = -1.0f;
    e.mode = 2;
    e.request = &signInRequest;
    e.user = user;
    e.done = &signInRequest.done;
    lobbyFlags |= LOBBY_SIGN_IN_REQUESTED;
    PostIfChannel(SignInChannel, e);
}

void MenuPage_LocalLobby::OnUserJoined(CUser* user, int32_t)
{
    PostProfileRequest(user, 0);
}

// The focused user's profile is never released here.
void MenuPage_LocalLobby::OnUserLeaving(CUser* user, int32_t)
{
    if (!LlFocused(user))
        PostProfileRequest(user, 1);
}

// Runs list 2 when everyone is ready, list 3 otherwise, and mirrors the result into START_ALLOWED
// for HandleInput.
void MenuPage_LocalLobby::OnAllReadyChanged(int32_t allReady)
{
    RunLobbyList(allReady ? 2 : 3);
    lobbyFlags = uint8_t(allReady ? (lobbyFlags | LOBBY_START_ALLOWED) : (lobbyFlags & ~LOBBY_START_ALLOWED));
}

// Any ready mark is dropped. The profile request releases (flag 1) when the user is null or signed
// out, and keeps it (0) when signed in.
void MenuPage_LocalLobby::OnUserReassigned(CUser* user, int32_t slot)
{
    if (slot >= 0 && slot < slotCount && slots[slot].ready)
        SetReady(slot, 0);
    PostProfileRequest(user, user && user->SignInState() != 0 ? 0 : 1);
}

// STARTING, INPUT_BLOCKED and KEEP_USERS stay set until Enter or Exit, or a nonzero
// SystemMessageAnswered clears them.
void MenuPage_LocalLobby::OnFocusedUserStart()
{
    RunLobbyList(0);
    lobbyFlags |= LOBBY_STARTING | LOBBY_INPUT_BLOCKED | LOBBY_KEEP_USERS;
}

void MenuPage_LocalLobby::OnOtherUserStart()
{
    RunLobbyList(1);
}

// Checks run in order: pending sign-in, base handling, blocked input, start, leave, then
// ready/join. Button 4 from a user with no free slot is still kept (1).
int32_t MenuPage_LocalLobby::HandleInput(CUser* user, int32_t button, float value)
{
    if (lobbyFlags & LOBBY_SIGN_IN_REQUESTED)
        return 1;
    if (MenuPage::HandleInput(user, button, value) == 1)
        return 1;
    if (lobbyFlags & LOBBY_INPUT_BLOCKED)
        return 1;
    if (button == 0 && (lobbyFlags & LOBBY_START_ALLOWED))
    {
        if (LlFocused(user))
            OnFocusedUserStart();
        else
            OnOtherUserStart();
        return 1;
    }
    if (button == 1 || button == 5)
    {
        if (LlFocused(user))
            return 0; // the page's own back handling applies
        Leave(user);
        return 1;
    }
    if (button == 4 && user)
    {
        if (const int32_t held = SlotOf(user); held >= 0)
        {
            if (TogglesReady())
                SetReady(held, slots[held].ready ? 0 : 1);
            return 1;
        }
        if (SlotFor(user) >= 0)
        {
            if ((GetProjectFlags() & kProjectSignInRequired) && user->SignInState() == 0)
                RequestSignIn(user);
            else
                Join(user);
        }
        return 1;
    }
    return 0;
}

void MenuPage_LocalLobby::Update()
{
    MenuPage::Update();
    int32_t joined = 0, ready = 0;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i].user)
        {
            ++joined;
            ready += slots[i].ready ? 1 : 0;
        }
    // Example: 2 joined, both ready, minimum 2 gives true; 1 joined and ready with minimum 2 gives
    // false. With no one joined, it is true only when minimumPlayers is 0.
    const bool allReady = ready == joined && ready >= minimumPlayers;
    // LOBBY_ALL_READY holds last frame's result, so OnAllReadyChanged runs only when the result
    // changes, not every frame.
    if ((lobbyFlags & LOBBY_ALL_READY) && !allReady)
    {
        OnAllReadyChanged(0);
        lobbyFlags &= uint8_t(~LOBBY_ALL_READY);
    }
    else if (!(lobbyFlags & LOBBY_ALL_READY) && allReady)
    {
        OnAllReadyChanged(1);
        lobbyFlags |= LOBBY_ALL_READY;
    }
    // Without auto join nobody joins here. With it, every non-remote, signed-in user not yet in a
    // slot joins, in user-list order, until the slots run out.
    if ((lobbyFlags & LOBBY_SIGN_IN_REQUESTED) && signInRequest.done)
    {
        lobbyFlags &= uint8_t(~LOBBY_SIGN_IN_REQUESTED);
        if (lobbyFlags & LOBBY_AUTO_JOIN)
            if (PoolVector<CUser*>* users = LlUsers())
                for (CUser* u : *users)
                    if (u && !u->isRemote && u->SignInState() != 0 && SlotOf(u) < 0)
                        Join(u);
    }
}

void MenuPage_LocalLobby::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<MenuPage_LocalLobby*>(owner);
    const EventTypeId type = event->GetTypeId();
    // Only for this page and a local user. If any user already has focus nothing happens;
    // otherwise the entering user is focused and joined.
    if (type == PageEnteringEvent::TypeId())
    {
        const auto* e = static_cast<const PageEnteringEvent*>(event);
        if (e->page != self || !AsLocalUser(e->user))
            return;
        if (PoolVector<CUser*>* users = LlUsers())
            for (CUser* u : *users)
                if (LlFocused(u))
                    return;
        UserFocusChanged focus;
        focus.user = e->user;
        focus.focused = 1;
        PostIfChannel(UserChannel, focus);
        self->Join(e->user);
    }
    else if (type == SystemMessageAnswered::TypeId())
    {
        // A nonzero answer while starting cancels the start and restores input and normal leaving.
        if ((self->lobbyFlags & LOBBY_STARTING) &&
            static_cast<const SystemMessageAnswered*>(event)->answer != 0)
            self->lobbyFlags &= uint8_t(~(LOBBY_STARTING | LOBBY_INPUT_BLOCKED | LOBBY_KEEP_USERS));
    }
    else if (type == UserJoined::TypeId())
        self->lobbyFlags |= LOBBY_LEAVING_FOR_GAME;
    else if (type == FrameworkStateChanged::TypeId())
    {
        // Only state 2 clears LOBBY_LEAVING_FOR_GAME, which is set by UserJoined; while set,
        // Deactivate does not unfocus users.
        if (static_cast<const FrameworkStateChanged*>(event)->state == 2)
            self->lobbyFlags &= uint8_t(~LOBBY_LEAVING_FOR_GAME);
    }
    else if (type == PadStatesChanged::TypeId())
    {
        // padStates is read as ints indexed by pad; a ready user whose pad reads 0 loses ready.
        // Pads outside 0..3 are never checked.
        const auto* states =
            static_cast<const int32_t*>(static_cast<const PadStatesChanged*>(event)->padStates);
        if (!states)
            return;
        for (int32_t i = 0; i < self->slotCount; ++i)
        {
            CUserLocal* local = AsLocalUser(self->slots[i].user);
            if (!local || !self->slots[i].ready || !local->controllerA)
                continue;
            const int32_t pad = local->controllerA->pad;
            if (pad >= 0 && pad < 4 && states[pad] == 0)
                self->SetReady(i, 0);
        }
    }
    else if (type == UsersReassigned::TypeId())
    {
        // At most 4 records are read. Records with bit 0x1, non-local users and the focused user
        // are skipped.
        const auto* e = static_cast<const UsersReassigned*>(event);
        const auto* records = static_cast<const UserReassignment*>(e->records);
        for (int32_t i = 0; records && i < e->count && i < 4; ++i)
        {
            CUser* user = records[i].user;
            if ((records[i].flags & 0x1) || !AsLocalUser(user) || LlFocused(user))
                continue;
            // A held user leaves when sign-in is required and they are signed out, else is
            // reassigned. An unheld user joins only while a sign-in is pending and they are signed
            // in.
            if (const int32_t slot = self->SlotOf(user); slot >= 0)
            {
                if ((GetProjectFlags() & kProjectSignInRequired) && user->SignInState() == 0)
                    self->Leave(user);
                else
                    self->OnUserReassigned(user, slot);
            }
            else if ((self->lobbyFlags & LOBBY_SIGN_IN_REQUESTED) && user->SignInState() != 0)
                self->Join(user);
        }
    }
    else if (type == UserSlotRefresh::TypeId())
    {
        CUser* user = static_cast<const UserSlotRefresh*>(event)->user;
        // Only a local user who holds a slot gets a refresh.
        if (const int32_t slot = AsLocalUser(user) ? self->SlotOf(user) : -1; slot >= 0)
            self->OnUserSlotRefreshed(user, slot);
    }
}

// ---- simple user list ----

MenuPage_LocalLobby_SimpleUserList::MenuPage_LocalLobby_SimpleUserList(CFWorldNode* nodeIn)
    : MenuPage_LocalLobby(nodeIn)
{
}

MenuPage_LocalLobby_SimpleUserList::~MenuPage_LocalLobby_SimpleUserList()
{
    // Release deletes and nulls textQueue first, so this delete cannot repeat it.
    delete textQueue;
}

void MenuPage_LocalLobby_SimpleUserList::Initialise(MenuSystem* menu, MenuUserRecord* record,
                                                    EventChannel* channelIn, void* extra, int32_t poolIn)
{
    MenuPage_LocalLobby::Initialise(menu, record, channelIn, extra, poolIn);
    for (MenuItem_StateItem*& item : slotItems)
        item = nullptr;
    CFWorldNode* slotsNode = MenuDataNode(Data(), kSlotsNodeParam, nullptr);
    if (!slotsNode || !slotsNode->IsValid())
        return;
    CFWorldNode* first = CFWorldNode::FromLink(slotsNode->FirstChild());
    int32_t n = 0;
    // Slot items are taken in sibling order from children that are state items with a menu item,
    // up to slotCount; each one's name and picture overlays come from its own children.
    for (CFWorldNode* child = first; child && n < slotCount;)
    {
        if (IsOfDataType(child->EntityClass(), "Framework_MenuItem_StateItem"))
            if (MenuItem* item = ItemOfNode(child))
            {
                slotItems[n] = static_cast<MenuItem_StateItem*>(item);
                views[n].name = LlChildOverlay(child, "Framework_OnlineLobby_GamerName_String");
                views[n].picture = LlChildOverlay(child, "Framework_OnlineLobby_GamerPic_Icon");
                ++n;
            }
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
    // Created once with nothrow; if that fails textQueue stays null and ShowName and ShowPicture
    // do nothing.
    if (!textQueue)
        textQueue = new (std::nothrow) MenuDeferredQueue(poolIn, 5, 5, 0);
    // Every slot starts empty; the ready marks are found afterwards and hidden at once.
    for (int32_t i = 0; i < slotCount; ++i)
    {
        ShowName(i, nullptr, kSlotFadeTime);
        if (slotItems[i])
            slotItems[i]->SetState(0, 0);
    }
    // Ready marks are any overlay children of the marks node, matched to slots by order and hidden
    // at alpha 0 with no fade.
    CFWorldNode* marks = MenuDataNode(Data(), kReadyMarksNodeParam, nullptr);
    CFWorldNode* firstMark = marks && marks->IsValid() ? CFWorldNode::FromLink(marks->FirstChild()) : nullptr;
    int32_t m = 0;
    for (CFWorldNode* child = firstMark; child && m < slotCount;)
    {
        if (BehaviourOverlay* mark = MenuOverlayOf(child))
        {
            views[m++].readyMark = mark;
            mark->AlterAlphaTo(0.0f, 0.0f, 0, false);
        }
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == firstMark)
            break;
    }
}

// The queue is cleared and freed before the base release removes the listener.
void MenuPage_LocalLobby_SimpleUserList::Release()
{
    if (textQueue)
    {
        textQueue->Clear();
        delete textQueue;
        textQueue = nullptr;
    }
    MenuPage_LocalLobby::Release();
}

void MenuPage_LocalLobby_SimpleUserList::Update()
{
    MenuPage_LocalLobby::Update();
    if (textQueue)
        textQueue->Update();
}

void MenuPage_LocalLobby_SimpleUserList::Enter(int32_t flags)
{
    MenuPage_LocalLobby::Enter(flags);
    // Only with flag bit 2: every slot not held by the focused user gets the empty-slot text at
    // once and loses its picture, even if a user holds it.
    if (!(flags & 2))
        return;
    for (int32_t i = 0; i < slotCount; ++i)
        if (!LlFocused(slots[i].user))
        {
            ShowName(i, nullptr, 0.0f);
            ShowPicture(i, nullptr);
        }
}

void MenuPage_LocalLobby_SimpleUserList::Exit(int32_t flags)
{
    MenuPage_LocalLobby::Exit(flags);
    if (textQueue)
        textQueue->Clear();
}

void MenuPage_LocalLobby_SimpleUserList::ShowName(int32_t slot, CUser* user, float time)
{
    if (slot < 0 || slot >= slotCount || !textQueue)
        return;
    LobbySlotView& view = views[slot];
    if (!user)
    {
        // The parameter is two words, {string table hash, string id}; if it is absent both stay 0,
        // and LlStringTable(0) returns null.
        uint32_t text[2] = {0, 0};
        if (const void* at = FrameworkDataParam(Data(), kEmptySlotTextParam))
            std::memcpy(text, at, sizeof text);
        textQueue->SetText(view.name, LlStringTable(text[0]), text[1], time, kEmptyStyle, true, kShownAlpha);
        return;
    }
    // The display name is asked for with 1 for the focused user, 0 for others; a user without a
    // slot counts as having no name.
    const char16_t* name = user->slot ? user->slot->GetDisplayName(LlFocused(user) ? 1 : 0) : nullptr;
    if (!name || !name[0])
    {
        textQueue->AddFade(view.name, time, kNameStyle, true, kShownAlpha); // no name: stays hidden
        return;
    }
    // The name is narrowed into the view's own buffer, bounded by its size, so the text outlives
    // this call.
    qkWideToNarrowN(view.nameText, name, sizeof view.nameText);
    textQueue->SetName(view.name, view.nameText, time, kNameStyle, kShownAlpha);
}

void MenuPage_LocalLobby_SimpleUserList::ShowPicture(int32_t slot, CUser* user)
{
    if (slot < 0 || slot >= slotCount || !textQueue)
        return;
    void* picture = user && user->slot ? user->slot->GetPicture(0) : nullptr;
    // A present picture fades in over kSlotFadeTime; clearing one takes effect at once.
    textQueue->SetTexture(views[slot].picture, nullptr, picture, picture ? kSlotFadeTime : 0.0f, kEmptyStyle,
                          kShownAlpha);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserJoined(CUser* user, int32_t slot)
{
    MenuPage_LocalLobby::OnUserJoined(user, slot);
    ShowName(slot, user, kSlotFadeTime);
    ShowPicture(slot, user);
    // The ready mark fades in only for the focused user who joins.
    if (LlFocused(user) && slot >= 0 && slot < slotCount && views[slot].readyMark)
        views[slot].readyMark->AlterAlphaTo(kShownAlpha, kSlotFadeTime, 0, false);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserLeaving(CUser* user, int32_t slot)
{
    MenuPage_LocalLobby::OnUserLeaving(user, slot);
    ShowName(slot, nullptr, kSlotFadeTime);
    ShowPicture(slot, nullptr);
    if (slot >= 0 && slot < slotCount && views[slot].readyMark)
        views[slot].readyMark->AlterAlphaTo(0.0f, kSlotFadeTime, 0, false);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserSlotRefreshed(CUser* user, int32_t slot)
{
    ShowName(slot, user, 0.0f);
    ShowPicture(slot, user);
}

void MenuPage_LocalLobby_SimpleUserList::OnReadyChanged(CUser*, int32_t slot)
{
    // The state item shows the slot's stored ready value, 0 or 1; a slot with no item found in
    // Initialise shows nothing.
    if (slot >= 0 && slot < kLobbySlotLimit && slotItems[slot])
        slotItems[slot]->SetState(slots[slot].ready, 0);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserReassigned(CUser* user, int32_t slot)
{
    MenuPage_LocalLobby::OnUserReassigned(user, slot);
    ShowName(slot, user, kSlotFadeTime);
    ShowPicture(slot, user);
}

} // namespace tarsktech::framework::menu

void RegisterLocalLobbyClasses()
{
    using namespace tarsktech::framework::menu;
    // Each class is registered with its size, alignment and a factory made by CreateBehaviourOf.
    RegisterBehaviourClass("tarsktech::framework::menu::MenuPage_LocalLobby",
                           uint32_t(sizeof(MenuPage_LocalLobby)), uint32_t(alignof(MenuPage_LocalLobby)), 1,
                           CreateBehaviourOf<MenuPage_LocalLobby>);
    RegisterBehaviourClass("tarsktech::framework::menu::MenuPage_LocalLobby_SimpleUserList",
                           uint32_t(sizeof(MenuPage_LocalLobby_SimpleUserList)),
                           uint32_t(alignof(MenuPage_LocalLobby_SimpleUserList)), 1,
                           CreateBehaviourOf<MenuPage_LocalLobby_SimpleUserList>);
}
