// The display manager and the full-screen toggle mode.
#include "app/managers/DisplayManager.h"
#include "app/managers/FullScreenToggleMode.h"

#include "app/Application.h"
#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "app/StartupOptions.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/support/Ease.h"
#include "audio/qsAudioStream.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdShader.h"
#include "display/qdViewport.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/plMessage.h"

#include <strings.h>
#include <cstdlib>
#include <cstring>

// Holds the frame clock globals, which the manager's constructor resets and UpdateFrameTime
// advances once per frame from the tick source, and the single global manager that
// CreateDisplayManager makes and that the resize callback and the toggle mode read. Init reads
// start-up options into fields and passes them on to the font, audio and display layers.
// OpenDisplay then opens the display with them and queues the full-screen toggle mode.
// SetDisplayMode changes or records the size and resets every stacked mode's viewport, while
// DisplayWindowResize keeps a restore rectangle across maximise and restore. Shutdown releases
// what Init and OpenDisplay made.
float FrameDeltaTime = 1.0f / 60.0f;
float FrameSteps = 1.0f;
float RealFrameTime = 1.0f / 60.0f;
float RealFrameSteps = 1.0f;
float AccumulatedFrameSteps = 0.0f;
float AccumulatedFrameTime = 0.0f;
uint32_t FrameCounter = 0;

namespace
{
// Set only by CreateDisplayManager and cleared by DestroyDisplayManager, so the resize callback
// and GetDisplayManager see null before creation and after destruction.
DisplayManager* g_displayManager = nullptr;
DisplayWorldHooks g_worldHooks = {};

// Only these two size kinds are acted on; DisplayWindowResize ignores any other kind.
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMaximized = 2;
} // namespace

void SetDisplayWorldHooks(const DisplayWorldHooks& hooks)
{
    g_worldHooks = hooks;
}

// Resets the clock globals, so a new manager starts from one 60 Hz step even after an earlier
// manager ran. The resize callback is registered here, but it returns early until
// CreateDisplayManager stores this manager in the global.
DisplayManager::DisplayManager()
{
    stereoscopy.Reset();
    FrameSteps = 1.0f;
    FrameCounter = 0;
    FrameDeltaTime = 1.0f / 60.0f;
    RealFrameTime = 1.0f / 60.0f;
    RealFrameSteps = 1.0f;
    AccumulatedFrameSteps = 0.0f;
    AccumulatedFrameTime = 0.0f;
    // Read at construction, not in Init; the toggle mode lets the quit channel quit only when this
    // is non-zero.
    escapeToQuit = StartupOptionInt("escapetoquit");
    getTicks = qkGetTicks;
    qkSetWindowResizeCallback(DisplayWindowResize);
}

namespace
{
void (*g_stereoscopySwitch)(bool on) = nullptr;
} // namespace

void SetStereoscopySwitchHook(void (*hook)(bool on))
{
    g_stereoscopySwitch = hook;
}

void DisplayManager::SetStereoscopyPreset(int32_t preset)
{
    // Without stereoscopy support no preset changes anything.
    if (!StartupOptionInt("stereoscopySupport"))
        return;
    const int32_t before = stereoscopy.preset;
    stereoscopy.SwitchPreset(preset);
    // The hook hears of a real change of preset, and of every request for preset 0 even when it is
    // already 0.
    if (stereoscopy.preset != before || preset == 0)
        if (g_stereoscopySwitch)
            g_stereoscopySwitch(stereoscopy.preset != 0); // every preset but 0 switches it on
}

void DisplayManager::SetupStereoscopy()
{
    stereoscopy.CreateOutputTextures();
    SetStereoscopyPreset(StartupOptionInt("stereoscopyPreset"));
}

// Only the global manager clears the resize callback.
DisplayManager::~DisplayManager()
{
    if (g_displayManager == this)
        qkSetWindowResizeCallback(nullptr);
}

void DisplayManager::Init()
{
    targetRate = StartupOptionFloat("fps");
    BuildFrameRateTable(targetRate, &rates);
    minimumRate = StartupOptionFloat("minfps");
    width = (uint16_t)StartupOptionInt("xres");
    height = (uint16_t)StartupOptionInt("yres");
    colourBits = (uint8_t)StartupOptionInt("bpp");
    depthBits = (uint8_t)StartupOptionInt("zdepth");
    // Starts from "dispflags"; the options below then set or clear single bits.
    uint32_t flags = (uint32_t)StartupOptionInt("dispflags");
    fontBufferSize = StartupOptionInt("fontbuffersize");
    qdSetFontBufferSize(fontBufferSize);
    // In a headless run, these four options are set to 0 in the store.
    if ((flags & DISPLAY_FLAG_NO_DISPLAY) && ConfigStore::Instance())
    {
        // Appended without replacing, so values from the command line are still found first.
        for (const char* item : {"stereoscopySupport", "maxvisiblenodes", "verts2d", "verts3d"})
            ConfigStore::SetInt(item, 0, false);
    }
    if (StartupOptionInt("pspclipping"))
        flags |= 0x400000;
    if (StartupOptionInt("refraster"))
        flags |= 0x10000000;
    if (StartupOptionInt("matchConsoleRes"))
        flags |= 0x80000000;
    // The "fullscreen" option decides the windowed bit either way, whatever "dispflags" held.
    if (StartupOptionInt("fullscreen"))
        flags &= ~DISPLAY_FLAG_WINDOWED;
    else
        flags |= DISPLAY_FLAG_WINDOWED;
    if (StartupOptionInt("pcframebufalpha"))
        flags |= 0x20000000;
    if (StartupOptionInt("reqstenshadsoft"))
        flags |= 0x8000000;
    displayFlags = flags;
    timeout = StartupOptionInt("timeout");
    // The whole-program timing asks for frame stamps in the debug log from its environment.
    const char* stamps = getenv("KORVO_FRAME_STAMPS");
    // Any non-empty value other than "0" turns stamps on: "1" or "yes" on, unset, "" or "0" off.
    qdSetFrameStamps(stamps && stamps[0] && strcmp(stamps, "0") != 0);
    halfWidth = (float)width * 0.5f;
    halfHeight = (float)height * 0.5f;
    // OpenDisplay passes this to qdCreateGreyscaleShader.
    displayOptions = StartupOptionInt("pcxbgreyscale") ? 0x2u : 0u;
    SelectLanguage();
    // Primes the clock so the first UpdateFrameTime measures the time since Init.
    currentTicks = getTicks();
    previousTicks = 0;
    ringBufferSize = StartupOptionInt("ringbuffersize");
    ringBufferThreshold = StartupOptionInt("ringbufferthreshold");
    qsSetStreamRingBlocks(ringBufferSize, ringBufferThreshold);
    timeFactor = 1.0f;
    // Shutdown deletes this lock, so Init has to run before Shutdown.
    qkConstructLock(&generatedNameLock, QK_LOCK_SPIN);
    maxPotLights = StartupOptionInt("maxnoofpotlights");
    if (g_worldHooks.createLightTable)
        g_worldHooks.createLightTable(maxPotLights);
    // The open bit is the display layer's own.
    qdDisplay.flags = displayFlags | (qdDisplay.flags & QD_DISPLAY_OPEN);
}

// Tries the "language" option first: language ids 1 to 23 in order, taking the first whose bit is
// set in supportedLanguages and whose name matches case-insensitively. Without a match it takes
// the system language if that is in range and supported, else defaultLanguage, which is not
// checked.
void DisplayManager::SelectLanguage()
{
    const char* wanted = StartupOptionString("language");
    if (wanted && wanted[0])
    {
        for (int id = 1; id <= 23; ++id)
        {
            const char* name = qkGetLanguageName(id);
            if ((supportedLanguages & (1u << id)) && name && strcasecmp(name, wanted) == 0)
            {
                qkSetLanguage(id);
                return;
            }
        }
    }
    int system = qkGetSystemLanguage();
    if (system >= 1 && system <= 23 && (supportedLanguages & (1u << system)))
        qkSetLanguage(system);
    else
        qkSetLanguage(defaultLanguage);
}

void DisplayManager::UpdateFrameTime()
{
    ++FrameCounter;
    previousTicks = currentTicks;
    currentTicks = getTicks();
    // Example: a 50 ms frame gives rate 20, so RealFrameTime is 0.05. A rate of 0 keeps the
    // previous frame's value.
    float rate = qkTicksToRate(qkTicksDiff(previousTicks, currentTicks));
    if (rate != 0.0f)
        RealFrameTime = 1.0f / rate;
    // With a fixed step or rate, simulated time ignores the measured rate. Otherwise it is clamped
    // from below. With minimumRate 10, a 200 ms frame (rate 5) counts as 0.1 s, FrameSteps 6,
    // while RealFrameTime stays 0.2.
    if (fixedStep || fixedRate)
        rate = targetRate;
    else if (rate < minimumRate)
        rate = minimumRate;
    if (rate != 0.0f)
    {
        FrameDeltaTime = 1.0f / rate;
        // The scale applies only when enabled and non-zero; for example, 0.5 halves each step.
        if (timeScaleEnabled && timeScale != 0.0f)
            FrameDeltaTime *= timeScale;
    }
    RealFrameSteps = RealFrameTime * 60.0f;
    FrameSteps = FrameDeltaTime * 60.0f;
    AccumulatedFrameSteps += FrameSteps;
    AccumulatedFrameTime += FrameDeltaTime;
    // Timeout counts scaled, clamped seconds, not wall time; 0 or less never quits.
    if (timeout > 0 && AccumulatedFrameTime > (float)timeout)
        quit = 1;
}

int DisplayManager::OpenDisplay(ModeStack* stack)
{
    // A headless run opens nothing and queues no toggle mode.
    if (displayFlags & DISPLAY_FLAG_NO_DISPLAY)
        return 1;
    if (!qdOpenDisplay(width, height, colourBits, depthBits, displayFlags))
        return 0;
    qdCreateGreyscaleShader(displayOptions);
    // The opened display may differ from the request, so the real size is read back.
    qdGetDisplayInfo(&width, &height, &colourBits, &depthBits);
    halfWidth = (float)width * 0.5f;
    halfHeight = (float)height * 0.5f;
    if (stack)
    {
        ClassFactoryEntry* entry = FindModeFactory(qkNameHash("CFMode_FullScreenToggle"));
        // A missing factory or a failed create leaves out the toggle mode, but the open still
        // reports success.
        if (entry && entry->create)
            if (auto* mode = static_cast<CFMode*>(entry->create(0, 0, nullptr, entry)))
            {
                // The queue holds its own reference; a full queue drops the request.
                stack->QueuePush(nullptr, mode, 0, 0);
                // Drops the creation reference.
                mode->Release();
            }
    }
    return 1;
}

void DisplayManager::SetDisplayMode(uint16_t newWidth, uint16_t newHeight, int32_t windowed, int32_t flags)
{
    // A headless run only records the new size.
    if (!(displayFlags & DISPLAY_FLAG_NO_DISPLAY))
    {
        qdChangeDisplayMode(newWidth, newHeight, 0, flags);
        qdGetDisplayInfo(&width, &height, &colourBits, &depthBits);
    }
    else
    {
        width = newWidth;
        height = newHeight;
    }
    halfWidth = (float)width * 0.5f;
    halfHeight = (float)height * 0.5f;
    // Walks the stack from top to bottom and resets each display context's viewport at once to the
    // full new size.
    if (ModeStack* stack = GetApplicationModeStack())
        for (int32_t i = stack->Count() - 1; i >= 0; --i)
            if (CFMode* mode = stack->ModeAt(i))
                if (mode->displayContext)
                    mode->displayContext->SetViewport(0, 0, width, height, EASE_AT_ONCE, 0.0f);
    // The window procedure fits the window to the new size (its busy mark stops it calling back here).
    const qkWindowState* window = qkGetWindowState();
    // Skipped when headless or without a window.
    if (!(displayFlags & DISPLAY_FLAG_NO_DISPLAY) && window->windowExists && window->window)
    {
        plMessage message;
        message.window = window->window;
        message.id = PL_MSG_EXITSIZEMOVE;
        qkWindowProc(message);
    }
}

// Returns 1 if a buffer already exists, whatever the count, and 0 for a count of zero or less with
// no buffer.
int DisplayManager::CreateQuadIndexBuffer(int32_t quads)
{
    if (quadIndexBuffer || quads <= 0)
        return quadIndexBuffer != nullptr;
    // 16-bit indices up to 4 x quads + 3; more quads than that need 32-bit ones.
    uint32_t flags = (uint32_t)quads * 4u > 0xFFFFu ? QD_IB_32BIT : 0u;
    uint32_t count = (uint32_t)quads * 6u;
    if (!qdCreateIndexBuffer("_quadRendering", &quadIndexBuffer, count, flags, nullptr) || !quadIndexBuffer)
    {
        quadIndexBuffer = nullptr;
        return 0;
    }
    void* memory = qdIndexBufferLock(quadIndexBuffer, 0);
    if (!memory)
        return 1;
    for (uint32_t q = 0; q < (uint32_t)quads; ++q)
    {
        const uint32_t i = q * 4u;
        // Two triangles share the diagonal from i to i+2; quad 1 gives 4,5,6,4,6,7.
        const uint32_t tri[6] = {i, i + 1, i + 2, i, i + 2, i + 3};
        for (int k = 0; k < 6; ++k)
        {
            if (flags & QD_IB_32BIT)
                static_cast<uint32_t*>(memory)[q * 6 + k] = tri[k];
            else
                static_cast<uint16_t*>(memory)[q * 6 + k] = (uint16_t)tri[k];
        }
    }
    qdIndexBufferUnlock(quadIndexBuffer, 0, 1);
    return 1;
}

// Releases the index buffer, the lock, the light table and the stereoscopy target before closing
// the display, which a headless run never opened.
void DisplayManager::Shutdown()
{
    HeapAllocator::Free(ownedBuffer);
    ownedBuffer = nullptr;
    for (TFArray<void*>& array : arrays)
        array.Reserve(0);
    if (quadIndexBuffer)
        qdDestroyIndexBuffer(quadIndexBuffer);
    quadIndexBuffer = nullptr;
    qkDeleteLock(&generatedNameLock);
    if (g_worldHooks.releaseLightTable)
        g_worldHooks.releaseLightTable();
    stereoscopy.ReleaseTarget();
    if (!(displayFlags & DISPLAY_FLAG_NO_DISPLAY))
        qdCloseDisplay(1);
}

// Unlike Shutdown, this keeps the display, the index buffer and the lock.
void DisplayManager::Release()
{
    for (TFArray<void*>& array : arrays)
        array.Reserve(0);
    stereoscopy.ReleaseOutputTextures();
}

DisplayManager* GetDisplayManager()
{
    return g_displayManager;
}

// Any earlier manager is deleted first. Its destructor clears the resize callback, and the new
// constructor registers it again.
DisplayManager* CreateDisplayManager()
{
    DestroyDisplayManager();
    g_displayManager = new DisplayManager();
    return g_displayManager;
}

void DestroyDisplayManager()
{
    delete g_displayManager;
    g_displayManager = nullptr;
}

// Times only the present. With a null manager, the frame is presented untimed.
void DisplayPresent(DisplayManager* display, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                    uint32_t flags)
{
    uint64_t start = qkGetTicks();
    qdPresentFrame(red, green, blue, alpha, flags);
    uint64_t end = qkGetTicks();
    if (display)
    {
        display->lastPresentMs = qkTicksToMilliseconds(qkTicksDiff(start, end));
        display->lastPresentTicks = end;
    }
}

// Maximising saves the remembered position and the current size as the restore rectangle, then
// sizes to the new rectangle. Restoring records the position and, once, switches back to the saved
// size. For example, a 1280x720 window maximised to 1920x1080 saves 1280x720, and the next restore
// switches back to it. Further restore messages are ignored until the next maximise clears the
// restoring mark.
void DisplayWindowResize(uint32_t message, uint32_t kind, int32_t left, int32_t top, int32_t right,
                         int32_t bottom)
{
    DisplayManager* d = g_displayManager;
    if (!d)
        return;
    if (message == PL_MSG_SIZE && kind == kSizeRestored)
    {
        if (d->restoring)
            return;
        d->rememberedLeft = left;
        d->rememberedTop = top;
        if (d->hasRestoreRect)
        {
            d->restoring = true;
            d->SetDisplayMode((uint16_t)d->restoreRect[2], (uint16_t)d->restoreRect[3], 1, 0);
        }
    }
    else if (message == PL_MSG_SIZE && kind == kSizeMaximized)
    {
        d->restoreRect[0] = d->rememberedLeft;
        d->restoreRect[1] = d->rememberedTop;
        d->restoreRect[2] = d->width;
        d->restoreRect[3] = d->height;
        d->hasRestoreRect = true;
        // The remembered position is reset, so a maximise that follows with no restore saves 0,0.
        d->rememberedLeft = d->rememberedTop = 0;
        d->restoring = false;
        d->SetDisplayMode((uint16_t)(right - left), (uint16_t)(bottom - top), 1, 0);
    }
    else if (message == PL_MSG_EXITSIZEMOVE)
    {
        // Ending a move or resize saves the current size before adopting the new one. It does not
        // clear the restoring mark.
        d->restoreRect[0] = d->rememberedLeft;
        d->restoreRect[1] = d->rememberedTop;
        d->restoreRect[2] = d->width;
        d->restoreRect[3] = d->height;
        d->hasRestoreRect = true;
        d->SetDisplayMode((uint16_t)(right - left), (uint16_t)(bottom - top), 1, 0);
    }
}

// Kept through pop-all, runs only its controller stage and is never paused.
FullScreenToggleMode::FullScreenToggleMode() : CFMode("CFMode_FullScreenToggle")
{
    flags |= MODE_FLAG_KEEP_ON_POPALL;
    requestedStages = 1u << MODE_STAGE_CONTROLLERS;
    pauseGroups = 0;
}

FullScreenToggleMode::~FullScreenToggleMode()
{
    DestroyMap();
}

// Any earlier map is destroyed first, so activating again does not leave the old map behind. If
// the map cannot be made, both channels stay null and never read as pressed.
void FullScreenToggleMode::Activate(int32_t)
{
    DestroyMap();
    m_map = qiCreateMap(2);
    if (!m_map)
        return;
    m_fullscreen = qiCreateChannel(m_map, "Fullscreen", 3, 16, 0, 0, 0, 8);
    if (m_fullscreen)
    {
        qiBindMultiInput(m_fullscreen, 2, 126u, 116u);
        qiBindMultiInput(m_fullscreen, 2, 125u, 116u);
    }
    m_quit = qiCreateChannel(m_map, "Quit", 3, 16, 0, 0, 0, 8);
    if (m_quit)
        qiBindInput(m_quit, 73, 0);
}

void FullScreenToggleMode::OnRemoved(int32_t value)
{
    // The map is freed before the base class handles the removal.
    DestroyMap();
    CFMode::OnRemoved(value);
}

void FullScreenToggleMode::UpdateControllers(float)
{
    DisplayManager* d = GetDisplayManager();
    if (!d)
        return;
    // At most one action happens per frame, in this order: the platform's quit flag, then the quit
    // channel if escapeToQuit is set, then the toggle at the current size.
    if (qkGetQuitFlag())
        d->quit = 1;
    else if (Pressed(m_quit) && d->escapeToQuit)
        d->quit = 1;
    else if (Pressed(m_fullscreen))
        d->SetDisplayMode(d->width, d->height, 0, 1);
}

bool FullScreenToggleMode::Pressed(const InputChannel* c)
{
    // True only when the channel reports a crossed edge with a non-zero value. A null channel
    // never counts as pressed.
    return c && (c->edge & QI_EDGE_CROSSED) && c->value != 0;
}

void FullScreenToggleMode::DestroyMap()
{
    if (m_map)
        qiDestroyMap(m_map);
    m_map = nullptr;
    // The channels belong to the map and are cleared with it, so a second call does nothing.
    m_fullscreen = m_quit = nullptr;
}

// OpenDisplay looks the mode up by the hash of this same name.
void RegisterFullScreenToggleMode()
{
    RegisterModeFactory("CFMode_FullScreenToggle", alignof(FullScreenToggleMode), true, 0,
                        sizeof(FullScreenToggleMode), FactoryCreateOf<FullScreenToggleMode>,
                        FactoryPlacementOf<FullScreenToggleMode>);
}
