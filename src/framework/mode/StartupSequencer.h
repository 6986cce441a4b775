// The start-up sequencer of the BootLoad mode: plays the boot states one after another and, beside them,
// runs the seven start-up steps that create the Global, Menu, Transition and FrontEnd modes, announcing
// each step on StartupChannel; at the end it asks for the transition into the front end (or the game)
// and removes the BootLoad mode once the transition covers the screen.
#pragma once

#include <cstdint>

#include "app/CFMode.h"
#include "framework/events/EventListener.h"
#include "framework/events/PoolVector.h"
#include "framework/mode/FrameworkManager.h"

class CFBehaviour;

// What the sequencer needs of a boot state (the boot-state behaviours implement it).
class StartupBootState
{
  public:
    virtual ~StartupBootState() = default;
    virtual void Initialise(const FrameworkSectors& sectors) = 0;
    virtual void Update() = 0;
    virtual void OnPackageEvent(int32_t code, const PackageEventBlock& details) = 0;
    virtual void Enter() = 0;
    virtual void StepsDone() = 0;
    // Non-zero until the state has finished.
    virtual bool IsRunning() const = 0;
    // The data's first boolean: the start-up steps begin when this state is entered.
    virtual bool StartsSteps() const = 0;

    uint8_t bootFlags = 0; // bit 0 entered, bit 1 steps done, bit 2 the steps ran when it was entered
    CFBehaviour* screenFade = nullptr;
    CFBehaviour* controller = nullptr;
};

// Fills out (when not null) with the boot states of the main sector in node order and answers how many
// there are; installed by the boot-state layer. Without one the world has no boot states.
using BootStateCollector = int32_t (*)(Sector* mainSector, StartupBootState** out, int32_t capacity);
void SetBootStateCollector(BootStateCollector collector);
// The overlay-set behaviour (the screen fade) of the node that the main sector's "ScreenFade" setting
// names; every boot state gets it before it is initialised. Null when there is none.
CFBehaviour* FindBootScreenFade(Sector* mainSector);
// The controller behaviour of the node that the main sector's controller setting names; every boot state
// reads its buttons. Null when there is none.
CFBehaviour* FindBootController(Sector* mainSector);

// Asks the state-change manager for a change to the game with that transition; installed by the
// state-change layer (null: nobody takes the request).
using GameChangeRequest = void (*)(int32_t target, int32_t transition);
void SetStartupGameChangeRequest(GameChangeRequest request);

constexpr int32_t kStartupSequenceKind = 4;

struct StartupSteps
{
    int32_t runState = 0; // 0 idle, 1 running, 2 done
    int32_t step = 7;
    PoolVector<CFMode*> createdModes;
    int32_t skipFrontEnd = 0;
};

class StartupSequencer : public FrameworkManager
{
  public:
    explicit StartupSequencer(CFMode* bootLoad);
    ~StartupSequencer() override;
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    void Update() override;
    void OnPackageEvent(int32_t code, const PackageEventBlock& details);

    bool Finished() const { return (sequencerFlags & 0x4) != 0; }
    void RemoveBootLoad(); // queued, update only from now on

    EventListener* completionListener = nullptr;
    PoolVector<StartupBootState*> bootStates;
    uint32_t current = 0;
    StartupSteps* steps = nullptr;
    uint8_t sequencerFlags = 0; // bit 1 tell the current state when the steps are done; bit 2 finished
    int32_t finishTransition = 3;
    int32_t secondSetting = 2;
    bool transitionRequested = false; // heard during the finish post

  private:
    void ApplySettingsNodes(Sector* mainSector);
    void StartSteps();
    void RunStep();
    bool StepsReady();
    void Advance();
    void EnterBootState(StartupBootState* state);
    void Finish();
};
