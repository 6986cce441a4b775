// The user manager.
#include "framework/user/UserManager.h"

#include "framework/controller/AllPadsInOne.h"
#include "framework/controller/CController.h"
#include "framework/controller/ControllerManager.h"
#include "framework/controller/ControllerSet.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/user/CUser.h"
#include "framework/user/PadLossWatcher.h"
#include "framework/user/UserList.h"
#include "framework/user/UserLockMonitor.h"
#include "framework/user/UserSlot.h"
#include "framework/user/UserSlotList.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
// Set by the constructor and cleared by the destructor only while it still points at that
// instance; GetUserManager and GetUserByIndex read it, so both answer null before any manager
// exists.
UserManager* g_userManager = nullptr;
// Starts all null, and a null hook skips its cursor step. SetCursorSetHooks replaces the whole set
// at once.
CursorSetHooks g_cursorHooks = {};

// Hashes the type name once, then asks the main sector and each listed sector in turn, returning
// the first node found. The sector scan stops at the smaller of the count and
// kFrameworkSectorLimit, and skips null entries and the main sector so it is not searched twice.
// Null when no sector has the type.
CFWorldNode* umFindNode(Sector* mainSector, const FrameworkSectors& sectors, const char* typeName)
{
    const uint32_t hash = qkNameHash(typeName);
    if (mainSector)
        if (CFWorldNode* n = mainSector->FindNextNode(hash, 0, nullptr))
            return n;
    for (int32_t i = 0; i < sectors.count && i < kFrameworkSectorLimit; ++i)
        if (sectors.sectors[i] && sectors.sectors[i] != mainSector)
            if (CFWorldNode* n = sectors.sectors[i]->FindNextNode(hash, 0, nullptr))
                return n;
    return nullptr;
}

// The creator registered for kManagerUsers; the manager is allocated from the users pool.
FrameworkManager* umCreate(CFMode* owner)
{
    return NewFrameworkObject<UserManager>(kPoolUsers, owner);
}

void umRegister()
{
    RegisterUserClasses();
}

// Controller classes are registered before the all-pads-in-one class.
void umRegisterControllers()
{
    RegisterControllerClasses();
    RegisterAllPadsInOneClass();
}
} // namespace

UserManager::UserManager(CFMode* owner) : FrameworkManager(owner)
{
    slots.SetDescriptor(GetFrameworkPoolDescriptor(kPoolUsers));
    g_userManager = this;
}

UserManager::~UserManager()
{
    DeleteFrameworkObject(users);
    users = nullptr;
    DeleteFrameworkObject(controllers);
    controllers = nullptr;
    if (cursors && g_cursorHooks.destroy)
        g_cursorHooks.destroy(cursors);
    cursors = nullptr;
    DeleteFrameworkObject(slotList);
    slotList = nullptr;
    // Each slot object is deleted before the vector's own storage is freed.
    for (UserSlot* slot : slots)
        DeleteFrameworkObject(slot);
    slots.Free();
    // Only this instance's own pointer is cleared, so a manager that has since replaced it stays
    // reachable.
    if (g_userManager == this)
        g_userManager = nullptr;
}

void UserManager::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    // May be null; then there are no controller properties, no cursor set, and controller setup
    // gets a null node.
    CFWorldNode* controllerNode = umFindNode(mainSector, sectors, "Framework_Controller_Properties");
    // R: the project's maximum number of online players.
    const uint32_t remoteCount = GetFrameworkSettings().projectBytes[1];
    // If the list cannot be made, Initialise stops here: slots, controllers and cursors stay
    // unset, and the getters and GetUserByIndex answer null.
    users = NewFrameworkObject<UserList>(kPoolUsers, remoteCount);
    if (!users)
        return;
    const uint32_t userCount = users->allUsers.Count();
    slots.Reserve(userCount);
    // Slot i takes user i's remote flag and i as its account identity. For example, the local user
    // at position 2 starts with identity 2, which GetUserByIndex later matches.
    for (uint32_t i = 0; i < userCount; ++i)
        slots.PushBack(NewFrameworkObject<UserSlot>(kPoolUsers, users->allUsers[i]->isRemote, i));
    slotList = NewFrameworkObject<UserSlotList>(kPoolUsers, &slots);
    const uint32_t settingBits = GetUserSettingBits();
    // kNoControllerManager skips the controller manager entirely. kRestrictPad0 is passed as a
    // flag, and kRestrictPad0Digital as 1 or 0.
    if (!(settingBits & kNoControllerManager))
        controllers = NewFrameworkObject<ControllerManager>(kPoolUsers, (settingBits & kRestrictPad0) != 0,
                                                            (settingBits & kRestrictPad0Digital) ? 1 : 0);
    CFEntityClass* properties = controllerNode ? controllerNode->EntityClass() : nullptr;
    if (properties && g_cursorHooks.build)
        cursors = g_cursorHooks.build(properties, controllerNode);
    // Fallback entry: each local user binds to it when there is no cursor set, no firstEntry hook,
    // or the hook returns null.
    const CursorEntry empty{};
    const CursorEntry* entry =
        cursors && g_cursorHooks.firstEntry ? g_cursorHooks.firstEntry(cursors) : &empty;
    for (uint32_t i = 0; i < users->localUsers.Count(); ++i)
    {
        // Local user i gets controllers (i, 0) and (i, 1); both are null without a controller
        // manager.
        CController* a = controllers ? controllers->GetController(int32_t(i), 0) : nullptr;
        CController* b = controllers ? controllers->GetController(int32_t(i), 1) : nullptr;
        users->localUsers[i]->Bind(a, b, entry ? entry : &empty);
    }
    for (uint32_t i = 0; i < userCount; ++i)
        users->allUsers[i]->slot = i < slots.Count() ? slots[i] : nullptr;
    // Runs after every local user is bound to its controllers.
    if (controllers)
        controllers->Setup(controllerNode);
    // The profile properties' picture is the default picture every slot answers.
    if (CFWorldNode* profileNode = umFindNode(mainSector, sectors, "Framework_Profile_Properties"))
        if (const auto* ref = static_cast<const ResourceRef*>(FrameworkDataParam(profileNode->EntityClass(), 0xD3BBACDAu)))
            if (ref->resource)
                UserSlot::SetDefaultPicture(ref->resource);
}

void UserManager::Update()
{
    // Each step is skipped when its object was never made, for example after a failed Initialise.
    if (users && users->lockMonitor)
        users->lockMonitor->Update();
    if (controllers && controllers->padMonitor)
        controllers->padMonitor->Update();
    for (UserSlot* slot : slots)
        if (slot)
            slot->Update();
    if (cursors && g_cursorHooks.update)
        g_cursorHooks.update(cursors);
}

// All four getters return null while the user list is missing.
PoolVector<CUserLocal*>* UserManager::GetFirstUser()
{
    return users ? &users->localUsers : nullptr;
}
PoolVector<CUser*>* UserManager::GetRemoteUsers()
{
    return users ? &users->remoteUsers : nullptr;
}
PoolVector<CUser*>* UserManager::GetAllUsers()
{
    return users ? &users->allUsers : nullptr;
}
PoolVector<CUser*>* UserManager::GetJoinedUsers()
{
    return users ? &users->joinedUsers : nullptr;
}

UserManager* GetUserManager()
{
    return g_userManager;
}

CUser* GetUserByIndex(int32_t index)
{
    if (!g_userManager || !g_userManager->users)
        return nullptr;
    PoolVector<CUserLocal*>& local = g_userManager->users->localUsers;
    // Example with four local users: index 2 returns local[2], while -1 or 4 return null. With
    // another count, index 5 returns the first local user whose slot reports identity 5.
    if (local.Count() == kLocalUserCount)
        return index >= 0 && uint32_t(index) < kLocalUserCount ? local[uint32_t(index)] : nullptr;
    for (CUserLocal* user : local)
    {
        uint32_t identity = kInvalidAccountId;
        if (user && user->slot)
            user->slot->GetAccountId(&identity);
        if (user && identity == uint32_t(index))
            return user;
    }
    return nullptr;
}

void SetCursorSetHooks(const CursorSetHooks* hooks)
{
    // The hooks are copied by value; null clears all four.
    g_cursorHooks = hooks ? *hooks : CursorSetHooks{};
}

void InstallUserManager()
{
    SetGlobalManagerCreator(kManagerUsers, umCreate);
    AddFrameworkRegistration(kRegisterControllersCursors, umRegisterControllers);
    SetControllerMapResolver(ResolveBehaviourControllerMap);
    AddFrameworkRegistration(kRegisterUsers, umRegister);
    InstallPadLossWatcher();
}
