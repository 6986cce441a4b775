// Stand-ins for calls into subsystems that are not here yet; each is replaced by the real call.
#pragma once

#include "app/FrameLimiter.h"

#include <cstdint>

struct GameIdentityRecord;

// What the run loop reads and writes of the display manager.
struct StandInDisplayManager
{
    int16_t pendingStarts = 0;
    uint8_t quit = 0;
    uint8_t present = 1;
    int32_t frameRateLimit = 1;
    uint64_t limiterWaitTicks = 0;
    FrameRateTable rates;
    uint32_t displayFlags = 64; // 0x80: no display
    uint16_t width = 0;
    uint16_t height = 0;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float realFrameTime = 1.0f / 60.0f;
    float frameSteps = 1.0f;
    int32_t requestedValue = 0;
    int32_t currentValue = 0;
    uint64_t lastFrameTicks = 0;
    uint32_t frameCounter = 0;
};

constexpr uint32_t DISPLAY_FLAG_NO_DISPLAY = 0x80;

// Kernel start and shut-down, modules and service step.
int StandIn_KernelInit(GameIdentityRecord* identity, void* settings, void* block, int64_t heapBytes,
                       int32_t reservedBytes, uint32_t flags, int32_t extra);
void StandIn_KernelShutdown();
int StandIn_KernelExitCode();
void StandIn_ModuleCallbacks(int slot);
void StandIn_KernelUpdate(uint32_t flags);
void StandIn_TickModules(float thresholdMs);
void StandIn_SetVerboseLevel(int32_t level, int32_t a, int32_t b);
void StandIn_EnableRegions(bool on);
// Timers.
uint64_t StandIn_GetTicks();
uint64_t StandIn_TicksDiff(uint64_t from, uint64_t to);
double StandIn_TicksToMilliseconds(uint64_t ticks);
void StandIn_Sleep(uint32_t ms);
// Tasks and threads.
void StandIn_InitTaskSystem(int32_t tasks, int32_t immediateTasks, int32_t pools);
void StandIn_CreateTaskPool(int32_t index, const char* name, int32_t slots);
void StandIn_DestroyTaskPool(int32_t index);
void StandIn_SetMaxThreads(int32_t count);
void StandIn_ResizeWorkerPool();
// Audio, video and input layers.
void StandIn_SetMicDftMinFrequency(int32_t hz);
void StandIn_SetDftHighestFrequency(int32_t hz);
void StandIn_SetMaxVideoInstances(int32_t count);
void StandIn_SetMaxSequences(int32_t count);
void StandIn_SetMaxParts(int32_t count);
void StandIn_SetLegacyAudio(int32_t on);
void StandIn_SoundLayerUpdate();
int StandIn_InputUpdate(float seconds);
void StandIn_CloseAllVideo();
bool StandIn_VideosActive();
// Application globals, factories, managers, mode stack.
void* StandIn_CreateAppGlobals(int32_t entriesPerPage, int32_t pages, int32_t preallocPages);
void StandIn_SetAppGlobalsCapacity(void* globals, int32_t capacity);
void StandIn_DestroyAppGlobals(void* globals);
void StandIn_CreateFactoryTables(int32_t refCounted, int32_t entityData, int32_t modes);
void StandIn_CreateManagers();
void StandIn_DestroyManagers();
void StandIn_CreateNamedTimerRegistry();
void StandIn_RegisterFrameworkClasses();
void StandIn_InitWorldSystem();
void StandIn_ShutdownWorldSystem();
void StandIn_RegisterStockActions();
void StandIn_CreatePackageHandler();
void StandIn_InitManagers();
void StandIn_PackageHandlerUpdate();
void StandIn_UnloadAllPackages();
void StandIn_SoundManagerUpdate();
void StandIn_VideoStreamManagerUpdate();
void StandIn_SetPropertyTasks(int32_t count);
void StandIn_ModeStackProcessActions();
void StandIn_ModeStackUpdate(int inputResult);
void StandIn_ModeStackPopAll();
void StandIn_StartFromOptions();
void StandIn_DefaultDisplayContextUpdate(float frameSteps);
// Clear colour of the display context the present goes with (red, green, blue, alpha).
void StandIn_ChooseClearColour(int32_t colour[4]);
// Display manager and display device.
StandInDisplayManager* StandIn_DisplayManager();
void StandIn_DisplayManagerInit();
int StandIn_DisplayManagerOpenDisplay();
void StandIn_DisplayManagerUpdateFrameTime();
void StandIn_DisplayManagerShutdown();
void StandIn_DisplaySetHostWindow(uint64_t window);
void StandIn_DisplaySetNotifyWindow(uint64_t window);
void StandIn_DisplaySetWindowOptions(int32_t x, int32_t y, float scale, int32_t width, int32_t height,
                                     int32_t borderless, int32_t fixedSize);
void StandIn_DisplaySetAllowLowSpec(int32_t allow);
void StandIn_DisplayCreateRenderPools(int32_t verts2d, int32_t verts3d, int32_t quads);
void StandIn_DisplaySetupStereoscopy();
void StandIn_DisplaySetNearFar(float nearClip, float farClip);
void StandIn_DisplayBeginFrame();
void StandIn_DisplaySetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void StandIn_DisplayPresent(int32_t red, int32_t green, int32_t blue, int32_t alpha, int flags);
uint64_t StandIn_DisplayLastPresentTicks();
double StandIn_DisplayLastPresentMs();
void StandIn_SetSearchPaths(const char* const* paths, int count);
