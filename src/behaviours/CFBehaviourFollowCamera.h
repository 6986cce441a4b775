// The follow camera: orbits behind a target node at a damped distance and height, turned and zoomed by
// its own two-channel controller, and pulled in front of obstacles.
#pragma once

#include "behaviours/CFBehaviourCamera.h"

class CFController;

// The follow camera's parameters, with the type's defaults.
struct FollowCameraParameters
{
    uint32_t targetNode = 0; // name hash
    float lookHeight = 0.0f;
    float lookForward = 0.0f;
    bool targetRelative = false;
    float lookSmoothing = 0.1f;
    float followSmoothing = 0.5f;
    float minDistance = 500.0f;
    float maxDistance = 1000.0f;
    bool speedScaledDistance = false;
    float speedForMaxDistance = 10.0f;
    float heightTolerance = 500.0f;
    float cameraHeight = 0.0f;
    float yawOffset = 0.0f; // degrees
    float yawLimit = 90.0f; // degrees
    float yawSmoothing = 0.5f;
};

// The share of a gap closed over dt seconds at s per second: 1 - (1 - s)^dt, and 1 for s >= 1.
float ApproachFactor(float share, float dt);
// Where the camera stands after an obstacle hit between the look point and the wanted place: at the
// hit, but never nearer than 30 to the look point when the wanted place is farther than that.
Vec4 PullInFromObstacle(const Vec4& look, const Vec4& wanted, const Vec4& hit);

class CFBehaviourFollowCamera : public CFBehaviourCamera
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourCamera, "CFBehaviourFollowCamera")

  public:
    explicit CFBehaviourFollowCamera(CFWorldNode* node);
    ~CFBehaviourFollowCamera() override; // deletes the controller, releases the target transform
    // Stage 0: the controller and its two channels, the target and the seeded look point.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    // Jumps to the rest place: behind the target at the mean distance and the rest height.
    void Reset() override;
    void Update() override;

    // The channel's value over its range (0 without a controller).
    float ChannelShare(int32_t channel) const;

    Vec4 lookPoint = {0, 0, 0, 1};
    Transform* targetTransform = nullptr; // counted
    Vec4 smoothedLookPoint = {0, 0, 0, 1};
    CFController* controller = nullptr;
    FollowCameraParameters params;
    bool parametersOfType = false;

    // The place pulled in front of the first obstacle on the ray from the look point (the target's own
    // body left out); the place itself without a simulation world or a hit.
    Vec4 Occluded(const Vec4& look, const Vec4& place);

  private:
    void TakeTarget(CFMode_World* world);
};
