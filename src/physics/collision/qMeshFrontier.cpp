// The mesh frontier: a few tree nodes that cover the query region, refined as the query box moves.
#include "physics/collision/MeshFrontier.h"

#include "display/qdDisplay.h"
#include "physics/collision/qCollisionTreeQueryBox.h"
#include "physics/collision/qMeshWalk.h"
#include "physics/collision/qmPrimitives.h"

#include <cstring>

namespace
{
// Pads a freshly built valid region far past the mesh bounds, so queries anywhere nearby reuse the
// frontier until misses shrink the region.
constexpr float kFrontierMargin = 10000.0f;

float FrontierAxis(const Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

float& FrontierAxisRef(Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// A rotated mesh takes the full box transform and wins over the translation case. A mesh that is
// only moved subtracts its translation per axis. Otherwise the box passes through unchanged.
ShapeBoxData FrontierQueryInMesh(const ShapeMeshData* m, const ShapeBoxData& world)
{
    ShapeBoxData q = world;
    if (m->meshFlags & MeshRotated)
    {
        Matrix44 localToWorld, worldToLocal;
        std::memcpy(&localToWorld, m->localToWorld, sizeof localToWorld);
        std::memcpy(&worldToLocal, m->worldToLocal, sizeof worldToLocal);
        qmBoxTransform(q, world, localToWorld, worldToLocal);
    }
    else if (m->meshFlags & MeshMoved)
    {
        for (int a = 0; a < 3; ++a)
        {
            FrontierAxisRef(q.min, a) -= m->translation[a];
            FrontierAxisRef(q.max, a) -= m->translation[a];
        }
    }
    return q;
}

void FrontierRemove(MeshFrontier* f, int i)
{
    // Order is kept by shifting down. Callers then leave i unchanged, because the next entry now
    // sits at i.
    for (int k = i; k < f->count - 1; ++k)
        f->entries[k] = f->entries[k + 1];
    --f->count;
}

MeshFrontierEntry FrontierChild(const MeshFrontierEntry& parent, uint16_t reference, bool triangle,
                                const ShapeBoxData& box)
{
    MeshFrontierEntry e{};
    e.reference = reference;
    // Children start unconfirmed, one level deeper than their parent.
    e.depth = uint8_t(parent.depth + 1);
    e.state = triangle ? FrontierTriangle : 0u;
    e.box = box;
    return e;
}

// One pass over the entries present when it begins; answers whether anything changed.
bool FrontierPass(const ShapeMeshData* m, const ShapeBoxData& q, MeshFrontier* f)
{
    const auto* nodes = static_cast<const MeshTreeNode*>(qMeshSlot(m, MeshSlotStructure));
    bool changed = false;
    int i = 0;
    // The count taken at the start limits the pass to entries that existed then; children appended
    // at the end wait for the next pass.
    for (int remaining = f->count; remaining > 0; --remaining)
    {
        MeshFrontierEntry& e = f->entries[i];
        // A removal counts as a change only when the frontier was full: only then does it free a
        // slot that a confirmed split was waiting for.
        const bool full = f->count == MeshFrontierCapacity;
        if (e.state & FrontierTriangle)
        {
            if (!(e.state & FrontierConfirmed))
            {
                // A triangle entry is checked against the query once per update; on a miss, its
                // box narrows valid and the entry leaves.
                if (!qmBoxOverlap(e.box, q))
                {
                    qMeshFrontierShrink(f->valid, q, e.box);
                    FrontierRemove(f, i);
                    changed = changed || full;
                    continue;
                }
                e.state |= FrontierConfirmed;
            }
            ++i;
            continue;
        }
        // A confirmed node in a full frontier is left as it is. References at or past
        // triangleCount are not descended.
        if ((full && (e.state & FrontierConfirmed)) || e.reference >= m->triangleCount)
        {
            ++i;
            continue;
        }
        const MeshTreeNode& n = nodes[e.reference];
        ShapeBoxData boxA, boxB;
        qMeshDecodeChildBoxes(n, e.box, &boxA, &boxB);
        const bool triA = (n.flags & MeshNodeRefATriangle) != 0, triB = (n.flags & MeshNodeRefBTriangle) != 0;
        // A missing child holds nothing: it counts as missed.
        const bool a = (triA || n.refA != 0) && qmBoxOverlap(boxA, q);
        const bool b = (triB || n.refB != 0) && qmBoxOverlap(boxB, q);
        // Each missed child pulls in a face of valid, so a later query that reaches that child's
        // space falls outside valid and forces a rebuild.
        if (!a)
            qMeshFrontierShrink(f->valid, q, boxA);
        if (!b)
            qMeshFrontierShrink(f->valid, q, boxB);
        if (!a && !b)
        {
            FrontierRemove(f, i);
            changed = changed || full;
            continue;
        }
        // Both children hit but there is no slot for a second entry, so the node stays and is
        // marked confirmed until a removal frees room.
        if (a && b && full)
        {
            e.state |= FrontierConfirmed;
            ++i;
            continue;
        }
        // The parent is copied before e is overwritten in place: the first hit child takes slot i
        // and a second is appended.
        const MeshFrontierEntry parent = e;
        if (a)
        {
            e = FrontierChild(parent, n.refA, triA, boxA);
            if (b)
                f->entries[f->count++] = FrontierChild(parent, n.refB, triB, boxB);
        }
        else
        {
            e = FrontierChild(parent, n.refB, triB, boxB);
        }
        changed = true;
        ++i;
    }
    return changed;
}
} // namespace

// Finds the first axis on which separated lies wholly on one side of query, moves the valid face
// on that side to separated's near face, and stops. Example: query x in [0,2], separated x in
// [-5,-1] and valid.min.x -100 give valid.min.x = -1. Boxes that overlap on every axis change
// nothing.
void qMeshFrontierShrink(ShapeBoxData& valid, const ShapeBoxData& query, const ShapeBoxData& separated)
{
    for (int a = 0; a < 3; ++a)
    {
        const float sMin = FrontierAxis(separated.min, a), sMax = FrontierAxis(separated.max, a);
        if (sMax <= FrontierAxis(query.min, a))
        {
            if (sMax > FrontierAxis(valid.min, a))
                FrontierAxisRef(valid.min, a) = sMax;
            return;
        }
        if (sMin >= FrontierAxis(query.max, a))
        {
            if (sMin < FrontierAxis(valid.max, a))
                FrontierAxisRef(valid.max, a) = sMin;
            return;
        }
    }
}

int qMeshFrontierUpdate(const ShapeMeshData* m, const ShapeBoxData& worldBox, MeshFrontier* f)
{
    if (!m || !f)
        return 0;
    f->frame = qdGetFrameCounter();
    const ShapeBoxData q = FrontierQueryInMesh(m, worldBox);
    // Reuse needs the same mesh, a sane count and the query inside valid. Confirmation is then
    // cleared so that every entry is checked again. Otherwise the frontier restarts from root node
    // 1 over the mesh bounds.
    if (MeshFrontierCacheEnabled && f->mesh == m && f->count >= 0 && f->count <= MeshFrontierCapacity &&
        qmBoxInsideBox(q, f->valid))
    {
        for (int i = 0; i < f->count; ++i)
            f->entries[i].state &= ~FrontierConfirmed;
    }
    else
    {
        const ShapeBoxData bounds = {{m->boundsMin[0], m->boundsMin[1], m->boundsMin[2], 1.0f},
                                     {m->boundsMax[0], m->boundsMax[1], m->boundsMax[2], 1.0f}};
        f->entries[0] = MeshFrontierEntry{};
        f->entries[0].reference = 1;
        f->entries[0].box = bounds;
        f->count = 1;
        f->valid = bounds;
        for (int a = 0; a < 3; ++a)
        {
            FrontierAxisRef(f->valid.min, a) -= kFrontierMargin;
            FrontierAxisRef(f->valid.max, a) += kFrontierMargin;
        }
    }
    // Every change descends a level or removes an entry; the cap only guards a corrupt tree.
    for (int pass = 0; pass < 4 * (m->triangleCount + 2); ++pass)
        if (!FrontierPass(m, q, f))
            break;
    f->mesh = m;
    return f->count;
}

// Nonzero when the world box, taken into the mesh frame, lies inside region; a null mesh gives 0.
int qMeshCacheCovers(const ShapeBoxData& worldBox, const ShapeBoxData& region, const ShapeMeshData* mesh)
{
    if (!mesh)
        return 0;
    return qmBoxInsideBox(FrontierQueryInMesh(mesh, worldBox), region);
}
