// The hooks of the front-end and game modules, and the page noted for the front end's return.
#include "framework/mode/FrameworkModuleHooks.h"

namespace
{
// SetFrameworkModuleHooks copies the hooks in by value, so the caller's struct need not outlive
// the call; every hook starts null.
FrameworkModuleHooks g_fmHooks = {};
FrontEndReturnPage g_returnPage;
} // namespace

void SetFrameworkModuleHooks(const FrameworkModuleHooks* hooks)
{
    g_fmHooks = hooks ? *hooks : FrameworkModuleHooks{};
}

const FrameworkModuleHooks& GetFrameworkModuleHooks()
{
    return g_fmHooks;
}

bool FmhMainMenusReady()
{
    return g_fmHooks.mainMenusReady && g_fmHooks.mainMenusReady();
}
bool FmhMainMenusPageReady()
{
    // On a null hook this query and FmhTransitionsIdle answer true; the other three queries answer
    // false.
    return !g_fmHooks.mainMenusPageReady || g_fmHooks.mainMenusPageReady();
}
bool FmhTransitionsIdle()
{
    return !g_fmHooks.transitionsIdle || g_fmHooks.transitionsIdle();
}
bool FmhTransitionRunning()
{
    return g_fmHooks.transitionRunning && g_fmHooks.transitionRunning();
}
bool FmhOnlineSessionActive()
{
    return g_fmHooks.onlineSessionActive && g_fmHooks.onlineSessionActive();
}

void NoteFrontEndReturnPage(int32_t page)
{
    // A newly noted page starts unused, and OpenReturnPage takes it only after
    // MarkFrontEndReturnPageUsed sets used to 2.
    g_returnPage.page = page;
    g_returnPage.used = 0;
}
void MarkFrontEndReturnPageUsed()
{
    g_returnPage.used = 2;
}
void ClearFrontEndReturnPage()
{
    g_returnPage = FrontEndReturnPage{};
}
FrontEndReturnPage* GetFrontEndReturnPage()
{
    return &g_returnPage;
}
