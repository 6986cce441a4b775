// The prop behaviour: holds the actor resource that draws and animates its node.
#pragma once

#include "world/CFBehaviour.h"

class CFActorResource;

class CFBehaviourProp : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourProp")

  public:
    explicit CFBehaviourProp(CFWorldNode* node);

    // The node's actor; null until one is bound. The resource belongs to whoever bound it.
    CFActorResource* actor = nullptr;
};
