// The camera behaviour: gives its node a camera that a viewport of the world shows, and converts
// between world points and the screen through that camera.
#pragma once

#include "world/CFBehaviour.h"
#include "kernel/qmTypes.h"

class CFCamera;
class Transform;

class CFBehaviourCamera : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCamera")

  public:
    explicit CFBehaviourCamera(CFWorldNode* node);
    ~CFBehaviourCamera() override; // releases the camera

    // Record: horizontal field of view (radians), near, far, aspect flag.
    void Load(TokenStream* stream) override;
    // Stage 0: a camera that follows the node; stage 2: the camera joins the world's camera context.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnAddedToWorld(CFMode_World* world) override;
    // Leaves the camera context and every viewport that showed it.
    void OnRemovedFromWorld(CFMode_World* world) override;
    void ShutdownStage(int32_t stage) override;
    // Copies the lens (flags, field of view, near and far) onto the copy's own camera.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;

    // A new camera ("CFCamera", flags 0x47); null when memory runs out.
    virtual CFCamera* CreateCamera();

    // Each answers false and writes nothing when the behaviour has no camera. The camera is first set
    // up for the world viewport that shows it (viewport 0 when none does).
    // Point -> x, y from the viewport centre (y upwards), z the projective w.
    bool WorldToViewport(Vec4* out, const Vec4& point);
    // Point -> screen x, y, z the projective w; without a camera the point itself (answering false).
    bool WorldToScreen(Vec4* out, const Vec4& point);
    // Screen point -> the world point at that depth beyond the near plane.
    bool ScreenToWorld(Vec4* out, float x, float y, float depth);

    // Brings the camera's pose up to the transform it follows (the node's committed one by default).
    void SyncPose();

    CFCamera* camera = nullptr;     // one reference held
    Transform* followed = nullptr;  // the transform the camera's view follows; null: the node's

  private:
    void SelectViewport();
    void CreateCameraOnce();
};

// The camera of a camera behaviour (kind 5), its pose brought up to date; null without one.
CFCamera* CameraOfCameraBehaviour(CFBehaviour* behaviour);
