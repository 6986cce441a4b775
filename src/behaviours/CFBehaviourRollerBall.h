// The rolling ball: a prop whose body is pushed along the ground by the stick, relative to the camera.
#pragma once

#include "behaviours/CFBehaviourProp.h"

class CFBehaviourRollerBall : public CFBehaviourProp
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourProp, "CFBehaviourRollerBall")

  public:
    explicit CFBehaviourRollerBall(CFWorldNode* node);
    void ApplyParameters(CFEntityClass* entityClass, void* extra) override;
    void Update() override;
    // The push of one frame: stick (angle, magnitude) and camera yaw; false when nothing was pushed.
    bool Push(float stickAngle, float stickMagnitude, float cameraYaw);

    bool enabled = true;
    float power = 1.0f;
    float force = 100.0f; // the class's force
    CFBehaviour* controller = nullptr;
};

// The entity class type of the roller ball (hashed as printed).
constexpr const char* kRollerBallType = "GlentRollerBall";

bool RegisterRollerBallClass();
