// The world mode's per-viewport visibility step: the camera's frustum, the walk through the portals in
// view and the sectors' walks.
#include "app/contexts/CFCamera.h"
#include "display/qdTransform.h"
#include "world/CFMode_World.h"
#include "world/PortalViews.h"
#include "world/Sector.h"

namespace
{
WorldSectorVisibilityWalk g_sectorWalk = nullptr;
} // namespace

void SetWorldSectorVisibilityWalk(WorldSectorVisibilityWalk walk)
{
    g_sectorWalk = walk;
}

void CFMode_World::PrepareView(int32_t viewport, CFCamera* camera)
{
    if (!camera && viewport >= 0 && viewport < 4)
        camera = GetViewportCameraOnly(viewport);
    viewCamera = camera;
    worldFlags |= WORLD_VISIBILITY_STARTED;
    viewFrustum.SetFromCamera(camera);
}

void CFMode_World::DetermineVisibility(int32_t viewport, CFCamera* camera)
{
    if (!sectorHead)
        return;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    if (!camera && viewport >= 0 && viewport < 4)
        camera = GetViewportCameraOnly(viewport);
    if (!(worldFlags & WORLD_VISIBILITY_STARTED))
        PrepareView(viewport, camera);
    // The static step may have started the view instead of PrepareView: the camera is noted either way,
    // as the reflections draw with it.
    viewCamera = camera;
    viewFrustum.SetFromCamera(camera);
    // A world with rooms walks from the camera's room through the portals in view: only the sectors the
    // walk reached are walked. Without a room to start from every shown sector is.
    if (WalkWorldPortals(this, camera, viewFrustum))
    {
        const PortalWalk* walk = WorldPortalWalk(this, false);
        if (g_sectorWalk)
            for (int32_t i = 0; i < walk->sectorCount; ++i)
                g_sectorWalk(this, walk->sectors[i], viewFrustum);
    }
    else if (g_sectorWalk)
        for (WorldSectorCell* cell = sectorHead; cell; cell = cell->next)
            if (cell->sector && (cell->sector->flags & SECTOR_SHOWN))
                g_sectorWalk(this, cell->sector, viewFrustum);
    visibilityReady.store(1, std::memory_order_release);
    worldFlags &= ~WORLD_VISIBILITY_STARTED;
}
