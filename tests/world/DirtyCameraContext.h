// A camera context for worlds under test: its active camera is marked dirty and posed at 5, 6, 7, so the
// first preparation pass has to take the pose over.
#pragma once

#include "app/contexts/CFCameraContext.h"

inline CFCameraContext* NewDirtyCameraContext()
{
    auto* context = new CFCameraContext();
    CFCamera& camera = context->defaultCamera;
    camera.ownPose.position = {5.0f, 6.0f, 7.0f, 1.0f};
    camera.position = {1.0f, 1.0f, 1.0f, 1.0f};
    camera.flags |= CAMERA_DIRTY;
    context->activeCamera = &camera;
    return context;
}
