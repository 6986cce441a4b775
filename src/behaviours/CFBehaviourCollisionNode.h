// Collision nodes (kind 7): give a node collision flags and a group, from its world-file record or its
// entity class, place its collision node under the nearest collision owner above it, and split a large
// compound into group nodes while the node is in the scene. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "world/CFBehaviour.h"

class CFBehaviourCollisionNode : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCollisionNode")

  public:
    explicit CFBehaviourCollisionNode(CFWorldNode* node) : CFBehaviour(node, BK_COLLISION_NODE) {}
    // Removes and destroys the collision node and the split nodes.
    ~CFBehaviourCollisionNode() override;
    // Seven ints: six switches for the flags, then the group; a cut-short record stops the world.
    void Load(TokenStream* stream) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    // The copy gets a fresh collision node of the source node's state word; a boxed source's copy is made
    // with 0x440 added and takes the source's box.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // Stage 0: into the simulation's collision world; stage 1: under the parent collision node.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnAddedToWorld(CFMode_World* world) override;
    void OnRemovedFromWorld(CFMode_World* world) override;
    void EnterScene() override { BuildSplitNodes(); }
    void LeaveScene() override { ReleaseSplitNodes(); }
    // With more children than splitLimit (above 1), groups them under new split nodes; unused ones go.
    virtual void BuildSplitNodes();
    virtual void ReleaseSplitNodes();
    // The collision node its children's nodes link under: the nearest kind-7 node up the parents (not
    // past a simulation, kind 42), else the world's.
    uint32_t ParentCollisionNode() const;

    // A collision node of collisionFlags, unless the behaviour has one.
    void MakeCollisionNode();

    // The flags of the six switches in record order (0x40 always, 0x400 on every node).
    static uint32_t FlagsOf(const int32_t switches[6]);

    uint32_t collisionFlags = 0;
    int32_t group = 0;
    uint32_t collisionNode = 0xFFFFFFFFu; // SimNoCollisionNode: none
    std::vector<uint32_t> splitNodes;
    int32_t splitLimit = 0; // the most nodes the compound may be split into
    int32_t materialIndex = -1; // the material of the node's collision ({-1, null}: none)
    const void* materialTable = nullptr;
};

// The most split nodes a compound may be split into (split limits from data are bounded by it).
constexpr int32_t CollisionSplitLimitMax = 4096;

// The group of a collision node behaviour; -1 for anything else.
int32_t CollisionNodeGroupOf(CFBehaviour* behaviour);
bool RegisterCollisionNodeBehaviourClass();
