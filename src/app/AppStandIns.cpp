// Stand-ins: each body does the least the application needs until the real call lands.
#include "app/AppStandIns.h"

#include "app/StartupOptions.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdViewport.h"
#include "kernel/qkTimer.h"
#include "kernel/qkWindow.h"

namespace
{
StandInDisplayManager g_display;
} // namespace

// The video player's instance limit.
void StandIn_SetMaxVideoInstances(int32_t) {}
// Closes all video streams.
void StandIn_CloseAllVideo() {}
// Whether a video is still active.
bool StandIn_VideosActive()
{
    return false;
}
// SoundManager and VideoStreamManager.
void StandIn_CreateSoundManagers() {}
// Deletes them.
void StandIn_DestroySoundManagers() {}
// NamedTimerRegistry with its read-only "timedelta" variable.
void StandIn_CreateNamedTimerRegistry() {}
// Deletes it.
void StandIn_DestroyNamedTimerRegistry() {}
// RegisterFrameworkClasses.
void StandIn_RegisterFrameworkClasses() {}
// SoundManager::Init, VideoStreamManager::Init.
void StandIn_InitSoundManagers() {}
// SoundManager::Update.
void StandIn_SoundManagerUpdate() {}
// VideoStreamManager::Update.
void StandIn_VideoStreamManagerUpdate() {}
// The value-interpolation pool size.
void StandIn_SetPropertyTasks(int32_t) {}
// CFDisplayContext::Update of the default display context.
void StandIn_DefaultDisplayContextUpdate(float) {}
// The first rendering mode's display context, else the default one: its clear colour.
void StandIn_ChooseClearColour(int32_t colour[4])
{
    colour[0] = colour[1] = colour[2] = colour[3] = 0;
}
// VertexPool::Init for 2D and 3D and the "_quadRendering" index buffer.
void StandIn_DisplayCreateRenderPools(int32_t, int32_t, int32_t) {}
// DisplayManager::SetupStereoscopy.
void StandIn_DisplaySetupStereoscopy() {}

StandInDisplayManager* StandIn_DisplayManager()
{
    return &g_display;
}

void StandIn_DisplayManagerReset()
{
    g_display = StandInDisplayManager{};
}

void StandIn_DisplayManagerInit()
{
    BuildFrameRateTable(StartupOptionFloat("fps"), &g_display.rates);
    g_display.width = (uint16_t)StartupOptionInt("xres");
    g_display.height = (uint16_t)StartupOptionInt("yres");
    g_display.colourBits = (uint8_t)StartupOptionInt("bpp");
    g_display.depthBits = (uint8_t)StartupOptionInt("zdepth");
    uint32_t flags = (uint32_t)StartupOptionInt("dispflags");
    if (StartupOptionInt("pspclipping"))
        flags |= 0x400000;
    if (StartupOptionInt("refraster"))
        flags |= 0x10000000;
    if (StartupOptionInt("matchConsoleRes"))
        flags |= 0x80000000;
    if (StartupOptionInt("fullscreen"))
        flags &= ~DISPLAY_FLAG_WINDOWED;
    else
        flags |= DISPLAY_FLAG_WINDOWED;
    if (StartupOptionInt("pcframebufalpha"))
        flags |= 0x20000000;
    if (StartupOptionInt("reqstenshadsoft"))
        flags |= 0x8000000;
    g_display.displayFlags = flags;
    g_display.halfWidth = (float)g_display.width * 0.5f;
    g_display.halfHeight = (float)g_display.height * 0.5f;
    g_display.lastFrameTicks = qkGetTicks();
}

int StandIn_DisplayManagerOpenDisplay()
{
    if (g_display.displayFlags & DISPLAY_FLAG_NO_DISPLAY)
        return 1;
    if (!qdOpenDisplay(g_display.width, g_display.height, g_display.colourBits, g_display.depthBits,
                       g_display.displayFlags))
        return 0;
    qdGetDisplayInfo(&g_display.width, &g_display.height, &g_display.colourBits, &g_display.depthBits);
    g_display.halfWidth = (float)g_display.width * 0.5f;
    g_display.halfHeight = (float)g_display.height * 0.5f;
    return 1;
}

void StandIn_DisplayManagerUpdateFrameTime()
{
    ++g_display.frameCounter;
    uint64_t now = qkGetTicks();
    uint64_t previous = g_display.lastFrameTicks;
    g_display.lastFrameTicks = now;
    float rate = previous ? qkTicksToRate(qkTicksDiff(previous, now)) : 0.0f;
    if (rate != 0.0f)
        g_display.realFrameTime = 1.0f / rate;
    float minimum = StartupOptionFloat("minfps");
    if (rate < minimum)
        rate = minimum;
    if (rate != 0.0f)
        g_display.frameDeltaTime = 1.0f / rate;
    g_display.frameSteps = g_display.frameDeltaTime * 60.0f;
    // The full-screen toggle mode turns the window's quit request into the display manager's.
    if (qkGetQuitFlag())
        g_display.quit = 1;
}

void StandIn_DisplayManagerShutdown()
{
    if (!(g_display.displayFlags & DISPLAY_FLAG_NO_DISPLAY))
        qdCloseDisplay(1);
}

void StandIn_DisplayPresent(int32_t red, int32_t green, int32_t blue, int32_t alpha, uint32_t flags)
{
    uint64_t start = qkGetTicks();
    qdPresentFrame(red, green, blue, alpha, flags);
    uint64_t end = qkGetTicks();
    g_display.lastPresentMs = qkTicksToMilliseconds(qkTicksDiff(start, end));
    g_display.lastPresentTicks = end;
}
