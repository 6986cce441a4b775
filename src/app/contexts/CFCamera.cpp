// Cameras: transitions, lens eases, recompute and apply, matrices, clones and the debug cameras.
#include "app/contexts/CFCamera.h"

#include "app/StartupOptions.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/managers/DisplayManager.h"
#include "app/support/Ease.h"
#include "display/qdDisplay.h"
#include "display/qdTransform.h"
#include "input/qiInput.h"
#include "kernel/qmInterpolation.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"

#include <cmath>
#include <cstdio>

// The destructor clears this when it still points at the camera being destroyed.
CFCamera* CurrentCamera = nullptr;

namespace
{
constexpr float kDegToRad = 3.1415927f / 180.0f;

// The fly camera reads channels 0 to 4 by number, so its stick handling depends on this order.
const ControllerChannelDesc kDebugChannels[DEBUG_CAM_CHANNELS] = {
    {"LeftRight", "Rotate Camera Left/Right", 4, 32760, 0, 0, 8},
    {"RotateUpDown", "Rotate Camera Up/Down", 4, 32760, 0, 0, 8},
    {"MoveUpDown", "Move camera Up/Down", 4, 32760, 0, 0, 8},
    {"ForwardBack", "Move camera Forward/Back", 4, 32760, 0, 0, 12},
    {"Strafe", "Move camera Left/Right", 4, 32760, 0, 0, 8},
    {"Turbo", "Turbo Modifier", 4, 32760, 0, 0, 8},
    {"Slow", "Slow Movement Modifier", 4, 32760, 0, 0, 8},
    {"ToggleInput", "Toggle Camera Inputs", 4, 32760, 0, 0, 8},
    {"AllowMouse", "Allow Mouse Inputs", 4, 32760, 0, 0, 8},
};

// Both binding tables end with an entry whose first field is -1.
const ControllerBinding kFlyBindings[] = {
    {0, 5, 0, 0},    {1, 6, 0, 0},     {2, 169, 170, 0}, {3, 174, 173, 20}, {4, 176, 175, 20},
    {5, 124, 0, 0},  {6, 122, 0, 0},   {7, 4, 0, 0},     {8, 0, 0, 0},      {0, 202, 0, 20},
    {1, 203, 0, 20}, {2, 212, 209, 0}, {3, 201, 0, 20},  {4, 200, 0, 20},   {5, 211, 0, 0},
    {6, 208, 0, 0},  {7, 205, 0, 0},   {-1, 0, 0, 0},
};

const ControllerBinding kPivotBindings[] = {
    {0, 5, 0, 0},     {1, 6, 0, 0},   {3, 0, 7, 0},   {3, 174, 173, 0}, {2, 169, 170, 0},
    {4, 176, 175, 0}, {5, 124, 0, 0}, {6, 122, 0, 0}, {7, 4, 0, 0},     {8, 2, 0, 0},
    {0, 202, 0, 0},   {1, 203, 0, 0}, {3, 201, 0, 0}, {2, 212, 209, 0}, {4, 200, 0, 0},
    {5, 211, 0, 0},   {6, 208, 0, 0}, {7, 205, 0, 0}, {-1, 0, 0, 0},
};

// Nothing is written for a null buffer or zero size; snprintf cuts long names and always
// terminates.
void CopyName(char* buffer, size_t size, const char* name)
{
    if (buffer && size)
        snprintf(buffer, size, "%s", name);
}

// The weights are passed separately, and w is forced to 1 whatever the inputs hold.
Vec4 Lerp(const Vec4& a, const Vec4& b, float s, float t)
{
    return Vec4{s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z, 1.0f};
}
} // namespace

float CameraDisplayAspect()
{
    int32_t w = 0, h = 0;
    DisplayContextScreenSize(&w, &h);
    // An unknown or zero screen size falls back to 4:3; 1920x1080 gives 1.778.
    return (w > 0 && h > 0) ? (float)w / (float)h : 4.0f / 3.0f;
}

// Every new camera starts dirty, so its first matrix request runs Recompute.
CFCamera::CFCamera(uint32_t cameraFlags) : CFRefCounted("CFCamera"), flags(cameraFlags | CAMERA_DIRTY) {}

CFCamera::~CFCamera()
{
    // This drops the held reference on a transition source before the camera unlinks itself.
    EndTransition();
    if (CurrentCamera == this)
        CurrentCamera = nullptr;
    if (owner && owner->activeCamera == this)
        owner->SetActiveCamera(nullptr, 0, 0.0f);
    // Unlinks from the circular doubly linked list, then points the camera at itself.
    prev->next = next;
    next->prev = prev;
    prev = next = this;
    owner = nullptr;
}

void CFCamera::EndTransition()
{
    transitionCurve = 0;
    if (transitionSource)
        transitionSource->Release();
    transitionSource = nullptr;
}

void CFCamera::Activate(int32_t markDirty)
{
    // activeCount counts nested activations. Deactivate only decrements it, so calls must be
    // paired.
    ++activeCount;
    if (markDirty)
        flags |= CAMERA_DIRTY;
}

void CFCamera::Deactivate()
{
    --activeCount;
}

void CFCamera::Update()
{
    float dt = FrameDeltaTime;
    if (transitionCurve != 0)
    {
        transitionElapsed += dt;
        // The transition ends once elapsed time passes the duration, releasing the source, so
        // Recompute then uses only this camera's own pose.
        if (transitionDuration < transitionElapsed)
            EndTransition();
    }
    if ((flags & CAMERA_SETS_FOV) && fovCurve != 0)
    {
        fovElapsed += dt;
        // A zero-length ease completes at once rather than hanging at its start.
        float u = fovDuration > 0.0f ? fovElapsed / fovDuration : 1.0f;
        float g = Ease(fovCurve, u);
        // When the curve reaches 1 the lens snaps to its targets and the ease stops. Before that
        // it mixes from and to: easing from 60 to 90 at g=0.5 gives 75.
        if (g >= 1.0f)
        {
            lensFovH = fovTargetH;
            lensFovV = fovTargetV;
            fovCurve = 0;
        }
        else
        {
            lensFovH = g * fovTargetH + (1.0f - g) * fovFromH;
            lensFovV = g * fovTargetV + (1.0f - g) * fovFromV;
        }
    }
    // Update always marks the camera dirty, so the next Apply or matrix query recomputes.
    flags |= CAMERA_DIRTY;
}

void CFCamera::SetFieldOfView(float h, float v, int32_t curve, float duration)
{
    // EASE_NONE ignores the request entirely, including the negative-v derivation below.
    if (curve == EASE_NONE)
        return;
    float aspect = CameraDisplayAspect();
    // A negative v derives the vertical angle from h and the aspect. For h=90 at 16:9: tan 45° =
    // 1, divided by 1.778 gives 0.5625, atan gives 29.4°, so v = 58.7°.
    if (v < 0.0f)
        v = 2.0f * std::atan(std::tan(h * kDegToRad * 0.5f) / aspect) / kDegToRad;
    if (flags & CAMERA_FOV_ASPECT_SCALED)
    {
        // This scales both angles by the aspect relative to 4:3; at 16:9, k is 1.333, so h=90
        // becomes 120.
        float k = aspect / 1.3333334f;
        h *= k;
        v *= k;
    }
    // At once sets the lens directly. fovH/fovV are written only when no transition runs, because
    // a running blend writes them in Recompute.
    if (curve == EASE_AT_ONCE)
    {
        fovCurve = 0;
        lensFovH = h;
        lensFovV = v;
        if (transitionCurve == 0)
        {
            fovH = h;
            fovV = v;
        }
        return;
    }
    // The ease starts from the current lens values, so a new ease started mid-way continues from
    // where the last one was.
    fovFromH = lensFovH;
    fovFromV = lensFovV;
    fovTargetH = h;
    fovTargetV = v;
    fovDuration = duration;
    fovElapsed = 0.0f;
    fovCurve = curve;
}

float CFCamera::GetFovRadians() const
{
    if (fovV > 0.0f)
        return fovV * kDegToRad;
    // fovV is in degrees. When it is not positive it is derived from fovH, where fovH*π/360 is the
    // half-angle in radians.
    return 2.0f * std::atan(std::tan(fovH * 3.1415927f / 360.0f) / CameraDisplayAspect());
}

void CFCamera::SetNearFar(float n, float f)
{
    nearDistance = n;
    farDistance = f;
}

void CFCamera::GetNearFar(float* n, float* f) const
{
    if (n)
        *n = nearDistance;
    if (f)
        *f = farDistance;
}

void CFCamera::StartTransition(CFCamera* from, int32_t curve, float duration)
{
    if (curve == EASE_NONE || !from)
    {
        transitionCurve = 0;
        return;
    }
    if (curve == EASE_AT_ONCE)
    {
        // At once copies the pose and lens from the source without holding a reference, and leaves
        // no transition running.
        transform->position = from->transform->position;
        transform->rotation = from->transform->rotation;
        transform->flags |= 0x800;
        lensFovH = from->lensFovH;
        lensFovV = from->lensFovV;
        return;
    }
    // A camera never transitions from itself. AddRef comes before Release, so restarting from the
    // same source never lets its count touch zero.
    if (from == this)
        return;
    from->AddRef();
    if (transitionSource)
        transitionSource->Release();
    transitionSource = from;
    transitionDuration = duration;
    transitionElapsed = 0.0f;
    transitionCurve = curve;
}

void CFCamera::SetTransform(CameraPose* pose)
{
    transform = pose ? pose : &ownPose;
    flags |= CAMERA_DIRTY;
}

// Blend returns the source's state at t=0 and this camera's own pose at t=1. The source is
// recomputed first when dirty, so its basePosition and rotation are current.
void CFCamera::Blend(Vec4* outPosition, Quaternion* outRotation, float* outFovH, float* outFovV, float t)
{
    CFCamera* source = transitionSource;
    if (!source)
        return;
    if (source->flags & CAMERA_DIRTY)
        source->Recompute(nullptr);
    float s = 1.0f - t;
    *outPosition = Lerp(source->basePosition, transform->position, s, t);
    qmQuatSlerpPoly(*outRotation, transform->rotation, source->rotation, s);
    *outFovH = s * source->lensFovH + t * lensFovH;
    *outFovV = s * source->lensFovV + t * lensFovV;
}

void CFCamera::Recompute(CFCameraContext* context)
{
    // The flag is cleared first; Blend may recompute the source but never this camera again.
    flags &= ~CAMERA_DIRTY;
    if (transitionCurve != 0 && transitionSource)
    {
        // A zero or negative duration jumps straight to t=1, which is this camera's own pose.
        float t =
            transitionDuration <= 0.0f ? 1.0f : Ease(transitionCurve, transitionElapsed / transitionDuration);
        Blend(&position, &rotation, &fovH, &fovV, t);
    }
    else
    {
        position = transform->position;
        rotation = transform->rotation;
        fovH = lensFovH;
        fovV = lensFovV;
    }
    float s = 0.0f, c = 1.0f;
    qmFastSinCos(fovH * 3.1415927f / 360.0f, &s, &c);
    // projectionScale is cot(fovH/2): fovH=90 gives 1. A zero fovH gives 0 rather than dividing by
    // zero.
    projectionScale = s != 0.0f ? c / s : 0.0f;
    // This is stored before shake, so blends that start from this camera use its unshaken
    // position.
    basePosition = position;
    // Without an explicit context the owner's shake applies. Because of this, Apply passes its own
    // context before any other path can recompute.
    CFCameraContext* ctx = context ? context : owner;
    if (ctx && ctx->shakeKind != 0)
    {
        Matrix44 m;
        qmQuatToMatrixTransposed(m, rotation);
        const Vec4& o = ctx->shakeOffset;
        // The shake offset is in camera space: each component moves along the matching camera
        // axis, which is row 0, 1 or 2 of the rotation matrix.
        position.x += o.x * m.m[0][0] + o.y * m.m[1][0] + o.z * m.m[2][0];
        position.y += o.x * m.m[0][1] + o.y * m.m[1][1] + o.z * m.m[2][1];
        position.z += o.x * m.m[0][2] + o.y * m.m[1][2] + o.z * m.m[2][2];
    }
}

void CFCamera::GetCameraToWorld(Matrix44* out)
{
    if (flags & CAMERA_DIRTY)
        Recompute(nullptr);
    qmQuatToMatrixTransposed(*out, rotation);
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
    out->m[3][3] = 1.0f;
}

void CFCamera::Apply(CFCameraContext* context)
{
    // This recomputes with the given context first. Otherwise GetCameraToWorld would recompute
    // with the owner's shake instead.
    if (flags & CAMERA_DIRTY)
        Recompute(context);
    Matrix44 cameraToWorld;
    GetCameraToWorld(&cameraToWorld);
    // While both eyes render, a camera that takes the eye moves sideways by the eye's offset.
    const StereoEye* eye = nullptr;
    if (flags & CAMERA_STEREO_EYE)
        if (DisplayManager* manager = GetDisplayManager())
            if (manager->stereoscopy.active && manager->stereoscopy.preset != 0)
                eye = manager->stereoscopy.eye;
    if (eye && eye->cameraOffsetX != 0.0f)
    {
        // The eye matrix is a translation along camera x: the affine product adds that much of the
        // camera's right axis (row 0) to its position (row 3).
        for (int k = 0; k < 3; ++k)
            cameraToWorld.m[3][k] += eye->cameraOffsetX * cameraToWorld.m[0][k];
    }
    qdSetCameraMatrix(cameraToWorld);
    TransformState& t = qdDisplay.transforms;
    if (flags & CAMERA_ORTHOGRAPHIC)
    {
        // Near and far are copied to the display only when the camera claims them; otherwise the
        // display keeps its own.
        if (flags & CAMERA_SETS_NEAR_FAR)
        {
            t.nearDistance = nearDistance;
            t.farDistance = farDistance;
        }
        // In this orthographic mode fovH and fovV act as view width and height; width 20 gives a
        // scale of 0.1. The guards keep each division away from zero.
        if ((flags & CAMERA_SETS_FOV) && fovH != 0.0f && fovV != 0.0f && farDistance != nearDistance)
        {
            Matrix44& p = t.cameraProjection;
            qmMatrix44Identity(p);
            p.m[0][0] = 2.0f / fovH;
            p.m[1][1] = 2.0f / fovV;
            p.m[2][2] = 1.0f / (farDistance - nearDistance);
            // The eye offsets and depth offset fill the translation row of the orthographic
            // projection.
            p.m[3][0] = t.eyeOffsetX;
            p.m[3][1] = t.eyeOffsetY;
            p.m[3][2] = t.depthOffset;
            qdSetProjectionMode(t.projectionMode, 1);
        }
    }
    else
    {
        if (flags & CAMERA_SETS_NEAR_FAR)
            qdSetNearFar(nearDistance, farDistance);
        if (flags & CAMERA_SETS_FOV)
            qdSetFieldOfView(fovH * kDegToRad, fovV * kDegToRad);
        // The eye's projection offset; without an eye the offsets return to the centre.
        const float ex = eye ? eye->projectionX : 0.0f, ey = eye ? eye->projectionY : 0.0f;
        // Projections are rebuilt only when the eye offset actually changes, not every frame.
        if (t.eyeOffsetX != ex || t.eyeOffsetY != ey)
        {
            t.eyeOffsetX = ex;
            t.eyeOffsetY = ey;
            qdRebuildProjections(1);
        }
    }
    qdUpdateCameraView();
}

void CFCamera::GetRotationMatrix(Matrix44* out)
{
    if (flags & CAMERA_DIRTY)
        Recompute(nullptr);
    qmQuatToMatrixTransposed(*out, rotation);
}

// No recompute happens here: fovH, fovV, near and far come from the last Recompute.
void CFCamera::GetProjectionMatrix(Matrix44* out)
{
    float h = fovH * kDegToRad;
    float v = fovV > 0.0f ? fovV * kDegToRad : 2.0f * std::atan(std::tan(h * 0.5f) / CameraDisplayAspect());
    Matrix44& m = *out;
    for (auto& row : m.m)
        for (float& e : row)
            e = 0.0f;
    // With m[2][3]=1, view depth becomes w. Near 1 and far 101 give m22=1.01 and m32=-1.01, so
    // depth 1 maps to 0 and depth 101 maps to (102.01-1.01)/101 = 1.
    float depth = farDistance - nearDistance;
    m.m[0][0] = 1.0f / std::tan(h * 0.5f);
    m.m[1][1] = 1.0f / std::tan(v * 0.5f);
    m.m[2][2] = depth != 0.0f ? farDistance / depth : 1.0f;
    m.m[2][3] = 1.0f;
    m.m[3][2] = depth != 0.0f ? -nearDistance * farDistance / depth : 0.0f;
}

void CFCamera::GetViewMatrix(Matrix44* out)
{
    Matrix44 cameraToWorld;
    GetCameraToWorld(&cameraToWorld);
    // If the camera matrix cannot be inverted, identity is returned rather than a partial result.
    if (!qmMatInverseAffine(*out, cameraToWorld))
        qmMatrix44Identity(*out);
}

void CFCamera::GetViewProjectionMatrix(Matrix44* out)
{
    Matrix44 view, projection;
    GetViewMatrix(&view);
    GetProjectionMatrix(&projection);
    qmMatMultiply(*out, projection, view); // the view acts first
}

void CFCamera::GetTypeName(char* buffer, size_t size) const
{
    CopyName(buffer, size, "Default Camera");
}

CFCamera* CFCamera::Clone(CFCamera* target)
{
    // Without a target a fresh base camera is created. Its flags are overwritten below anyway.
    if (!target)
        target = new CFCamera(7);
    target->flags = flags;
    target->cameraKind = cameraKind;
    target->lensFovH = lensFovH;
    target->lensFovV = lensFovV;
    target->fovTargetH = fovTargetH;
    target->fovTargetV = fovTargetV;
    target->fovDuration = fovDuration;
    target->fovElapsed = fovElapsed;
    target->fovCurve = fovCurve;
    target->nearDistance = nearDistance;
    target->farDistance = farDistance;
    // An own pose is copied by value into whatever pose the target currently uses, while a shared
    // pose is shared by pointer. Transition fields are left alone.
    if (transform == &ownPose)
        *target->transform = ownPose;
    else
        target->transform = transform;
    target->flags |= CAMERA_DIRTY;
    return target;
}

CFDebugCamera::CFDebugCamera(uint32_t cameraFlags, int32_t kind, int32_t cameraPort)
    : CFCamera(cameraFlags), invertY(StartupOptionInt("debuginvertyaxis")),
      swapSticks(StartupOptionInt("debugswapsticks")), port(cameraPort)
{
    cameraKind = kind;
}

void CFDebugCamera::Activate(int32_t markDirty)
{
    // The controller is enabled only on the first activation; Deactivate disables it again when
    // the count returns to zero.
    bool wasIdle = activeCount == 0;
    CFCamera::Activate(markDirty);
    if (wasIdle)
        controller.SetEnabled(1);
}

void CFDebugCamera::Deactivate()
{
    CFCamera::Deactivate();
    if (activeCount == 0)
        controller.SetEnabled(0);
}

void CFDebugCamera::CreateController(int32_t newPort)
{
    // This releases the old input before rebuilding. An input map is created only when
    // "debugcampcinput" is nonzero, and the controller starts disabled.
    controller.ReleaseInput();
    port = newPort;
    controller.port = newPort;
    if (StartupOptionInt("debugcampcinput") != 0)
        controller.CreateInputMap(newPort, DEBUG_CAM_CHANNELS, kDebugChannels, Bindings());
    controller.enabled = 0;
    if (controller.map && controller.hasFocus)
        qiEnableMap(controller.map, 0);
}

int32_t CFDebugCamera::Channel(int32_t index) const
{
    const InputChannel* c = controller.ChannelAt(index);
    return c ? c->value : 0;
}

bool CFDebugCamera::ChannelPressed(int32_t index) const
{
    const InputChannel* c = controller.ChannelAt(index);
    // A press counts only on a crossing edge with a nonzero value, so holding the button toggles
    // once.
    return c && (c->edge & QI_EDGE_CROSSED) && c->value != 0;
}

CFFlyAroundCamera::CFFlyAroundCamera(int32_t cameraPort) : CFDebugCamera(0x47, 1, cameraPort)
{
    CreateController(cameraPort);
}

const ControllerBinding* CFFlyAroundCamera::Bindings() const
{
    return kFlyBindings;
}

void CFFlyAroundCamera::GetTypeName(char* buffer, size_t size) const
{
    CopyName(buffer, size, "Free Camera");
}

void CFFlyAroundCamera::UpdateControl(float)
{
    if (ChannelPressed(DEBUG_CAM_TOGGLE_INPUT))
        inputActive = !inputActive;
    if (!inputActive)
        return;
    Quaternion mine;
    qmQuatFromEulerYXZ(mine, pitch, yaw, roll);
    // If the rotation was changed elsewhere, the Euler angles are re-read so control continues
    // from it. fabs is used because q and -q are the same rotation.
    if (std::fabs(qmQuatDot(mine, transform->rotation)) < 0.999f)
        qmQuatToEulerZXY(transform->rotation, &pitch, &yaw, &roll);
    const float f = RealFrameSteps;
    const float r = turnSpeed * f;
    pitch += (invertY ? 1.0f : -1.0f) * r * (float)Channel(swapSticks ? 3 : 1);
    // The clamp is π/2 − 0.01, so pitch stays just short of straight up or down.
    const float limit = 1.5607964f;
    if (pitch > limit)
        pitch = limit;
    if (pitch < -limit)
        pitch = -limit;
    yaw -= r * (float)Channel(swapSticks ? 4 : 0);
    // Yaw wraps by one turn, which assumes a frame never turns more than 2π.
    if (yaw < 0.0f)
        yaw += QM_TWO_PI;
    else if (yaw > QM_TWO_PI)
        yaw -= QM_TWO_PI;
    qmQuatFromEulerYXZ(transform->rotation, pitch, yaw, roll);
    float speed = moveSpeed * f;
    if (Channel(DEBUG_CAM_TURBO) != 0)
    {
        const InputChannel* c = controller.ChannelAt(DEBUG_CAM_TURBO);
        // Turbo scales by 25 to 55 with analogue depth, slow by 0.5, and otherwise by 5. A unit
        // base speed with turbo half pressed gives 40.
        float analogue = c && c->range ? (float)c->value / (float)c->range : 0.0f;
        speed *= 25.0f + 30.0f * analogue;
    }
    else if (Channel(DEBUG_CAM_SLOW) != 0)
        speed *= 0.5f;
    else
        speed *= 5.0f;
    float mx = speed * (float)Channel(swapSticks ? 0 : 4);
    float my = speed * (float)Channel(2);
    float mz = -speed * (float)Channel(swapSticks ? 1 : 3);
    // About X by -pitch, then about Y by -yaw.
    float sp = std::sin(-pitch), cp = std::cos(-pitch);
    float y1 = my * cp - mz * sp;
    float z1 = my * sp + mz * cp;
    float sy = std::sin(-yaw), cy = std::cos(-yaw);
    float x2 = mx * cy + z1 * sy;
    float z2 = -mx * sy + z1 * cy;
    transform->position.x += x2;
    transform->position.y += y1;
    transform->position.z += z2;
    transform->flags |= 0x800;
}

CFCamera* CFFlyAroundCamera::Clone(CFCamera* target)
{
    if (!target)
        target = new CFFlyAroundCamera(port);
    CFCamera::Clone(target);
    // A target of another type keeps only the base fields copied above.
    if (auto* fly = dynamic_cast<CFFlyAroundCamera*>(target))
    {
        fly->moveSpeed = moveSpeed;
        fly->turnSpeed = turnSpeed;
        fly->invertY = invertY;
        fly->swapSticks = swapSticks;
        fly->inputActive = inputActive;
    }
    return target;
}

CFPivotCamera::CFPivotCamera(int32_t cameraPort)
    : CFDebugCamera(7, 2, cameraPort), invertX(StartupOptionInt("debuginvertxaxis"))
{
    CreateController(cameraPort);
}

const ControllerBinding* CFPivotCamera::Bindings() const
{
    return kPivotBindings;
}

namespace
{
// Wraps by a single turn, so it assumes a step of less than 2π.
float WrapPivotAngle(float angle)
{
    if (angle < 0.0f)
        angle += QM_TWO_PI;
    else if (angle > QM_TWO_PI)
        angle -= QM_TWO_PI;
    return angle;
}
} // namespace

void CFPivotCamera::UpdateControl(float)
{
    if (!inputActive)
        return;
    Vec4 forward;
    qmQuatGetZAxis(forward, transform->rotation);
    // The pivot lies distance ahead along the camera's z axis; the camera orbits it.
    Vec4 pivot = transform->position;
    pivot.x += forward.x * distance;
    pivot.y += forward.y * distance;
    pivot.z += forward.z * distance;

    // Turns are per full deflection: the pad's stick turns slowly, the mouse (held) turns fully.
    const float full = 32760.0f;
    const float ySign = invertY ? 1.0f : -1.0f;
    const float xSign = invertX ? 1.0f : -1.0f;
    if (swapSticks)
    {
        // Stick turns are 0.05 rad per update at full deflection, not scaled by frame steps. Mouse
        // turns apply only while AllowMouse is held.
        pitch += ySign * 0.05f * (float)Channel(DEBUG_CAM_FORWARD_BACK) / full;
        yaw += xSign * 0.05f * (float)Channel(DEBUG_CAM_STRAFE) / full;
    }
    else if (Channel(DEBUG_CAM_ALLOW_MOUSE) != 0)
    {
        pitch += ySign * (float)Channel(DEBUG_CAM_ROTATE_UP_DOWN) / full;
        yaw += xSign * (float)Channel(DEBUG_CAM_LEFT_RIGHT) / full;
    }
    pitch = WrapPivotAngle(pitch);
    yaw = WrapPivotAngle(yaw);

    const float f = RealFrameSteps;
    float speed = moveSpeed * f;
    if (Channel(DEBUG_CAM_TURBO) != 0)
        speed *= 5.0f;
    else if (Channel(DEBUG_CAM_SLOW) != 0)
        speed *= 0.2f;
    pivot.y += (float)Channel(DEBUG_CAM_MOVE_UP_DOWN) * speed;
    const float side = (float)Channel(swapSticks ? DEBUG_CAM_LEFT_RIGHT : DEBUG_CAM_STRAFE) * speed;
    // sin(π/2−yaw) is cos yaw and cos(π/2−yaw) is sin yaw, so at yaw 0 the strafe runs purely
    // along x.
    const float angle = QM_PI * 0.5f - yaw;
    pivot.x += std::sin(angle) * side;
    pivot.z += std::cos(angle) * side;

    // Zoom changes the distance, which is then clamped to minDistance and maxDistance.
    distance += (float)Channel(swapSticks ? DEBUG_CAM_ROTATE_UP_DOWN : DEBUG_CAM_FORWARD_BACK) * speed;
    if (!swapSticks && Channel(DEBUG_CAM_TOGGLE_INPUT) != 0)
        distance += (float)Channel(DEBUG_CAM_ROTATE_UP_DOWN) * f * 0.1f;
    if (distance < minDistance)
        distance = minDistance;
    if (distance > maxDistance)
        distance = maxDistance;

    // The rotation is rebuilt, then the camera is placed distance behind the pivot, so orbiting
    // leaves the pivot fixed.
    qmQuatFromEulerYXZ(transform->rotation, pitch, yaw, roll);
    qmQuatGetZAxis(forward, transform->rotation);
    transform->position.x = pivot.x - forward.x * distance;
    transform->position.y = pivot.y - forward.y * distance;
    transform->position.z = pivot.z - forward.z * distance;
    transform->flags |= 0x800;
}

void CFPivotCamera::GetTypeName(char* buffer, size_t size) const
{
    CopyName(buffer, size, "Pivot Camera");
}

CFCamera* CFPivotCamera::Clone(CFCamera* target)
{
    if (!target)
        target = new CFPivotCamera(port);
    CFCamera::Clone(target);
    // A target of another type keeps only the base fields copied above.
    if (auto* pivot = dynamic_cast<CFPivotCamera*>(target))
    {
        pivot->moveSpeed = moveSpeed;
        pivot->zoomRate = zoomRate;
        pivot->invertY = invertY;
        pivot->swapSticks = swapSticks;
        pivot->inputActive = inputActive;
    }
    return target;
}
