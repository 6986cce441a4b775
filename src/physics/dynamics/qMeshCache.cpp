// The per-system mesh cache over the mesh frontier.
#include "physics/dynamics/qMeshCache.h"

#include "physics/collision/MeshFrontier.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"

#include <algorithm>

// Decides which body pairs may use a system's mesh cache, when that cache must be rebuilt, and
// rebuilds it. qMeshCacheMeshOf picks out a large tree mesh. qMeshCacheStale compares the cache's
// frame stamp with the present frame. qMeshCacheBuild merges the bounds of the system's placed
// bodies into one box and hands that box, with the mesh, to qMeshFrontierUpdate.
const ShapeMeshData* qMeshCacheMeshOf(const SimulationBody* a, const SimulationBody* b)
{
    if (!a || !a->system || !b || b->shapeType != ShapeMesh || !b->shapeInstance)
        return nullptr;
    const auto* m = static_cast<const ShapeMeshData*>(b->shapeInstance);
    // Only a tree's nodes can be kept as parts.
    if (m->kind != MeshTree || m->triangleCount <= MeshCacheMinimumParts)
        return nullptr;
    return m;
}

bool qMeshCacheStale(const MeshFrontier& cache, const ShapeMeshData* mesh, uint32_t frame)
{
    // The unsigned difference is read as signed, so the age stays right when the counter wraps.
    // With stamp 8, frame 11 gives age 3 and is stale. Frame 10 gives age 2, which is stale only
    // while the cache holds this mesh.
    const int32_t age = int32_t(frame - cache.frame);
    return age > 2 || (age == 2 && cache.mesh == mesh);
}

bool qMeshCacheBuild(const ShapeMeshData* mesh, SimulationSystem* system, MeshFrontier* cache, uint32_t frame)
{
    if (!cache)
        return false;
    // The stamp is set before the checks, so a build that fails still dates the cache to this
    // frame.
    cache->frame = frame;
    bool any = false;
    ShapeBoxData box{};
    for (int i = 0; system && system->bodies && i < system->bodyCount; ++i)
    {
        const SimulationBody* b = system->bodies[i];
        if (!b || !b->bounds)
            continue;
        const BodyBounds& o = *b->bounds;
        if (!any)
        {
            box.min = o.min;
            box.max = o.max;
            any = true;
            continue;
        }
        // The w components are set to 1 as the box grows.
        box.min = {std::min(box.min.x, o.min.x), std::min(box.min.y, o.min.y), std::min(box.min.z, o.min.z), 1};
        box.max = {std::max(box.max.x, o.max.x), std::max(box.max.y, o.max.y), std::max(box.max.z, o.max.z), 1};
    }
    if (!mesh || !any)
    {
        cache->mesh = nullptr;
        cache->count = 0;
        return false;
    }
    qMeshFrontierUpdate(mesh, box, cache);
    cache->frame = frame; // the walk's frame, not the counter's present value
    return true;
}
