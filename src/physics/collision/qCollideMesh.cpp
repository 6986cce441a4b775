// Contact tests against collision meshes: each shape is placed into the mesh's frame, the mesh walked
// with the shape's triangle test, and the contacts sorted and placed back.
#include "physics/collision/qCollideMesh.h"

#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qMeshWalk.h"
#include "physics/collision/qShapeBounds.h"

#include <cmath>
#include <cstring>

namespace
{
// Capsule radius from which the capsule-mesh tests add ContactNoOneSidedFix; the sphere test
// compares against MeshLargeSphereRadius instead.
constexpr float kMeshCapsuleLargeRadius = 25.0f; // the capsule tests' own copy of the large radius
// qCollideMeshSphere tests spheres below this radius as points.
constexpr float kMeshPointRadius = 1e-5f;
// The y component of a capsule's axis above which MeshTestPlaced tests it as an upright capsule.
constexpr float kMeshUprightAxis = 0.9999f;

// The shapes a mesh query places into a frame.
enum MeshPartner : int
{
    // These values index both kPartnerType and kPartnerCallback, so all three must keep the same
    // order.
    PartnerPoint,
    PartnerSegment,
    PartnerTriangle,
    PartnerSphere,
    PartnerOrientedBox,
    PartnerOrientedCylinder,
    PartnerOrientedCapsule,
    PartnerOrientedCone,
};

// Shape type for each partner, used to pick entries of ShapeSweptBoundsTable and
// ShapeVsTriangleTable.
constexpr int kPartnerType[] = {ShapePoint,           ShapeSegment,     ShapeTriangle,
                                ShapeSphere,          ShapeOrientedBox, ShapeOrientedCylinder,
                                ShapeOrientedCapsule, ShapeOrientedCone};

// Scratch storage for a placed shape. Every placed data type is copied in with memcpy, so each
// must fit in 64 bytes.
struct alignas(16) MeshShapeBuf
{
    unsigned char bytes[64];
};

// Copies the raw floats of a stored transform into a Matrix44.
Matrix44 MeshMatrix(const float* m)
{
    Matrix44 out;
    std::memcpy(&out, m, sizeof out);
    return out;
}

// p is multiplied as a row vector with an implied w of 1, so row 3 of m adds the translation; the
// result's w comes from column 3.
Vec4 MeshPointThrough(const Matrix44& m, const Vec4& p)
{
    Vec4 out;
    for (int k = 0; k < 4; ++k)
        (&out.x)[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
    return out;
}

// Direction only: row 3 is left out and w is copied from v.
Vec4 MeshRotateThrough(const Matrix44& m, const Vec4& v)
{
    Vec4 out = v;
    for (int k = 0; k < 3; ++k)
        (&out.x)[k] = v.x * m.m[0][k] + v.y * m.m[1][k] + v.z * m.m[2][k];
    return out;
}

// The orientation q followed by the rotation of m.
Quaternion MeshTurn(const Matrix44& m, const Quaternion& q)
{
    Matrix44 o{};
    qmQuatToMatrixTransposed(o, q);
    Matrix44 m0 = m;
    // The translation row is cleared so that only the rotation of m enters the product.
    m0.m[3][0] = m0.m[3][1] = m0.m[3][2] = 0.0f;
    m0.m[3][3] = 1.0f;
    Matrix44 product;
    qmMatMultiplyAffine(product, m0, o);
    Quaternion out;
    qmMatToQuat(out, product);
    return out;
}

// Places shape and motion (when given) into the frame of m.
void MeshPlace(int partner, const Matrix44& m, const void* shape, const Vec4* motion, MeshShapeBuf& out,
               Vec4& outMotion)
{
    // Zeroed first, so bytes past the placed type hold defined values.
    std::memset(out.bytes, 0, sizeof out.bytes);
    switch (partner)
    {
    case PartnerPoint:
    {
        ShapePointData p{MeshPointThrough(m, static_cast<const ShapePointData*>(shape)->position)};
        std::memcpy(out.bytes, &p, sizeof p);
        break;
    }
    case PartnerSphere:
    {
        const auto* s = static_cast<const ShapeSphereData*>(shape);
        ShapeSphereData p{MeshPointThrough(m, s->centre), s->radius};
        std::memcpy(out.bytes, &p, sizeof p);
        break;
    }
    case PartnerSegment:
    {
        const auto* s = static_cast<const ShapeSegmentData*>(shape);
        ShapeSegmentData p{MeshPointThrough(m, s->start), MeshPointThrough(m, s->end)};
        std::memcpy(out.bytes, &p, sizeof p);
        break;
    }
    case PartnerTriangle:
    {
        const auto* s = static_cast<const ShapeTriangleData*>(shape);
        ShapeTriangleData p;
        // Vertices move as points, while the normal is only rotated.
        for (int k = 0; k < 3; ++k)
            p.vertex[k] = MeshPointThrough(m, s->vertex[k]);
        p.normal = MeshRotateThrough(m, s->normal);
        std::memcpy(out.bytes, &p, sizeof p);
        break;
    }
    case PartnerOrientedBox:
    {
        ShapeOrientedBoxData p = *static_cast<const ShapeOrientedBoxData*>(shape);
        p.centre = MeshPointThrough(m, p.centre);
        p.orientation = MeshTurn(m, p.orientation);
        std::memcpy(out.bytes, &p, sizeof p);
        break;
    }
    // Cylinders, capsules and cones share ShapeOrientedCylinderData, so all of them take this
    // branch.
    default:
    {
        ShapeOrientedCylinderData p = *static_cast<const ShapeOrientedCylinderData*>(shape);
        p.position = MeshPointThrough(m, p.position);
        p.orientation = MeshTurn(m, p.orientation);
        std::memcpy(out.bytes, &p, sizeof p);
        break;
    }
    }
    // Motion is a displacement, so it is rotated without translation. Without motion, outMotion is
    // left as it was.
    if (motion)
        outMotion = MeshRotateThrough(m, *motion);
}

bool MeshIsPlaced(const ShapeMeshData* m)
{
    // A moved or rotated mesh needs queries placed into its local frame and contacts mapped back
    // to the world.
    return (m->meshFlags & (MeshMoved | MeshRotated)) != 0;
}

void MeshBack(const ShapeMeshData* m, uint32_t flags, ContactRecord* c, int count)
{
    // Applies localToWorld to the first count contacts.
    if (MeshIsPlaced(m) && count > 0)
        qContactsTransform(MeshMatrix(m->localToWorld), flags, c, 0, count);
}

void MeshTimeSort(uint32_t flags, ContactRecord* c, int count)
{
    // Exchange sort into ascending time, done only when times were asked for.
    if (!(flags & CollideTime) || count < 2)
        return;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (c[j].time < c[i].time)
            {
                const ContactRecord t = c[i];
                c[i] = c[j];
                c[j] = t;
            }
}

void MeshDepthSort(uint32_t flags, ContactRecord* c, int count)
{
    if (!(flags & CollideDepth) || count < 2)
        return;
    // Selection sort into descending depth; a slot is swapped only with a strictly deeper later
    // contact.
    for (int i = 0; i + 1 < count; ++i)
    {
        int best = -1;
        for (int j = i + 1; j < count; ++j)
            if (c[j].depth > c[i].depth && (best < 0 || c[j].depth > c[best].depth))
                best = j;
        if (best >= 0)
        {
            const ContactRecord t = c[i];
            c[i] = c[best];
            c[best] = t;
        }
    }
}

// Declared ahead because the group callbacks instantiated below call it for each child.
int MeshTestPlaced(int partner, const void* shape, const ShapeMeshData* m, const Vec4* motion, uint32_t flags,
                   ContactRecord* contacts, int capacity, uintptr_t extra);

// The group callback of a partner: the query's shape into the child's frame, the child tested, the
// contacts back into the world.
template <int Partner>
int MeshGroupVisit(const Matrix44& w, const ShapeMeshData* child, const NodeInstance*, uintptr_t user)
{
    // user carries the query that MeshWalkByKind passed in.
    auto* q = reinterpret_cast<ContactQuery*>(user);
    Matrix44 v;
    // A transform that cannot be inverted skips this child, and the walk goes on.
    if (!qmMatInverseAffine(v, w))
        return 0;
    MeshShapeBuf placed;
    Vec4 placedMotion{};
    MeshPlace(Partner, v, q->shape, q->motion, placed, placedMotion);
    // The child is tested with the remaining capacity, appending after the contacts already found;
    // extra is not forwarded.
    const int k = MeshTestPlaced(Partner, placed.bytes, child, q->motion ? &placedMotion : nullptr, q->flags,
                                 q->contacts + q->count, q->capacity - q->count, 0);
    if (k > 0)
    {
        // Only the new contacts are moved by the child's transform w.
        qContactsTransform(w, q->flags, q->contacts, q->count, k);
        q->count += k;
    }
    // Returns 1 once the contact array is full, 0 otherwise.
    return q->count >= q->capacity ? 1 : 0;
}

// One callback per partner, in MeshPartner order.
constexpr MeshGroupCallback kPartnerCallback[] = {
    MeshGroupVisit<PartnerPoint>,           MeshGroupVisit<PartnerSegment>,
    MeshGroupVisit<PartnerTriangle>,        MeshGroupVisit<PartnerSphere>,
    MeshGroupVisit<PartnerOrientedBox>,     MeshGroupVisit<PartnerOrientedCylinder>,
    MeshGroupVisit<PartnerOrientedCapsule>, MeshGroupVisit<PartnerOrientedCone>,
};

void MeshWalkByKind(const ShapeMeshData* m, PairTest test, MeshNodeFilter filter, MeshGroupCallback callback,
                    ContactQuery& q)
{
    // Grid, tree and group meshes each have their own walk; any other kind gives no contacts.
    switch (m->kind)
    {
    case MeshGrid:
        qMeshWalkGrid(m, test, q);
        break;
    case MeshTree:
        // The filter is null in every call except rays and swept spheres through a tree.
        qMeshWalkTree(m, filter, test, q);
        break;
    case MeshGroup:
    {
        const auto* first = static_cast<const ShapeMeshData*>(qMeshSlot(m, MeshSlotFirstChild));
        // The children follow the bound model's nodes, from its first node on.
        const ActorInstance* model = qMeshBoundModel(m);
        const NodeInstance* node = qMeshModelFirstNode(model);
        if (first)
            qMeshWalkGroup(first, node ? model : nullptr, node, callback, reinterpret_cast<uintptr_t>(&q));
        break;
    }
    default:
        break;
    }
}

// The common plan of the placed partners; the shape is in the caller's frame.
int MeshTestPlaced(int partner, const void* shape, const ShapeMeshData* m, const Vec4* motion, uint32_t flags,
                   ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // Zero or negative capacity gives no contacts without touching the mesh.
    if (capacity <= 0)
        return 0;
    ContactQuery q{};
    q.motion = motion;
    q.flags = flags;
    q.contacts = contacts;
    q.capacity = capacity;
    q.shape = shape;
    q.context = extra;
    MeshShapeBuf placed;
    Vec4 placedMotion{};
    if (MeshIsPlaced(m))
    {
        // The query then works in the mesh's local frame, while the caller's shape and motion stay
        // untouched.
        MeshPlace(partner, MeshMatrix(m->worldToLocal), shape, motion, placed, placedMotion);
        q.shape = placed.bytes;
        if (motion)
            q.motion = &placedMotion;
    }
    int type = kPartnerType[partner];
    ShapeCylinderData upright;
    // A capsule whose axis is close to +y is tested as an upright capsule, with its position taken
    // as the base. Groups are left out because the group callback rereads q.shape as
    // ShapeOrientedCylinderData.
    if (partner == PartnerOrientedCapsule && m->kind != MeshGroup)
    {
        const auto* c = static_cast<const ShapeOrientedCylinderData*>(q.shape);
        Vec4 axis;
        qmQuatGetYAxis(axis, c->orientation);
        if (axis.y > kMeshUprightAxis)
        {
            upright = {c->position, c->radius, c->height};
            q.shape = &upright;
            type = ShapeCapsule;
        }
    }
    // Cleared before the bounds table writes the bounds of the shape swept along its motion.
    q.box = ShapeBoxData{{0, 0, 0, 0}, {0, 0, 0, 0}};
    ShapeSweptBoundsTable[type](q.shape, &q.box, q.motion);

    Vec4 inverse{}, prepared{};
    MeshNodeFilter filter = nullptr;
    // Rays and swept spheres through a tree get a node filter plus motion data made once. That
    // data is the per-axis reciprocals (0 for a zero component) and the unit direction with the
    // length in w. Example: motion (2, 0, 0) gives inverse (0.5, 0, 0) and prepared (1, 0, 0, 2);
    // a zero motion gives all zeros.
    if ((partner == PartnerPoint || partner == PartnerSphere) && m->kind == MeshTree && q.motion)
    {
        const Vec4& d = *q.motion;
        inverse = {d.x != 0.0f ? 1.0f / d.x : 0.0f, d.y != 0.0f ? 1.0f / d.y : 0.0f,
                   d.z != 0.0f ? 1.0f / d.z : 0.0f, 0.0f};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        prepared = length > 0.0f ? Vec4{d.x / length, d.y / length, d.z / length, length} : Vec4{0, 0, 0, 0};
        q.inverseMotion = &inverse;
        q.preparedMotion = &prepared;
        filter = partner == PartnerPoint ? qMeshNodeFilterRay : qMeshNodeFilterSweptSphere;
    }
    MeshWalkByKind(m, ShapeVsTriangleTable[type], filter, kPartnerCallback[partner], q);

    // Point and sphere contacts are mapped back, then ordered by time. Other shapes are first
    // ordered by depth, except segments and triangles, which keep walk order.
    if (partner == PartnerPoint || partner == PartnerSphere)
    {
        MeshBack(m, flags, contacts, q.count);
        MeshTimeSort(flags, contacts, q.count);
    }
    else
    {
        if (partner != PartnerSegment && partner != PartnerTriangle)
            MeshDepthSort(flags, contacts, q.count);
        MeshBack(m, flags, contacts, q.count);
    }
    return q.count;
}

// Upright shapes: shifted into a moved mesh's frame; a turned mesh or a group takes the oriented form.
int MeshTestUpright(int type, const void* shape, const ShapeMeshData* m, const Vec4* motion, uint32_t flags,
                    ContactRecord* contacts, int capacity, uintptr_t extra)
{
    if (capacity <= 0)
        return 0;
    // A rotated mesh or a group needs the oriented form, given the identity orientation.
    if ((m->meshFlags & MeshRotated) || m->kind == MeshGroup)
    {
        const Quaternion identity{0.0f, 0.0f, 0.0f, 1.0f};
        if (type == ShapeBox)
        {
            const auto* b = static_cast<const ShapeBoxData*>(shape);
            // Box min (0, 0, 0) and max (2, 4, 6) become centre (1, 2, 3) with half-extents (1, 2,
            // 3).
            ShapeOrientedBoxData o{
                {(b->min.x + b->max.x) * 0.5f, (b->min.y + b->max.y) * 0.5f, (b->min.z + b->max.z) * 0.5f,
                 1.0f},
                identity,
                {(b->max.x - b->min.x) * 0.5f, (b->max.y - b->min.y) * 0.5f, (b->max.z - b->min.z) * 0.5f}};
            return qCollideOrientedBoxMesh(&o, m, motion, flags, contacts, capacity, extra);
        }
        const auto* c = static_cast<const ShapeCylinderData*>(shape);
        ShapeOrientedCylinderData o{c->base, identity, c->radius, c->height};
        if (type == ShapeCylinder)
            return qCollideOrientedCylinderMesh(&o, m, motion, flags, contacts, capacity, extra);
        if (type == ShapeCapsule)
            return qCollideOrientedCapsuleMesh(&o, m, motion, flags, contacts, capacity, extra);
        // Any other type goes to the cone test.
        return qCollideOrientedConeMesh(&o, m, motion, flags, contacts, capacity, extra);
    }
    // Only translation is left, so the shape is shifted by minus the mesh translation; the motion
    // needs no change.
    const bool moved = (m->meshFlags & MeshMoved) != 0;
    const Vec4 t = {m->translation[0], m->translation[1], m->translation[2], 0.0f};
    MeshShapeBuf placed;
    std::memset(placed.bytes, 0, sizeof placed.bytes);
    if (type == ShapeBox)
    {
        ShapeBoxData b = *static_cast<const ShapeBoxData*>(shape);
        if (moved)
        {
            b.min = {b.min.x - t.x, b.min.y - t.y, b.min.z - t.z, b.min.w};
            b.max = {b.max.x - t.x, b.max.y - t.y, b.max.z - t.z, b.max.w};
        }
        std::memcpy(placed.bytes, &b, sizeof b);
    }
    else
    {
        ShapeCylinderData c = *static_cast<const ShapeCylinderData*>(shape);
        if (moved)
            c.base = {c.base.x - t.x, c.base.y - t.y, c.base.z - t.z, c.base.w};
        std::memcpy(placed.bytes, &c, sizeof c);
    }
    ContactQuery q{};
    q.motion = motion;
    q.flags = flags;
    q.contacts = contacts;
    q.capacity = capacity;
    q.shape = placed.bytes;
    q.context = extra;
    q.box = ShapeBoxData{{0, 0, 0, 0}, {0, 0, 0, 0}};
    ShapeSweptBoundsTable[type](q.shape, &q.box, motion);
    // No filter or callback is needed, because group meshes took the oriented path above.
    MeshWalkByKind(m, ShapeVsTriangleTable[type], nullptr, nullptr, q);
    MeshDepthSort(flags, contacts, q.count);
    // Points are shifted back by the translation; normals and depths do not change under a shift.
    if (moved && (flags & CollidePoint))
        for (int i = 0; i < q.count; ++i)
        {
            contacts[i].point.x += t.x;
            contacts[i].point.y += t.y;
            contacts[i].point.z += t.z;
        }
    return q.count;
}

int MeshVerticalTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int, uintptr_t)
{
    // Fits the vertical point test to the PairTest signature, dropping capacity and extra.
    return qCollidePointTriangleVertical(a, b, motion, flags, contacts);
}

const ShapeMeshData* MeshOf(const void* p)
{
    return static_cast<const ShapeMeshData*>(p);
}

void MeshLabel(ContactRecord& c, const ShapeMeshData* m, int t, bool sideA)
{
    // A triangle index past the mesh's count gives user 0 and a null attribute.
    const MeshTriangle* tri = m->triangleCount > t ? &qMeshTriangles(m)[t] : nullptr;
    const auto* attributes = static_cast<const uint8_t*>(qMeshSlot(m, MeshSlotAttributes));
    const void* attribute =
        attributes && tri ? attributes + size_t(tri->attribute) * MeshTriangleAttributesSize : nullptr;
    if (sideA)
    {
        c.partA = m;
        // The index is truncated to 16 bits.
        c.indexA = uint16_t(t);
        c.userA = tri ? tri->user : 0;
        c.attributeA = attribute;
    }
    else
    {
        c.partB = m;
        c.indexB = uint16_t(t);
        c.userB = tri ? tri->user : 0;
        c.attributeB = attribute;
    }
}

// A mesh vertex placed by the mesh's rotation and translation.
Vec4 MeshPlacedVertex(const ShapeMeshData* m, int i)
{
    // Three floats per vertex. The rotation of localToWorld is applied first, then the mesh
    // translation is added.
    const float* v = qMeshVertices(m) + size_t(i) * 3;
    Vec4 p = {v[0], v[1], v[2], 1.0f};
    if (m->meshFlags & MeshRotated)
        p = MeshRotateThrough(MeshMatrix(m->localToWorld), p);
    if (m->meshFlags & MeshMoved)
        p = {p.x + m->translation[0], p.y + m->translation[1], p.z + m->translation[2], 1.0f};
    return p;
}

Vec4 MeshNormalised(const Vec4& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged; w is always kept.
    if (l == 0.0f)
        return v;
    return {v.x / l, v.y / l, v.z / l, v.w};
}

int MeshConvexPair(const ShapeMeshData* a, const ShapeMeshData* b, uint32_t f, ContactRecord* c)
{
    // A mesh without vertices gives no contact.
    if (a->vertexCount == 0 || b->vertexCount == 0)
        return 0;
    // The first direction runs from a's translation toward b's, or is +x when the two coincide.
    Vec4 d = {b->translation[0] - a->translation[0], b->translation[1] - a->translation[1],
              b->translation[2] - a->translation[2], 1.0f};
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        d = {1.0f, 0.0f, 0.0f, 1.0f};
    else
        d = MeshNormalised(d);
    Vec4 dr = d;
    float minA = 0, maxA = 0, minB = 0;
    int ia = 0, ib = 0;
    // Up to ten rounds. Each takes a's range along d, and b's low end by projecting on -d and
    // negating the high end; a gap means no contact. Between rounds, d turns 30 percent toward the
    // line joining the two returned vertices.
    for (int round = 0; round < 10; ++round)
    {
        dr = d;
        ia = qCollisionMeshProjectVertices(&minA, &maxA, a, dr);
        float lowB = 0, highB = 0;
        const Vec4 back = {-dr.x, -dr.y, -dr.z, dr.w};
        ib = qCollisionMeshProjectVertices(&lowB, &highB, b, back);
        minB = -highB;
        if (maxA < minB)
            return 0;
        // The last round only tests, so dr stays the direction that was actually checked.
        if (round == 9)
            break;
        const Vec4 pa = MeshPlacedVertex(a, ia), pb = MeshPlacedVertex(b, ib);
        const Vec4 u = MeshNormalised({pb.x - pa.x, pb.y - pa.y, pb.z - pa.z, 0.0f});
        d = MeshNormalised(
            {0.3f * u.x + 0.7f * dr.x, 0.3f * u.y + 0.7f * dr.y, 0.3f * u.z + 0.7f * dr.z, dr.w});
    }
    const Vec4 pa = MeshPlacedVertex(a, ia), pb = MeshPlacedVertex(b, ib);
    ContactRecord& r = c[0];
    // The contact is the midpoint of the two returned vertices, with normal -dr and the overlap
    // maxA - minB as depth. Both sides are labelled with triangle 0.
    if (f & CollidePoint)
        r.point = {(pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f, (pa.z + pb.z) * 0.5f, 1.0f};
    if (f & CollideTime)
        r.time = 0.0f;
    if (f & CollideNormal)
        r.normal = {-dr.x, -dr.y, -dr.z, r.normal.w};
    if (f & CollideDepth)
        r.depth = maxA - minB;
    MeshLabel(r, a, 0, true);
    MeshLabel(r, b, 0, false);
    return 1;
}
} // namespace

// Places the query's shape into frame m, and q.shape must hold the matching layout. Motion is
// written only when the query has one and a target is given.
void qMeshLocalOrientedBox(const Matrix44& m, const ContactQuery& q, ShapeOrientedBoxData* box, Vec4* motion)
{
    MeshShapeBuf out;
    Vec4 placedMotion{};
    MeshPlace(PartnerOrientedBox, m, q.shape, q.motion, out, placedMotion);
    std::memcpy(box, out.bytes, sizeof *box);
    if (q.motion && motion)
        *motion = placedMotion;
}

// Same, for the layout shared by cylinders, capsules and cones.
void qMeshLocalOrientedShape(const Matrix44& m, const ContactQuery& q, ShapeOrientedCylinderData* shape,
                             Vec4* motion)
{
    MeshShapeBuf out;
    Vec4 placedMotion{};
    MeshPlace(PartnerOrientedCylinder, m, q.shape, q.motion, out, placedMotion);
    std::memcpy(shape, out.bytes, sizeof *shape);
    if (q.motion && motion)
        *motion = placedMotion;
}

void qMeshLocalTriangle(const Matrix44& m, const ContactQuery& q, ShapeTriangleData* triangle, Vec4* motion)
{
    MeshShapeBuf out;
    Vec4 placedMotion{};
    MeshPlace(PartnerTriangle, m, q.shape, q.motion, out, placedMotion);
    std::memcpy(triangle, out.bytes, sizeof *triangle);
    if (q.motion && motion)
        *motion = placedMotion;
}

int qCollidePointMeshVertical(const void* point, const void* mesh, float dy, uint32_t flags,
                              ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const ShapeMeshData* m = MeshOf(mesh);
    if (capacity <= 0)
        return 0;
    ShapePointData p = *static_cast<const ShapePointData*>(point);
    // If localToWorld cannot be inverted, the point stays in world coordinates.
    if (MeshIsPlaced(m))
    {
        Matrix44 inverse;
        if (qmMatInverseAffine(inverse, MeshMatrix(m->localToWorld)))
            p.position = MeshPointThrough(inverse, p.position);
    }
    // Only meshes without rotation reach here, so the motion stays vertical in the mesh frame.
    const Vec4 motion = {0.0f, dy, 0.0f, 0.0f};
    ContactQuery q{};
    q.motion = &motion;
    q.flags = flags;
    q.contacts = contacts;
    q.capacity = capacity;
    q.shape = &p;
    q.context = extra;
    // The query box is a vertical segment through the point: y = 5 with dy = -3 spans y from 2 to
    // 5.
    const float y0 = p.position.y, y1 = p.position.y + dy;
    q.box = {{p.position.x, y0 < y1 ? y0 : y1, p.position.z, 1.0f},
             {p.position.x, y0 < y1 ? y1 : y0, p.position.z, 1.0f}};
    // The vertical triangle test replaces the usual point test, while group children still use the
    // point callback.
    MeshWalkByKind(m, MeshVerticalTriangle, nullptr, kPartnerCallback[PartnerPoint], q);
    MeshBack(m, flags, contacts, q.count);
    MeshTimeSort(flags, contacts, q.count);
    return q.count;
}

int qCollidePointMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                      ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const ShapeMeshData* m = MeshOf(b);
    // Motion purely along y, zero motion included, on a mesh without rotation takes the vertical
    // path.
    if (motion && motion->x == 0.0f && motion->z == 0.0f && !(m->meshFlags & MeshRotated))
        return qCollidePointMeshVertical(a, b, motion->y, flags, contacts, capacity, extra);
    return MeshTestPlaced(PartnerPoint, a, m, motion, flags, contacts, capacity, extra);
}

int qCollideSegmentMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestPlaced(PartnerSegment, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideTriangleMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestPlaced(PartnerTriangle, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideSphereMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                       ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // Large spheres add ContactNoOneSidedFix to the flags passed on.
    if (static_cast<const ShapeSphereData*>(a)->radius >= MeshLargeSphereRadius)
        flags |= ContactNoOneSidedFix;
    return MeshTestPlaced(PartnerSphere, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideOrientedBoxMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestPlaced(PartnerOrientedBox, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideOrientedCylinderMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestPlaced(PartnerOrientedCylinder, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideOrientedCapsuleMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                ContactRecord* contacts, int capacity, uintptr_t extra)
{
    if (static_cast<const ShapeOrientedCylinderData*>(a)->radius >= kMeshCapsuleLargeRadius)
        flags |= ContactNoOneSidedFix;
    return MeshTestPlaced(PartnerOrientedCapsule, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideOrientedConeMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                             ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestPlaced(PartnerOrientedCone, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideCylinderMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestUpright(ShapeCylinder, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideBoxMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,
                    int capacity, uintptr_t extra)
{
    return MeshTestUpright(ShapeBox, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideCapsuleMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    if (static_cast<const ShapeCylinderData*>(a)->radius >= kMeshCapsuleLargeRadius)
        flags |= ContactNoOneSidedFix;
    return MeshTestUpright(ShapeCapsule, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

int qCollideConeMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                     ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return MeshTestUpright(ShapeCone, a, MeshOf(b), motion, flags, contacts, capacity, extra);
}

// Mesh against shape: the reverse tests with the sides exchanged.
int qCollideMeshPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                      ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointMesh, SwapSides | SwapNormalAlways>(a, b, motion, flags, contacts,
                                                                            capacity, extra);
}

int qCollideMeshSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollideSegmentMesh, SwapSides | SwapNormalAlways>(a, b, motion, flags, contacts,
                                                                              capacity, extra);
}

int qCollideMeshTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The normal is not requested from the reverse test; each contact takes triangle b's stored
    // normal instead.
    const int n = qCollideSwapped<qCollideTriangleMesh, SwapSides | SwapNormalAlways>(
        a, b, motion, flags & ~uint32_t(CollideNormal), contacts, capacity, extra);
    if (flags & CollideNormal)
        for (int i = 0; i < n; ++i)
            contacts[i].normal = static_cast<const ShapeTriangleData*>(b)->normal;
    return n;
}

int qCollideMeshSphere(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                       ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const auto* s = static_cast<const ShapeSphereData*>(b);
    // A sphere smaller than kMeshPointRadius is tested as its centre point.
    if (s->radius < kMeshPointRadius)
    {
        const ShapePointData p{s->centre};
        return qCollideMeshPoint(a, &p, motion, flags, contacts, capacity, extra);
    }
    return qCollideSwapped<qCollideSphereMesh, SwapSides | SwapNormalAlways>(a, b, motion, flags, contacts,
                                                                             capacity, extra);
}

// Mesh-first entry points: each runs the shape-first test through qCollideSwapped with SwapSides
// and SwapNormalAlways.
#define Q_MESH_SWAPPED(name, forward)                                                                        \
    int name(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,      \
             int capacity, uintptr_t extra)                                                                  \
    {                                                                                                        \
        return qCollideSwapped<forward, SwapSides | SwapNormalAlways>(a, b, motion, flags, contacts,         \
                                                                      capacity, extra);                      \
    }
Q_MESH_SWAPPED(qCollideMeshCylinder, qCollideCylinderMesh)
Q_MESH_SWAPPED(qCollideMeshOrientedCylinder, qCollideOrientedCylinderMesh)
Q_MESH_SWAPPED(qCollideMeshBox, qCollideBoxMesh)
Q_MESH_SWAPPED(qCollideMeshOrientedBox, qCollideOrientedBoxMesh)
Q_MESH_SWAPPED(qCollideMeshCapsule, qCollideCapsuleMesh)
Q_MESH_SWAPPED(qCollideMeshOrientedCapsule, qCollideOrientedCapsuleMesh)
Q_MESH_SWAPPED(qCollideMeshCone, qCollideConeMesh)
Q_MESH_SWAPPED(qCollideMeshOrientedCone, qCollideOrientedConeMesh)
#undef Q_MESH_SWAPPED

int qCollideMeshPlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                      ContactRecord* contacts, int capacity, uintptr_t)
{
    const ShapeMeshData* m = MeshOf(a);
    const auto* plane = static_cast<const ShapePlaneData*>(b);
    if (capacity <= 0)
        return 0;
    // The status of the first slot is cleared before any test.
    contacts[0].status = 0;
    Vec4 n = {plane->nx, plane->ny, plane->nz, 0.0f};
    float d = plane->d;
    Vec4 mv = motion ? *motion : Vec4{0, 0, 0, 0};
    // A placed mesh takes the plane into its local frame: the point d·n is moved, the normal is
    // rotated, and d is recomputed as n · onPlane.
    if (MeshIsPlaced(m))
    {
        const Matrix44 w = MeshMatrix(m->worldToLocal);
        const Vec4 onPlane = MeshPointThrough(w, {d * n.x, d * n.y, d * n.z, 1.0f});
        n = MeshRotateThrough(w, n);
        d = n.x * onPlane.x + n.y * onPlane.y + n.z * onPlane.z;
        mv = MeshRotateThrough(w, mv);
    }
    const Vec4 planeWords = {n.x, n.y, n.z, d};
    const float* v = qMeshVertices(m);
    int count = 0;
    float smin = 0.0f;
    int lowest = -1;
    // Vertices with n · p ≤ d are contacts of depth d - s, until capacity is reached. Until the
    // first one is found, the vertex with the least s is kept.
    for (int i = 0; i < m->vertexCount && count < capacity; ++i)
    {
        const Vec4 p = {v[i * 3], v[i * 3 + 1], v[i * 3 + 2], 1.0f};
        const float s = n.x * p.x + n.y * p.y + n.z * p.z;
        if (s <= d)
        {
            ContactRecord& c = contacts[count++];
            if (flags & CollidePoint)
                c.point = p;
            if (flags & CollideTime)
                c.time = 0.0f;
            if (flags & CollideNormal)
                c.normal = planeWords;
            if (flags & CollideDepth)
                c.depth = d - s;
            MeshLabel(c, m, 0, true);
        }
        else if (count == 0 && (lowest < 0 || s < smin))
        {
            lowest = i;
            smin = s;
        }
    }
    if (count == 0)
    {
        // With no vertex under the plane, there is no contact when there is no motion or no vertex
        // at all.
        if (!motion || lowest < 0)
            return 0;
        const float k = mv.x * n.x + mv.y * n.y + mv.z * n.z;
        // k is the motion along n. The lowest vertex reaches the plane only when k ≤ d - smin
        // (negative here), and the negated form also rejects NaN. Example: d = 0, smin = 2, n =
        // (0, 1, 0) and motion (0, -4, 0) give k = -4 and time 0.5.
        if (!(k <= d - smin))
            return 0;
        const float time = (d - smin) / k;
        ContactRecord& c = contacts[0];
        // Time is written when either time or point is requested.
        if (flags & (CollideTime | CollidePoint))
            c.time = time;
        if (flags & CollideNormal)
            c.normal = planeWords;
        if (flags & CollidePoint)
            c.point = {v[lowest * 3] + time * mv.x, v[lowest * 3 + 1] + time * mv.y,
                       v[lowest * 3 + 2] + time * mv.z, 1.0f};
        if (flags & CollideDepth)
            c.depth = 0.0f;
        MeshLabel(c, m, 0, true);
        count = 1;
    }
    // All contacts are mapped to the world.
    MeshBack(m, flags, contacts, count);
    return count;
}

int qCollideMeshMesh(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                     ContactRecord* contacts, int capacity, uintptr_t)
{
    const ShapeMeshData* ma = MeshOf(a);
    const ShapeMeshData* mb = MeshOf(b);
    if (capacity <= 0)
        return 0;
    // Two convex meshes use the iterative projection test.
    if ((ma->meshFlags & MeshConvex) && (mb->meshFlags & MeshConvex))
        return MeshConvexPair(ma, mb, flags, contacts);
    // Otherwise a must be a grid, and b's kind must not lie past MeshGroup in the enumeration.
    if (ma->kind != MeshGrid || mb->kind > MeshGroup)
        return 0;
    const Matrix44 l = MeshMatrix(ma->localToWorld);
    int count = 0;
    for (int t = 0; t < ma->triangleCount && count < capacity; ++t)
    {
        ShapeTriangleData tri;
        qCollisionMeshGetTriangle(ma, t, &tri);
        // A placed mesh's triangle is taken into the world; its normal is rotated only when the
        // mesh is rotated.
        if (MeshIsPlaced(ma))
        {
            for (Vec4& p : tri.vertex)
                p = MeshPointThrough(l, p);
            if (ma->meshFlags & MeshRotated)
                tri.normal = MeshRotateThrough(l, tri.normal);
        }
        // Each triangle is tested against b as a triangle query with the remaining capacity.
        const int k = qCollideTriangleMesh(&tri, mb, motion, flags, contacts + count, capacity - count, 0);
        for (int i = count; i < count + k; ++i)
        {
            MeshLabel(contacts[i], ma, t, true);
            // Side A names mesh a and the triangle index; side B is set to mesh b.
            contacts[i].partB = mb;
        }
        count += k;
    }
    // Contacts from all triangles are sorted by depth together.
    MeshDepthSort(flags, contacts, count);
    return count;
}
