// The node's service behaviours made on demand: the observed node (kind 22) that turns its node towards
// another, and the pool information (kind 25) of a pooled node.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

class NodeReplicaPool;
class ReplicaLink;
struct PoolMemberRecord;
struct PoolOwnerRecord;

class BehaviourObserveNode : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourObserveNode")

  public:
    explicit BehaviourObserveNode(CFWorldNode* node) : CFBehaviour(node, BK_OBSERVE_NODE) {}
    // Stage 0 finds a node stored by name and joins the Update phase.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // Turns the node to face the observed node.
    void Update() override;

    CFWorldNode* Observed();
    void SetObserved(CFWorldNode* observed, uint32_t nameHash);

    uint32_t observedName = 0;
    uint32_t observedHandle = 0xFFFF;
};

// A pooled node's pool objects (owned): the pool it owns, its link to another node's pool, its member
// record; each null until made.
class BehaviourPoolInfo : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourPoolInfo")

  public:
    explicit BehaviourPoolInfo(CFWorldNode* node) : CFBehaviour(node, BK_POOL_INFO) { phaseFlags = PHASE_NO_REPLICATE; }
    ~BehaviourPoolInfo() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    // Told when the node is ready (its last initialisation stage).
    void (*readyHook)(CFWorldNode* node, BehaviourPoolInfo* info) = nullptr;
    void* eventHook = nullptr;
    NodeReplicaPool* pool = nullptr;
    ReplicaLink* link = nullptr;
    PoolMemberRecord* member = nullptr;
    PoolOwnerRecord* owner = nullptr; // made when a node-referencing behaviour takes the node
    uint32_t busy = 0;
};

// Registers the two classes; false without a class table.
bool RegisterNodeServiceBehaviourClasses();
// The node-layer hooks these classes answer (observed node, node references, pool readiness, action
// lists) and the stock services' behaviour search through node references.
void BehavioursInstallNodeServiceHooks();
