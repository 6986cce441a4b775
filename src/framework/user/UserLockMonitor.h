// The user lock monitor: from the open menus' lock requests it decides which local users are active,
// and raises the lost-user dialog when the users a mode needs are gone.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CUser;
class CUserLocal;
class EventListener;

enum : uint8_t
{
    LOCK_ENABLED = 0x1,
    LOCK_LOCKED = 0x2,
    LOCK_SINGLE_USER = 0x4,
    LOCK_MAY_ENGAGE = 0x8,
    LOCK_PENDING = 0x10,
};

// The users a lock mode selected and the sign-in states it accepts (bit n: state n).
struct LockedUsers
{
    CUser* users[4] = {};
    uint32_t count = 0;
    uint8_t acceptedStates = 0;
};

struct LockRequest
{
    uint8_t key;
    CUser* target;
    int32_t mode;
};

// One user of a sign-in reassignment.
struct UserReassignment
{
    CUser* user;
    int32_t state;
    uint8_t flags;
    int32_t userIndex;
};

constexpr uint32_t kLockRequestCapacity = 10;

class UserLockMonitor
{
  public:
    explicit UserLockMonitor(PoolVector<CUserLocal*>* localUsers);
    ~UserLockMonitor();
    UserLockMonitor(const UserLockMonitor&) = delete;
    UserLockMonitor& operator=(const UserLockMonitor&) = delete;

    // Mode 0 changes nothing and succeeds. A dry run only fills the result.
    bool SetLock(CUser* lockTarget, int32_t lockMode, LockedUsers* out, bool dryRun);
    void EngageLock(CUser* user, uint32_t value);
    // Whether the lost-user dialog may be shown in the current framework state.
    bool MayShowLock() const;
    void Update();

    void OnPushed(uint32_t key);
    void OnPopped(uint32_t key);
    void OnSet(CUser* requestTarget, int32_t requestMode, uint32_t key);
    void OnReassigned(const UserReassignment* records, int32_t count);

    EventListener* listener = nullptr;
    CUser* target = nullptr;
    uint32_t mode = 0;
    uint8_t flags = LOCK_ENABLED;
    LockedUsers result;
    LockRequest requests[kLockRequestCapacity] = {};
    uint32_t requestCount = 0;
    PoolVector<CUserLocal*>* localUsers;
    CUser* pendingTarget = nullptr;
    uint32_t lockValue = 0;
};

// Whether the modules allow the dialog during a transition; null: the game and front-end modules answer.
using LockTransitionQuery = bool (*)();
void SetLockTransitionQuery(LockTransitionQuery query);
// Whether the online layer has no session or is idle; null: the online layer answers.
using LockOnlineIdleQuery = bool (*)();
void SetLockOnlineIdleQuery(LockOnlineIdleQuery query);

// Framework setting bits the users read; all off unless a project sets them.
enum UserSettingBit : uint32_t
{
    kUsersNeedSlot = 0x1,
    kNoControllerManager = 0x2,
    kRestrictPad0 = 0x4,
    kRestrictPad0Digital = 0x8,
};
uint32_t GetUserSettingBits();
void SetUserSettingBits(uint32_t bits);
