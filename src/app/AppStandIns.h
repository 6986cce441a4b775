// Stand-ins for calls into subsystems that are not here yet; each is replaced by the real call.
#pragma once

#include "app/FrameLimiter.h"

#include <cstdint>

// The display manager: what the run loop reads and writes of it, its frame clock, and the least
// of its display opening (options to display flags, open, present).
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
    uint8_t colourBits = 32;
    uint8_t depthBits = 24;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float realFrameTime = 1.0f / 60.0f;
    float frameDeltaTime = 1.0f / 60.0f;
    float frameSteps = 1.0f;
    int32_t requestedValue = 0;
    int32_t currentValue = 0;
    uint64_t lastFrameTicks = 0;
    uint64_t lastPresentTicks = 0;
    double lastPresentMs = 0.0;
    uint32_t frameCounter = 0;
};

constexpr uint32_t DISPLAY_FLAG_WINDOWED = 0x20;
constexpr uint32_t DISPLAY_FLAG_NO_DISPLAY = 0x80;

// Video layer settings.
void StandIn_SetMaxVideoInstances(int32_t count);
void StandIn_CloseAllVideo();
bool StandIn_VideosActive();
// Managers and registries that are not here yet.
void StandIn_CreateSoundManagers();
void StandIn_DestroySoundManagers();
void StandIn_CreateNamedTimerRegistry();
void StandIn_DestroyNamedTimerRegistry();
void StandIn_RegisterFrameworkClasses();
void StandIn_InitSoundManagers();
void StandIn_SoundManagerUpdate();
void StandIn_VideoStreamManagerUpdate();
void StandIn_SetPropertyTasks(int32_t count);
void StandIn_DefaultDisplayContextUpdate(float frameSteps);
// Clear colour of the display context the present goes with (red, green, blue, alpha).
void StandIn_ChooseClearColour(int32_t colour[4]);
void StandIn_DisplayCreateRenderPools(int32_t verts2d, int32_t verts3d, int32_t quads);
void StandIn_DisplaySetupStereoscopy();

// The display manager.
StandInDisplayManager* StandIn_DisplayManager();
void StandIn_DisplayManagerReset();
// Rate table, display size and flags from the options.
void StandIn_DisplayManagerInit();
// Headless: nothing to open. Otherwise opens the display and reads its actual size back.
int StandIn_DisplayManagerOpenDisplay();
void StandIn_DisplayManagerUpdateFrameTime();
void StandIn_DisplayManagerShutdown();
// The present of the run loop: the display's, timed for the frame limiter.
void StandIn_DisplayPresent(int32_t red, int32_t green, int32_t blue, int32_t alpha, uint32_t flags);
