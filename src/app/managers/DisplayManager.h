// The display manager: the frame clock, the display and timing options, the quit decision and the
// display opening and mode changes.
#pragma once

#include "app/FrameLimiter.h"
#include "app/VertexPool.h"
#include "app/managers/Stereoscopy.h"
#include "kernel/TFArray.h"
#include "kernel/services/qkLock.h"

#include <cstdint>

class CFMode;
class ModeStack;
struct IndexBuffer;

// Frame clock, read everywhere.
extern float FrameDeltaTime; // scaled and clamped seconds of this frame
extern float FrameSteps;     // FrameDeltaTime x 60
extern float RealFrameTime;  // unscaled, unclamped seconds
extern float RealFrameSteps; // RealFrameTime x 60
extern float AccumulatedFrameSteps;
extern float AccumulatedFrameTime;
extern uint32_t FrameCounter;

// The world layer's light table, made by Init with "maxnoofpotlights" entries and released by Shutdown.
// The world layer installs them at start-up; without them there is no table.
struct DisplayWorldHooks
{
    void (*createLightTable)(int32_t size);
    void (*releaseLightTable)();
};
void SetDisplayWorldHooks(const DisplayWorldHooks& hooks);

constexpr uint32_t DISPLAY_FLAG_WINDOWED = 0x20;
constexpr uint32_t DISPLAY_FLAG_NO_DISPLAY = 0x80;

class DisplayManager
{
  public:
    DisplayManager();
    ~DisplayManager();
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    // Reads the options, selects the language, starts the clock.
    void Init();
    // Headless: 1 at once. Otherwise opens the display, reads its real size back and queues the
    // full-screen toggle mode on the stack given.
    int OpenDisplay(ModeStack* stack);
    void UpdateFrameTime();
    void SetDisplayMode(uint16_t newWidth, uint16_t newHeight, int32_t windowed, int32_t flags);
    void SelectLanguage();
    void Shutdown();
    void Release();
    // The shared "_quadRendering" index buffer: quads of 4 vertices as triangles (i, i+1, i+2, i, i+2, i+3).
    int CreateQuadIndexBuffer(int32_t quads);
    // Switches the stereoscopy preset (preset 9 belongs to the display profile and is ignored).
    void SetStereoscopyPreset(int32_t preset);
    // With "stereoscopySupport": the header textures and the preset of "stereoscopyPreset".
    void SetupStereoscopy();
    Stereoscopy stereoscopy;

    uint64_t previousTicks = 0;
    uint64_t currentTicks = 0;
    uint64_t limiterWaitTicks = 0;
    float minimumRate = 10.0f;
    float targetRate = 60.0f;
    FrameRateTable rates;
    int32_t frameRateLimit = 1;
    int32_t fixedRate = 0;
    int32_t timeout = 0;
    float timeScale = 1.0f;
    int32_t timeScaleEnabled = 0;
    int32_t fixedStep = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t colourBits = 32;
    uint8_t depthBits = 24;
    uint32_t displayFlags = 64;
    uint32_t displayOptions = 0; // bit 1: greyscale output
    int32_t requestedValue = 0;
    int32_t currentValue = 0;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    uint8_t quit = 0;
    uint8_t present = 1;
    int16_t pendingStarts = 0;
    int32_t escapeToQuit = 0;
    float timeFactor = 1.0f;
    uint32_t supportedLanguages = 0; // from the game's identity; bit n: language n
    int32_t defaultLanguage = 0;
    int32_t fontBufferSize = 4096;
    int32_t ringBufferSize = 4;
    int32_t ringBufferThreshold = 3;
    int32_t maxPotLights = 32;
    // The present's timing, for the frame limiter.
    uint64_t lastPresentTicks = 0;
    double lastPresentMs = 0.0;
    IndexBuffer* quadIndexBuffer = nullptr;
    // Engine-heap block owned by the manager, freed at shut-down.
    void* ownedBuffer = nullptr;
    TFArray<void*> arrays[2];
    // Guards the world's counter of generated names; made by Init, deleted by Shutdown.
    KernelLock generatedNameLock;
    // Tick source (tests put a fake clock here).
    uint64_t (*getTicks)() = nullptr;

    // Switches the mode stack reads each frame: a suspended display runs no controller or update stage;
    // with frame skip on, modes update only every tenth frame.
    bool suspended = false;
    bool frameSkip = false;
    // The shared dynamic vertex pools: 3D in stock format 0, 2D in stock format 1, drawn through the
    // display layer. CreateRenderPools sizes them from "verts3d" and "verts2d".
    VertexPool pool3d, pool2d;
    void CreateRenderPools(int32_t verts2d, int32_t verts3d);
    // The world mode (flag 0x8) rendering now, else null; set by the mode stack.
    CFMode* renderingMode = nullptr;
    // The eye a mode renders: 0 or 1 chosen by the mode, -1 the hook's own choice. Null: none.
    void (*eyeHook)(int32_t eye) = nullptr;
    // Called at the end of each stack frame, after which the parity toggles.
    void (*frameCallback)() = nullptr;
    uint32_t frameParity = 0;

    // Restore rectangle of the window-resize callback.
    int32_t rememberedLeft = 0, rememberedTop = 0;
    int32_t restoreRect[4] = {};
    bool hasRestoreRect = false;
    bool restoring = false;
};

// The one display manager (null before start-up and after shut-down).
DisplayManager* GetDisplayManager();
DisplayManager* CreateDisplayManager();
void DestroyDisplayManager();
// The present of the run loop, timed for the frame limiter.
void DisplayPresent(DisplayManager* display, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                    uint32_t flags);
// Window messages of the resize callback.
void DisplayWindowResize(uint32_t message, uint32_t kind, int32_t left, int32_t top, int32_t right,
                         int32_t bottom);

// Told when a stereoscopy preset switches stereoscopy on (any preset but 0) or off (the resource layer's
// stock stereoscopy materials follow it). Null: nobody is told.
void SetStereoscopySwitchHook(void (*hook)(bool on));

// The mode that toggles full screen and turns the quit key into the manager's quit flag.
void RegisterFullScreenToggleMode();
