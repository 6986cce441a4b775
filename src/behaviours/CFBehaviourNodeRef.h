// The node-reference behaviour (kind 20): a link from its node to another node, followed when a
// behaviour is searched for and by the effect walks.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
struct NodeReferencePoint;

class CFBehaviourNodeRef : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourNodeRef")

  public:
    explicit CFBehaviourNodeRef(CFWorldNode* node);
    // The record carries no values of its own: the phases are cleared again.
    void Load(TokenStream* stream) override;
    // The link is dropped with the node's world; a node placed for a referencing behaviour's reference
    // goes back to its pool.
    void OnRemovedFromWorld(CFMode_World* world) override;

    // The node the reference holds, else the referenced node; null when none is set or it has gone.
    CFWorldNode* GetReferencedNode();
    // Set by the referencing behaviour that places nodes (null: none).
    void SetReferencedNode(CFWorldNode* target, CFBehaviour* referencing);

    uint32_t referenceHandle = 0xFFFF; // the referenced node's handle
    CFBehaviour* referencer = nullptr;  // the referencing behaviour that placed it
    NodeReferencePoint* reference = nullptr; // that behaviour's reference this node is the source of
};

ClassFactoryEntry* RegisterNodeRefBehaviourClass();
