// The application window over SDL2, made ready for an OpenGL 3.3 core context.
#include "platform/plFloatMask.h"
#include "platform/plWindow.h"
#include "platform/plMessagePump.h"
#include "platform/sdl/plSdlWindow.h"
#include "platform/plForeignCalls.h"
#include "platform/sdl/plSdlWindow_local.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
// One window in practice; a small table keeps handles checkable.
constexpr int kMaxWindows = 4;
// Free slots have handle 0, and every lookup below treats 0 as empty, so a slot reset to a default
// record is free again.
plSdlWindowRecord g_windows[kMaxWindows];
// Handles count up from 1 and skip 0 when they wrap, so 0 can stand for "no window" in every call
// here.
plWindowHandle g_nextHandle = 1;
// Set to the first window created and cleared when that window is destroyed; no other window takes
// its place.
SDL_Window* g_mainWindow = nullptr;
bool g_videoStarted = false;
bool g_headless = false;
// Holds the latest failure text, as "what: SDL error" or a plain message. Each failure overwrites
// it, and plGetLastErrorText returns this buffer.
char g_lastError[256] = "";

// A borderless window is dragged by its top 10 pixels.
SDL_HitTestResult BorderlessHitTest(SDL_Window*, const SDL_Point* point, void*)
{
    return point->y < 10 ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

void SetLastError(const char* what)
{
    snprintf(g_lastError, sizeof(g_lastError), "%s: %s", what, SDL_GetError());
}
} // namespace

plSdlWindowRecord* plSdlFindWindow(plWindowHandle handle)
{
    // Handle 0 is never given out, so it is rejected before the scan, which would otherwise match
    // a free slot.
    if (handle == 0)
        return nullptr;
    for (plSdlWindowRecord& record : g_windows)
    {
        if (record.handle == handle)
            return &record;
    }
    return nullptr;
}

plSdlWindowRecord* plSdlFindWindowBySdlId(uint32_t sdlId)
{
    for (plSdlWindowRecord& record : g_windows)
    {
        // Free slots are skipped, so the zeroed sdlId of an empty slot never matches an event.
        if (record.handle != 0 && record.sdlId == sdlId)
            return &record;
    }
    return nullptr;
}

int plSdlGetWindowCount()
{
    int count = 0;
    for (const plSdlWindowRecord& record : g_windows)
        count += record.handle != 0 ? 1 : 0;
    return count;
}

SDL_Window* plSdlGetWindow()
{
    return g_mainWindow;
}

bool plWindowSystemInit()
{
    // A second call after a successful start does nothing, so plWindowCreate can call this
    // whenever it runs.
    if (g_videoStarted)
        return true;
    plForeignCallScope foreign;
    // The GL loaders keep their blocks in their own globals; kept loaded, those blocks stay
    // reachable instead of turning into leaks when SDL unloads them.
    for (const char* name : {"libEGL.so.1", "libEGL_mesa.so.0", "libGL.so.1", "libGLX_mesa.so.0"})
        dlopen(name, RTLD_LAZY | RTLD_NODELETE);
    // Our own SIGINT/SIGTERM handlers post the quit message; SDL must not take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        // The first error is recorded before the fallback; if the offscreen retry fails too, its
        // text replaces this one.
        SetLastError("SDL_InitSubSystem");
        // No display: run on without one, unless a driver was asked for by name.
        const char* asked = getenv("SDL_VIDEODRIVER");
        if (asked && asked[0])
            return false;
        // The offscreen hint is set only when no driver was named, and then the same subsystems
        // are started once more.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        {
            SetLastError("SDL_InitSubSystem");
            return false;
        }
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // Both the offscreen and the dummy driver are counted as headless; any other driver leaves
    // g_headless false.
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0))
        g_headless = true;
    g_videoStarted = true;
    return true;
}

bool plWindowSystemIsHeadless()
{
    return g_headless;
}

void plWindowSystemShutdown()
{
    for (plSdlWindowRecord& record : g_windows)
    {
        // Each window goes through plWindowDestroy, so its procedure gets PL_MSG_DESTROY and its
        // timers are dropped before the video subsystem is shut down.
        if (record.handle != 0)
            plWindowDestroy(record.handle);
    }
    if (g_videoStarted)
    {
        plForeignCallScope foreign;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        g_videoStarted = false;
    }
}

const char* plGetLastErrorText()
{
    return g_lastError;
}

plWindowHandle plWindowCreate(const plWindowDesc& desc)
{
    // The window system starts on first use. If that start fails, its error text stays and handle
    // 0 is returned.
    if (!g_videoStarted && !plWindowSystemInit())
        return 0;
    plSdlWindowRecord* slot = nullptr;
    for (plSdlWindowRecord& record : g_windows)
    {
        if (record.handle == 0)
        {
            slot = &record;
            break;
        }
    }
    // When all kMaxWindows slots are taken, no SDL window is made, and 0 is returned with an error
    // text.
    if (!slot)
    {
        snprintf(g_lastError, sizeof(g_lastError), "plWindowCreate: too many windows");
        return 0;
    }

    // The display device makes its own context on this window.
    SDL_GL_ResetAttributes();
    // SDL reads these attributes when the window is created, so they must be set before
    // SDL_CreateWindow. The reset first drops attributes left over from an earlier call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    // The window starts hidden and appears only after plWindowShow or plWindowSetClientSize.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (desc.borderless)
        flags |= SDL_WINDOW_BORDERLESS;
    // A zero or negative size becomes 1; for example, clientWidth 0 gives a window 1 pixel wide.
    int width = desc.clientWidth > 0 ? desc.clientWidth : 1;
    int height = desc.clientHeight > 0 ? desc.clientHeight : 1;
    SDL_Window* window = nullptr;
    {
        plFloatMaskScope mask; // loads the GL driver
        plForeignCallScope foreign;
        window = SDL_CreateWindow(desc.title ? desc.title : "", desc.x, desc.y, width, height, flags);
    }
    if (!window)
    {
        SetLastError("SDL_CreateWindow");
        return 0;
    }
    if (desc.borderless)
        SDL_SetWindowHitTest(window, BorderlessHitTest, nullptr);
    // The handle is put on the record only after SDL succeeds, so a failed creation leaves the
    // slot free.
    slot->handle = g_nextHandle++;
    if (g_nextHandle == 0)
        g_nextHandle = 1;
    slot->window = window;
    slot->proc = desc.proc;
    slot->sdlId = SDL_GetWindowID(window);
    // Only the first window becomes the main window; later windows do not replace it.
    if (!g_mainWindow)
        g_mainWindow = window;
    return slot->handle;
}

void plWindowDestroy(plWindowHandle handle)
{
    plSdlWindowRecord* record = plSdlFindWindow(handle);
    if (!record)
        return;
    plMessage message;
    message.window = handle;
    message.id = PL_MSG_DESTROY;
    // The procedure is told while the SDL window still exists, so it can still use the handle.
    plSendMessage(message);
    // The procedure may have destroyed it already.
    record = plSdlFindWindow(handle);
    if (!record)
        return;
    // Timers and main-window status are cleared before the SDL window goes, and resetting the
    // record afterwards frees the slot.
    plSdlDropWindowTimers(handle);
    if (record->window == g_mainWindow)
        g_mainWindow = nullptr;
    {
        plForeignCallScope foreign;
        SDL_DestroyWindow(record->window);
    }
    *record = plSdlWindowRecord{};
}

bool plWindowExists(plWindowHandle handle)
{
    return plSdlFindWindow(handle) != nullptr;
}

void plWindowShow(plWindowHandle handle)
{
    if (plSdlWindowRecord* record = plSdlFindWindow(handle))
        SDL_ShowWindow(record->window);
}

void plWindowSetTitle(plWindowHandle handle, const char* title)
{
    if (plSdlWindowRecord* record = plSdlFindWindow(handle))
        SDL_SetWindowTitle(record->window, title ? title : "");
}

int plWindowGetTitle(plWindowHandle handle, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    plSdlWindowRecord* record = plSdlFindWindow(handle);
    if (!record)
        return 0;
    const char* title = SDL_GetWindowTitle(record->window);
    // The copy stops at size - 1 characters to leave room for the terminator. With size 4, "Hello"
    // becomes "Hel" and 3 is returned.
    size_t length = strnlen(title, (size_t)size - 1);
    memcpy(out, title, length);
    out[length] = 0;
    return (int)length;
}

bool plWindowGetRect(plWindowHandle handle, plRect* out)
{
    plSdlWindowRecord* record = plSdlFindWindow(handle);
    if (!record || !out)
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(record->window, &x, &y);
    SDL_GetWindowSize(record->window, &w, &h);
    if (SDL_GetWindowBordersSize(record->window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0; // not every driver knows its borders
    // The outer rectangle is the client area grown by the borders. A 640x480 client at (100, 50)
    // with a 30-pixel top border and 1-pixel other borders gives left 99, top 20, right 741,
    // bottom 531.
    out->left = x - left;
    out->top = y - top;
    out->right = x + w + right;
    out->bottom = y + h + bottom;
    return true;
}

bool plWindowGetClientRect(plWindowHandle handle, plRect* out)
{
    plSdlWindowRecord* record = plSdlFindWindow(handle);
    if (!record || !out)
        return false;
    int w = 0, h = 0;
    // Client coordinates start at 0, 0, so only the size is needed.
    SDL_GetWindowSize(record->window, &w, &h);
    *out = plRect{0, 0, w, h};
    return true;
}

void plWindowSetClientSize(plWindowHandle handle, int32_t width, int32_t height)
{
    plSdlWindowRecord* record = plSdlFindWindow(handle);
    // A zero or negative size is ignored, and a resize also shows the window.
    if (!record || width <= 0 || height <= 0)
        return;
    SDL_SetWindowSize(record->window, width, height);
    SDL_ShowWindow(record->window);
}

void plWindowSetPosition(plWindowHandle handle, int32_t x, int32_t y)
{
    if (plSdlWindowRecord* record = plSdlFindWindow(handle))
        SDL_SetWindowPosition(record->window, x, y);
}

bool plGetDesktopSize(int32_t* width, int32_t* height)
{
    SDL_DisplayMode mode;
    // Only display 0 is asked. Before the video subsystem starts, false is returned and the
    // outputs are left unchanged.
    if (!g_videoStarted || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return false;
    if (width)
        *width = mode.w;
    if (height)
        *height = mode.h;
    return true;
}

bool plWindowSystemCanFullScreen()
{
    // With no main window yet, full screen is reported as possible; otherwise the X11 check
    // decides.
    return !g_mainWindow || plSdlX11TakesFullScreen(g_mainWindow);
}

bool plIsShiftDown()
{
    if (!g_videoStarted)
        return false;
    // KMOD_SHIFT covers both shift keys, so either one counts.
    return (SDL_GetModState() & KMOD_SHIFT) != 0;
}
