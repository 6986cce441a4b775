// What the front-end and game modules, and the modes that create them, ask of the layers above the
// modes: the main menus, the transition module and the online layer. Those layers install the hooks;
// a null hook answers as if its layer were absent (no menus, no transition running, no session).
#pragma once

#include <cstdint>

class CFMode_World;
class CUser;
class Sector;

struct FrameworkModuleHooks
{
    bool (*mainMenusReady)(); // the Main Menus module and its menu system exist
    // Hands a mode's sectors to the Main Menus' menu system, and takes them back before the mode goes.
    void (*joinMainMenus)(CFMode_World* mode, Sector* const* sectors, int32_t count);
    void (*leaveMainMenus)(CFMode_World* mode);
    bool (*mainMenusPageReady)();  // MenuSystem::IsPageReady of the main menus; null: ready
    bool (*transitionsIdle)();     // no transition running and none pending; null: idle
    bool (*transitionRunning)();   // one runs and has not reached its uncovered state; null: none
    bool (*onlineSessionActive)(); // null: no session
    void (*onlineStartGame)(CUser* user);
    void (*onlineSessionOver)();
    // The page the online layer returns to (0: none).
    int32_t (*onlineReturnPage)();
    void (*clearOnlineLobbyFlag)(); // bit 1 of the online manager's lobby record
};
// null clears every hook.
void SetFrameworkModuleHooks(const FrameworkModuleHooks* hooks);
const FrameworkModuleHooks& GetFrameworkModuleHooks();

bool FmhMainMenusReady();
bool FmhMainMenusPageReady();
bool FmhTransitionsIdle();
bool FmhTransitionRunning();
bool FmhOnlineSessionActive();

// The page the game noted for the front end's return: 0 none; used 2 once the front end has taken it.
struct FrontEndReturnPage
{
    int32_t page = 0;
    int32_t used = 0;
};
void NoteFrontEndReturnPage(int32_t page);
void MarkFrontEndReturnPageUsed();
void ClearFrontEndReturnPage();
FrontEndReturnPage* GetFrontEndReturnPage();
