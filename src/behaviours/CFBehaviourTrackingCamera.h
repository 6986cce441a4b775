// The tracking camera: stands at an animated "from" point and faces an animated "to" point.
#pragma once

#include "behaviours/CFBehaviourCamera.h"
#include "world/Transform.h"

class SplinePathTransform;

// Stands at "from" facing "to" with a roll; the same transform for both is copied.
class TrackingTransform : public Transform
{
  public:
    ~TrackingTransform() override; // releases both ends
    int ReturnToPool() override { return 0; }
    // Holds a reference to each end given (null clears).
    void SetEnds(Transform* from, Transform* to);
    void Recompute();

    Transform* from = nullptr;
    Transform* to = nullptr;
    float roll = 0.0f; // radians
};

class CFBehaviourTrackingCamera : public CFBehaviourCamera
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourCamera, "CFBehaviourTrackingCamera")

  public:
    explicit CFBehaviourTrackingCamera(CFWorldNode* node);
    ~CFBehaviourTrackingCamera() override;
    // Stage 0: the tracking transform becomes the camera's and the node's pending transform; each end
    // is a path along the end node's spline, the end node's transform, or the camera node's own.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void Update() override;

    SplinePathTransform* fromPath = nullptr;
    Transform* fromBone = nullptr; // bone ends are not built yet: always null
    SplinePathTransform* toPath = nullptr;
    Transform* toBone = nullptr;
    TrackingTransform* tracking = nullptr;
    float clock = 0.0f;
    CFEntityClass* overrideClass = nullptr; // counted; set by actions
    CFWorldNode* fromNode = nullptr;
    bool parametersOfType = false;

  private:
    Transform* EndFor(CFWorldNode* endNode, SplinePathTransform** path, CFEntityClass* params);
};
