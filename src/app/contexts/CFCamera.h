// Cameras: position, rotation and lens pushed into the display, timed transitions from another camera,
// lens eases, and the two debug cameras that steer themselves from a controller's input map.
#pragma once

#include "app/CFRefCounted.h"
#include "app/contexts/CFController.h"
#include "kernel/qmTypes.h"

#include <cstddef>
#include <cstdint>

class CFCameraContext;

enum : uint32_t
{
    CAMERA_SETS_FOV = 0x1,
    CAMERA_SETS_NEAR_FAR = 0x2,
    CAMERA_UPDATE_WHEN_ACTIVE = 0x4,
    CAMERA_UPDATE_ALWAYS = 0x8,
    CAMERA_FOV_ASPECT_SCALED = 0x10,
    CAMERA_DIRTY = 0x20,
    CAMERA_STEREO_EYE = 0x40,
    CAMERA_ORTHOGRAPHIC = 0x80,
};

// The position and rotation a camera follows (its own, or one it is given).
struct CameraPose
{
    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t flags = 0x802; // 0x800: changed
};

class CFCamera : public CFRefCounted
{
  public:
    explicit CFCamera(uint32_t cameraFlags = 7);
    ~CFCamera() override;

    virtual void Activate(int32_t markDirty);
    virtual void Deactivate();
    virtual void Selected() {}
    virtual void Deselected() {}
    virtual void UpdateControl(float) {}
    virtual void Update();
    virtual void Recompute(CFCameraContext* context);
    virtual void Apply(CFCameraContext* context);
    virtual void AfterSelected() {}
    virtual void Blend(Vec4* outPosition, Quaternion* outRotation, float* outFovH, float* outFovV, float t);
    virtual void GetTypeName(char* buffer, size_t size) const;
    // Copies the lens and pose into target (a new "CFCamera" with flags 7 when null); answers it.
    virtual CFCamera* Clone(CFCamera* target);

    void SetFieldOfView(float h, float v, int32_t curve, float duration);
    float GetFovRadians() const;
    void SetNearFar(float nearDistance, float farDistance);
    void GetNearFar(float* nearDistance, float* farDistance) const;
    void StartTransition(CFCamera* from, int32_t curve, float duration);
    // Follows pose (null: the camera's own).
    void SetTransform(CameraPose* pose);
    CameraPose* Transform() { return transform; }
    void GetRotationMatrix(Matrix44* out);
    void GetProjectionMatrix(Matrix44* out);
    void GetCameraToWorld(Matrix44* out);
    void GetViewMatrix(Matrix44* out);
    void GetViewProjectionMatrix(Matrix44* out);
    void EndTransition();

    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 basePosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float fovH = 70.0f;
    float fovV = 0.0f;
    float projectionScale = 0.0f;
    int32_t cameraKind = 0; // 0 plain, 1 fly-around, 2 pivot
    int32_t activeCount = 0;
    CFCameraContext* owner = nullptr;
    CFCamera* prev = this;
    CFCamera* next = this;
    CFCamera* transitionSource = nullptr;
    int32_t transitionCurve = 0;
    float transitionDuration = 0.0f, transitionElapsed = 0.0f;
    float lensFovH = 70.0f, lensFovV = 0.0f;
    float fovTargetH = 0.0f, fovTargetV = 0.0f, fovFromH = 0.0f, fovFromV = 0.0f;
    float fovDuration = 0.0f, fovElapsed = 0.0f;
    int32_t fovCurve = 0;
    float nearDistance = 50.0f, farDistance = 50000.0f;
    uint32_t flags;
    CameraPose ownPose;
    CameraPose* transform = &ownPose;
};

// The debug cameras' nine channels.
enum : int32_t
{
    DEBUG_CAM_LEFT_RIGHT = 0,
    DEBUG_CAM_ROTATE_UP_DOWN = 1,
    DEBUG_CAM_MOVE_UP_DOWN = 2,
    DEBUG_CAM_FORWARD_BACK = 3,
    DEBUG_CAM_STRAFE = 4,
    DEBUG_CAM_TURBO = 5,
    DEBUG_CAM_SLOW = 6,
    DEBUG_CAM_TOGGLE_INPUT = 7,
    DEBUG_CAM_ALLOW_MOUSE = 8,
    DEBUG_CAM_CHANNELS = 9,
};

// Shared by the fly-around and pivot cameras: the controller that is enabled while they are active.
class CFDebugCamera : public CFCamera
{
  public:
    CFDebugCamera(uint32_t cameraFlags, int32_t kind, int32_t port);
    void Activate(int32_t markDirty) override;
    void Deactivate() override;
    // Releases the old input; builds the nine-channel map unless "debugcampcinput" is 0; leaves it
    // disabled until the camera is activated.
    virtual void CreateController(int32_t port);
    // Channel value (0 without a map or channel).
    int32_t Channel(int32_t index) const;
    bool ChannelPressed(int32_t index) const;

    CFController controller;
    int32_t invertY;
    int32_t swapSticks;
    int32_t inputActive = 1;
    int32_t port;

  protected:
    virtual const ControllerBinding* Bindings() const = 0;
};

class CFFlyAroundCamera : public CFDebugCamera
{
  public:
    explicit CFFlyAroundCamera(int32_t port = 0);
    void UpdateControl(float dt) override;
    void GetTypeName(char* buffer, size_t size) const override;
    CFCamera* Clone(CFCamera* target) override;

    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    float moveSpeed = 9.15751e-6f;
    float turnSpeed = 1.5262516e-4f;

  protected:
    const ControllerBinding* Bindings() const override;
};

class CFPivotCamera : public CFDebugCamera
{
  public:
    explicit CFPivotCamera(int32_t port = 0);
    // Orbits the point distance in front: turns, moves the point, zooms, then backs out again.
    void UpdateControl(float dt) override;
    void GetTypeName(char* buffer, size_t size) const override;
    CFCamera* Clone(CFCamera* target) override;

    float moveSpeed = 3.0525032e-4f;
    float zoomRate = 3.0525032e-5f;
    int32_t invertX;
    float distance = 500.0f, minDistance = 1.0f, maxDistance = 100000.0f;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;

  protected:
    const ControllerBinding* Bindings() const override;
};

extern CFCamera* CurrentCamera;

// The camera's display aspect (display width / height; 4:3 without a size).
float CameraDisplayAspect();
