// Capsules, cylinders and cones (upright and oriented) against triangles: separating axes over the
// vertical, the face, the edges, the vertices and the shape's axis; the capsule hands a triangle below
// its base sphere to the sphere test.
#include "kernel/qmVector.h"
#include "physics/collision/qCollideCapsule.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideCylinder.h"
#include "physics/collision/qCollideTriangle.h"
#include "physics/collision/qCollideTriangle_local.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>

// Tests upright capsules, cylinders and cones against a triangle by separating axes, keeping the
// least overlap: the vertical, the face, two axes per edge, then axes to each vertex and each edge
// from the nearest point of the shape's axis. The winning axis sets a feature code from 1 to 7 in
// featureB, and the contact point is either remembered from an edge axis or the shape's support
// point pulled onto the triangle. Flagged edges cannot win, except for cones. Capsules have sphere
// and level-triangle paths; oriented shapes run in the shape's frame.
void qmTriangleClosestPoint(const ShapeTriangleData& triangle, Vec4& point)
{
    using qcollide::Dot3;
    using qcollide::Sub;
    const Vec4& n = triangle.normal;
    // With a unit normal, s is the point's signed distance from the plane and q is its foot on the
    // plane.
    const float s = Dot3(Sub(point, triangle.vertex[0]), n);
    const Vec4 q = {point.x - s * n.x, point.y - s * n.y, point.z - s * n.z, point.w};
    const qtriangle::TrianglePlane plane(triangle);
    // Returning here leaves the point where it was, not even dropped onto the plane.
    if (plane.degenerate)
        return;
    const qtriangle::TriangleSpot spot = qtriangle::Project(plane, q);
    if (spot.inside)
    {
        point = q;
        return;
    }
    const Vec4* v = triangle.vertex;
    ShapeSegmentData edge;
    // From the edges chosen: u below 0 lies beyond edge v0 to v2, v below 0 beyond edge v0 to v1,
    // and neither below 0 beyond v1 to v2; when both are below 0 the point is past v0, and pivotE1
    // picks one of v0's edges.
    if (spot.u < 0.0f && spot.v < 0.0f)
        edge = plane.pivotE1 ? ShapeSegmentData{v[0], v[1]} : ShapeSegmentData{v[0], v[2]};
    else if (spot.u < 0.0f)
        edge = {v[0], v[2]};
    else if (spot.v < 0.0f)
        edge = {v[0], v[1]};
    else
        edge = {v[1], v[2]};
    qmSegmentClosestPoint(edge, point);
}

namespace
{
using qcollide::Dot3;
using qcollide::ShapeFrame;
using qcollide::Sub;

// A triangle whose normal.y is above this faces straight up and gets the capsule's level test.
constexpr float kRoundLevel = 0.9999f;
// A triangle with |normal.y| below this is treated as vertical, and capsules skip the horizontal
// edge axes on it.
constexpr float kRoundVertical = 0.0001f;
// Capsules and cylinders switch a vertex or edge axis this close to plus or minus the normal to
// the face; cones do not.
constexpr float kRoundSnap = 0.985f;

enum RoundRoundKind
{
    RoundRoundCapsule,
    RoundRoundCylinder,
    RoundRoundCone,
};

// Edge i joins vertex i and vertex (i + 1) % 3.
constexpr uint32_t kRoundEdgeFlag[3] = {CollideEdge0, CollideEdge1, CollideEdge2};
// The two edges of each vertex.
constexpr uint32_t kRoundVertexMask[3] = {CollideEdge0 | CollideEdge2, CollideEdge0 | CollideEdge1,
                                          CollideEdge1 | CollideEdge2};

void RoundShapeInterval(RoundRoundKind kind, float& lo, float& hi, const ShapeCylinderData& s, const Vec4& a)
{
    if (kind == RoundRoundCapsule)
        qmCapsuleProjectInterval(lo, hi, s, a);
    else if (kind == RoundRoundCylinder)
        qCollisionCylinderInterval(lo, hi, s, a);
    else
        qCollisionConeInterval(lo, hi, s, a);
}

// Normalises v, optionally reports its length, and sets w to 1.
Vec4 RoundUnit(Vec4 v, float* length = nullptr)
{
    const float l = qmVectorNormalise(v, v);
    if (length)
        *length = l;
    v.w = 1.0f;
    return v;
}

// The running separating-axis search: best is the least overlap among candidate axes, and axis,
// feature and, for edge-segment axes, point belong to the axis that gave it.
struct RoundAxisSearch
{
    uint32_t flags;
    float best = qtriangle::kLargest;
    Vec4 axis = {0.0f, 0.0f, 0.0f, 1.0f};
    int feature = 0;
    bool remembered = false;
    Vec4 point = {0.0f, 0.0f, 0.0f, 1.0f};

    // False when the axis separates. A candidate axis that wins takes the feature (and the point).
    bool Test(const Vec4& a, float tlo, float thi, float blo, float bhi, bool candidate, int code,
              const Vec4* at = nullptr)
    {
        // A non-candidate axis only checks for a gap; it never changes best, axis or feature.
        if (!candidate)
            return !(thi < blo || tlo > bhi);
        float sign = 0.0f;
        if (!qtriangle::OverlapAxis(tlo, thi, blo, bhi, best, sign))
            return false;
        if (sign != 0.0f)
        {
            axis = {sign * a.x, sign * a.y, sign * a.z, a.w};
            feature = code;
            remembered = at != nullptr;
            if (at)
                point = *at;
        }
        return true;
    }
};

// Ties keep the lower index.
int RoundLowestVertex(const ShapeTriangleData& t)
{
    const float y0 = t.vertex[0].y, y1 = t.vertex[1].y, y2 = t.vertex[2].y;
    int low = y1 < y0 ? 1 : 0;
    if (y2 < (low == 1 ? y1 : y0))
        low = 2;
    return low;
}

// The vertex and edge-segment axes, the snap and the results, shared by the whole family.
int RoundFinishRound(RoundRoundKind kind, const ShapeCylinderData& s, const ShapeTriangleData& t,
                     RoundAxisSearch& search, uint32_t flags, ContactRecord& out)
{
    const bool honourFlags = kind != RoundRoundCone;
    const Vec4& b = s.base;
    const float h = s.height;
    for (int i = 0; i < 3; ++i)
    {
        // d runs from the nearest point of the shape's axis segment to the vertex: with base (0,
        // 0, 0), height 2 and a vertex at (3, 5, 0), d.y becomes 3 and d = (3, 3, 0).
        Vec4 d = Sub(t.vertex[i], b);
        if (d.y > h)
            d.y -= h;
        else if (d.y > 0.0f)
            d.y = 0.0f;
        // A vertex lying on the shape's axis gives no direction and is skipped.
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
            continue;
        const Vec4 a = RoundUnit(d);
        float lo, hi, tlo, thi;
        RoundShapeInterval(kind, lo, hi, s, a);
        qmTriangleProjectInterval(tlo, thi, t, a);
        // A vertex stays a candidate unless both of its edges are flagged; cones test every vertex
        // as a candidate.
        const bool candidate = !honourFlags || (flags & kRoundVertexMask[i]) != kRoundVertexMask[i];
        if (!search.Test(a, tlo, thi, lo, hi, candidate, i + 1))
            return 0;
    }
    const ShapeSegmentData axis = {b, {b.x, b.y + h, b.z, b.w}};
    for (int i = 0; i < 3; ++i)
    {
        const ShapeSegmentData edge = {t.vertex[i], t.vertex[(i + 1) % 3]};
        Vec4 pa = b, pe = b;
        // The axis joins the nearest points of the shape's axis segment and edge i; surface,
        // radius out from pa along it, becomes the contact point if this axis wins.
        qmSegmentSegmentClosestPoints(pa, pe, axis, edge, 0.0f);
        const Vec4 d = Sub(pe, pa);
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
            continue;
        const Vec4 a = RoundUnit(d);
        float lo, hi, tlo, thi;
        RoundShapeInterval(kind, lo, hi, s, a);
        qmTriangleProjectInterval(tlo, thi, t, a);
        const Vec4 surface = {pa.x + s.radius * a.x, pa.y + s.radius * a.y, pa.z + s.radius * a.z, 1.0f};
        const bool candidate = !honourFlags || !(flags & kRoundEdgeFlag[i]);
        if (!search.Test(a, tlo, thi, lo, hi, candidate, 4 + i, &surface))
            return 0;
    }

    const Vec4& n = t.normal;
    Vec4 axisOut = search.axis;
    int feature = search.feature;
    if (axisOut.x == 0.0f && axisOut.y == 0.0f && axisOut.z == 0.0f)
    {
        // A zero-length edge's axis has no direction: the face's normal on the shape's side.
        const Vec4 mid = {b.x, b.y + h / 2, b.z, 1.0f};
        axisOut = Dot3(Sub(mid, t.vertex[0]), n) < 0.0f ? Vec4{-n.x, -n.y, -n.z, n.w} : n;
    }
    else if (kind != RoundRoundCone && feature != 7)
    {
        const float c = Dot3(axisOut, n);
        if (c > kRoundSnap)
        {
            axisOut = n;
            feature = 7;
        }
        else if (c < -kRoundSnap)
        {
            axisOut = {-n.x, -n.y, -n.z, n.w};
            feature = 7;
        }
    }
    if (flags & CollidePoint)
    {
        Vec4 p;
        // Without a remembered edge point, the shape's support point along -axisOut is taken, and
        // for capsules and cylinders it is then pulled onto the triangle.
        if (search.remembered)
            p = search.point;
        else
        {
            const Vec4 d = {-axisOut.x, -axisOut.y, -axisOut.z, 0.0f};
            p = b;
            if (kind == RoundRoundCapsule)
                qCapsuleSupport(p, d, s);
            else if (kind == RoundRoundCylinder)
                qCollisionCylinderSupport(p, s, d);
            else
                qCollisionConeSupport(p, s, d);
            if (kind != RoundRoundCone)
                qmTriangleClosestPoint(t, p);
        }
        out.point = {p.x, p.y, p.z, 1.0f};
    }
    if (flags & CollideTime)
        out.time = 0.0f;
    if (flags & CollideNormal)
        out.normal = axisOut;
    if (flags & CollideDepth)
        out.depth = search.best;
    // The triangle is shape B here, so its feature goes to featureB; depth is the winning overlap.
    out.featureB = static_cast<uint16_t>(feature);
    return 1;
}

// The general test of the family (the capsule's special cases are its caller's).
int RoundRoundTriangle(RoundRoundKind kind, const ShapeCylinderData& s, const ShapeTriangleData& t,
                       uint32_t flags, ContactRecord& out)
{
    const bool honourFlags = kind != RoundRoundCone;
    const Vec4& n = t.normal;
    // A normal with almost no y means the triangle stands upright.
    const bool vertical = std::fabs(n.y) < kRoundVertical;
    RoundAxisSearch search{flags};

    const Vec4 up = {0.0f, 1.0f, 0.0f, 1.0f};
    float lo, hi;
    RoundShapeInterval(kind, lo, hi, s, up);
    {
        const float y0 = t.vertex[0].y, y1 = t.vertex[1].y, y2 = t.vertex[2].y;
        const float tlo = std::fmin(y0, std::fmin(y1, y2)), thi = std::fmax(y0, std::fmax(y1, y2));
        Vec4 top;
        // If the triangle's top is within the shape's top, or its bottom reaches below the shape's
        // bottom, the highest vertex names the feature; otherwise the lowest vertex does.
        const int code =
            (thi <= hi || tlo <= lo) ? qmTriangleSupportVertex(top, up, t) + 1 : RoundLowestVertex(t) + 1;
        if (!search.Test(up, tlo, thi, lo, hi, true, code))
            return 0;
    }
    {
        const float level = Dot3(n, t.vertex[0]);
        RoundShapeInterval(kind, lo, hi, s, n);
        if (!search.Test(n, level, level, lo, hi, true, 7))
            return 0;
        // When the face wins with an axis against the normal, a one-sided triangle takes the
        // normal itself.
        if (search.feature == 7 && kind != RoundRoundCone && (flags & CollideOneSided) &&
            Dot3(search.axis, n) < 0.0f)
            search.axis = n;
    }
    struct EdgeAxis
    {
        int from, to, edge;
    };
    // Edge codes follow edge i joining vertices i and i + 1; only the direction of d matters.
    static constexpr EdgeAxis edges[3] = {{0, 1, 0}, {0, 2, 2}, {1, 2, 1}};
    for (const EdgeAxis& e : edges)
    {
        const Vec4 d = Sub(t.vertex[e.from], t.vertex[e.to]);
        const bool candidate = !honourFlags || !(flags & kRoundEdgeFlag[e.edge]);
        const int code = 4 + e.edge;
        float tlo, thi;
        // The horizontal axis d × up, skipped for edges with no horizontal extent and for capsules
        // on vertical triangles.
        if ((kind != RoundRoundCapsule || !vertical) && (d.x != 0.0f || d.z != 0.0f))
        {
            const Vec4 a = RoundUnit({-d.z, 0.0f, d.x, 1.0f});
            RoundShapeInterval(kind, lo, hi, s, a);
            qmTriangleProjectInterval(tlo, thi, t, a);
            if (!search.Test(a, tlo, thi, lo, hi, candidate, code))
                return 0;
        }
        // The axis d × n lies in the triangle's plane and runs across the edge.
        const Vec4 a = RoundUnit(qcollide::Cross(d, n));
        RoundShapeInterval(kind, lo, hi, s, a);
        qmTriangleProjectInterval(tlo, thi, t, a);
        if (!search.Test(a, tlo, thi, lo, hi, candidate, code))
            return 0;
    }
    return RoundFinishRound(kind, s, t, search, flags, out);
}

// For triangles facing straight up: the face is tested on y at vertex 0's height, and each edge by
// a horizontal axis along which the capsule spans its base ± radius.
int qCollideCapsuleLevelTriangle(const ShapeCylinderData& s, const ShapeTriangleData& t, uint32_t flags,
                                 ContactRecord& out)
{
    RoundAxisSearch search{flags};
    const Vec4 up = {0.0f, 1.0f, 0.0f, 1.0f};
    float lo, hi;
    qmCapsuleProjectInterval(lo, hi, s, up);
    const float y = t.vertex[0].y;
    if (!search.Test(up, y, y, lo, hi, true, 7))
        return 0;
    // On a face win a one-sided triangle takes its own normal as the axis.
    if (search.feature == 7 && (flags & CollideOneSided))
        search.axis = t.normal;
    for (int i = 0; i < 3; ++i)
    {
        const Vec4& from = t.vertex[i];
        const Vec4 d = Sub(from, t.vertex[(i + 1) % 3]);
        if (d.x == 0.0f && d.z == 0.0f)
            continue;
        const Vec4 a = RoundUnit({-d.z, 0.0f, d.x, 1.0f});
        const float c = Dot3(s.base, a);
        // a has no y and is perpendicular to d, so vertex i + 1 projects where vertex i does, and
        // only vertices i and i + 2 are needed.
        const float p0 = Dot3(from, a), p1 = Dot3(t.vertex[(i + 2) % 3], a);
        if (!search.Test(a, std::fmin(p0, p1), std::fmax(p0, p1), c - s.radius, c + s.radius,
                         !(flags & kRoundEdgeFlag[i]), 4 + i))
            return 0;
    }
    return RoundFinishRound(RoundRoundCapsule, s, t, search, flags, out);
}

// Capsules, cylinders and cones are all read as ShapeCylinderData.
const ShapeCylinderData& RoundUprightOf(const void* shape)
{
    return *static_cast<const ShapeCylinderData*>(shape);
}

// The upright test on the triangle moved into the shape's frame, the contact turned back.
template <PairTest Upright>
int RoundInShapeFrame(const void* shape, const void* triangle, uint32_t flags, ContactRecord* contacts,
                      int capacity)
{
    const auto& o = *static_cast<const ShapeOrientedCylinderData*>(shape);
    const auto& t = *static_cast<const ShapeTriangleData*>(triangle);
    const ShapeFrame frame(o.orientation);
    const ShapeCylinderData upright = {o.position, o.radius, o.height};
    ShapeTriangleData moved;
    for (int k = 0; k < 3; ++k)
        moved.vertex[k] = frame.Into(t.vertex[k], o.position);
    moved.normal = frame.Local(t.normal);
    // The motion is dropped, and BackResting returns the contacts from the shape's frame to world
    // space.
    const int n = Upright(&upright, &moved, nullptr, flags, contacts, capacity, 0);
    frame.BackResting(contacts, n, flags, o.position);
    return n;
}
} // namespace

int qCollideCapsuleTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const ShapeCylinderData& s = RoundUprightOf(a);
    const auto& t = *static_cast<const ShapeTriangleData*>(b);
    const float top = std::fmax(t.vertex[0].y, std::fmax(t.vertex[1].y, t.vertex[2].y));
    // A triangle wholly at or below the base sphere's centre is handed, with the motion, to the
    // sphere test.
    if (top <= s.base.y)
    {
        const ShapeSphereData sphere = {s.base, s.radius};
        return qCollideSphereTriangle(&sphere, b, motion, flags, contacts, capacity, extra);
    }
    // These tests write only contacts[0] and return 0 or 1.
    if (t.normal.y > kRoundLevel)
        return qCollideCapsuleLevelTriangle(s, t, flags, contacts[0]);
    return RoundRoundTriangle(RoundRoundCapsule, s, t, flags, contacts[0]);
}

int qCollideCylinderTriangle(const void* a, const void* b, const Vec4*, uint32_t flags,
                             ContactRecord* contacts, int, uintptr_t)
{
    // The motion and capacity are ignored; at most one contact at rest is returned.
    return RoundRoundTriangle(RoundRoundCylinder, RoundUprightOf(a),
                              *static_cast<const ShapeTriangleData*>(b), flags, contacts[0]);
}

int qCollideConeTriangle(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                         int, uintptr_t)
{
    return RoundRoundTriangle(RoundRoundCone, RoundUprightOf(a), *static_cast<const ShapeTriangleData*>(b),
                              flags, contacts[0]);
}

int qCollideOrientedCapsuleTriangle(const void* a, const void* b, const Vec4*, uint32_t flags,
                                    ContactRecord* contacts, int capacity, uintptr_t)
{
    return RoundInShapeFrame<qCollideCapsuleTriangle>(a, b, flags, contacts, capacity);
}

int qCollideOrientedCylinderTriangle(const void* a, const void* b, const Vec4*, uint32_t flags,
                                     ContactRecord* contacts, int capacity, uintptr_t)
{
    return RoundInShapeFrame<qCollideCylinderTriangle>(a, b, flags, contacts, capacity);
}

int qCollideOrientedConeTriangle(const void* a, const void* b, const Vec4*, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t)
{
    return RoundInShapeFrame<qCollideConeTriangle>(a, b, flags, contacts, capacity);
}

// Each generated function calls the shape-first test with a and b exchanged through
// qCollideSwapped, with SwapTriangleFeature as its second template argument.
#define Q_TRIANGLE_FIRST(name, forward)                                                                      \
    int name(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,      \
             int capacity, uintptr_t extra)                                                                  \
    {                                                                                                        \
        return qCollideSwapped<forward, SwapTriangleFeature>(a, b, motion, flags, contacts, capacity,        \
                                                             extra);                                         \
    }

Q_TRIANGLE_FIRST(qCollideTriangleCapsule, qCollideCapsuleTriangle)
Q_TRIANGLE_FIRST(qCollideTriangleCylinder, qCollideCylinderTriangle)
Q_TRIANGLE_FIRST(qCollideTriangleCone, qCollideConeTriangle)
Q_TRIANGLE_FIRST(qCollideTriangleOrientedCapsule, qCollideOrientedCapsuleTriangle)
Q_TRIANGLE_FIRST(qCollideTriangleOrientedCylinder, qCollideOrientedCylinderTriangle)
Q_TRIANGLE_FIRST(qCollideTriangleOrientedCone, qCollideOrientedConeTriangle)
