// Mesh walks: the per-triangle test and ordered insert, grid and tree walks, the shared-feature cull,
// the group walk, contacts back into the world and the ray node filters.
#include "physics/collision/qMeshWalk.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "physics/collision/CollisionRay.h"
#include "physics/collision/MeshFrontier.h"
#include "physics/collision/qCollideQueryBox.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qCollisionTreeQueryBox.h"
#include "physics/collision/qmPrimitives.h"

#include <cmath>
#include <cstring>

namespace
{
// Room in the scratch buffer handed to the pair test; a triangle's contacts beyond this count are
// ignored.
constexpr int kWalkLocalContacts = 4;
// Deeper nodes of a corrupt or absurd tree are not visited, so the recursion keeps to a small stack.
constexpr int kWalkMaxDepth = 512;
// A sibling ring that never comes back to its start ends here.
constexpr int kWalkMaxGroupChildren = 65536;

bool WalkBoxesApart(const ShapeBoxData& a, const ShapeBoxData& b) // touching boxes are not apart
{
    return a.min.x > b.max.x || a.max.x < b.min.x || a.min.y > b.max.y || a.max.y < b.min.y ||
           a.min.z > b.max.z || a.max.z < b.min.z;
}

ShapeBoxData WalkMeshBounds(const ShapeMeshData* m)
{
    return {{m->boundsMin[0], m->boundsMin[1], m->boundsMin[2], 1.0f},
            {m->boundsMax[0], m->boundsMax[1], m->boundsMax[2], 1.0f}};
}

float WalkAxis(const Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

float& WalkAxisRef(Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

const MeshTreeNode* WalkNodes(const ShapeMeshData* m)
{
    return static_cast<const MeshTreeNode*>(qMeshSlot(m, MeshSlotStructure));
}

// Where a contact goes: after every contact with an equal key.
int WalkInsertPosition(const ContactQuery& q, const ContactRecord& c, uint32_t flags)
{
    if (flags & CollideTime)
    {
        for (int i = 0; i < q.count; ++i)
        {
            const ContactRecord& o = q.contacts[i];
            if (o.time > c.time || (o.time == c.time && o.depth < c.depth))
                return i;
        }
    }
    else if (flags & CollideDepth)
    {
        for (int i = 0; i < q.count; ++i)
            if (q.contacts[i].depth < c.depth)
                return i;
    }
    return q.count;
}

// Bundles the constants of one walk so the recursion passes one reference.
struct WalkTree
{
    const ShapeMeshData* mesh;
    const MeshTreeNode* nodes;
    MeshNodeFilter filter;
    PairTest test;
    ContactQuery* query;
};

// A child is visited only if it overlaps the query box and the filter, when there is one, answers
// 0; any nonzero answer prunes it.
bool WalkChildCounts(const WalkTree& w, const ShapeBoxData& box)
{
    if (!qmBoxOverlap(box, w.query->box))
        return false;
    return !w.filter || w.filter(box, *w.query) == 0;
}

// Child boxes are decoded from the parent box, so box must be this node's own box. The node range
// is checked against triangleCount, and the depth cap bounds recursion.
void WalkTreeNode(const WalkTree& w, int node, const ShapeBoxData& box, int depth)
{
    if (node < 0 || node >= w.mesh->triangleCount || depth > kWalkMaxDepth)
        return;
    const MeshTreeNode& n = w.nodes[node];
    ShapeBoxData a, b;
    qMeshDecodeChildBoxes(n, box, &a, &b);
    const bool inA = WalkChildCounts(w, a);
    const bool inB = WalkChildCounts(w, b);
    if (inA)
    {
        if (n.flags & MeshNodeRefATriangle)
            qMeshTestTriangle(w.mesh, n.refA, w.test, *w.query);
        else if (n.refA == 0)
            return;
        else
            WalkTreeNode(w, n.refA, a, depth + 1);
    }
    if (inB)
    {
        if (n.flags & MeshNodeRefBTriangle)
            qMeshTestTriangle(w.mesh, n.refB, w.test, *w.query);
        else if (n.refB != 0)
            WalkTreeNode(w, n.refB, b, depth + 1);
    }
}

void WalkRay(CollisionRay& ray, const Vec4& origin, const ContactQuery& q)
{
    // Null motion pointers give zero vectors. Bounds span origin and origin + motion per axis.
    // Example: origin (1,0,0) and motion (-3,2,0) give min (-2,0,0) and max (1,2,0).
    ray.origin = origin;
    ray.direction = q.preparedMotion ? *q.preparedMotion : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    ray.inverseMotion = q.inverseMotion ? *q.inverseMotion : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    ray.spare = {0.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 motion = q.motion ? *q.motion : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    const Vec4 end = {origin.x + motion.x, origin.y + motion.y, origin.z + motion.z, origin.w};
    ray.bounds.min = origin;
    ray.bounds.max = origin;
    qmVec3ComponentMin(ray.bounds.min, origin, end);
    qmVec3ComponentMax(ray.bounds.max, origin, end);
}
} // namespace

// Answers the query's total count, not the contacts from this triangle. An out-of-range t or a
// null test answers 0.
int qMeshTestTriangle(const ShapeMeshData* m, int t, PairTest test, ContactQuery& q)
{
    if (t < 0 || t >= m->triangleCount || !test)
        return 0;
    ShapeTriangleData tri;
    qCollisionMeshGetTriangle(m, t, &tri);

    // Plane cull: the query box wholly on one side of the triangle's plane.
    const Vec4 half = {(q.box.max.x - q.box.min.x) * 0.5f, (q.box.max.y - q.box.min.y) * 0.5f,
                       (q.box.max.z - q.box.min.z) * 0.5f, 0.0f};
    const Vec4 centre = {(q.box.min.x + q.box.max.x) * 0.5f - tri.vertex[0].x,
                         (q.box.min.y + q.box.max.y) * 0.5f - tri.vertex[0].y,
                         (q.box.min.z + q.box.max.z) * 0.5f - tri.vertex[0].z, 0.0f};
    float low, high;
    qBoxPlaneInterval(low, high, tri.normal, half, centre);
    if (high < 0.0f || low > 0.0f)
        return 0;

    const MeshTriangle& record = qMeshTriangles(m)[t];
    // The triangle's stored flags fill the top 8 bits and the query's flags the low 24.
    uint32_t triangleFlags = uint32_t(record.flags) << 24;
    if (q.flags & ContactNoOneSidedFix)
        triangleFlags &= ~CollideOneSided;
    const uint32_t flags = triangleFlags | (q.flags & 0x00FFFFFFu);

    ContactRecord local[kWalkLocalContacts];
    // Zeroed so that fields the test leaves unset read as zero.
    std::memset(static_cast<void*>(local), 0, sizeof local);
    const int n = test(q.shape, &tri, q.motion, flags, local, kWalkLocalContacts, 0);
    const auto* attributes = static_cast<const uint8_t*>(qMeshSlot(m, MeshSlotAttributes));
    for (int k = 0; k < n && k < kWalkLocalContacts; ++k)
    {
        ContactRecord& c = local[k];
        c.partB = m;
        c.indexB = uint16_t(t);
        c.userB = record.user;
        // The attribute block is indexed by the triangle's attribute times
        // MeshTriangleAttributesSize; it is null when the mesh has no attribute slot.
        c.attributeB =
            attributes ? attributes + size_t(record.attribute) * MeshTriangleAttributesSize : nullptr;
        // A one-sided triangle met from behind at the start pushes out along its face.
        if ((flags & CollideOneSided) && (!q.motion || c.time <= 0.0f))
        {
            const float d = c.normal.x * tri.normal.x + c.normal.y * tri.normal.y + c.normal.z * tri.normal.z;
            if (d < 0.0f)
                qmVec3Reflect(c.normal, c.normal, tri.normal);
        }
        const int at = WalkInsertPosition(q, c, flags);
        // When the list is full, the last contact is overwritten. A contact that sorts after every
        // entry of a full list is dropped.
        if (at < q.count)
        {
            const int last = q.count < q.capacity ? q.count : q.capacity - 1;
            for (int i = last; i > at; --i)
                q.contacts[i] = q.contacts[i - 1];
            q.contacts[at] = c;
            if (q.count < q.capacity)
                ++q.count;
        }
        else if (q.count < q.capacity)
        {
            q.contacts[q.count++] = c;
        }
        // A limit of 1 lets the cull drop at most one redundant contact to make room.
        if (q.count >= q.capacity)
            qMeshCullSharedFeatures(m, q.contacts, &q.count, 1);
    }
    return q.count;
}

void qMeshWalkGrid(const ShapeMeshData* m, PairTest test, ContactQuery& q)
{
    const ShapeBoxData bounds = WalkMeshBounds(m);
    if (WalkBoxesApart(q.box, bounds))
        return;
    const int counts[3] = {m->nx, m->ny, m->nz};
    int low[3], high[3];
    // Per axis, cells run from floor((min - boundsMin)/s) up to, but not including, floor((max -
    // boundsMin)/s) + 1, clamped to [0,count]. Example: boundsMin 0, s 2, box x in [3,5], nx 10
    // give cells 1 and 2. A zero cell size selects only cell 0.
    for (int a = 0; a < 3; ++a)
    {
        const float s = m->cellSize[a];
        float lo = 0.0f, hi = 1.0f;
        if (s != 0.0f)
        {
            const float inv = 1.0f / s;
            lo = std::floor((WalkAxis(q.box.min, a) - m->boundsMin[a]) * inv);
            hi = std::floor((WalkAxis(q.box.max, a) - m->boundsMin[a]) * inv) + 1.0f;
        }
        // Clamped as floats so that a far box cannot overflow the conversion.
        const float count = float(counts[a] > 0 ? counts[a] : 0);
        lo = lo > 0.0f ? lo : 0.0f;
        hi = hi < count ? hi : count;
        low[a] = lo < count ? int(lo) : int(count);
        high[a] = hi > 0.0f ? int(hi) : 0;
    }
    // Earlier contacts in the query are discarded.
    q.count = 0;
    const auto* cells = static_cast<const MeshGridCell*>(qMeshSlot(m, MeshSlotStructure));
    for (int i = low[0]; i < high[0]; ++i)
        for (int j = low[1]; j < high[1]; ++j)
            for (int k = low[2]; k < high[2]; ++k)
            {
                const int index[3] = {i, j, k};
                ShapeBoxData cell;
                cell.min.w = cell.max.w = 1.0f;
                for (int a = 0; a < 3; ++a)
                {
                    const float start = m->boundsMin[a] + float(index[a]) * m->cellSize[a];
                    WalkAxisRef(cell.min, a) = start;
                    // The last cell along an axis ends exactly at boundsMax, so rounding of start
                    // + size leaves no gap at the edge.
                    WalkAxisRef(cell.max, a) =
                        index[a] == counts[a] - 1 ? m->boundsMax[a] : start + m->cellSize[a];
                }
                if (WalkBoxesApart(cell, q.box))
                    continue;
                // Cells are laid out with k fastest, then j, then i. The index is computed in 64
                // bits so large grids cannot overflow it.
                const MeshGridCell& c = cells[(int64_t(i) * m->ny + j) * m->nz + k];
                const uint16_t* list = qMeshCellList(&c);
                for (int e = 0; e < c.count; ++e)
                {
                    // List entries are 16-bit offsets from the cell's base; results out of range
                    // are skipped.
                    const int64_t entry = int64_t(list[e]) + c.base;
                    if (entry < 0 || entry >= m->triangleCount)
                        continue;
                    const int t = int(entry);
                    bool hit = false;
                    // A triangle listed in several cells is skipped once a contact names it. One
                    // that gave no contact is tested again in each cell that lists it.
                    for (int h = 0; h < q.count && !hit; ++h)
                        hit = q.contacts[h].indexB == t;
                    if (!hit)
                        qMeshTestTriangle(m, t, test, q);
                }
            }
}

int qMeshWalkTreeFiltered(const ShapeMeshData* m, int node, const Vec4& boxMin, const Vec4& boxMax,
                          MeshNodeFilter filter, PairTest test, ContactQuery& q)
{
    const WalkTree w{m, WalkNodes(m), filter, test, &q};
    WalkTreeNode(w, node, ShapeBoxData{boxMin, boxMax}, 0);
    // Results go into q; the return value is always 0.
    return 0;
}

int qMeshWalkTreeUnfiltered(const ShapeMeshData* m, int node, const Vec4& boxMin, const Vec4& boxMax,
                            PairTest test, ContactQuery& q)
{
    const WalkTree w{m, WalkNodes(m), nullptr, test, &q};
    WalkTreeNode(w, node, ShapeBoxData{boxMin, boxMax}, 0);
    return 0;
}

void qMeshWalkTree(const ShapeMeshData* m, MeshNodeFilter filter, PairTest test, ContactQuery& q)
{
    // q.context is read as a frontier. When the query box lies inside its valid region, each
    // entry's subtree is walked from its stored box instead of from root 1.
    const auto* frontier = reinterpret_cast<const MeshFrontier*>(q.context);
    if (MeshFrontierCacheEnabled && frontier && frontier->count >= 1 &&
        qmBoxInsideBox(q.box, frontier->valid))
    {
        const int count = frontier->count < MeshFrontierCapacity ? frontier->count : MeshFrontierCapacity;
        for (int i = 0; i < count; ++i)
        {
            const MeshFrontierEntry& e = frontier->entries[i];
            if (e.state & FrontierTriangle)
                qMeshTestTriangle(m, e.reference, test, q);
            else if (filter)
                qMeshWalkTreeFiltered(m, e.reference, e.box.min, e.box.max, filter, test, q);
            else
                qMeshWalkTreeUnfiltered(m, e.reference, e.box.min, e.box.max, test, q);
        }
    }
    else
    {
        // Without a usable frontier, the walk starts at root node 1 over the mesh bounds, and the
        // filter may prune the whole mesh at once.
        const ShapeBoxData bounds = WalkMeshBounds(m);
        if (WalkBoxesApart(q.box, bounds))
            return;
        if (!filter)
            qMeshWalkTreeUnfiltered(m, 1, bounds.min, bounds.max, test, q);
        else if (filter(bounds, q) == 0)
            qMeshWalkTreeFiltered(m, 1, bounds.min, bounds.max, filter, test, q);
        else
            return;
    }
    if (q.count > 0)
        qMeshCullSharedFeatures(m, q.contacts, &q.count, q.capacity);
}

bool qMeshTrianglesShareEdge(const MeshTriangle& b, uint16_t v1, uint16_t v2)
{
    // Order does not matter: b only needs to contain both vertices.
    auto has = [&](uint16_t v) { return b.vertex[0] == v || b.vertex[1] == v || b.vertex[2] == v; };
    return has(v1) && has(v2);
}

bool qMeshTrianglesShareFeature(const MeshTriangle& a, int feature, const MeshTriangle& b)
{
    // Features 1-3 are a's vertices, 4-6 its edges 0-1, 1-2 and 2-0; any other value shares
    // nothing.
    switch (feature)
    {
    case 1:
    case 2:
    case 3:
    {
        const uint16_t v = a.vertex[feature - 1];
        return b.vertex[0] == v || b.vertex[1] == v || b.vertex[2] == v;
    }
    case 4:
        return qMeshTrianglesShareEdge(b, a.vertex[0], a.vertex[1]);
    case 5:
        return qMeshTrianglesShareEdge(b, a.vertex[1], a.vertex[2]);
    case 6:
        return qMeshTrianglesShareEdge(b, a.vertex[2], a.vertex[0]);
    default:
        return false;
    }
}

int qMeshCullSharedFeatures(const ShapeMeshData* m, ContactRecord* contacts, int* count, int limit)
{
    if (!MeshSharedEdgeCullEnabled)
        return 0;
    const int n = *count;
    // The limit is capped at n - 1, so at least one contact survives.
    if (limit > n - 1)
        limit = n - 1;
    if (limit <= 0)
        return 0;
    const MeshTriangle* triangles = qMeshTriangles(m);
    auto valid = [&](int t) { return t < m->triangleCount; };
    int marked = 0;
    for (int i = 0; i < n && marked < limit; ++i)
        for (int j = i + 1; j < n && marked < limit; ++j)
        {
            const int ti = contacts[i].indexB, tj = contacts[j].indexB;
            const int fi = contacts[i].featureB, fj = contacts[j].featureB;
            if ((fi == 0 && fj == 0) || !valid(ti) || !valid(tj))
                continue;
            // When contact i's feature lies on triangle tj, contact i is the redundant one;
            // otherwise the check runs the other way round.
            int redundant = -1;
            if (qMeshTrianglesShareFeature(triangles[ti], fi, triangles[tj]))
                redundant = i;
            else if (qMeshTrianglesShareFeature(triangles[tj], fj, triangles[ti]))
                redundant = j;
            if (redundant >= 0 && !(contacts[redundant].status & 0x4))
            {
                // Status bit 0x4 marks a contact for removal.
                contacts[redundant].status |= 0x4;
                ++marked;
            }
        }
    int removed = 0;
    int total = n;
    // Marked contacts are removed from the back with order-keeping shifts, stopping once as many
    // are removed as were marked.
    for (int i = n - 1; i >= 0 && removed < marked; --i)
    {
        if (!(contacts[i].status & 0x4))
            continue;
        for (int k = i; k < total - 1; ++k)
            contacts[k] = contacts[k + 1];
        --total;
        ++removed;
    }
    *count = total;
    return removed;
}

namespace
{
// Visits a sibling ring through the next-sibling slot until it reaches null or first again, moving
// node along in step, and recurses into each child ring with node's first child. A nonzero
// callback answer stops the whole walk and returns 1.
int WalkGroupRing(const ShapeMeshData* first, const ActorInstance* model, const NodeInstance* node,
                  MeshGroupCallback callback, uintptr_t user, int depth)
{
    if (!first || depth > kWalkMaxDepth)
        return 0;
    const ShapeMeshData* child = first;
    for (int visited = 0; visited < kWalkMaxGroupChildren; ++visited)
    {
        Matrix44 w;
        if (model && node)
        {
            qmMatMultiplyAffine(w, model->root, node->world); // the node's matrix acts first
            // Scales rows 0-2, the node's axes in this row-vector layout, by the node's scale.
            const float scale[3] = {node->scale.x, node->scale.y, node->scale.z};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    w.m[r][c] *= scale[r];
        }
        else
        {
            // Without a model and node, each mesh gets the identity matrix.
            std::memset(&w, 0, sizeof w);
            w.m[0][0] = w.m[1][1] = w.m[2][2] = w.m[3][3] = 1.0f;
        }
        if (callback(w, child, node, user) != 0)
            return 1;
        const auto* grandchild = static_cast<const ShapeMeshData*>(qMeshSlot(child, MeshSlotFirstChild));
        if (grandchild &&
            WalkGroupRing(grandchild, model, node ? node->firstChild : nullptr, callback, user, depth + 1))
            return 1;
        child = static_cast<const ShapeMeshData*>(qMeshSlot(child, MeshSlotNextSibling));
        if (node)
            node = node->nextSibling;
        if (!child || child == first)
            break;
    }
    return 0;
}
} // namespace

const ActorInstance* qMeshBoundModel(const ShapeMeshData* mesh)
{
    return mesh ? static_cast<const ActorInstance*>(qMeshSlot(mesh, MeshSlotBoundModel)) : nullptr;
}

const NodeInstance* qMeshModelFirstNode(const ActorInstance* model)
{
    return model && model->nodeCount ? model->nodes : nullptr;
}

int qMeshWalkGroup(const ShapeMeshData* first, const ActorInstance* model, const NodeInstance* node,
                   MeshGroupCallback callback, uintptr_t user)
{
    if (!callback)
        return 0;
    // Model and node count only together: if either is missing, both are dropped and every
    // callback receives the identity.
    if (!model || !node)
        model = nullptr, node = nullptr;
    return WalkGroupRing(first, model, node, callback, user, 0);
}

void qContactsTransform(const Matrix44& m, uint32_t flags, ContactRecord* contacts, int first, int count)
{
    for (int i = first; i < first + count; ++i)
    {
        ContactRecord& c = contacts[i];
        if (flags & CollidePoint)
        {
            const Vec4 p = c.point;
            // The point is treated as if w were 1: its own w is ignored and row 3 adds the
            // translation. Example: identity with row 3 = (5,0,0,1) maps (1,0,0) to (6,0,0,1).
            for (int k = 0; k < 4; ++k)
                (&c.point.x)[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
        }
        if (flags & CollideNormal)
        {
            const Vec4 n = c.normal;
            // Normals use only the 3x3 part, are not renormalised and keep their w.
            for (int k = 0; k < 3; ++k)
                (&c.normal.x)[k] = n.x * m.m[0][k] + n.y * m.m[1][k] + n.z * m.m[2][k];
        }
    }
}

int qMeshNodeFilterRay(const ShapeBoxData& box, const ContactQuery& q)
{
    CollisionRay ray;
    // q.shape is read as the ray origin. The answer is 0 (visit) when the motion ray hits the box,
    // 1 to prune.
    WalkRay(ray, *static_cast<const Vec4*>(q.shape), q);
    return qCollisionRayHitsBox(ray, box) ? 0 : 1;
}

int qMeshNodeFilterSweptSphere(const ShapeBoxData& box, const ContactQuery& q)
{
    const auto* sphere = static_cast<const ShapeSphereData*>(q.shape);
    CollisionRay ray;
    WalkRay(ray, sphere->centre, q);
    const float r = sphere->radius;
    // Growing the box by the radius on every side reduces the swept-sphere test to a ray test. At
    // edges and corners this is looser than the sphere itself, so it prunes nothing the sphere
    // could reach.
    ShapeBoxData grown = box;
    grown.min = {box.min.x - r, box.min.y - r, box.min.z - r, box.min.w};
    grown.max = {box.max.x + r, box.max.y + r, box.max.z + r, box.max.w};
    return qCollisionRayHitsBox(ray, grown) ? 0 : 1;
}
