// The online lobby page over the published session's members.
#include "framework/menu/MenuPageOnlineLobby.h"

#include "framework/controller/CController.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "behaviours/ActionList.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineServices.h"

namespace tarsktech::framework::menu
{

namespace
{
// Data parameter key for the minimum number of ready players, read in UpdateLobby with a default
// of 2.
constexpr uint32_t kOnlineLobbyMinimumParam = 0xC6564C07u;
// Host start, guest start, host all ready, guest all ready, host not all ready, guest not all ready.
constexpr uint32_t kOnlineLobbyLists[6] = {0x4422C9DEu, 0x204F2096u, 0x16FF251Bu,
                                           0x1D3984FCu, 0xC20E5A70u, 0x79946A2Cu};
// Used when the project setting is 0 or less. For example, 0 gives 4 slots and 6 gives 6.
constexpr int32_t kOnlineLobbyDefaultMax = 4;
// The button that starts the game, and only while ONLINE_LOBBY_START_ALLOWED is set.
constexpr int32_t kOnlineLobbyAccept = 0;

int32_t LpMaxPlayers()
{
    const int32_t n = GetFrameworkSettings().projectBytes[1]; // maximum online players
    return n > 0 ? n : kOnlineLobbyDefaultMax;
}

// The three channels the lobby listener joins and leaves. The array is refilled on every call, and
// callers skip any channel that is null.
EventChannel* const* LpChannels(int32_t* count)
{
    static EventChannel* channels[3];
    channels[0] = OnlineChannel;
    channels[1] = ControllerChannel;
    channels[2] = DialogChannel;
    *count = 3;
    return channels;
}
} // namespace

MenuPage_OnlineLobby::~MenuPage_OnlineLobby()
{
    // Does nothing if Release already left the channels.
    LeaveChannels();
}

void MenuPage_OnlineLobby::LeaveChannels()
{
    if (!lobbyListener)
        return;
    int32_t count = 0;
    EventChannel* const* channels = LpChannels(&count);
    for (int32_t i = 0; i < count; ++i)
        if (channels[i])
            channels[i]->RemoveListener(lobbyListener);
    // The listener is destroyed only after it has left each channel. Nulling the pointer makes a
    // second call, such as Release followed by the destructor, return at once.
    DestroyEventListener(lobbyListener);
    lobbyListener = nullptr;
}

void MenuPage_OnlineLobby::Initialise(MenuSystem* menuIn, MenuUserRecord* recordIn, EventChannel* channelIn,
                                      void* extra, int32_t pool)
{
    MenuPage_OnlinePage::Initialise(menuIn, recordIn, channelIn, extra, pool);
    // Every Initialise empties all slots. A slot's index is the user's member index, as
    // OnLobbyUserChanged relies on.
    slots.assign(size_t(LpMaxPlayers()), OnlineLobbySlot{});
    // The listener is created once. A later Initialise keeps it and its subscriptions, and a
    // failed creation leaves the page hearing no lobby events.
    if (lobbyListener)
        return;
    lobbyListener = CreateEventListener(pool, 10);
    if (!lobbyListener)
        return;
    lobbyListener->Subscribe<LobbyUserChanged>(OnLobbyEvent, this);
    lobbyListener->Subscribe<LobbyKickRequest>(OnLobbyEvent, this);
    lobbyListener->Subscribe<PadStatesChanged>(OnLobbyEvent, this);
    lobbyListener->Subscribe<SystemMessageAnswered>(OnLobbyEvent, this);
    int32_t count = 0;
    EventChannel* const* channels = LpChannels(&count);
    for (int32_t i = 0; i < count; ++i)
        if (channels[i])
            channels[i]->AddListener(lobbyListener, 0);
}

void MenuPage_OnlineLobby::Release()
{
    MenuPage_OnlinePage::Release();
    LeaveChannels();
}

void MenuPage_OnlineLobby::Enter(int32_t flags)
{
    MenuPage_OnlinePage::Enter(flags);
    // The host flag is refreshed on every Enter, so kick handling and the choice of list follow
    // the session's current role.
    if (qOnlineIsSessionHost())
        lobbyFlags |= ONLINE_LOBBY_HOST;
    else
        lobbyFlags &= uint8_t(~ONLINE_LOBBY_HOST);
}

void MenuPage_OnlineLobby::Deactivate(int32_t covered, int32_t releaseHighlight)
{
    MenuPage_OnlinePage::Deactivate(covered, releaseHighlight);
    if (releaseHighlight == 1)
        ClearAll();
}

void MenuPage_OnlineLobby::OnStacked(int32_t)
{
    // Seats each user who has a session member but no slot, as if that user had joined. Seated
    // users are skipped, so stacking again reposts no events.
    UserManager* manager = GetUserManager();
    PoolVector<CUser*>* users = manager ? manager->GetAllUsers() : nullptr;
    if (!users)
        return;
    for (CUser* u : *users)
        if (u && qOnlineServiceMember(u->memberIndex) && SlotOf(u) < 0)
            OnLobbyUserChanged(u, 1);
}

void MenuPage_OnlineLobby::CancelActionLists(MenuUserRecord* recordIn)
{
    MenuPage_OnlinePage::CancelActionLists(recordIn);
    // Each list found is cancelled on the record, if there is one, and reset. A list missing from
    // the data is skipped.
    for (uint32_t hash : kOnlineLobbyLists)
        if (CFAction* list = MenuActionList(Data(), hash))
        {
            if (recordIn)
                recordIn->CancelList(list);
            ResetActionList(list);
        }
}

void MenuPage_OnlineLobby::OnMemberLeaving(CUser* user, int32_t slot)
{
    // A leaving member is shown with no headset and not speaking.
    OnHeadsetChanged(user, slot, 0);
    OnSpeakingChanged(user, slot, 0);
}

int32_t MenuPage_OnlineLobby::SlotOf(const CUser* user) const
{
    if (!user)
        return -1;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].user == user)
            return int32_t(i);
    return -1;
}

int32_t MenuPage_OnlineLobby::HandleInput(CUser* user, int32_t button, float value)
{
    // The host runs the host-start list and a guest runs the guest-start list. The input is
    // consumed without reaching the base page.
    if (button == kOnlineLobbyAccept && (lobbyFlags & ONLINE_LOBBY_START_ALLOWED))
    {
        if (lobbyFlags & ONLINE_LOBBY_HOST)
            OnHostStart();
        else
            OnGuestStart();
        return 1;
    }
    // Buttons 1 and 5 clear this user's ready mark in the service using the slot index, which
    // equals the member index. The base page still handles the button afterwards.
    if (button == 1 || button == 5)
    {
        const int32_t slot = SlotOf(user);
        if (slot >= 0)
            qOnlineClearMemberReady(slot);
    }
    return MenuPage_OnlinePage::HandleInput(user, button, value);
}

void MenuPage_OnlineLobby::PostUpdate()
{
    MenuPage_OnlinePage::PostUpdate();
    // The lobby is refreshed only in page states 1 and 2.
    if (state == 1 || state == 2)
        UpdateLobby();
}

void MenuPage_OnlineLobby::UpdateLobby()
{
    // Without an active session, neither ready marks nor voice bits are updated.
    if (!qOnlineIsSessionActive())
        return;
    int32_t occupied = 0;
    int32_t ready = 0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        OnlineLobbySlot& s = slots[i];
        if (!s.user)
            continue;
        // A slot whose member is gone keeps its last ready mark and still counts as occupied.
        if (const OnlineServiceMember* m = qOnlineServiceMember(s.user->memberIndex))
            if (m->ready != s.ready)
            {
                s.ready = m->ready;
                OnReadyChanged(s.user, int32_t(i));
            }
        ++occupied;
        if (s.ready)
            ++ready;
    }
    const int32_t minimum = FrameworkDataValue<uint8_t>(Data(), kOnlineLobbyMinimumParam, 2);
    // For example, 3 occupied and 3 ready with a minimum of 2 is all ready. 1 occupied and ready
    // with a minimum of 2 is not.
    const bool all = occupied > 0 && ready == occupied && ready >= minimum;
    // The hook and the flag change only on a transition, so each ready list runs once per change.
    if ((lobbyFlags & ONLINE_LOBBY_ALL_READY) && !all)
    {
        OnAllReadyChanged(0);
        lobbyFlags &= uint8_t(~ONLINE_LOBBY_ALL_READY);
    }
    else if (!(lobbyFlags & ONLINE_LOBBY_ALL_READY) && all)
    {
        OnAllReadyChanged(1);
        lobbyFlags |= ONLINE_LOBBY_ALL_READY;
    }
    UpdateVoice();
}

void MenuPage_OnlineLobby::UpdateVoice()
{
    const OnlineServiceState* session = qOnlineServiceState();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        OnlineLobbySlot& s = slots[i];
        if (!s.user)
            continue;
        // The member's bit in the session's headset and speaking masks; none without a member.
        const int32_t member = s.user->memberIndex;
        uint8_t now = 0;
        // Bit 0 of now comes from mask 0 (headset) and bit 1 from mask 1 (speaking). For example,
        // member 3 with voiceMasks {0x08, 0} gives now = 1, and a member outside 0..31 gives 0.
        if (session && member >= 0 && member < 32)
            for (int32_t mask = 0; mask < 2; ++mask)
                if (session->voiceMasks[mask] & (1u << member))
                    now |= uint8_t(1u << mask);
        // Only the low two bits are compared and replaced; the other bits of flags are kept.
        const uint8_t changed = uint8_t((now ^ s.flags) & 0x3);
        s.flags = uint8_t((s.flags & ~0x3) | now);
        if (changed & 0x1)
            OnHeadsetChanged(s.user, int32_t(i), now & 0x1);
        if (changed & 0x2)
            OnSpeakingChanged(s.user, int32_t(i), (now >> 1) & 0x1);
    }
}

void MenuPage_OnlineLobby::OnLobbyUserChanged(CUser* user, int32_t joined)
{
    if (!user)
        return;
    if (joined == 1)
    {
        const int32_t index = user->memberIndex;
        // The member index is the slot, so an index outside the slots is logged and the user is
        // not seated.
        if (index < 0 || size_t(index) >= slots.size())
        {
            qkLog("Online lobby: member index %d refused: %u slots\n", index, unsigned(slots.size()));
            return;
        }
        // Replaces any earlier user at that index, with ready and voice bits cleared.
        slots[size_t(index)] = OnlineLobbySlot{user, 0, 0};
        const OnlineServiceMember* m = qOnlineServiceMember(index);
        // A member whose peer is 0 also gets a focus-gained event on the user channel.
        if (m && m->peer == 0)
        {
            UserFocusChanged focus;
            focus.user = user;
            focus.focused = 1;
            PostIfChannel(UserChannel, focus);
        }
        OnMemberJoined(user, index);
        return;
    }
    // A user without a slot is ignored.
    const int32_t slot = SlotOf(user);
    if (slot < 0)
        return;
    // Order: the left event, the leaving hook, the ready mark cleared with its hook, then focus
    // lost. The slot is emptied last so the hooks still find the user in it.
    UserJoinedChanged left;
    left.user = user;
    left.joined = 0;
    PostIfChannel(UserChannel, left);
    OnMemberLeaving(user, slot);
    if (slots[size_t(slot)].ready)
    {
        slots[size_t(slot)].ready = 0;
        OnReadyChanged(user, slot);
    }
    UserFocusChanged focus;
    focus.user = user;
    focus.focused = 0;
    PostIfChannel(UserChannel, focus);
    slots[size_t(slot)] = OnlineLobbySlot{};
}

void MenuPage_OnlineLobby::OnKickRequest(int32_t playerIndex)
{
    // Only the host may kick, only a remote user, and only from a valid slot. The removal waits
    // for the answer to the confirmation message.
    if (!(lobbyFlags & ONLINE_LOBBY_HOST) || playerIndex < 0 || size_t(playerIndex) >= slots.size())
        return;
    CUser* user = slots[size_t(playerIndex)].user;
    if (!user || !user->isRemote)
        return;
    ShowSystemMessage message;
    message.messageId = kOnlineLobbyRemoveMessage;
    PostIfChannel(DialogChannel, message);
    removalSlot = playerIndex;
    lobbyFlags |= ONLINE_LOBBY_REMOVE_PENDING;
}

void MenuPage_OnlineLobby::OnMessageAnswered(int32_t answer)
{
    // An answer with no removal pending belongs to another dialog and is ignored. Answer 0 removes
    // whoever holds the remembered slot; any other answer just cancels.
    if (!(lobbyFlags & ONLINE_LOBBY_REMOVE_PENDING))
        return;
    lobbyFlags &= uint8_t(~ONLINE_LOBBY_REMOVE_PENDING);
    if (answer == 0 && removalSlot >= 0 && size_t(removalSlot) < slots.size() &&
        slots[size_t(removalSlot)].user)
        RemoveMember(slots[size_t(removalSlot)].user);
    removalSlot = -1;
}

void MenuPage_OnlineLobby::OnPadStates(const int32_t* padStates, int32_t count)
{
    if (!padStates)
        return;
    for (const OnlineLobbySlot& s : slots)
    {
        // Slots for which AsLocalUser returns null, or whose user has no controller A, are
        // skipped. A pad outside 0..count-1 is never reported lost.
        CUserLocal* local = AsLocalUser(s.user);
        if (!local || !local->controllerA)
            continue;
        const int32_t pad = local->controllerA->pad;
        if (pad >= 0 && pad < count && padStates[pad] == 0)
            OnPadLost(local);
    }
}

void MenuPage_OnlineLobby::ClearSlots()
{
    for (OnlineLobbySlot& s : slots)
    {
        if (s.user && s.user->IsActive())
        {
            UserJoinedChanged left;
            left.user = s.user;
            left.joined = 0;
            PostIfChannel(UserChannel, left);
        }
        s = OnlineLobbySlot{};
    }
    // The flags are cleared directly, without OnAllReadyChanged, and OnSlotsCleared then runs both
    // not-all-ready lists.
    lobbyFlags &= uint8_t(~(ONLINE_LOBBY_ALL_READY | ONLINE_LOBBY_START_ALLOWED));
    OnSlotsCleared();
}

void MenuPage_OnlineLobby::OnAllReadyChanged(int32_t allReady)
{
    // Following the order of kOnlineLobbyLists, the host takes the even entries and a guest the
    // odd ones.
    const bool host = (lobbyFlags & ONLINE_LOBBY_HOST) != 0;
    if (allReady)
    {
        RunList(kOnlineLobbyLists[host ? 2 : 3]);
        lobbyFlags |= ONLINE_LOBBY_START_ALLOWED;
    }
    else
    {
        RunList(kOnlineLobbyLists[host ? 4 : 5]);
        lobbyFlags &= uint8_t(~ONLINE_LOBBY_START_ALLOWED);
    }
}

void MenuPage_OnlineLobby::RemoveMember(CUser* user)
{
    LobbyRemoveMember remove;
    // A null user is sent as member -1.
    remove.member = user ? user->memberIndex : -1;
    PostIfChannel(OnlineChannel, remove);
}

void MenuPage_OnlineLobby::OnSlotsCleared()
{
    RunList(kOnlineLobbyLists[4]);
    RunList(kOnlineLobbyLists[5]);
}

void MenuPage_OnlineLobby::OnHostStart()
{
    RunList(kOnlineLobbyLists[0]);
}

void MenuPage_OnlineLobby::OnGuestStart()
{
    RunList(kOnlineLobbyLists[1]);
}

void MenuPage_OnlineLobby::OnLobbyEvent(const FrameworkEvent* event, void* owner)
{
    auto* page = static_cast<MenuPage_OnlineLobby*>(owner);
    const EventTypeId type = event->GetTypeId();
    // Sends each subscribed event to its handler. Pad states are always read as four entries.
    if (type == LobbyUserChanged::TypeId())
    {
        const auto* e = static_cast<const LobbyUserChanged*>(event);
        page->OnLobbyUserChanged(e->user, e->joined);
    }
    else if (type == LobbyKickRequest::TypeId())
        page->OnKickRequest(static_cast<const LobbyKickRequest*>(event)->playerIndex);
    else if (type == SystemMessageAnswered::TypeId())
        page->OnMessageAnswered(static_cast<const SystemMessageAnswered*>(event)->answer);
    else if (type == PadStatesChanged::TypeId())
        page->OnPadStates(static_cast<const int32_t*>(static_cast<const PadStatesChanged*>(event)->padStates),
                          4);
}

} // namespace tarsktech::framework::menu
