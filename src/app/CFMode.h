// Base class of every mode: stage requests, priorities, states and exclusivity, pause groups, contexts.
#pragma once

#include <cstdint>

class ModeStack;
class CFController;
class CFCameraContext;
class CFDisplayContext;
class CFLightingContext;
class CFSoundContext;
struct ClassFactoryEntry;

enum ModeStage : int
{
    MODE_STAGE_CONTROLLERS = 0,
    MODE_STAGE_UPDATE = 1,
    MODE_STAGE_LATE_UPDATE = 2,
    MODE_STAGE_RENDER = 3,
    MODE_STAGE_POST_RENDER = 4,
    MODE_STAGE_COUNT = 5,
};
constexpr uint32_t MODE_ALL_STAGES = 0x1F;
// Further bits of the stage mask that world modes carry; no stage reads them.
constexpr uint32_t MODE_STAGE_BIT7 = 0x80;
constexpr uint32_t MODE_STAGE_BIT8 = 0x100;

// Bits of a mode's input mask.
enum : uint32_t
{
    MODE_INPUT_CONTROLLERS = 0x1,
    MODE_INPUT_RENDER = 0x8,
};

// Per-stage states.
enum : int32_t
{
    MODE_STATE_NORMAL = 0,
    MODE_STATE_ALWAYS = 1, // runs regardless of exclusivity; any other value never runs
};

// Mode flags.
enum : uint32_t
{
    MODE_FLAG_KEEP_ON_POPALL = 0x1,
    MODE_FLAG_EXTRA_REFERENCE = 0x2,
    MODE_FLAG_REJECTED = 0x4,
    MODE_FLAG_WORLD = 0x8,
    MODE_FLAG_TAKES_RENDER_CHAIN = 0x10,
    MODE_FLAG_STEREO_A = 0x20,
    MODE_FLAG_STEREO_B = 0x40,
    MODE_FLAG_NEVER_POPPED = 0x80,
};

// Parameter block of a package event.
struct PackageEventBlock
{
    void* entry;
    int32_t value;
    int32_t event;
    char eventText[256];
};

class CFMode
{
  public:
    explicit CFMode(const char* name);
    virtual ~CFMode();

    virtual void Activate(int32_t) {}
    virtual void BeginRemove(int32_t) {}
    virtual bool IsReady(int32_t) { return true; }
    virtual void Exit(int32_t) {}
    virtual void OnRemoved(int32_t value);
    virtual void Update();
    virtual void UpdatePaused() {}
    virtual void LateUpdate() {}
    virtual void Render(); // applies the camera and display contexts
    virtual void PostRender() {}
    virtual void UpdateControllers(float seconds); // the camera context's controls
    virtual void OnStageLeadGained(uint32_t stages);
    virtual void OnStageLeadLost(uint32_t stages);
    virtual void OnStagesStarted(uint32_t) {}
    virtual void OnStagesStopped(uint32_t) {}
    virtual void OnPauseChanged(bool) {}
    virtual void OnPackageEvent(int32_t, const PackageEventBlock&) {}

    // Context factories: the refcounted classes "CFCameraContext", "CFLightingContext",
    // "CFDisplayContext" and "CFSoundContext"; null when the class is not registered.
    virtual CFCameraContext* CreateCameraContext();
    virtual CFLightingContext* CreateLightingContext();
    virtual CFDisplayContext* CreateDisplayContext();
    virtual CFSoundContext* CreateSoundContext();
    // Adds a controller to the mode's ring (its reference passes to the mode); without one, a new one of
    // the registered class "CFController". Null when none can be made.
    CFController* AddController(CFController* controller = nullptr);
    // Takes a controller out of the ring and drops the mode's reference; nothing when it is not the mode's.
    void RemoveController(CFController* controller);
    // Creates the contexts the mode does not have yet (the stack calls it before Activate).
    void CreateContexts();
    // Deletes the contexts, releases the controllers and lets the package handler forget the mode.
    void DestroyContexts();
    // Called by DestroyContexts with the mode (the package handler's ReleaseOwner); null: none.
    static void SetReleaseOwnerHook(void (*hook)(CFMode* mode));

    void AddRef() { ++refCount; }
    void Release(); // deletes at 0

    void SetStageMask(uint32_t bits, uint32_t mask);
    void SetExclusiveStages(uint32_t bits, uint32_t mask);
    void ClearStages(uint32_t mask);
    void QueueRemove(int32_t value);
    bool IsPaused() const;

    ModeStack* owner = nullptr;
    const char* name;
    CFController* controllers = nullptr;
    int8_t priorities[MODE_STAGE_COUNT] = {-60, -20, 20, 60, 100};
    int32_t states[MODE_STAGE_COUNT] = {};
    uint32_t exclusiveStages = 0;
    uint32_t requestedStages = 0;
    uint32_t inputMask = 0;
    uint32_t leadStages = 0, previousLeadStages = 0;
    uint32_t runningStages = 0, previousRunningStages = 0;
    uint32_t pauseGroups = 2;
    uint32_t flags = MODE_FLAG_EXTRA_REFERENCE;
    CFCameraContext* cameraContext = nullptr;
    CFDisplayContext* displayContext = nullptr;
    CFLightingContext* lightingContext = nullptr;
    CFSoundContext* soundContext = nullptr;
    float modeTime = 0.0f;
    float modeSeconds = 0.0f;
    void* savedRenderChain = nullptr;
    int32_t refCount = 1;
    uint32_t nameHash;
    const ClassFactoryEntry* factoryEntry = nullptr; // the registry entry that created it, when one did

  private:
    void MarkDirty();
};

// The world mode the stack is working on, else null.
extern CFMode* CurrentWorldMode;

// The sound path, fixed at start-up: true when "legacyaudio" sends sounds through the modes' sound
// contexts, false when they go through the sound event player.
bool IsLegacyAudio();
class SoundEventPlayer;
// The sound event player, or null when there is none (the legacy sound path, or none installed).
SoundEventPlayer* GetSoundEventPlayer();
