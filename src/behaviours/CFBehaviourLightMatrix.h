// The light-matrix behaviour (kind 18): the base of lights that read their colour from a light matrix
// volume. It adds nothing of its own yet beyond its kind and class name.
#pragma once

#include "world/CFBehaviour.h"

class CFBehaviourLightMatrix : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourLightMatrix")

  public:
    explicit CFBehaviourLightMatrix(CFWorldNode* node) : CFBehaviour(node, BK_LIGHT_MATRIX) {}
};
