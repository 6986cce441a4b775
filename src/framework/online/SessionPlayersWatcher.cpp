// The session players watcher.
#include "framework/online/SessionPlayersWatcher.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/online/OnlineQueries.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "kernel/qkNameHash.h"

namespace
{
// The local user holding the member, else the first local user; a remote player's user by slot.
CUser* PwDefaultUserOf(int32_t player, bool local)
{
    UserManager* manager = GetUserManager();
    if (!manager)
        return nullptr;
    if (local)
    {
        // A local member is matched by memberIndex; with no match the first entry of the local
        // list answers.
        PoolVector<CUserLocal*>* users = manager->GetFirstUser();
        if (!users || users->Count() == 0)
            return nullptr;
        for (uint32_t i = 0; i < users->Count(); ++i)
            if ((*users)[i] && (*users)[i]->memberIndex == player)
                return (*users)[i];
        return (*users)[0];
    }
    PoolVector<CUser*>* remote = manager->GetRemoteUsers();
    // Remote users are indexed by the player slot directly; an index outside the list gives null.
    return remote && player >= 0 && uint32_t(player) < remote->Count() ? (*remote)[uint32_t(player)]
                                                                       : nullptr;
}

uint32_t PwPresentMask(const OnlineServiceState* s)
{
    if (!s)
        return 0;
    // Clamped so a count above the table never reads past members.
    const int32_t count = s->memberCount < ONLINE_SERVICE_MEMBERS ? s->memberCount : ONLINE_SERVICE_MEMBERS;
    uint32_t mask = 0;
    // Bit i is set for each present member i: members 0 and 2 present give 0b101.
    for (int32_t i = 0; i < count; ++i)
        if (s->members[i].present)
            mask |= 1u << i;
    return (mask & 1u) ? mask : 0; // without player 0 every player counts as gone
}
} // namespace

SessionPlayersWatcher::SessionPlayersWatcher() : userOf(PwDefaultUserOf), frameworkState(GetFrameworkState) {}

PlayerNameBuffer* SessionPlayersWatcher::TakeNameBuffer(const char16_t* name)
{
    for (PlayerNameBuffer& b : buffers)
        if (!b.inUse || b.timer.ElapsedSeconds() >= kPlayerNameHoldSeconds)
        {
            b.inUse = true;
            // Restarting the timer begins the hold for this new name; inUse is never cleared here,
            // so reuse relies on the timer running out.
            b.timer.Start(true);
            qOnlineCopyName(b.name, ONLINE_SERVICE_NAME_UNITS, name, ONLINE_SERVICE_NAME_UNITS);
            return &b;
        }
    return nullptr;
}

void SessionPlayersWatcher::Update()
{
    const OnlineServiceState* s = qOnlineServiceState();
    const uint32_t mask = PwPresentMask(s);
    // XOR marks each slot whose presence flipped: lastMask 0b011 and mask 0b101 give 0b110,
    // announcing player 1 as gone and player 2 as joined.
    const uint32_t changed = mask ^ lastMask;
    for (int32_t i = 0; i < ONLINE_SERVICE_MEMBERS; ++i)
        if (changed & (1u << i))
            Announce(i, (mask & (1u << i)) != 0);
    // Stored after the announcements, so the next update compares against this one.
    lastMask = mask;
}

void SessionPlayersWatcher::Announce(int32_t player, bool joined)
{
    // A leave does not look the member up; it uses the user recorded when that player joined.
    const OnlineServiceMember* member = joined ? qOnlineServiceMember(player) : nullptr;
    CUser* user = joined ? (member ? userOf(player, member->local != 0) : nullptr) : users[player];
    if (!user)
        return;
    const bool remote = user->isRemote != 0;
    if (joined)
    {
        // users and names are filled here because the later leave announcement reads them.
        users[player] = user;
        wasRemote[player] = remote;
        qOnlineCopyName(names[player], ONLINE_SERVICE_NAME_UNITS, member->name, ONLINE_SERVICE_NAME_UNITS);
        user->memberIndex = player;
        UserJoinedChanged joinedEvent;
        joinedEvent.user = user;
        joinedEvent.joined = 1;
        PostIfChannel(UserChannel, joinedEvent);
        // Only remote users get their slot's sign-in set on join.
        if (remote && user->slot)
            user->slot->SetSignIn(2, kInvalidAccountId);
    }
    else
    {
        users[player] = nullptr;
        // -1 marks the user as holding no member slot.
        user->memberIndex = -1;
        // A local user leaving posts no UserJoinedChanged and keeps its sign-in state.
        if (remote)
        {
            UserJoinedChanged leftEvent;
            leftEvent.user = user;
            leftEvent.joined = 0;
            PostIfChannel(UserChannel, leftEvent);
            if (user->slot)
                user->slot->SetSignIn(0, kInvalidAccountId);
        }
    }
    UserProfileChanged profile;
    profile.user = user;
    // A leave posts a null profile.
    profile.profile = joined ? const_cast<OnlineServiceMember*>(member) : nullptr;
    PostIfChannel(UserChannel, profile);
    LobbyUserChanged lobby;
    lobby.user = user;
    lobby.joined = joined ? 1 : 0;
    PostIfChannel(OnlineChannel, lobby);
    // Screen messages are shown only for remote players.
    if (!remote)
        return;
    static const uint32_t kFrameworkStrings = qkNameHash("Framework_Strings");
    ShowScreenMessage message;
    const uint32_t key = OnlinePlayerMessageKey(joined, frameworkState());
    message.textReference[0] = kFrameworkStrings;
    message.textReference[1] = key;
    message.stringKey = key;
    // The name copied at join serves both messages, so a leave still names the player; the message
    // gets the buffer's address as an integer, or 0 when every buffer is still held.
    PlayerNameBuffer* buffer = TakeNameBuffer(names[player]);
    message.stringArgument = buffer ? reinterpret_cast<intptr_t>(buffer->name) : 0;
    PostIfChannel(DialogChannel, message);
}
