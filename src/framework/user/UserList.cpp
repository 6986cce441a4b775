// The user list and its joined users.
#include "framework/user/UserList.h"

#include <algorithm>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/user/CUser.h"
#include "framework/user/UserLockMonitor.h"
#include "framework/user/UserSlot.h"

namespace
{
// The listener joins, and later leaves, whichever of these channels exist at that moment.
EventChannel** const kListChannels[] = {&UserChannel, &FrontEndChannel, &StartupChannel, &EnrolmentChannel};

// Any joined value other than 1 removes the user from the joined list.
void ulJoinedChanged(const FrameworkEvent* e, void* owner)
{
    const UserJoinedChanged* j = static_cast<const UserJoinedChanged*>(e);
    static_cast<UserList*>(owner)->SetJoined(j->user, j->joined == 1);
}

// Only local users not yet joined are added; remote users and repeats are ignored.
void ulJoined(const FrameworkEvent* e, void* owner)
{
    CUser* user = static_cast<const UserJoined*>(e)->user;
    if (user && !user->isRemote && !user->IsJoined())
        static_cast<UserList*>(owner)->SetJoined(user, true);
}

// Joined, focused and bit 4 are cleared on every user, but joinedUsers itself is left as it is.
void ulFlagsReset(const FrameworkEvent*, void* owner)
{
    for (CUser* user : static_cast<UserList*>(owner)->allUsers)
        if (user)
            user->flags &= uint8_t(~(USER_JOINED | USER_FOCUSED | USER_RESET_BIT4));
}

// The focused bit follows the user whose input a menu last took: one user at a time.
void ulFocusChanged(const FrameworkEvent* e, void* owner)
{
    // A null user is ignored. A focused value other than 1 clears only this user's bit.
    const auto* f = static_cast<const UserFocusChanged*>(e);
    if (!f->user)
        return;
    if (f->focused == 1)
        for (CUser* other : static_cast<UserList*>(owner)->allUsers)
            if (other && other != f->user)
                other->flags &= uint8_t(~USER_FOCUSED);
    if (f->focused == 1)
        f->user->flags |= USER_FOCUSED;
    else
        f->user->flags &= uint8_t(~USER_FOCUSED);
}

void ulProfileChanged(const FrameworkEvent* e, void*)
{
    const UserProfileChanged* p = static_cast<const UserProfileChanged*>(e);
    CUser* user = p->user;
    if (!user)
        return;
    user->profile = p->profile;
    // The member number is the profile record's first word.
    user->memberIndex = p->profile ? *static_cast<const int32_t*>(p->profile) : -1;
    if (user->slot)
    {
        user->slot->SetProfile(p->profile);
        user->slot->SetSessionMember(0, user->memberIndex); // no online manager's session yet
    }
}

// With "SkipFrontEnd" the first users join once the front end would have been skipped, and become active.
void ulStepDone(const FrameworkEvent* e, void* owner)
{
    // This runs only for the step with kind 4 and step 6. The debug player count is clamped to the
    // local users created, so 6 becomes 4. Lock request key 0 is then pushed and set to mode 7,
    // which selects the joined users.
    const SequenceStepDoneEvent* s = static_cast<const SequenceStepDoneEvent*>(e);
    if (s->kind != 4 || s->step != 6 || !IsDebugFlagSet(kDebugSkipFrontEnd))
        return;
    UserList* list = static_cast<UserList*>(owner);
    int32_t n = GetDebugSettings()->playerCount;
    if (n > int32_t(list->localUsers.Count()))
        n = int32_t(list->localUsers.Count());
    for (int32_t i = 0; i < n; ++i)
        list->SetJoined(list->localUsers[uint32_t(i)], true);
    LockRequestPushed pushed;
    pushed.key = 0;
    PostIfChannel(UserChannel, pushed);
    LockRequestSet set;
    set.target = nullptr;
    set.mode = 7;
    set.key = 0;
    PostIfChannel(UserChannel, set);
}
} // namespace

// All four vectors share the users pool. Local users are created first, so local user i gets index
// i and remote users follow. A user the factory cannot create is skipped, which shifts later
// indices down.
UserList::UserList(uint32_t remoteCount)
{
    const AllocDesc* pool = GetFrameworkPoolDescriptor(kPoolUsers);
    localUsers.SetDescriptor(pool);
    remoteUsers.SetDescriptor(pool);
    allUsers.SetDescriptor(pool);
    joinedUsers.SetDescriptor(pool);
    localUsers.Reserve(kLocalUserCount);
    remoteUsers.Reserve(remoteCount);
    allUsers.Reserve(remoteCount + kLocalUserCount);
    joinedUsers.Reserve(remoteCount + kLocalUserCount);
    for (uint32_t i = 0; i < kLocalUserCount; ++i)
    {
        CUserLocal* user = AsLocalUser(CreateUserByName("tarsktech::framework::user::CUserLocal"));
        if (!user)
            continue;
        localUsers.PushBack(user);
        allUsers.PushBack(user);
    }
    for (uint32_t i = 0; i < remoteCount; ++i)
    {
        CUser* user = CreateUserByName("tarsktech::framework::user::CUserOnline");
        if (!user)
            continue;
        remoteUsers.PushBack(user);
        allUsers.PushBack(user);
    }
    for (uint32_t i = 0; i < allUsers.Count(); ++i)
        allUsers[i]->index = int32_t(i);
    // If the listener cannot be made, subscription and channels are skipped, but the lock monitor
    // is created either way over localUsers.
    listener = CreateEventListener(kPoolUsers, 6);
    if (listener)
    {
        listener->Subscribe<UserJoined>(ulJoined, this);
        listener->Subscribe<UserFlagsReset>(ulFlagsReset, this);
        listener->Subscribe<UserJoinedChanged>(ulJoinedChanged, this);
        listener->Subscribe<UserFocusChanged>(ulFocusChanged, this);
        listener->Subscribe<UserProfileChanged>(ulProfileChanged, this);
        listener->Subscribe<SequenceStepDoneEvent>(ulStepDone, this);
        for (EventChannel** c : kListChannels)
            if (*c)
                (*c)->AddListener(listener, 0);
    }
    lockMonitor = NewFrameworkObject<UserLockMonitor>(kPoolUsers, &localUsers);
}

// The lock monitor is deleted first, then the listener leaves its channels, then each created user
// is released once.
UserList::~UserList()
{
    DeleteFrameworkObject(lockMonitor);
    if (listener)
    {
        for (EventChannel** c : kListChannels)
            if (*c)
                (*c)->RemoveListener(listener);
        DestroyEventListener(listener);
    }
    for (CUser* user : allUsers)
        if (user)
            user->Release();
}

// A stable sort by index keeps joinedUsers in allUsers order, with local users before remote ones.
void UserList::SortJoined()
{
    std::stable_sort(joinedUsers.begin(), joinedUsers.end(),
                     [](const CUser* a, const CUser* b) { return a->index < b->index; });
}

// The user's position is found, or Count() when absent. Joining an already joined user only sets
// the flag again, so there are no duplicates. Example: joining index 2 and then index 0 leaves the
// order 0, 2.
void UserList::SetJoined(CUser* user, bool joined)
{
    if (!user)
        return;
    uint32_t at = joinedUsers.Count();
    for (uint32_t i = 0; i < joinedUsers.Count(); ++i)
        if (joinedUsers[i] == user)
            at = i;
    if (joined)
    {
        if (at == joinedUsers.Count())
            joinedUsers.PushBack(user);
        user->flags |= USER_JOINED;
    }
    else
    {
        joinedUsers.Erase(at);
        user->flags &= uint8_t(~USER_JOINED);
    }
    SortJoined();
}
