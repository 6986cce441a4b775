// The user lock monitor.
#include "framework/user/UserLockMonitor.h"

#include <algorithm>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrontEndModule.h"
#include "framework/mode/GameModule.h"
#include "framework/mode/SystemOverlayWatcher.h"
#include "framework/user/CUser.h"
#include "online/qOnlineSession.h"

namespace
{
// These hooks are optional; when null, MayShowLock falls back to the online session and to the
// game and front-end module checks.
LockTransitionQuery g_transitionQuery = nullptr;
LockOnlineIdleQuery g_onlineIdleQuery = nullptr;
// Lock mode 1 reads these bits: with kUsersNeedSlot set, it selects only users whose sign-in state
// is not 0.
uint32_t g_userSettingBits = 0;

bool ulOnlineIdle()
{
    // Online counts as idle when no session is in progress, unless a hook answers instead.
    return g_onlineIdleQuery ? g_onlineIdleQuery() : !qOnlineIsSessionInProgress();
}

// During a transition: the game module while it is not leaving for the front end, else the front-end
// module while its bit 2 is clear.
bool ulModulesAllowLock()
{
    // A set hook replaces the module checks entirely.
    if (g_transitionQuery)
        return g_transitionQuery();
    const GameModule* game = GetGameModule();
    if (game && game->IsInitialised() && !(game->flags & 0x1))
        return true;
    const FrontEndModule* frontEnd = GetFrontEndModule();
    return frontEnd && frontEnd->IsInitialised() && !(frontEnd->flags & 0x4);
}

// These are bit masks over sign-in states, tested as 1 << state. Modes 1 and 2 accept states 0 to
// 2, modes 4 and 6 only state 2, and every other mode states 1 and 2. Example: under mode 3 (0x6),
// a user whose state drops to 0 is lost.
uint8_t ulAcceptedStates(int32_t mode)
{
    switch (mode)
    {
    case 1:
    case 2:
        return 0x7;
    case 4:
    case 6:
        return 0x4;
    default:
        return 0x6;
    }
}

// Selection per mode: 1 all users (or only those with a nonzero state under kUsersNeedSlot), 2
// all, 3 nonzero state, 4 state 2, 5 the target, 6 the target in state 2, 7 joined users, and any
// other mode none.
bool ulSelects(int32_t mode, CUserLocal* user, CUser* target)
{
    const int32_t state = user->SignInState();
    switch (mode)
    {
    case 1:
        return !(g_userSettingBits & kUsersNeedSlot) || state != 0;
    case 2:
        return true;
    case 3:
        return state != 0;
    case 4:
        return state == 2;
    case 5:
        return user == target;
    case 6:
        return user == target && state == 2;
    case 7:
        return user->IsJoined();
    default:
        return false;
    }
}

void ulPushed(const FrameworkEvent* e, void* owner)
{
    static_cast<UserLockMonitor*>(owner)->OnPushed(static_cast<const LockRequestPushed*>(e)->key);
}
void ulPopped(const FrameworkEvent* e, void* owner)
{
    static_cast<UserLockMonitor*>(owner)->OnPopped(static_cast<const LockRequestPopped*>(e)->key);
}
void ulSet(const FrameworkEvent* e, void* owner)
{
    const LockRequestSet* s = static_cast<const LockRequestSet*>(e);
    static_cast<UserLockMonitor*>(owner)->OnSet(s->target, s->mode, s->key);
}
void ulQuery(const FrameworkEvent* e, void* owner)
{
    // The current result is copied into the caller's buffer; a null result pointer is ignored.
    if (LockedUsers* out = static_cast<LockedUsers*>(static_cast<const QueryLockedUsers*>(e)->result))
        *out = static_cast<UserLockMonitor*>(owner)->result;
}
void ulReset(const FrameworkEvent*, void* owner)
{
    // Clearing LOCK_LOCKED lets EngageLock engage again; the lock is reported as off.
    static_cast<UserLockMonitor*>(owner)->flags &= uint8_t(~LOCK_LOCKED);
    UserLockEngaged engaged;
    engaged.locked = 0;
    PostIfChannel(UserChannel, engaged);
}
void ulReassigned(const FrameworkEvent* e, void* owner)
{
    const UsersReassigned* r = static_cast<const UsersReassigned*>(e);
    // The event's records are read as count UserReassignment entries.
    static_cast<UserLockMonitor*>(owner)->OnReassigned(static_cast<const UserReassignment*>(r->records),
                                                       r->count);
}

// The listener joins, and later leaves, whichever of these channels exist.
EventChannel** const kMonitorChannels[] = {&UserChannel, &SignInChannel, &DialogChannel};
} // namespace

void SetLockTransitionQuery(LockTransitionQuery query)
{
    g_transitionQuery = query;
}
void SetLockOnlineIdleQuery(LockOnlineIdleQuery query)
{
    g_onlineIdleQuery = query;
}
uint32_t GetUserSettingBits()
{
    return g_userSettingBits;
}
void SetUserSettingBits(uint32_t bits)
{
    g_userSettingBits = bits;
}

UserLockMonitor::UserLockMonitor(PoolVector<CUserLocal*>* users) : localUsers(users)
{
    // If the listener fails, no lock event reaches the monitor, and nothing here calls SetLock.
    listener = CreateEventListener(kPoolUsers, 4);
    if (!listener)
        return;
    listener->Subscribe<LockRequestPushed>(ulPushed, this);
    listener->Subscribe<LockRequestPopped>(ulPopped, this);
    listener->Subscribe<LockRequestSet>(ulSet, this);
    listener->Subscribe<QueryLockedUsers>(ulQuery, this);
    listener->Subscribe<UserLockReset>(ulReset, this);
    listener->Subscribe<UsersReassigned>(ulReassigned, this);
    for (EventChannel** c : kMonitorChannels)
        if (*c)
            (*c)->AddListener(listener, 0);
}

UserLockMonitor::~UserLockMonitor()
{
    if (!listener)
        return;
    for (EventChannel** c : kMonitorChannels)
        if (*c)
            (*c)->RemoveListener(listener);
    DestroyEventListener(listener);
}

bool UserLockMonitor::SetLock(CUser* lockTarget, int32_t lockMode, LockedUsers* out, bool dryRun)
{
    // Mode 0 changes nothing and counts as success.
    if (lockMode == 0)
        return true;
    LockedUsers picked;
    picked.acceptedStates = ulAcceptedStates(lockMode);
    if (localUsers)
    {
        for (CUserLocal* user : *localUsers)
        {
            if (!user)
                continue;
            const bool selected = ulSelects(lockMode, user, lockTarget);
            // Every local user is tested, but at most 4 selected users are recorded. Unless dryRun
            // is set, each user's active bit follows the selection.
            if (selected && picked.count < 4)
                picked.users[picked.count++] = user;
            if (!dryRun)
                user->SetActive(selected ? 1 : 0);
        }
    }
    if (out)
        *out = picked;
    // Mode 2 always succeeds; every other mode needs at least one selected user.
    const bool success = lockMode == 2 || picked.count > 0;
    // A dry run only fills out and returns, leaving the result, mode, target and flags untouched.
    if (dryRun)
        return success;
    result = picked;
    mode = uint32_t(lockMode);
    target = lockTarget;
    // Modes 5 and above mark a single-user lock; Update then stops pruning, and OnReassigned
    // checks against the target instead.
    if (lockMode >= 5)
        flags |= LOCK_SINGLE_USER;
    else
        flags &= uint8_t(~LOCK_SINGLE_USER);
    if (lockMode == 5 || lockMode == 6)
    {
        CursorsAssignedToUser assigned;
        assigned.user = lockTarget;
        PostIfChannel(CursorChannel, assigned);
    }
    // A failed lock engages the lock for the target with value 0.
    if (success)
    {
        UserLockChanged changed;
        changed.mode = lockMode;
        PostIfChannel(UserChannel, changed);
    }
    else
        EngageLock(lockTarget, 0);
    return success;
}

bool UserLockMonitor::MayShowLock() const
{
    // With no system overlay shown, framework state 1 always allows the lock, state 2 when online
    // is idle, and state 3 when the modules also allow it; any other state never does.
    if (IsSystemOverlayActive())
        return false;
    switch (GetFrameworkState())
    {
    case 1:
        return true;
    case 2:
        return ulOnlineIdle();
    case 3:
        return ulOnlineIdle() && ulModulesAllowLock();
    default:
        return false;
    }
}

void UserLockMonitor::EngageLock(CUser* user, uint32_t value)
{
    // This acts only when the monitor is enabled and not already locked.
    if (!(flags & LOCK_ENABLED) || (flags & LOCK_LOCKED))
        return;
    lockValue = value;
    // When the lock cannot be shown yet, it is deferred: LOCK_PENDING and the target are kept, and
    // every local user is marked waiting until Update engages it, always with value 0.
    if (!MayShowLock())
    {
        flags |= LOCK_PENDING;
        pendingTarget = user;
        if (localUsers)
            for (CUserLocal* u : *localUsers)
                if (u)
                    u->flags |= USER_WAITING_FOR_LOCK;
        return;
    }
    flags |= LOCK_LOCKED;
    UserLockEngaged engaged;
    engaged.locked = 1;
    PostIfChannel(UserChannel, engaged);
    // With kick disabled by debug, the lock engages but no sign-in loss or dialog is posted. Value
    // 1 picks dialog 4, and any other value dialog 3.
    if (!IsDebugFlagSet(kDebugDisableKick))
    {
        UserSignInLost lost;
        lost.user = user;
        PostIfChannel(UserChannel, lost);
        ShowDialog dialog;
        dialog.user = user;
        dialog.dialogId = value == 1 ? 4 : 3;
        PostIfChannel(DialogChannel, dialog);
    }
    if (localUsers)
        for (CUserLocal* u : *localUsers)
            if (u)
                u->flags &= uint8_t(~USER_WAITING_FOR_LOCK);
}

void UserLockMonitor::Update()
{
    if (!(flags & LOCK_ENABLED))
        return;
    // A deferred lock is engaged as soon as MayShowLock allows it, and that frame does no pruning.
    if (flags & LOCK_PENDING)
    {
        if (MayShowLock())
        {
            flags &= uint8_t(~LOCK_PENDING);
            lockValue = 0;
            EngageLock(pendingTarget, 0);
        }
        return;
    }
    // Single-user locks, engaged locks, modes 0 to 2 and empty results are not pruned.
    if ((flags & (LOCK_SINGLE_USER | LOCK_LOCKED)) || mode <= 2 || result.count == 0)
        return;
    // The users the mode selected that no longer have an accepted sign-in state are lost.
    CUser* lost = nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < result.count; ++i)
    {
        CUser* user = result.users[i];
        const int32_t state = user ? user->SignInState() : 0;
        if (state >= 0 && state < 8 && (result.acceptedStates & (1u << state)))
            result.users[kept++] = user;
        else
            lost = user;
    }
    // The lock engages only when every selected user is lost, and then for the last lost one. With
    // two users and one lost, count becomes 1 and nothing engages.
    result.count = kept;
    if (kept == 0 && lost)
        EngageLock(lost, 0);
}

void UserLockMonitor::OnPushed(uint32_t key)
{
    // Requests form a stack ordered by key, and the highest key is the request in force. A full
    // table or a duplicate key is ignored.
    if (requestCount >= kLockRequestCapacity)
        return;
    for (uint32_t i = 0; i < requestCount; ++i)
        if (requests[i].key == uint8_t(key))
            return;
    // A new request starts in mode 2 with no target. Pushing alone does not change the lock; OnSet
    // applies it.
    requests[requestCount++] = LockRequest{uint8_t(key), nullptr, 2};
    std::stable_sort(requests, requests + requestCount,
                     [](const LockRequest& a, const LockRequest& b) { return a.key < b.key; });
}

void UserLockMonitor::OnPopped(uint32_t key)
{
    for (uint32_t i = 0; i < requestCount; ++i)
    {
        if (requests[i].key != uint8_t(key))
            continue;
        // Removing the top request applies the one beneath it; removing a lower request changes
        // nothing. Removing the only request leaves the last lock in place.
        const bool inForce = i + 1 == requestCount;
        for (uint32_t j = i + 1; j < requestCount; ++j)
            requests[j - 1] = requests[j];
        --requestCount;
        if (inForce && requestCount > 0)
            SetLock(requests[requestCount - 1].target, requests[requestCount - 1].mode, nullptr, false);
        return;
    }
}

void UserLockMonitor::OnSet(CUser* requestTarget, int32_t requestMode, uint32_t key)
{
    // Remote targets become null.
    if (requestTarget && requestTarget->isRemote)
        requestTarget = nullptr;
    for (uint32_t i = 0; i < requestCount; ++i)
    {
        if (requests[i].key != uint8_t(key))
            continue;
        requests[i].target = requestTarget;
        // A requestMode of 0 keeps the stored mode, but SetLock gets requestMode itself, so a 0 on
        // the top request leaves the current lock untouched.
        if (requestMode != 0)
            requests[i].mode = requestMode;
        if (i + 1 == requestCount)
            SetLock(requestTarget, requestMode, nullptr, false);
        return;
    }
}

void UserLockMonitor::OnReassigned(const UserReassignment* records, int32_t count)
{
    if (!records || count <= 0)
        return;
    // At most 4 records are examined.
    if (count > 4)
        count = 4;
    // For a single-user lock, a dry run recomputes the selection. The first reassigned user that
    // is no longer selected, or not in an accepted state, engages the lock for that user.
    if (flags & LOCK_SINGLE_USER)
    {
        LockedUsers now;
        SetLock(target, int32_t(mode), &now, true);
        for (int32_t i = 0; i < count; ++i)
        {
            CUser* user = records[i].user;
            bool selected = false;
            for (uint32_t j = 0; j < now.count; ++j)
                selected = selected || now.users[j] == user;
            const int32_t state = user ? user->SignInState() : 0;
            const bool signedIn = state >= 0 && state < 8 && (now.acceptedStates & (1u << state));
            if (!selected || !signedIn)
            {
                EngageLock(user, 0);
                return;
            }
        }
        return;
    }
    // Otherwise a reassigned local user holding focus engages the lock with value 1, which gives
    // dialog 4. Without one, the stored target and mode are applied again.
    for (int32_t i = 0; i < count; ++i)
    {
        CUser* user = records[i].user;
        if (user && !user->isRemote && (user->flags & USER_FOCUSED))
        {
            EngageLock(user, 1);
            return;
        }
    }
    SetLock(target, int32_t(mode), nullptr, false);
}
