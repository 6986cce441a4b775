// The OS mouse cursor over SDL: global mouse state less the window position, SDL_ShowCursor and the
// window's mouse grab.
#include "platform/plCursor.h"

#include <SDL.h>

#include "platform/sdl/plSdlWindow_local.h"

namespace
{
// Shared by every call here; SDL only sees whether it is above 0, so two hides need two shows to
// bring the cursor back.
int32_t g_displayCount = 1;
}

bool plCursorGetClientPosition(plWindowHandle window, int32_t* x, int32_t* y)
{
    plSdlWindowRecord* record = plSdlFindWindow(window);
    if (!record || !record->window)
        return false;
    // Global pointer minus window position: pointer at (500, 300) and window at (100, 50) give
    // (400, 250).
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(record->window, &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
    return true;
}

int32_t plCursorShow(bool show)
{
    g_displayCount += show ? 1 : -1;
    // Before video starts only the count moves; SDL is told on a later call.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(g_displayCount > 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_displayCount;
}

int32_t plCursorGetDisplayCount()
{
    return g_displayCount;
}

void plCursorClipToWindow(plWindowHandle window, bool clip)
{
    plSdlWindowRecord* record = plSdlFindWindow(window);
    if (!record || !record->window)
        return;
    // The grab holds the pointer inside the window until released.
    SDL_SetWindowGrab(record->window, clip ? SDL_TRUE : SDL_FALSE);
}

void plCursorReset()
{
    g_displayCount = 1;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(SDL_ENABLE);
}
