// Camera contexts: the camera ring, selection with transitions, shake and application.
#include "app/contexts/CFCameraContext.h"

#include "app/ClassFactory.h"
#include "app/managers/DisplayManager.h"
#include "display/qdTransform.h"
#include "kernel/services/qkSharedRandom.h"

#include <cmath>

// Keeps a mode's cameras in a circular doubly linked ring whose sentinel is the embedded
// defaultCamera; AddCamera takes one reference per member and RemoveCamera drops it.
// SetActiveCamera hands control from the old camera to the new one, optionally starting a timed
// transition on the incoming camera first. UpdateControllers and Update drive cameras according to
// their update flags, and Update also advances the decaying shake offset. Apply pushes the active
// camera into the display and publishes it as CurrentCamera.
CFCameraContext::CFCameraContext() : CFRefCounted("CFCameraContext"), defaultCamera(7) {}

CFCameraContext::~CFCameraContext()
{
    // Clears the active camera first, so its deselect and deactivate hooks run before the ring is
    // torn down.
    if (activeCamera)
        SetActiveCamera(nullptr, 0, 0.0f);
    // Each RemoveCamera unlinks the head and releases it; the loop ends when the sentinel points
    // at itself.
    while (defaultCamera.next != &defaultCamera)
        RemoveCamera(defaultCamera.next);
    // Clears the global only when it names the embedded camera, which is destroyed with this
    // context.
    if (CurrentCamera == &defaultCamera)
        CurrentCamera = nullptr;
}

void CFCameraContext::AddCamera(CFCamera* camera)
{
    if (!camera || camera == &defaultCamera)
        return;
    camera->AddRef();
    // Detaches the camera from any ring it is in; a lone camera links to itself, so these two
    // lines then change nothing.
    camera->prev->next = camera->next;
    camera->next->prev = camera->prev;
    // Splices the camera in just before the sentinel, which is the tail of the ring.
    camera->prev = defaultCamera.prev;
    camera->next = &defaultCamera;
    defaultCamera.prev->next = camera;
    defaultCamera.prev = camera;
    camera->owner = this;
}

void CFCameraContext::RemoveCamera(CFCamera* camera)
{
    // Only cameras this context added are removed, so the Release below matches the reference
    // AddCamera took.
    if (!camera || camera == &defaultCamera || camera->owner != this)
        return;
    if (activeCamera == camera)
        SetActiveCamera(nullptr, 0, 0.0f);
    camera->prev->next = camera->next;
    camera->next->prev = camera->prev;
    // Self-links the camera so that a later AddCamera's unlink step is harmless.
    camera->prev = camera->next = camera;
    camera->owner = nullptr;
    camera->Release();
}

void CFCameraContext::UpdateControllers(float steps)
{
    // ForEachCamera reads next before visiting, so a visit may remove its own camera.
    ForEachCamera(
        [&](CFCamera* c)
        {
            if ((c->flags & CAMERA_UPDATE_ALWAYS) ||
                ((c->flags & CAMERA_UPDATE_WHEN_ACTIVE) && c == activeCamera))
                c->UpdateControl(steps);
        });
}

void CFCameraContext::Update(float)
{
    if (shakeKind != 0)
    {
        shakeElapsed += FrameDeltaTime;
        // The decay is linear: amplitude 10 with duration 2 gives a decay of 5 per unit of
        // FrameDeltaTime, reaching zero after 2 units.
        shakeAmplitude -= shakeDecay * FrameDeltaTime;
        if (shakeAmplitude < 0.0f)
        {
            // A spent shake resets its kind; no branch below then runs, so the offset stays at
            // zero.
            shakeAmplitude = 0.0f;
            shakeKind = 0;
        }
        shakeOffset = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        // The phase is 2π times frequency times elapsed, so frequency counts cycles per unit of
        // elapsed time.
        if (shakeKind == 1)
            shakeOffset.x = std::sin(shakeFrequency * shakeElapsed * 6.2831855f) * shakeAmplitude;
        else if (shakeKind == 2)
            shakeOffset.y = std::sin(shakeFrequency * shakeElapsed * 6.2831855f) * shakeAmplitude;
        else if (shakeKind == 3)
        {
            // Scales the random value by 2/32767 and subtracts 1: 0 gives -1 and 32767 gives +1,
            // times the amplitude.
            shakeOffset.x = shakeAmplitude * ((float)qkSharedRandom() * (2.0f / 32767.0f) - 1.0f);
            shakeOffset.y = shakeAmplitude * ((float)qkSharedRandom() * (2.0f / 32767.0f) - 1.0f);
        }
    }
    ForEachCamera(
        [&](CFCamera* c)
        {
            // Unlike UpdateControllers, this tests activeCount rather than identity with
            // activeCamera.
            if ((c->flags & CAMERA_UPDATE_ALWAYS) ||
                ((c->flags & CAMERA_UPDATE_WHEN_ACTIVE) && c->activeCount != 0))
                c->Update();
        });
}

void CFCameraContext::StartShake(float amplitude, float duration, int32_t kind, float frequency)
{
    // Only the magnitude counts; a negative amplitude shakes the same as its positive value.
    shakeAmplitude = std::fabs(amplitude);
    // Without a duration the shake never decays.
    shakeDecay = duration != 0.0f ? std::fabs(amplitude) / duration : 0.0f;
    shakeElapsed = 0.0f;
    shakeKind = kind;
    shakeFrequency = frequency;
}

void CFCameraContext::SetActiveCamera(CFCamera* camera, int32_t curve, float duration)
{
    CFCamera* old = activeCamera;
    if (camera == old)
        return;
    // The new camera gets the old one while that camera is still active and before its own
    // transition is ended below.
    if (curve != 0 && camera && old)
        camera->StartTransition(old, curve, duration);
    if (old)
    {
        old->Deselected();
        old->Deactivate();
        old->EndTransition();
    }
    activeCamera = camera;
    if (!camera)
    {
        // 1.2217305 radians is 70 degrees, the same as the default fovH.
        qdSetFieldOfView(1.2217305f, 0.0f);
        return;
    }
    camera->Activate(1);
    camera->Selected();
    camera->AfterSelected();
    // A camera without CAMERA_SETS_FOV gets the default lens after it has been activated.
    if (!(camera->flags & CAMERA_SETS_FOV))
        qdSetFieldOfView(1.2217305f, 0.0f);
}

void CFCameraContext::Apply()
{
    if (activeCamera)
        activeCamera->Apply(this);
    // Published even when null, so after Apply CurrentCamera always matches the active camera.
    CurrentCamera = activeCamera;
}

namespace
{
// Each creator ignores the factory's arguments and builds its object with port 0 or with flags 7.
void* CreateFlyCamera(uint32_t, uint32_t, const AllocDesc*, const ClassFactoryEntry*)
{
    return new CFFlyAroundCamera(0);
}
void* CreatePivotCamera(uint32_t, uint32_t, const AllocDesc*, const ClassFactoryEntry*)
{
    return new CFPivotCamera(0);
}
void* CreatePlainCamera(uint32_t, uint32_t, const AllocDesc*, const ClassFactoryEntry*)
{
    return new CFCamera(7);
}
void* CreateCameraContext(uint32_t, uint32_t, const AllocDesc*, const ClassFactoryEntry*)
{
    return new CFCameraContext();
}
void* CreateController(uint32_t, uint32_t, const AllocDesc*, const ClassFactoryEntry*)
{
    return new CFController();
}
} // namespace

void RegisterCameraClasses()
{
    // Created with new: CFRefCounted's DeleteThis deletes them.
    RegisterRefCountedFactory("CFCamera", alignof(CFCamera), true, 0, sizeof(CFCamera), CreatePlainCamera,
                              nullptr);
    RegisterRefCountedFactory("CFFlyAroundCamera", alignof(CFFlyAroundCamera), true, 0,
                              sizeof(CFFlyAroundCamera), CreateFlyCamera, nullptr);
    RegisterRefCountedFactory("CFPivotCamera", alignof(CFPivotCamera), true, 0, sizeof(CFPivotCamera),
                              CreatePivotCamera, nullptr);
    RegisterRefCountedFactory("CFController", alignof(CFController), true, 0, sizeof(CFController),
                              CreateController, nullptr);
    RegisterRefCountedFactory("CFCameraContext", alignof(CFCameraContext), true, 0, sizeof(CFCameraContext),
                              CreateCameraContext, nullptr);
}
