// The core manager: the frame counter, the running clock, the update list of Updatable objects, the
// exit starter, the framework state record, the start-up hook caller and the achievement reporter.
#pragma once

#include <cstdint>

#include "framework/events/EventListener.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/utils/FrameworkUtilities.h"

class AchievementReporter;
class Updatable;
struct StartupHookCaller;

constexpr int32_t kUpdateListPending = 5;

// Updatable objects in announcement order; additions while the list is walked wait (at most 5 a walk),
// removals while it is walked take the entry out of the walk at once.
class UpdateList
{
  public:
    UpdateList();
    ~UpdateList();
    void Add(Updatable* u);
    void Remove(Updatable* u);
    void UpdateAll();
    uint32_t Count() const;
    Updatable* At(uint32_t i) const { return items[i]; }

    PoolVector<Updatable*> items;
    Updatable* pendingAdds[kUpdateListPending] = {};
    int32_t pendingAddCount = 0;
    bool walking = false;
    bool removedDuringWalk = false;
};

// {running flag, name, number, three values, flags}: fade out for half a second, then quit.
struct SystemExitStarter
{
    uint8_t running = 0;
    char name[16] = {};
    int32_t number = 0;
    int32_t values[3] = {};
    uint8_t flags = 0; // bit 0 waiting for the fade
};

// The framework state (0 boot, 1 front end, 2 game, 3 transition) and a joined flag.
struct FrameworkStateRecord
{
    EventListener* listener = nullptr;
    int32_t state = 0;
    uint8_t flags = 0;
};

class CoreManager : public FrameworkManager
{
  public:
    explicit CoreManager(CFMode* owner);
    ~CoreManager() override;
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // Advances the frame counter, then updates the update list.
    void Update() override;

    float RunningSeconds() const { return clock.ElapsedSeconds(); }

    uint64_t frameCounter = 0;
    Stopwatch clock;
    EventListener* mainListener = nullptr;   // FrameworkChannel (and StateReportChannel while exiting)
    EventListener* secondListener = nullptr; // for the parts that need other channels
    UpdateList updateList;
    SystemExitStarter exitStarter;
    FrameworkStateRecord* stateRecord = nullptr;
    StartupHookCaller* hookCaller = nullptr;   // only when multiplayer is enabled
    AchievementReporter* reporter = nullptr;   // only when statistics are enabled and achievements are on
};

// The framework state kept by the core manager; 0 (boot) without one.
int32_t GetFrameworkState();
// The core manager's 64-bit frame counter; 0 without one.
uint64_t GetFrameworkFrameCounter();
