// The menu hosts' shared helpers.
#include "framework/transition/MenuHosts.h"

#include "framework/menu/MenuPageKinds.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/DialogManager.h"
#include "framework/transition/MainMenuModule.h"
#include "framework/transition/ModuleHosts.h"
#include "framework/transition/TransitionMenuModule.h"
#include "framework/user/CUser.h"
#include "framework/user/UserList.h"
#include "framework/user/UserManager.h"
#include "online/qOnlineServices.h"

namespace
{
// Casts the opaque pointer back to a CTransition and answers its data id; the menu code receives
// this through SetTransitionIdQuery, so every pointer it passes must be a CTransition.
int32_t MhTransitionId(void* transition)
{
    return static_cast<tarsktech::framework::transition::CTransition*>(transition)->data.id;
}
} // namespace

// The array is static, so each call refills and returns the same storage, and a kept pointer shows
// the next call's users; with three local users, slots 3 to 8 are null.
CUser* const* GetMenuHostLocalUsers()
{
    // The menus walk the list up to its first null, at most eight users: one slot more ends it.
    constexpr uint32_t kLocalUserLimit = 8;
    static CUser* users[kLocalUserLimit + 1];
    UserManager* manager = GetUserManager();
    PoolVector<CUserLocal*>* local = manager ? manager->GetFirstUser() : nullptr;
    // No user manager or no user list gives null, not an array of nulls.
    if (!local)
        return nullptr;
    for (uint32_t i = 0; i < kLocalUserLimit; ++i)
        users[i] = i < local->Count() ? (*local)[i] : nullptr;
    users[kLocalUserLimit] = nullptr;
    return users;
}

bool IsOnlineSessionActive()
{
    return qOnlineIsSessionActive();
}

void InstallMenuHosts()
{
    InstallMainMenuModule();
    InstallTransitionMenuModule();
    InstallDialogManager();
    InstallModuleHosts();
    // The id query is set after the three hosts are installed.
    tarsktech::framework::menu::SetTransitionIdQuery(MhTransitionId);
}
