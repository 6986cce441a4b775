// Private state shared by the SDL window and the SDL message pump.
#pragma once

#include "platform/plMessage.h"

struct SDL_Window;

struct plSdlWindowRecord
{
    plWindowHandle handle = 0;
    SDL_Window* window = nullptr;
    plWindowProc proc = nullptr;
    uint32_t sdlId = 0; // SDL's window id, to route events
};

// The record of a handle, or null.
plSdlWindowRecord* plSdlFindWindow(plWindowHandle handle);
// The record of an SDL window id, or null.
plSdlWindowRecord* plSdlFindWindowBySdlId(uint32_t sdlId);
// Timers of a destroyed window stop with it.
void plSdlDropWindowTimers(plWindowHandle handle);
// Number of open windows.
int plSdlGetWindowCount();
// False when the window is on an X display whose window manager (if any) does not take full-screen
// requests; true elsewhere.
bool plSdlX11TakesFullScreen(SDL_Window* window);
