// The camera behaviour: gives its node a camera that a viewport of the world shows, and converts
// between world points and the screen through that camera.
#pragma once

#include "world/CFBehaviour.h"
#include "kernel/qmTypes.h"

class CFCamera;

class CFBehaviourCamera : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCamera")

  public:
    explicit CFBehaviourCamera(CFWorldNode* node);
    ~CFBehaviourCamera() override; // releases the camera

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

    CFCamera* camera = nullptr; // one reference held

  private:
    void SelectViewport();
};

// The camera of a camera behaviour (kind 5), or null; the world reaches viewport cameras through it.
CFCamera* CameraOfCameraBehaviour(CFBehaviour* behaviour);
