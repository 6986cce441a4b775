// The mode stack: modes bottom to top, the per-frame schedule of their five stages, queued pushes and
// removals applied between frames, pause groups and package events. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/CFMode.h"

class AppGlobals;

enum ModeActionKind : int32_t
{
    MODE_ACTION_POP_TO = 0,
    MODE_ACTION_PUSH = 1,
    MODE_ACTION_REMOVE = 2,
    MODE_ACTION_REMOVE_RETRY = 3,
    MODE_ACTION_POP_ALL = 4,
    MODE_ACTION_REORDER = 5,
};

struct ModeAction
{
    int32_t kind;
    int32_t subKind;
    CFMode* mode;
    uint32_t modeNameHash; // 0 when the action names its mode by pointer
    CFMode* relative;
    int32_t value;
    int32_t force;
    int32_t position; // push: 1 = above the relative mode
};

struct ModeScheduleEntry
{
    float key;
    int16_t index; // mode's index in the stack
    uint8_t stage;
};

// Calls into subsystems the stack drives; each may be null.
struct ModeStackHooks
{
    void (*tickModules)(float thresholdMs) = nullptr;
    void (*beginScene)() = nullptr;
    void (*endScene)(uint32_t endSceneFlags) =
        nullptr; // renderer unlocks, display manager, debug menu, device
    // Replaces raising the kernel event "packagecallback" (registered by the stack).
    void (*raiseEvent)(const char* name, const PackageEventBlock& block) = nullptr;
    void (*entryCallbacks)(void* entry, const PackageEventBlock& block) = nullptr; // the entry's own pairs
    // Display-manager switches and steps of the frame; null: off / nothing.
    bool (*displaySuspended)() = nullptr;
    bool (*frameSkip)() = nullptr;                        // modes update only every tenth frame
    void (*publishRenderingMode)(CFMode* mode) = nullptr; // a world mode (flag 0x8), else null
    // Before a mode renders: its render settings and the display scale; eye 0 or 1 for a mode that
    // chooses one (flag 0x20, the eye by flag 0x40), -1 for the display manager's end-of-eye choice.
    void (*renderSettings)(CFMode* mode, int eye) = nullptr;
    void (*frameEnd)() = nullptr; // frame callback, per-frame counters, parity
    // The renderers' shared geometry containers: locked as the scene begins, before any render stage,
    // and unlocked as it ends, before the end-scene hook.
    void (*lockContainers)() = nullptr;
    void (*unlockContainers)() = nullptr;
};

class ModeStack
{
  public:
    // Reads "modestackdepth", "modestackactionqueuesize" and "endsceneflags" from the configuration.
    ModeStack();
    ModeStack(int32_t depth, int32_t queueCapacity, uint32_t endSceneFlags);
    ~ModeStack();
    ModeStack(const ModeStack&) = delete;
    ModeStack& operator=(const ModeStack&) = delete;

    // Queued operations, applied by ProcessActions.
    bool QueuePush(CFMode* relative, CFMode* mode, int32_t position, int32_t value);
    CFMode* CreateModeByHash(CFMode* relative, uint32_t classHash, int32_t position, int32_t value);
    CFMode* CreateModeByName(CFMode* relative, const char* className, int32_t position, int32_t value);
    void QueueRemove(CFMode* mode, int32_t value);
    void QueueRemoveByName(const char* name, int32_t value);
    void QueuePopTo(CFMode* mode, bool popItToo, int32_t value);
    void QueuePopAll(bool force, int32_t value);
    void QueueReorder(int32_t type, CFMode* mode, int32_t value);
    bool IsRemoveQueued(const CFMode* mode) const;
    bool IsRemoveQueuedByHash(uint32_t hash) const;
    CFMode* FindMode(uint32_t hash, bool includeQueuedPushes, bool skipRemoving) const;
    CFMode* FindModeByName(const char* name, bool includeQueuedPushes, bool skipRemoving) const;

    // Immediate operations. Push refuses (false, log line) when the stack is full.
    bool Push(CFMode* relative, CFMode* mode, int32_t position, int32_t value);
    void Pop(int32_t value);
    void PopTo(CFMode* mode, int32_t value);
    void RemoveMode(CFMode* mode, int32_t value, bool leaveHole);
    void Reorder(int32_t type, CFMode* mode, int32_t value); // 0 top, 1 up, 2 down, 3 bottom
    void PopAll(bool force, int32_t value);

    void ProcessActions();
    void BuildSchedule();
    void ApplySchedule();

    void SetPausedGroups(bool set, uint32_t groups);
    void OnPackageEvent(int32_t event, void* entry, int32_t value);
    void AddPackageCallback(void (*fn)(const PackageEventBlock&, void*), void* argument);

    // Per-frame updates; both end by applying queued actions or rebuilding a dirty schedule.
    // seconds: the frame's time step, handed to the modes' controllers.
    void Update(float seconds);
    void UpdateWithoutDisplay(float seconds);
    void EndScene();

    // Frame clock of the display manager, given each frame.
    void SetFrameClock(float deltaTime, float steps);
    float FrameDeltaTime() const { return m_frameDeltaTime; }
    float FrameSteps() const { return m_frameSteps; }

    // The display layer's active render-target chain (swapped by modes with flag 0x10).
    void* SwapRenderChain(void* chain);
    void* RenderChain() const { return m_renderChain; }

    void SetHooks(const ModeStackHooks& hooks) { m_hooks = hooks; }
    // Installed by the engine layers, which can reach the renderers.
    void SetContainerHooks(void (*lock)(), void (*unlock)())
    {
        m_hooks.lockContainers = lock;
        m_hooks.unlockContainers = unlock;
    }
    void SetAppGlobals(AppGlobals* globals) { m_globals = globals; }
    void MarkDirty() { m_dirty = true; }
    bool Dirty() const { return m_dirty; }
    uint32_t PausedGroups() const { return m_pausedGroups; }
    int32_t Count() const { return int32_t(m_modes.size()); }
    int32_t Depth() const { return m_depth; }
    CFMode* ModeAt(int32_t index) const;
    int32_t IndexOf(const CFMode* mode) const;
    CFMode* CurrentMode() const { return m_current; }
    int32_t QueuedActions() const { return int32_t(m_queue.size()); }
    const std::vector<ModeScheduleEntry>& Schedule() const { return m_schedule; }
    uint32_t EndSceneFlags() const { return m_endSceneFlags; }

  private:
    bool Append(const ModeAction& action);
    void Leave(int32_t index, int32_t value, bool leaveHole);
    void RemoveResolved(CFMode* mode, int32_t value, bool leaveHole);
    void SetCurrent(CFMode* mode);
    void CompactModes();
    void RunStage(CFMode* mode, int stage, float seconds, bool withDisplay);
    void FinishFrame();
    // Calls visit(mode, entry) for each live entry of a copy of the schedule, ticking the modules first.
    template <typename Visit> void WalkSchedule(Visit visit);

    uint32_t m_pausedGroups = 0;
    uint32_t m_frameNumber = 0; // frames updated, for the frame-skip switch
    std::vector<ModeScheduleEntry> m_schedule;
    std::vector<CFMode*> m_modes; // may hold holes (null) while actions are processed
    int32_t m_depth;
    std::vector<ModeAction> m_queue;
    int32_t m_queueCapacity;
    int8_t m_sceneStart = 0;
    int8_t m_sceneEnd = 80;
    bool m_dirty = false;
    bool m_processing = false;
    CFMode* m_current = nullptr;
    AppGlobals* m_globals = nullptr;
    uint32_t m_endSceneFlags;
    float m_frameDeltaTime = 0.0f;
    float m_frameSteps = 0.0f;
    void* m_renderChain = nullptr;
    ModeStackHooks m_hooks;
    struct Callback
    {
        void (*fn)(const PackageEventBlock&, void*);
        void* argument;
    };
    std::vector<Callback> m_packageCallbacks;
};
