// Preparing a world once its file is read and its stages are initialised: its own vertex pools, the
// sector packages, the environment sector, the camera position, node-reference links, reflection slots
// and the per-load world flags.
#include "world/WorldPreparation.h"

#include <vector>

#include "app/contexts/CFCameraContext.h"
#include "app/managers/DisplayManager.h"
#include "world/BehaviourKinds.h"
#include "display/qdBuffers.h"
#include "display/qdVertexFormat.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "world/CFMode_World.h"
#include "world/Sector.h"

namespace
{

NodeReferenceResolver sWpNodeReferenceResolver = nullptr;
NodeReferenceGroupTaker sWpNodeReferenceGroupTaker = nullptr;
NodeReferencingViewPass sWpNodeReferencingViewPass = nullptr;
ReflectionSlotAllocator sWpReflectionSlotAllocator = nullptr;

constexpr uint32_t kWpStockFormat3D = 0;
constexpr uint32_t kWpStockFormat2D = 1;
constexpr int kWpSectorPackagePriority = 4;
constexpr uint32_t kWpPackageFlag100 = 0x100;

void WpDrawFromPool(const VertexFormat* format, const uint8_t* data, uint32_t count, uint32_t primitive)
{
    qdSetVertexFormat(const_cast<VertexFormat*>(format), 0);
    qdDrawVertices(primitive, data, count);
}

bool WpInitPool(CFMode_World* w, VertexPool& pool, uint32_t stockFormat, int32_t vertices, const char* what)
{
    pool.SetDrawFunction(WpDrawFromPool);
    if (pool.Init(qdGetStockVertexFormat(stockFormat, 0), uint32_t(vertices)))
        return true;
    qkLog("CFMode_World::PrepareWorld: world %s: its %s vertex pool of %d vertices could not be made\n",
          w->worldName, what, int(vertices));
    return false;
}

// Asks for a sector's package at the world's priority: localised when the world says so, package flag
// 0x100 when asked for; the sector keeps the entry its request answers.
void WpRequestSectorPackage(CFMode_World* w, CFPackageHandler* handler, Sector* s, bool flag100)
{
    if (!s->packageName[0])
        return;
    PackageEntry* e = handler->GetPackage(s->packageName, true);
    if (!e)
        return;
    if (w->worldFlags & WORLD_LOCALISED_PACKAGES)
        e->SetLocalisedCurrent(true, false, false);
    if (flag100)
        e->flags |= kWpPackageFlag100;
    s->package = s->RequestPackage(kWpSectorPackagePriority, 0);
}

} // namespace

void SetNodeReferenceResolver(NodeReferenceResolver resolver)
{
    sWpNodeReferenceResolver = resolver;
}

void SetNodeReferenceGroupTaker(NodeReferenceGroupTaker taker)
{
    sWpNodeReferenceGroupTaker = taker;
}

void SetNodeReferencingViewPass(NodeReferencingViewPass pass)
{
    sWpNodeReferencingViewPass = pass;
}

void RunNodeReferencingViewPass(CFMode_World* world, const ViewTestContext* view)
{
    if (!world || !sWpNodeReferencingViewPass || !(world->worldFlags & WORLD_RESOLVE_NODE_REFERENCES))
        return;
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
    {
        if (!c->sector)
            continue;
        // A pass may add or drop behaviours of the kind: walk a copy.
        const std::vector<CFBehaviour*> list = c->sector->KindList(BK_NODE_REFERENCING);
        for (CFBehaviour* b : list)
            if (b)
                sWpNodeReferencingViewPass(b, view);
    }
}

void ResolveSectorNodeReferences(Sector* sector, CFMode_World* world)
{
    if (!sector || !world || !sWpNodeReferenceResolver)
        return;
    if (sWpNodeReferenceGroupTaker)
        sWpNodeReferenceGroupTaker(world);
    const std::vector<CFBehaviour*>& list = sector->KindList(BK_NODE_REFERENCING);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i])
            sWpNodeReferenceResolver(list[i], world);
}

void SetReflectionSlotAllocator(ReflectionSlotAllocator allocator)
{
    sWpReflectionSlotAllocator = allocator;
}

void CFMode_World::NoteCameraPosition()
{
    CFCamera* camera = cameraContext ? cameraContext->activeCamera : nullptr;
    if (!camera)
        return;
    if (camera->flags & CAMERA_DIRTY)
        camera->Recompute(cameraContext);
    lastCameraPosition = camera->position;
}

void CFMode_World::PrepareWorld()
{
    if (vertexPoolSize[0] > 0)
        WpInitPool(this, privatePools[0], kWpStockFormat3D, vertexPoolSize[0], "3D");
    DisplayManager* display = GetDisplayManager();
    // Generated 2D geometry goes to the world's own pool when it has one, else to the display's.
    if (vertexPoolSize[1] > 0 && WpInitPool(this, privatePools[1], kWpStockFormat2D, vertexPoolSize[1], "2D"))
        activePool = &privatePools[1];
    else
        activePool = display ? &display->pool2d : nullptr;

    if (CFPackageHandler* handler = CFPackageHandler::Instance())
    {
        if (worldFlags & WORLD_SECTOR_PACKAGES)
        {
            for (WorldSectorCell* c = sectorHead; c; c = c->next)
                if (c->sector && (c->sector->flags & SECTOR_PACKAGE_WANTED))
                    WpRequestSectorPackage(this, handler, c->sector,
                                           (worldFlags & WORLD_PACKAGE_FLAG_100) != 0);
        }
        else if (mainSector)
            WpRequestSectorPackage(this, handler, mainSector, true);
    }

    if (!environmentSector)
        SetEnvironmentSector(mainSector);
    NoteCameraPosition();

    if ((worldFlags & WORLD_RESOLVE_NODE_REFERENCES) && sWpNodeReferenceGroupTaker)
        sWpNodeReferenceGroupTaker(this);
    if ((worldFlags & WORLD_RESOLVE_NODE_REFERENCES) && sWpNodeReferenceResolver)
        for (WorldSectorCell* c = sectorHead; c; c = c->next)
            ResolveSectorNodeReferences(c->sector, this);
    if ((worldFlags & WORLD_REFLECTION_PLANES) && sWpReflectionSlotAllocator)
        sWpReflectionSlotAllocator(this);

    // The advert flag needs a render target whose object is a "MassiveAdvert"; no such type exists
    // here, so it stays clear.
    worldFlags &= ~uint32_t(WORLD_KEEP_PACKAGES | WORLD_ADVERT_TARGET);
}
