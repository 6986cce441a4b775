// The user list: four local users, then the remote ones; owns them and keeps the joined users.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CUser;
class CUserLocal;
class EventListener;
class UserLockMonitor;

constexpr uint32_t kLocalUserCount = 4;

class UserList
{
  public:
    // remoteCount: the framework's maximum number of remote users.
    explicit UserList(uint32_t remoteCount);
    ~UserList();
    UserList(const UserList&) = delete;
    UserList& operator=(const UserList&) = delete;

    // Appends (or removes) and keeps the joined list in ascending index, with flags bit 1 to match.
    void SetJoined(CUser* user, bool joined);
    void SortJoined();

    EventListener* listener = nullptr;
    PoolVector<CUserLocal*> localUsers;
    PoolVector<CUser*> remoteUsers;
    PoolVector<CUser*> allUsers;
    PoolVector<CUser*> joinedUsers;
    UserLockMonitor* lockMonitor = nullptr;
};
