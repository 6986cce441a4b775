// Users and their user slots.
#include "framework/user/CUser.h"

#include <initializer_list>

#include "app/ClassFactory.h"
#include "framework/controller/CController.h"
#include "framework/user/UserSlot.h"
#include "kernel/qkNameHash.h"
#include "platform/plStoreClient.h"

CUser::CUser(const char* className) : CFRefCounted(className) {}

void CUser::Bind(CController*, CController*, const CursorEntry*) {}

int32_t CUser::SetActive(int32_t value)
{
    if (value == 1)
        flags |= USER_ACTIVE;
    else
        flags &= uint8_t(~USER_ACTIVE);
    return 1;
}

int32_t CUser::SignInState() const
{
    return slot ? slot->GetSignInState() : 0;
}

CUserLocal::CUserLocal() : CUser("CUserLocal")
{
    isRemote = 0;
}

void CUserLocal::Bind(CController* a, CController* b, const CursorEntry* entry)
{
    controllerA = a;
    controllerB = b;
    cursors = CursorEntry{};
    if (!entry)
        return;
    if (entry->count > 0)
        cursors.cursors[0] = entry->cursors[0];
    cursors.count = entry->count;
}

int32_t CUserLocal::SetActive(int32_t value)
{
    CUser::SetActive(value);
    for (CController* c : {controllerA, controllerB})
    {
        if (!c)
            continue;
        if (IsActive())
            c->flags &= uint8_t(~CONTROLLER_USER_INACTIVE);
        else
            c->flags |= CONTROLLER_USER_INACTIVE;
    }
    return 1;
}

int32_t UserSlot::IsAvailable() const
{
    if (remote)
        return 1;
    if (identity > 3)
        return 0;
    return plIsStoreClientRunning() ? 1 : 0;
}

void UserSlot::GetAccountId(uint32_t* out) const
{
    if (out)
        *out = identity;
}

void UserSlot::SetSignIn(int32_t state, uint32_t newIdentity)
{
    signInState = state;
    identity = (state == 0 || remote) ? kInvalidAccountId : newIdentity;
}

void RegisterUserClasses()
{
    RegisterRefCountedFactory("tarsktech::framework::user::CUserLocal", alignof(CUserLocal), true, 0,
                              sizeof(CUserLocal), FactoryCreateOf<CUserLocal>,
                              FactoryPlacementOf<CUserLocal>);
    RegisterRefCountedFactory("tarsktech::framework::user::CUserOnline", alignof(CUser), true, 0,
                              sizeof(CUser), FactoryCreateOf<CUser>, FactoryPlacementOf<CUser>);
}

CUser* CreateUserByName(const char* name)
{
    const ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash(name));
    if (!entry || !entry->create)
        return nullptr;
    return static_cast<CUser*>(entry->create(0, 0, nullptr, entry));
}
