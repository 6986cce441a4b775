// The display device: start-up, opening with its fall-back ladder, mode changes, suspend and resume, closing.
#pragma once

#include "display/qdDisplayState.h"

#include <cstdint>

enum class plGfxBackend : uint32_t;

// Services the display calls in other layers. Any hook may be null. The defaults use the kernel's
// named events for "_Resume", its module callbacks and update around the present (flag 0x1), its
// deferred calls after the present, a 10 ms sleep per wait step and its message pump during the
// device-loss wait (a quit asked for there ends the wait); the idle service is left to the application. Set
// before qdInitDisplay or between frames, main thread only.
struct qdDisplayHooks
{
    void (*registerEvent)(const char* name);
    void (*unregisterEvent)(const char* name);
    void (*raiseEvent)(const char* name); // "_Resume" after every reset
    void (*waitStep)();                   // one 10 ms step of the device-loss wait
    void (*pumpMessages)();               // window messages during the device-loss wait
    void (*idle)();                       // the kernel's idle service during the wait
    void (*beforePresent)();              // present flag 0x1: modules' phase 4 and the kernel update
    void (*afterPresent)();               // present flag 0x1: modules' phase 5
    void (*deferredCalls)();              // one pass of the kernel's deferred calls
    void (*applyShaders)();               // shaders and constants before each draw; null = built-in
};

void qdSetDisplayHooks(const qdDisplayHooks& hooks);
void qdResetDisplayHooks();
const qdDisplayHooks& qdGetDisplayHooks();

// Families of device resources, suspended before a reset and resumed after it in this order.
// Vertex and index buffers are the display's own; the other families plug in their calls here.
constexpr uint32_t QD_FAMILY_RENDER_TARGETS = 0;
constexpr uint32_t QD_FAMILY_TEXTURES = 1;
constexpr uint32_t QD_FAMILY_VERTEX_BUFFERS = 2;
constexpr uint32_t QD_FAMILY_INDEX_BUFFERS = 3;
constexpr uint32_t QD_FAMILY_OCCLUSION_QUERIES = 4;
constexpr uint32_t QD_FAMILY_GPU_TIMERS = 5;
constexpr uint32_t QD_FAMILY_COUNT = 6;

struct qdDeviceFamilyHooks
{
    void (*suspend)();
    void (*resume)();
};

// Ignored for the buffer families and for ids of QD_FAMILY_COUNT and above.
void qdSetDeviceFamilyHooks(uint32_t family, const qdDeviceFamilyHooks& hooks);

// Chooses the graphics backend the next opening creates (OpenGL by default). The null backend
// keeps state and records calls and needs no video driver; an opening with QD_DISPLAY_NONE
// (headless) always takes it, so a headless run keeps every display state without a window.
void qdSetDisplayBackend(plGfxBackend backend);
// Every device the next openings create presents at once, as with QD_DISPLAY_IMMEDIATE, never held to
// the display rate: for runs on a fixed clock, whose game time does not follow the wall clock.
void qdSetPresentImmediately(bool immediately);
// The device of the display (null while none was created). Owned by the display.
plGfxDevice* qdGetDevice();

int qdInitDisplay();
void qdShutdownDisplay();
void qdSetHostWindow(void* hostWindow);
void qdSetNotifyWindow(void* window);
void qdSetWindowOptions(int32_t x, int32_t y, float scale, int32_t width, int32_t height, int32_t borderless,
                        int32_t fixedSize);
void qdGetDesktopSize(int32_t* right, int32_t* bottom);
// Resizes the window so that its client area is width x height, keeping its place, and shows it.
void qdSetClientSize(uint32_t window, int32_t width, int32_t height);
int qdOpenDisplay(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits, uint32_t flags);
int qdOpenDisplayDevice(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits,
                        uint32_t flags);
int qdCreateDevice(int reset);
int qdChangeDisplayMode(uint16_t width, uint16_t height, uint32_t ignored, int32_t toggleWindowed);
int qdFindSmallerDisplayMode();
void qdChooseDepthFormat(uint32_t adapter, plGfxFormat* format, uint8_t* depthBits);
void* qdApplyWindowRegion(void* window, int32_t width, int32_t height);
void qdCloseDisplay(int32_t full);
int qdReleaseDevice();
void qdSuspendDevice(DisplayResumeRecord* record);
void qdSuspendDeviceForWindow(DisplayResumeRecord* record);
void qdResumeDevice(DisplayResumeRecord* record);
void qdSaveDeviceStates();
void qdRestoreDeviceStates();
void qdSetDefaultDeviceStates();
void qdSetFogRange(float start, float end);
void qdSetFogColour(int32_t red, int32_t green, int32_t blue);
// Fills the eight engine colour tables.
void qdFillColourTables();

// Convenience for callers: the display is open, the frame counter, the headless flag.
inline bool qdIsDisplayOpen()
{
    return (qdDisplay.flags & QD_DISPLAY_OPEN) != 0 && qdDisplay.deviceCreated;
}
inline uint32_t qdGetFrameCounter()
{
    return qdDisplay.frameCounter;
}
inline bool qdIsHeadless(uint32_t flags)
{
    return (flags & QD_DISPLAY_NONE) != 0;
}
// Simulates a device loss: the next present finds the device lost for lostChecks tests.
void qdForceDeviceLost(uint32_t lostChecks);
