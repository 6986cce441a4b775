// Framework state changes: phases that remove the old modes, steps that create the new ones.
#include "framework/mode/StateChangeManager.h"

#include "app/ModeStack.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/StartupSequencer.h"
#include "framework/utils/FrameworkSettings.h"
#include "app/Application.h"
#include "kernel/services/qkLog.h"

using namespace tarsktech::framework::mode;

namespace
{
// Called after a change's StartTransition was taken; while null, nothing is told.
void (*g_scMarker)() = nullptr;

// Creates the mode relative to the Transition mode with above 0. A failed creation is logged and
// not listed, so the change does not wait for it.
CFMode* ScCreateBelowTransition(const char* className, PoolVector<CFMode*>* modes)
{
    CFMode* transition = Transition::Instance();
    ModeStack* stack = GetApplicationModeStack();
    if (!stack)
        return nullptr;
    CFMode* mode = stack->CreateModeByName(transition, className, 0, 0);
    if (mode)
        modes->PushBack(mode);
    else
        qkLog("StateChangeManager: ERROR - could not create %s\n", className);
    return mode;
}

// A listed mode can go without the manager (the shut-down removes the game modes); it must not be
// looked at after that. A mode whose world still loads is alive: dropping it let the change end (and its
// transition uncover) before that mode had started.
bool ScModeAlive(const CFMode* mode)
{
    // Only these classes are listed; each pointer is cleared when its mode is destroyed.
    return mode && (mode == FrontEnd::Created() || mode == Game::Created() || mode == GameLevel::Created());
}

// Walks from the end so that Erase never shifts an entry not yet visited; an empty list does not
// loop.
void ScDropGoneModes(PoolVector<CFMode*>* modes)
{
    for (uint32_t i = modes->Count(); i-- > 0;)
        if (!ScModeAlive((*modes)[i]))
            modes->Erase(i);
}

void ScAddIfExists(CFMode* mode, PoolVector<CFMode*>* modes)
{
    if (mode)
        modes->PushBack(mode);
}

void ScCreateFrontEnd(int32_t step, PoolVector<CFMode*>* modes)
{
    if (step == 3)
        ScCreateBelowTransition("tarsktech::framework::mode::FrontEnd", modes);
}
// Game also creates GameLevel when project flag bit 0x2 is set; all three creators act only at
// step 3.
void ScCreateGame(int32_t step, PoolVector<CFMode*>* modes)
{
    if (step != 3)
        return;
    ScCreateBelowTransition("tarsktech::framework::mode::Game", modes);
    if (GetProjectFlags() & 0x2)
        ScCreateBelowTransition("tarsktech::framework::mode::GameLevel", modes);
}
void ScCreateGameLevel(int32_t step, PoolVector<CFMode*>* modes)
{
    if (step == 3)
        ScCreateBelowTransition("tarsktech::framework::mode::GameLevel", modes);
}

// GameLevel is listed before Game; only instances that exist are listed.
void ScRemoveGameModes(PoolVector<CFMode*>* modes)
{
    ScAddIfExists(GameLevel::Instance(), modes);
    ScAddIfExists(Game::Instance(), modes);
}
void ScRemoveFrontEnd(PoolVector<CFMode*>* modes)
{
    ScAddIfExists(FrontEnd::Instance(), modes);
}
void ScRemoveGameLevel(PoolVector<CFMode*>* modes)
{
    ScAddIfExists(GameLevel::Instance(), modes);
}

// After removal the steps run 0, 2, 3, 4, 6, then 7. Steps 1 and 5 are never visited, and any
// other value also goes to 7.
int32_t ScNextStep(int32_t step)
{
    switch (step)
    {
    case 0:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    default:
        return 7;
    }
}

void ScCovered(const FrameworkEvent*, void* owner)
{
    auto* self = static_cast<StateChangeManager*>(owner);
    // Only a change that played a transition restarts here: until the screen is covered its step
    // is 7, which Update ignores.
    if (self->changeFlags & 0x1)
    {
        self->step = 0;
        self->phase = 0;
    }
}

void ScRequested(const FrameworkEvent*, void* owner)
{
    static_cast<StateChangeManager*>(owner)->transitionTaken = true;
}

FrameworkManager* ScCreateManager(CFMode* owner)
{
    return NewFrameworkObject<StateChangeManager>(kPoolModeChanges, owner);
}

void ScStartupGameChange(int32_t target, int32_t transition)
{
    if (StateChangeManager* manager = GetStateChangeManager())
        manager->RequestStateChange(target, transition);
}

// The event kind is the change's target (1 to 3), so listeners can tell it from the start-up
// sequence's kind 4.
void PostStep(int32_t target, int32_t step, PoolVector<CFMode*>* modes)
{
    SequenceStepEvent e;
    e.kind = target;
    e.step = step;
    e.createdModes = modes;
    PostIfChannel(StartupChannel, e);
}
} // namespace

StateChangeManager::StateChangeManager(CFMode* ownerMode)
    : FrameworkManager(ownerMode), modes(GetFrameworkPolicyAllocDesc())
{
    // Without a listener, transitionTaken never becomes true, so every change falls back to
    // running without a transition.
    listener = CreateEventListener(kPoolModeChanges, 5);
    if (!listener)
        return;
    listener->Subscribe<TransitionCovered>(ScCovered, this);
    listener->Subscribe<TransitionRequested>(ScRequested, this);
    if (TransitionChannel)
        TransitionChannel->AddListener(listener, 0);
    if (StartupChannel)
        StartupChannel->AddListener(listener, 0);
}

StateChangeManager::~StateChangeManager()
{
    if (TransitionChannel)
        TransitionChannel->RemoveListener(listener);
    if (StartupChannel)
        StartupChannel->RemoveListener(listener);
    DestroyEventListener(listener);
    listener = nullptr;
    modes.Free();
}

void StateChangeManager::RequestStateChange(int32_t newTarget, int32_t transition)
{
    // A running change, or a target outside 1 to 3, is ignored; requests are not queued.
    if (target != kStateChangeNone || newTarget < kStateChangeFrontEnd || newTarget > kStateChangeGameLevel)
        return;
    nextStep = ScNextStep;
    switch (newTarget)
    {
    case kStateChangeFrontEnd:
        create = ScCreateFrontEnd;
        removals = ScRemoveGameModes;
        break;
    case kStateChangeGame:
        create = ScCreateGame;
        removals = ScRemoveFrontEnd;
        break;
    default:
        create = ScCreateGameLevel;
        removals = ScRemoveGameLevel;
        break;
    }
    target = newTarget;
    settleCounter = 0;
    // Clearing the list here makes the first RemovalCheck see an empty list.
    modes.Clear();
    if (transition != 0)
    {
        changeFlags |= 0x1;
        // Step 7 keeps Update idle until ScCovered sets step and phase to 0.
        step = 7;
        transitionTaken = false;
        StartTransition start;
        start.transition = transition;
        PostIfChannel(TransitionChannel, start);
        // transitionTaken can only become true during the post, through ScRequested.
        if (transitionTaken)
        {
            if (g_scMarker)
                g_scMarker();
            return;
        }
        // Nothing would ever cover the screen, so the change would wait for ever.
        qkLog("StateChangeManager: WARNING - transition %d was not taken; changing to %d without one\n",
              int(transition), int(newTarget));
        changeFlags &= ~0x1;
    }
    else
    {
        changeFlags &= ~0x1;
    }
    // Without a transition, the change starts on the next Update.
    step = 0;
    phase = 0;
}

bool StateChangeManager::RemovalCheck()
{
    ScDropGoneModes(&modes);
    if (!modes.Empty())
    {
        for (CFMode* mode : modes)
        {
            auto* framework = dynamic_cast<FrameworkModeBase*>(mode);
            if (framework && !framework->CanBeRemoved())
                return false;
        }
        for (CFMode* mode : modes)
            if (mode && mode->owner)
                mode->owner->QueueRemove(mode, 0);
        modes.Clear();
    }
    // settleCounter is reset by Update after each phase, so every phase waits
    // kStateChangeSettleUpdates calls after its modes were queued; an empty list still costs 15
    // updates.
    ++settleCounter;
    return settleCounter >= kStateChangeSettleUpdates;
}

bool StateChangeManager::AllStarted()
{
    ScDropGoneModes(&modes);
    for (CFMode* mode : modes)
    {
        // Its modules, not only its world file: the change ends the transition, and a game module started
        // after the screen was uncovered never hears it and never starts its level.
        auto* framework = dynamic_cast<FrameworkModeBase*>(mode);
        if (framework && !(framework->IsStarted() && framework->AreModulesStarted()))
            return false;
    }
    modes.Clear();
    return true;
}

void StateChangeManager::Update()
{
    if (target == kStateChangeNone || step == 7)
        return;
    // The first check only settles, and step 0 is then posted so that listeners add modes to
    // remove. The second check removes those, and the target's removals are then listed. The third
    // check removes them and sets phase 3, which falls through to the steps.
    if (step == 0 && phase < 3)
    {
        if (!RemovalCheck())
            return;
        ++phase;
        if (phase == 1)
            PostStep(target, 0, &modes);
        else if (phase == 2 && removals)
            removals(&modes);
        settleCounter = 0;
        return;
    }
    // Step 0 arrives here with an empty list, so its done event follows at once; later steps wait
    // for the modes that were created or added by listeners.
    if (!AllStarted())
        return;
    SequenceStepDoneEvent done;
    done.kind = target;
    done.step = step;
    PostIfChannel(StartupChannel, done);
    // Without nextStep, the change ends after the current step.
    step = nextStep ? nextStep(step) : 7;
    if (step == 7)
    {
        Finish();
        return;
    }
    if (create)
        create(step, &modes);
    // Step 3 is not announced; its modes come from create instead.
    if (step == 2 || step == 4 || step == 6)
        PostStep(target, step, &modes);
}

void StateChangeManager::Finish()
{
    SequenceCompleteEvent complete;
    complete.kind = target;
    PostIfChannel(StartupChannel, complete);
    // target is cleared after the complete event, so a request made by a listener during that post
    // is still ignored.
    target = kStateChangeNone;
    if (changeFlags & 0x1)
    {
        changeFlags &= ~0x1;
        StopTransition stop;
        // StopTransition is posted only when this change played a transition.
        PostIfChannel(TransitionChannel, stop);
    }
}

StateChangeManager* GetStateChangeManager()
{
    return static_cast<StateChangeManager*>(GetGlobalManager(kManagerStateChange));
}

void SetStateChangeTransitionMarker(void (*marker)())
{
    g_scMarker = marker;
}

void InstallStateChangeManager()
{
    SetGlobalManagerCreator(kManagerStateChange, ScCreateManager);
    SetStartupGameChangeRequest(ScStartupGameChange);
}
