// Collision nodes (kind 7): give a node collision flags and a group, from its world-file record or its
// entity class. Main thread only.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

class CFBehaviourCollisionNode : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCollisionNode")

  public:
    explicit CFBehaviourCollisionNode(CFWorldNode* node) : CFBehaviour(node, BK_COLLISION_NODE) {}
    // Seven ints: six switches for the flags, then the group; a cut-short record stops the world.
    void Load(TokenStream* stream) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    // The flags of the six switches in record order (0x40 always, 0x400 on every node).
    static uint32_t FlagsOf(const int32_t switches[6]);

    uint32_t collisionFlags = 0;
    int32_t group = 0;
    int32_t materialIndex = -1; // the material of the node's collision ({-1, null}: none)
    const void* materialTable = nullptr;
};

// The group of a collision node behaviour; -1 for anything else.
int32_t CollisionNodeGroupOf(CFBehaviour* behaviour);
bool RegisterCollisionNodeBehaviourClass();
