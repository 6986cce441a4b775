// The Global mode's state-change manager: moves between the front end, the game and a restart of the
// game level by removing the old framework modes below the Transition mode and creating the new ones,
// optionally behind a screen transition, announcing each step with the start-up's sequence events.
#pragma once

#include <cstdint>

#include "framework/events/EventListener.h"
#include "framework/events/PoolVector.h"
#include "framework/mode/FrameworkManager.h"

class CFMode;

enum StateChangeTarget : int32_t
{
    kStateChangeNone = 0,
    kStateChangeFrontEnd = 1,
    kStateChangeGame = 2,
    kStateChangeGameLevel = 3,
};

constexpr uint32_t kStateChangeSettleUpdates = 15;

class StateChangeManager : public FrameworkManager
{
  public:
    using CreateFn = void (*)(int32_t step, PoolVector<CFMode*>* modes);
    using NextStepFn = int32_t (*)(int32_t step);
    using RemovalsFn = void (*)(PoolVector<CFMode*>* modes);

    explicit StateChangeManager(CFMode* owner);
    ~StateChangeManager() override;
    void Update() override;

    // Ignored while a change runs; transition 0 changes at once, any other number plays that transition.
    void RequestStateChange(int32_t target, int32_t transition);
    bool IsChanging() const { return target != kStateChangeNone; }

    EventListener* listener = nullptr;
    uint8_t changeFlags = 0; // bit 0 a transition was requested for the running change
    int32_t target = kStateChangeNone;
    int32_t step = 7;
    int32_t phase = 1;
    PoolVector<CFMode*> modes;
    CreateFn create = nullptr;
    NextStepFn nextStep = nullptr;
    RemovalsFn removals = nullptr;
    uint32_t settleCounter = 0;
    bool transitionTaken = false; // heard during the StartTransition post

  private:
    bool RemovalCheck();
    bool AllStarted();
    void Finish();
};

// The manager in the Global mode's slot, or null.
StateChangeManager* GetStateChangeManager();
// Tells the transition module that the state-change manager will report the end of the transition just
// requested; installed by the transition layer (null: nobody to tell).
void SetStateChangeTransitionMarker(void (*marker)());
// Installs the manager's creator and the start-up's game-change request.
void InstallStateChangeManager();
