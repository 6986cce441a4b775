// The camera behaviour's camera and its projections through the world viewport that shows it.
#include "behaviours/CFBehaviourCamera.h"

#include "app/contexts/CFCamera.h"
#include "display/qdTransform.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

#include <new>

CFBehaviourCamera::CFBehaviourCamera(CFWorldNode* owner) : CFBehaviour(owner, 5) {}

CFBehaviourCamera::~CFBehaviourCamera()
{
    if (camera)
        camera->Release();
}

CFCamera* CFBehaviourCamera::CreateCamera()
{
    return new (std::nothrow) CFCamera(0x47);
}

// The viewport whose camera behaviour holds this camera, else viewport 0, set up for projection.
void CFBehaviourCamera::SelectViewport()
{
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    if (!world)
        return;
    int32_t index = 0;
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
    qdCentredToScreen(out->x, out->y, &out->x, &out->y);
    return true;
}

bool CFBehaviourCamera::ScreenToWorld(Vec4* out, float x, float y, float depth)
{
    if (!camera || !out)
        return false;
    SelectViewport();
    float cx = 0.0f, cy = 0.0f;
    qdScreenToCentred(x, y, &cx, &cy);
    Vec3 world;
    qdUnprojectToDepth(cx, cy, depth, world, 1);
    *out = {world.x, world.y, world.z, 1.0f};
    return true;
}

CFCamera* CameraOfCameraBehaviour(CFBehaviour* behaviour)
{
    if (!behaviour || behaviour->kind != 5 || !behaviour->IsA(CFBehaviourCamera::ClassNameHash()))
        return nullptr;
    return static_cast<CFBehaviourCamera*>(behaviour)->camera;
}
