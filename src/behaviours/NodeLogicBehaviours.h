// The node's own logic behaviours made on demand: its action-list runner (kind 2) and its timer and
// counter (kind 46), and the behaviour layer's part of node destruction and node-data reading.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"
#include "registry/stock/StockWorld.h"

class CFAction;

class BehaviourActionList : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourActionList")

  public:
    explicit BehaviourActionList(CFWorldNode* node) : CFBehaviour(node, BK_ACTION_LIST) {}
    ~BehaviourActionList() override;
    // Stage 0 binds the list to the world and node, once its node references can be found.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // Runs the list while the node's action-list flag is set; the flag clears when the list finishes.
    void Update() override;

    // Replaces the list; an owned list is destroyed with the behaviour or when replaced.
    void SetList(CFAction* list, bool owned);

    CFAction* actionList = nullptr;
    bool ownsList = false;
};

class BehaviourTimerCounter : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourTimerCounter")

  public:
    explicit BehaviourTimerCounter(CFWorldNode* node) : CFBehaviour(node, BK_TIMER_COUNTER) {}
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // While the node's timer runs the timer advances by the frame step; otherwise the phase goes off.
    void Update() override;

    StockTimerCounter values = {};
};

// Both classes into the behaviour class table; false without a table.
bool RegisterNodeLogicBehaviourClasses();

// The node's action list (its kind-2 behaviour's), or null.
CFAction* NodeActionList(CFWorldNode* node);
// Gives the node the list, making its kind-2 behaviour when it has none and the list is not null; the
// Update phase is on for a list, off for null. An owned list goes with the behaviour. False when the
// behaviour could not be made (the list is then left to the caller).
bool AttachNodeActionList(CFWorldNode* node, CFAction* list, bool owned);
// The node's timer-counter values; with create the behaviour is made when missing. Null without one.
StockTimerCounter* NodeTimerCounter(CFWorldNode* node, bool create);
// The timer-counter behaviour (made when missing) runs its Update phase.
void StartNodeTimerUpdates(CFWorldNode* node);

// Node destruction's behaviour step: every behaviour leaves the chain first to last and is destroyed;
// the simulation-object slot is cleared when it held one of them.
void DestroyNodeBehaviours(CFWorldNode* node);

// Installs the node hooks, the node-data action-list reader and the spline-path transform maker of this
// layer (world-system start).
void BehavioursInstallNodeHooks();
