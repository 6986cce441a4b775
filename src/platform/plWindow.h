// The host window: creation, title, rectangles and timers of the one application window.
#pragma once

#include "platform/plMessage.h"

#include <cstdint>

struct plRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct plWindowDesc
{
    const char* title = "";
    int32_t x = 0; // window position
    int32_t y = 0;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    bool borderless = false;
    plWindowHandle parent = 0;   // host window to live in; the host layer may refuse it
    plWindowProc proc = nullptr; // receives dispatched and sent messages
};

// Starts the host layer's video part once; false when no display can be opened.
// The reason is kept for plGetLastErrorText. Main thread only for all functions here.
// With no display and no driver asked for by SDL_VIDEODRIVER, it starts without one (offscreen).
bool plWindowSystemInit();
// Whether the video part started without a display.
bool plWindowSystemIsHeadless();
void plWindowSystemShutdown();

// Creates the window (hidden until shown by plWindowShow); 0 on failure.
plWindowHandle plWindowCreate(const plWindowDesc& desc);
// Sends PL_MSG_DESTROY to the window procedure, then destroys the window. Unknown handles are ignored.
void plWindowDestroy(plWindowHandle window);
bool plWindowExists(plWindowHandle window);
void plWindowShow(plWindowHandle window);

void plWindowSetTitle(plWindowHandle window, const char* title);
// Copies at most size - 1 characters and terminates; answers the length copied.
int plWindowGetTitle(plWindowHandle window, char* out, int size);

// Window rectangle in screen coordinates; client rectangle with left and top 0.
bool plWindowGetRect(plWindowHandle window, plRect* out);
bool plWindowGetClientRect(plWindowHandle window, plRect* out);
void plWindowSetClientSize(plWindowHandle window, int32_t width, int32_t height);
void plWindowSetPosition(plWindowHandle window, int32_t x, int32_t y);

// The last host failure as text (never null).
const char* plGetLastErrorText();

// Timers post PL_MSG_TIMER with their id through the pump when due; setting an id again restarts it.
// plSetTimer answers the id, 0 on failure.
uint32_t plSetTimer(plWindowHandle window, uint32_t id, uint32_t periodMs);
bool plKillTimer(plWindowHandle window, uint32_t id);

// Size of the desktop of the first display; false when the video layer is not started.
bool plGetDesktopSize(int32_t* width, int32_t* height);

// Whether the main window can be put in full screen. Not on an X display without a window manager that
// takes full-screen requests (a bare X server): there SDL reports full screen while the window keeps its
// size and shows only a corner of the picture.
bool plWindowSystemCanFullScreen();
// The colour (0xRRGGBB) the screen really shows at (x, y) of the window's client area, read back from the
// window system; false where that place lies outside the window or the screen, or the system cannot be
// read back (only X11 can).
bool plWindowReadShownPixel(plWindowHandle window, int32_t x, int32_t y, uint32_t* rgb);

// Whether Shift is held now.
bool plIsShiftDown();
