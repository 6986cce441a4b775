// The reference-point behaviour (kind 31): a plain behaviour with a class of its own, the base of boot
// states, transitions and online menu nodes.
#pragma once

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;

class CFBehaviourRefPoint : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourRefPoint")

  public:
    explicit CFBehaviourRefPoint(CFWorldNode* node);
    // Stage 0: a plain point alone on its node, with no running timer, leaves every phase; its node is
    // enabled only while attached, and hidden.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
};

// Registers the class (flags 1: its nodes draw) in the behaviour factory table.
ClassFactoryEntry* RegisterRefPointBehaviourClass();
