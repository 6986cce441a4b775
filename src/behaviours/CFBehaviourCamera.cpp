// The camera behaviour's camera: its lens record, its place in the world's camera context and
// viewports, and its projections through the world viewport that shows it.
#include "behaviours/CFBehaviourCamera.h"

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/support/Ease.h"
#include "display/qdTransform.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

#include <new>

namespace
{
constexpr float LenskRadiansToDegrees = 57.29578f;
}

// Kind 5 is the number that CameraOfCameraBehaviour checks before it casts a behaviour to this
// class.
CFBehaviourCamera::CFBehaviourCamera(CFWorldNode* owner) : CFBehaviour(owner, 5) {}

CFBehaviourCamera::~CFBehaviourCamera()
{
    // Gives back only the one reference this behaviour holds; any other holder of the camera keeps
    // its own reference.
    if (camera)
        camera->Release();
}

CFCamera* CFBehaviourCamera::CreateCamera()
{
    // Returns null when memory runs out, so every user of the camera checks for null before using
    // it.
    return new (std::nothrow) CFCamera(0x47);
}

// Load, InitialiseStage, ApplyParameters and CopyTo can each call this, and the null check keeps
// it to a single camera per behaviour.
void CFBehaviourCamera::CreateCameraOnce()
{
    if (!camera)
        camera = CreateCamera();
}

void CFBehaviourCamera::Load(TokenStream* stream)
{
    // The camera is made before the null-stream return, so a behaviour loaded without a record
    // still has a camera.
    CreateCameraOnce();
    if (!stream)
        return;
    const float fovRadians = stream->ReadFloat();
    const float nearDistance = stream->ReadFloat();
    const float farDistance = stream->ReadFloat();
    const int32_t aspect = stream->ReadInt();
    // All four values are read before this check, so the stream moves past the whole record even
    // when no camera could be made.
    if (!camera)
        return;
    camera->SetNearFar(nearDistance, farDistance);
    // Any nonzero aspect value sets the flag; only 0 clears it.
    if (aspect)
        camera->flags |= CAMERA_FOV_ASPECT_SCALED;
    else
        camera->flags &= ~CAMERA_FOV_ASPECT_SCALED;
    // The lens is applied with EASE_AT_ONCE, so the loaded field of view takes effect without
    // easing.
    camera->SetFieldOfView(fovRadians * LenskRadiansToDegrees, -1.0f, EASE_AT_ONCE, 1.0f);
}

void CFBehaviourCamera::SyncPose()
{
    if (!camera)
        return;
    // An explicitly followed transform wins. Otherwise the node's committed transform is used, but
    // only when the node has data.
    Transform* t = followed;
    if (!t && node && node->data)
        t = node->CommittedTransform();
    if (!t)
        return;
    // The position and rotation are written into the camera's own pose record, which is then
    // handed to SetTransform. CAMERA_DIRTY marks the camera as changed.
    CameraPose& pose = camera->ownPose;
    pose.position = t->position;
    pose.rotation = t->rotation;
    pose.flags |= 0x800;
    camera->SetTransform(&pose);
    camera->flags |= CAMERA_DIRTY;
}

void CFBehaviourCamera::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // At every stage, the behaviour's own entity class resolves its references, but only when it
    // differs from the node's class.
    CFEntityClass* own = GetEntityClass(0);
    if (own && node && node->data && own != node->EntityClass())
        own->ResolveReferences(world, node, stage);
    if (stage == 0)
    {
        // Stage 0 makes the camera and places it at the node's pose. Stage 2 adds it to the
        // context only when no context owns it, so stage 2 and OnAddedToWorld do not add it twice.
        CreateCameraOnce();
        SyncPose();
    }
    else if (stage == 2 && camera && world && world->cameraContext && !camera->owner)
        world->cameraContext->AddCamera(camera);
}

void CFBehaviourCamera::OnAddedToWorld(CFMode_World* world)
{
    // The same owner check as at stage 2 stops the camera from joining a context twice.
    if (camera && !camera->owner && world && world->cameraContext)
        world->cameraContext->AddCamera(camera);
}

void CFBehaviourCamera::OnRemovedFromWorld(CFMode_World* world)
{
    if (!world)
        return;
    // The camera is removed only from this world's own context, and only if that context owns it.
    if (camera && world->cameraContext && camera->owner == world->cameraContext)
        world->cameraContext->RemoveCamera(camera);
    // Viewports point at the behaviour, not at the CFCamera, so matching is done against this.
    for (WorldViewport& v : world->viewports)
    {
        if (v.camera != this)
            continue;
        if (camera)
            camera->Deactivate();
        v.camera = nullptr;
        v.room = nullptr;
        // Whenever a matching viewport is cleared while the active mask is 0, the context's active
        // camera is cleared and the lights go back to the world's default list.
        if (world->activeViewportMask == 0)
        {
            if (world->cameraContext)
                world->cameraContext->SetActiveCamera(nullptr, 0, 0.0f);
            if (world->defaultLightList)
                world->ResetLightList(world->defaultLightList);
        }
    }
}

void CFBehaviourCamera::ShutdownStage(int32_t stage)
{
    if (stage != 0 || !camera)
        return;
    // Clears the global CurrentCamera first, so it does not go on referring to the camera released
    // below. Stages other than 0 do nothing.
    if (CurrentCamera == camera)
        CurrentCamera = nullptr;
    camera->Release();
    camera = nullptr;
}

void CFBehaviourCamera::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // After the base copy, a target that is not a camera behaviour is left alone.
    auto* copy = target && target->IsA(ClassNameHash()) ? static_cast<CFBehaviourCamera*>(target) : nullptr;
    if (!copy)
        return;
    copy->CreateCameraOnce();
    if (!copy->camera || !camera)
        return;
    copy->camera->flags = camera->flags;
    // Both the lens field of view and the current field of view of the copy take the source's
    // current values.
    copy->camera->lensFovH = copy->camera->fovH = camera->fovH;
    copy->camera->lensFovV = copy->camera->fovV = camera->fovV;
    copy->camera->SetNearFar(camera->nearDistance, camera->farDistance);
}

void CFBehaviourCamera::ApplyParameters(CFEntityClass*, void*)
{
    CreateCameraOnce();
}

// The viewport whose camera behaviour holds this camera, else viewport 0, set up for projection.
void CFBehaviourCamera::SelectViewport()
{
    // There is a world only when the node has data; without one, nothing is applied.
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    if (!world)
        return;
    int32_t index = 0;
    // Scans the four viewports for the first one whose camera behaviour holds this same CFCamera.
    // If none does, index stays 0.
    for (int32_t i = 0; i < 4; ++i)
    {
        CFBehaviour* shown = world->viewports[i].camera;
        if (shown && shown->IsA(ClassNameHash()) && static_cast<CFBehaviourCamera*>(shown)->camera == camera)
        {
            index = i;
            break;
        }
    }
    world->ApplyViewport(index, camera, 0);
}

bool CFBehaviourCamera::WorldToViewport(Vec4* out, const Vec4& point)
{
    if (!camera || !out)
        return false;
    SelectViewport();
    // The point's fourth component is dropped; only x, y and z are projected.
    const Vec3 in = {point.x, point.y, point.z};
    Vec4 projected;
    qdProjectPoints(&projected, &in, 1);
    *out = {projected.x, projected.y, 1.0f / projected.w, 1.0f}; // the stored fourth is 1 / w
    return true;
}

bool CFBehaviourCamera::WorldToScreen(Vec4* out, const Vec4& point)
{
    if (!out)
        return false;
    if (!camera)
    {
        *out = point;
        return false;
    }
    if (!WorldToViewport(out, point))
        return false;
    // Converts the centred coordinates to screen coordinates in place; z keeps 1 / w from
    // WorldToViewport.
    qdCentredToScreen(out->x, out->y, &out->x, &out->y);
    return true;
}

bool CFBehaviourCamera::ScreenToWorld(Vec4* out, float x, float y, float depth)
{
    if (!camera || !out)
        return false;
    SelectViewport();
    float cx = 0.0f, cy = 0.0f;
    // The screen point is first made relative to the viewport centre, then unprojected to the
    // requested depth.
    qdScreenToCentred(x, y, &cx, &cy);
    Vec3 world;
    qdUnprojectToDepth(cx, cy, depth, world, 1);
    *out = {world.x, world.y, world.z, 1.0f};
    return true;
}

CFCamera* CameraOfCameraBehaviour(CFBehaviour* behaviour)
{
    // Both the kind and IsA are checked, so a behaviour that only has kind 5 is not cast.
    if (!behaviour || behaviour->kind != 5 || !behaviour->IsA(CFBehaviourCamera::ClassNameHash()))
        return nullptr;
    auto* b = static_cast<CFBehaviourCamera*>(behaviour);
    // The pose is synced before the camera is returned, so the caller sees the node's latest
    // transform.
    b->SyncPose();
    return b->camera;
}
