// The dynamic environment map (kind 12): a cube of six cameras at the node, one per face, each seeing
// 90 by 90 degrees, for rendering the surroundings into a cube map.
#pragma once

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFCamera;

class CFBehaviourDynamicEnvironmentMap : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourDynamicEnvironmentMap")

  public:
    explicit CFBehaviourDynamicEnvironmentMap(CFWorldNode* node);
    ~CFBehaviourDynamicEnvironmentMap() override; // releases the cameras

    // The (forward, up) pair of face i, in face order.
    static void FaceAxes(int32_t face, Vec4* forward, Vec4* up);

    CFCamera* cameras[6] = {};
};

bool RegisterDynamicEnvironmentMapClass();
