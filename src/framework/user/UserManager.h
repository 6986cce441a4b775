// The user manager: one of the Global mode's managers; makes the users, their slots, the controller
// manager and the cursor set, and runs the lock monitor every frame.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/mode/FrameworkManager.h"

class CUser;
class CUserLocal;
class ControllerManager;
class CursorSet;
class CFEntityClass;
class CFWorldNode;
struct CursorEntry;
class UserList;
class UserSlot;
class UserSlotList;

class UserManager : public FrameworkManager
{
  public:
    explicit UserManager(CFMode* owner);
    // User list, controller manager, cursor set, slots, in that order.
    ~UserManager() override;

    // Searches the main sector, then the other sectors, for the controller and profile properties.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // Lock monitor, pad monitor, slots, cursor set.
    void Update() override;

    PoolVector<CUserLocal*>* GetFirstUser();
    PoolVector<CUser*>* GetRemoteUsers();
    PoolVector<CUser*>* GetAllUsers();
    PoolVector<CUser*>* GetJoinedUsers();

    UserList* users = nullptr;
    ControllerManager* controllers = nullptr;
    CursorSet* cursors = nullptr;
    PoolVector<UserSlot*> slots;
    UserSlotList* slotList = nullptr; // the slots' sign-in handling
    void* extras = nullptr;
};

// The manager while it exists, else null.
UserManager* GetUserManager();
// With exactly four local users: local user index (null outside 0 to 3); otherwise the first local user
// whose slot's account identity is index. Null without a manager.
CUser* GetUserByIndex(int32_t index);

// Installs the manager in the Global mode's table and registers the user classes' registration step.
void InstallUserManager();

// The cursor set's part of the manager (the cursor layer installs them); null does nothing.
using CursorSetBuildFn = CursorSet* (*)(CFEntityClass* controllerProperties, CFWorldNode* propertiesNode);
using CursorSetFn = void (*)(CursorSet* set);
using CursorSetEntryFn = const CursorEntry* (*)(CursorSet* set);
struct CursorSetHooks
{
    CursorSetBuildFn build;
    CursorSetFn update;
    CursorSetFn destroy;
    CursorSetEntryFn firstEntry;
};
void SetCursorSetHooks(const CursorSetHooks* hooks);
