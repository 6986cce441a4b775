// The security camera: swings to and fro about its node's placement, pausing at each end.
#pragma once

#include "behaviours/CFBehaviourCamera.h"
#include "world/Transform.h"

// A transform that turns about its own vertical axis: holds for the pause, turns over the sweep time,
// holds at the other end and turns back; one period is 2 x (pause + sweep) seconds.
class SweepTransform : public Transform
{
  public:
    ~SweepTransform() override; // releases the base transform
    int ReturnToPool() override { return 0; }

    // The swing's share at time t: 0 at the start end, 1 at the far end.
    float ShareAt(float t) const;
    // The matrix becomes rotation about y by (share - 0.5) x sweep angle, then the base matrix.
    void Evaluate(float t);

    Transform* base = nullptr; // counted; null: identity
    float sweepTime = 3.0f;
    float pauseTime = 1.0f;
    float sweepAngle = 90.0f; // degrees
    float time = 0.0f;
};

class CFBehaviourSecurityCamera : public CFBehaviourCamera
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourCamera, "CFBehaviourSecurityCamera")

  public:
    explicit CFBehaviourSecurityCamera(CFWorldNode* node);
    ~CFBehaviourSecurityCamera() override;
    // Stage 0: the sweep transform about a copy of the node's placement becomes the camera's and the
    // node's pending transform.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // True when the node's entity class is of the security camera's parameter type.
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void Update() override;

    SweepTransform* sweep = nullptr; // counted
    float clock = 0.0f;              // seconds
    bool parametersOfType = false;
};
