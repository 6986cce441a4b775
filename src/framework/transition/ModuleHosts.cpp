// The answers the modes' modules and the pause menu controller get from the menu hosts.
#include "framework/transition/ModuleHosts.h"

#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "framework/mode/PauseMenuController.h"
#include "framework/online/OnlineModuleHooks.h"
#include "framework/transition/CTransition.h"
#include "framework/transition/DialogBox.h"
#include "framework/transition/MainMenuModule.h"
#include "framework/transition/MenuHosts.h"
#include "framework/transition/TransitionQueue.h"
#include "input/qiPause.h"

namespace
{
MenuSystem* MhMainMenus()
{
    MainMenuModule* module = GetMainMenuModule();
    return module ? module->menuSystem : nullptr;
}

bool MhMainMenusReady()
{
    return MhMainMenus() != nullptr;
}

// The mode argument is unused; a zero or negative count, or no main menus, loads nothing.
void MhJoinMainMenus(CFMode_World*, Sector* const* sectors, int32_t count)
{
    if (MenuSystem* menus = MhMainMenus(); menus && count > 0)
        menus->LoadWorld(MenuSectorSpan{sectors, uint32_t(count)});
}

void MhLeaveMainMenus(CFMode_World* mode)
{
    if (MenuSystem* menus = MhMainMenus())
        menus->ReleaseWorld(mode);
}

// With no main menus the page counts as ready, so a caller waiting on it is not held up.
bool MhMainMenusPageReady()
{
    MenuSystem* menus = MhMainMenus();
    return !menus || menus->IsPageReady();
}

// Unlike page readiness, missing menus count as not active.
bool MhMainMenusActive()
{
    MenuSystem* menus = MhMainMenus();
    return menus && menus->IsActive();
}

// Idle means no active transition is running and none is pending; having no queue at all also
// counts as idle.
bool MhTransitionsIdle()
{
    TransitionQueue* queue = GetTransitionQueue();
    return !queue || ((!queue->active || !queue->active->running) && queue->pendingCount == 0);
}

// An active, running transition whose state is kTransitionUncovered does not count as running
// here.
bool MhTransitionRunning()
{
    TransitionQueue* queue = GetTransitionQueue();
    return queue && queue->active && queue->active->running && queue->active->state != kTransitionUncovered;
}

// False only when there are no menus or no page with that id; a page without the announce
// parameter still gives true, with nothing written.
bool MhSetPageAnnounce(int32_t pageId, int32_t mode)
{
    MenuSystem* menus = MhMainMenus();
    tarsktech::framework::menu::MenuPage* page = menus ? menus->FindPage(pageId) : nullptr;
    if (!page)
        return false;
    if (auto* announce = static_cast<int32_t*>(
            FrameworkDataParam(page->Data(), tarsktech::framework::menu::kPageAnnounceParam)))
        *announce = mode;
    return true;
}

bool MhDialogShowing()
{
    return IsDialogShowing();
}

bool MhPauseCodeDown()
{
    return IsPauseCodeDown();
}

// Aggregate initialisation fills the FrameworkModuleHooks fields by position, so this order must
// match the struct's field order.
const FrameworkModuleHooks kModuleHooks = {
    MhMainMenusReady,
    MhJoinMainMenus,
    MhLeaveMainMenus,
    MhMainMenusPageReady,
    MhTransitionsIdle,
    MhTransitionRunning,
    IsOnlineSessionActive,
    OnlineHookStartGame,
    OnlineHookSessionOver,
    OnlineHookReturnPage,
    OnlineHookClearLobbyFlag,
};

// The last pause hook is left null.
const PauseMenuHooks kPauseHooks = {
    MhMainMenusActive, MhMainMenusPageReady, MhSetPageAnnounce, MhDialogShowing, MhPauseCodeDown, nullptr,
};
} // namespace

// Both tables are namespace-scope constants, so the pointers handed over stay valid for the
// program's lifetime.
void InstallModuleHosts()
{
    SetFrameworkModuleHooks(&kModuleHooks);
    SetPauseMenuHooks(&kPauseHooks);
}
