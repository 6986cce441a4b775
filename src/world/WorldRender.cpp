// The world's render: viewports, the visible set and draw list of each, render passes, and the
// dynamic vertices that behaviours draw generated geometry from. Main thread only.
#include <cstring>

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/managers/DisplayManager.h"
#include "display/qdDisplay.h"
#include "kernel/services/qkTaskPool.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"
#include "world/ViewCulling.h"
#include "world/WorldFrame.h"
#include "world/WorldPreparation.h"

namespace
{
// The eyes one viewport is drawn for: both, the frame's first, while the display renders
// stereoscopically for this mode (mode flag 0x20 or a preset that renders per eye); otherwise one
// pass that selects no eye. The second eye (index 1) does the reduced work.
struct WorldEyes
{
    Stereoscopy* stereo = nullptr;
    int32_t count = 1;
    int32_t eye[2] = {STEREO_EYE_NONE, STEREO_EYE_NONE};
};

WorldEyes WorldEyesOf(const CFMode_World* world)
{
    WorldEyes eyes;
    DisplayManager* display = GetDisplayManager();
    if (!display || display->stereoscopy.preset == 0)
        return eyes;
    Stereoscopy& stereo = display->stereoscopy;
    if (!(world->flags & MODE_FLAG_STEREO_A) && !Stereoscopy::PresetRendersPerEye(stereo.preset))
        return eyes;
    eyes.stereo = &stereo;
    eyes.count = 2;
    eyes.eye[0] = stereo.eyeOrder == STEREO_EYE_RIGHT ? STEREO_EYE_RIGHT : STEREO_EYE_LEFT;
    eyes.eye[1] = eyes.eye[0] == STEREO_EYE_LEFT ? STEREO_EYE_RIGHT : STEREO_EYE_LEFT;
    return eyes;
}
} // namespace

bool CFMode_World::RendersPerEye() const
{
    return WorldEyesOf(this).stereo != nullptr;
}

bool CFMode_World::CanStartVisibility()
{
    return !OpenOffscreenRequest() && !RendersPerEye();
}

void CFMode_World::SetViewportActive(int32_t index)
{
    if (index < 0 || index > 3)
        return;
    activeViewportMask |= 1u << index;
    WorldViewport& v = viewports[index];
    if (v.displayContext)
        return;
    if (index == 0 && displayContext)
    {
        displayContext->AddRef();
        v.displayContext = displayContext;
    }
    else
        v.displayContext = CreateDisplayContext();
}

void CFMode_World::SetViewportCamera(CFBehaviour* camera, int32_t index)
{
    if (index < 0 || index > 3)
        return;
    WorldViewport& v = viewports[index];
    if (CFCamera* old = CameraOfBehaviour(v.camera))
        old->Deactivate();
    v.camera = camera;
    v.room = camera && camera->node && camera->node->data ? camera->node->GetRegion(true) : nullptr;
    CFCamera* cam = CameraOfBehaviour(camera);
    if (activeViewportMask == 0)
    {
        if (cameraContext)
            cameraContext->SetActiveCamera(cam, 0, 0.0f);
        if (defaultLightList)
            ResetLightList(defaultLightList);
    }
    if (cam)
        cam->Activate(1);
    if (index == 0 && camera && camera->node && camera->node->data)
    {
        if (!v.room)
            SetEnvironmentSector(camera->node->NodeSector());
        else
            SetCurrentRoom(v.room);
    }
}

CFCamera* CFMode_World::GetViewportCamera(int32_t index, CFBehaviour** outBehaviour)
{
    CFBehaviour* b = index >= 0 && index < 4 ? viewports[index].camera : nullptr;
    if (outBehaviour)
        *outBehaviour = b;
    if (CFCamera* cam = CameraOfBehaviour(b))
        return cam;
    return CurrentCamera;
}

void CFMode_World::ApplyViewport(int32_t index, CFCamera* camera, int32_t flag)
{
    if (index < 0 || index > 3)
        return;
    CFDisplayContext* context = viewports[index].displayContext ? viewports[index].displayContext : displayContext;
    if (context)
        context->Apply(flag == 1 ? 1 : 0);
    if (!camera)
        camera = CameraOfBehaviour(viewports[index].camera);
    if (!camera)
        camera = CurrentCamera;
    if (camera)
        camera->Apply(cameraContext);
}

void CFMode_World::ComputeStaticVisibility(int32_t index, CFCamera* camera)
{
    // The frame stamp of this visible set: the display's frame when it counts, else one more.
    const uint32_t frame = qdIsDisplayOpen() ? qdGetFrameCounter() : visibilityFrame + 1;
    visibilityFrame = frame == visibilityFrame ? frame + 1 : frame;
    (void)index;
    (void)camera;
    worldFlags |= WORLD_VISIBILITY_STARTED;
}

void CFMode_World::RenderWorld()
{
    CFCamera* camera = GetViewportCamera(currentViewport, nullptr);
    if (!(worldFlags & WORLD_VISIBILITY_STARTED))
        ComputeStaticVisibility(currentViewport, camera);
    DetermineVisibility(currentViewport, camera);
    ViewTestContext view;
    // Without a camera object the display's camera is the one drawn with (as props that test themselves
    // do); screen overlays are never view-tested.
    view.noView = camera ? !BuildViewTestContext(&view, camera, currentViewport)
                         : !BuildDisplayViewTestContext(&view, currentViewport);
    {
        // The sector's own bit, not the frame's mask: that mask is the last updated world's, and every
        // world renders after all have updated.
        for (WorldSectorCell* c = sectorHead; c; c = c->next)
            if (c->sector && (c->sector->flags & SECTOR_RECORD_0x10))
                CollectVisibleSectorNodes(this, c->sector, &view);
    }
    RunNodeReferencingViewPass(this, &view);
    worldFlags &= ~WORLD_VISIBILITY_STARTED;
    if (!(worldFlags & WORLD_DRAW_LIST_UNSORTED))
        drawListNeedsSorting = 1;
}

void CFMode_World::SetPasses(WorldPassRecord* passes, uint8_t count)
{
    passRecords = passes;
    passCount = passes ? count : 0;
}

void CFMode_World::RenderPasses()
{
    if (!passRecords || passCount == 0)
    {
        currentPass = nullptr;
        DrawListWalker();
        return;
    }
    for (uint8_t i = 0; i < passCount; ++i)
    {
        WorldPassRecord* pass = &passRecords[i];
        if (!(pass->flags & PASS_ENABLED))
            continue;
        currentPassIndex = i;
        currentPass = pass;
        if (BeginPass())
        {
            DrawListWalker();
            EndPass();
        }
    }
    currentPass = nullptr;
}

static CFMode_World::SectorPreRenderHook sSectorPreRender = nullptr;

void CFMode_World::SetSectorPreRenderHook(SectorPreRenderHook hook)
{
    sSectorPreRender = hook;
}

void CFMode_World::RunPreRenderBehaviours()
{
    CFCamera* saved = CurrentCamera;
    if (!CurrentCamera)
        CurrentCamera = CameraOfBehaviour(viewports[0].camera);
    if (sSectorPreRender)
        for (WorldSectorCell* c = sectorHead; c; c = c->next)
            if (c->sector)
                sSectorPreRender(this, c->sector);
    CurrentCamera = saved;
}

void CFMode_World::DrawWorld()
{
    if (qkTaskPoolExists(kVisibilityPool))
        qkRunTaskPoolUntilIdle(kVisibilityPool);
    AssignRenderTargets();
    RunPreRenderBehaviours();
    CFMode::Render();
    const WorldEyes eyes = WorldEyesOf(this);
    uint32_t mask = activeViewportMask;
    if (!mask && eyes.stereo)
        mask = 1; // drawn per eye, an empty mask counts as viewport 0 only
    if (!mask)
    {
        // Without an active camera the world is seen from the display's default view, the one the camera
        // context's default camera stands for; the effects that face the camera face that one.
        CFCamera* saved = CurrentCamera;
        if (!CurrentCamera && cameraContext)
            CurrentCamera = &cameraContext->defaultCamera;
        currentViewport = 0;
        currentPhase = 8;
        RenderWorld();
        CollectVisibleActors();
        currentPhase = 4;
        RenderPasses();
        currentPhase = kWorldPhaseNone;
        CurrentCamera = saved;
        return;
    }
    CFBehaviour* savedRoom = currentRoom;
    Sector* savedSector = environmentSector;
    for (int32_t i = 0; i < 4; ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        for (int32_t e = 0; e < eyes.count; ++e)
        {
            if (eyes.stereo)
            {
                const CFDisplayContext* context =
                    viewports[i].displayContext ? viewports[i].displayContext : displayContext;
                eyes.stereo->ApplyEye(eyes.eye[e],
                                      context && (context->flags & DISPLAY_CONTEXT_CLEAR_DEPTH) ? 1 : 0,
                                      GetViewportCamera(i, nullptr));
            }
            if (CFCamera* cam = CameraOfBehaviour(viewports[i].camera))
                CurrentCamera = cam;
            currentViewport = i;
            ApplyViewport(i, CurrentCamera, 0);
            if (CFBehaviour* room = viewports[i].room)
            {
                SetCurrentRoom(room);
                if (room->node && room->node->data)
                    SetEnvironmentSector(room->node->NodeSector());
            }
            else
            {
                SetCurrentRoom(savedRoom);
                SetEnvironmentSector(savedSector);
            }
            currentPhase = 8;
            RenderWorld();
            // The second eye sees the actors the first one prepared.
            if (e != 1)
                CollectVisibleActors();
            currentPhase = 4;
            RenderPasses();
            currentPhase = kWorldPhaseNone;
            if (eyes.stereo)
                eyes.stereo->FinishFrame();
        }
    }
    SetCurrentRoom(savedRoom);
    SetEnvironmentSector(savedSector);
}

void CFMode_World::Render()
{
    if (worldFlags & (WORLD_NOT_UPDATED | WORLD_NOT_RENDERED))
        return;
    if (loadState == 4 && sectorCount > 0)
    {
        DrawWorld();
    }
    else
    {
        CFMode::Render();
        switch (loadState)
        {
        case 0:
            RenderWhileWaiting();
            break;
        case 2:
            RenderWhileStopped();
            break;
        case 3:
        case 5:
            RenderWhileStarting();
            break;
        default:
            break;
        }
    }
    ReleaseVisibleActors();
    privatePools[0].Rewind();
    privatePools[1].Rewind();
    RunEndOfWorldRenderHook(this);
    ProcessPendingDeletes();
}

void CFMode_World::CollectVisibleActors()
{
    DrawList* list = static_cast<DrawList*>(drawList);
    if (list)
        CollectActorsOfDrawList(this, list);
    if (!frameLists.listA.empty())
        RunActorPrep();
}

VertexPool* CFMode_World::DynamicVertexPool()
{
    if (privatePools[1].Capacity() != 0)
        return &privatePools[1];
    DisplayManager* display = GetDisplayManager();
    return display ? &display->pool2d : nullptr;
}

uint8_t* CFMode_World::ReserveDynamicVertices(uint32_t* outFree, uint32_t count)
{
    VertexPool* pool = DynamicVertexPool();
    uint32_t freeCount = 0;
    uint8_t* at = pool ? pool->Reserve(count, &freeCount) : nullptr;
    if (outFree)
        *outFree = at ? freeCount : 0;
    return at;
}

void CFMode_World::CommitDynamicVertices(uint32_t count, uint32_t primitive, const char* name)
{
    lastDynamicCommitName = name;
    // Draw moves the position past the vertices and on to the next 64-byte boundary.
    if (VertexPool* pool = DynamicVertexPool())
        pool->Draw(count, primitive);
}
