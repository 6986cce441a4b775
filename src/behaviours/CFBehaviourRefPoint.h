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
};

// Registers the class (flags 1: its nodes draw) in the behaviour factory table.
ClassFactoryEntry* RegisterRefPointBehaviourClass();
