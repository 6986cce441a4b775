// The trigger plane (kind 47): a rectangle fixed to a node, its width and height in the node's plane.
// Only what the planes derived from it read is here: shape, the two sizes and the axis word from its
// stored form. Main thread only.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

class CFBehaviourTriggerPlane : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourTriggerPlane")

  public:
    explicit CFBehaviourTriggerPlane(CFWorldNode* node);
    // Stored form: width, height (floats), then the axis (0 local Y, 1 local Z, 2 local X).
    void Load(TokenStream* stream) override;

    int32_t shape = 2; // a plane
    float width = 0.0f;
    float height = 0.0f;
    int32_t axis = 0;
};
