// Triangles against axis-aligned and oriented boxes: separating axes over 13 axes, then a vertex, box
// corners, a clipped corner or an edge crossing; a moving triangle is stepped along its motion.
#include "kernel/qmVector.h"
#include "physics/collision/qClipPolygon.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideTriangle.h"
#include "physics/collision/qCollideTriangle_local.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>

// Tests a triangle against a box by separating axes: the three box axes, the triangle's normal and
// each edge crossed with each box axis, keeping the axis of least overlap and its kind. The kind
// picks the contact: a triangle vertex, the midpoint between a box edge and a triangle edge, or,
// for the face, up to capacity box corners, else one clipped corner, each clamped to the
// triangle's part inside the box. A moving triangle is tested at rest, rejected against a grown
// box, then stepped along its motion. Oriented boxes carry the triangle into the box's frame, and
// box-first orders swap shapes.
void qmTriangleProjectInterval(float& lo, float& hi, const ShapeTriangleData& triangle, const Vec4& axis)
{
    using qcollide::Dot3;
    const float a = Dot3(triangle.vertex[0], axis);
    const float b = Dot3(triangle.vertex[1], axis);
    const float c = Dot3(triangle.vertex[2], axis);
    lo = std::fmin(a, std::fmin(b, c));
    hi = std::fmax(a, std::fmax(b, c));
}

int qmTriangleSupportVertex(Vec4& point, const Vec4& direction, const ShapeTriangleData& triangle)
{
    using qcollide::Dot3;
    const float d0 = Dot3(triangle.vertex[0], direction);
    const float d1 = Dot3(triangle.vertex[1], direction);
    const float d2 = Dot3(triangle.vertex[2], direction);
    int best = d1 >= d0 ? 1 : 0;
    if (d2 > (best == 1 ? d1 : d0))
        best = 2;
    point = triangle.vertex[best];
    return best;
}

namespace
{
using qcollide::Dot3;
using qcollide::Sub;

// A winning box or edge axis whose cosine with the triangle's normal is above this is replaced by
// the face axis, so nearly face-on contacts take the face's corner path.
constexpr float kTriBoxSnap = 0.985f;
// When the length qmVectorNormalise returns for an edge crossed with a box axis is at most this,
// the edge is nearly parallel to that axis and the axis is skipped.
constexpr float kTriBoxEdgeAxisMin = 1e-5f;
// Cap on the swept test's steps; a motion across a box axis of zero extent goes straight to it.
constexpr int kTriBoxMaxSteps = 100;
// One slot per box corner; it also sizes the swept test's scratch records.
constexpr int kTriBoxMaxCorners = 8;

// Which family of axes gave the least overlap; it selects how the contact point is built.
enum TriBoxAxisKind
{
    TriBoxKindBox,
    TriBoxKindFace,
    TriBoxKindEdge,
};

// The box's interval along n from its centre and half extents.
void TriBoxBoxPlaneInterval(float& lo, float& hi, const Vec4& c, const Vec4& h, const Vec4& n)
{
    // Example: h = (1, 2, 3) and n = (0, 0.6, 0.8) give r = 1.2 + 2.4 = 3.6, so a centre
    // projecting to 5 spans 1.4 to 8.6.
    const float r = std::fabs(h.x * n.x) + std::fabs(h.y * n.y) + std::fabs(h.z * n.z);
    const float s = Dot3(c, n);
    lo = s - r;
    hi = s + r;
}

// Per component: hi where dir is 0 or more, else lo.
Vec4 TriBoxCornerAlong(const Vec4& dir, const Vec4& lo, const Vec4& hi)
{
    // Called with the contact normal, this gives the box corner farthest along it, taking hi on a
    // zero component.
    return {dir.x >= 0.0f ? hi.x : lo.x, dir.y >= 0.0f ? hi.y : lo.y, dir.z >= 0.0f ? hi.z : lo.z, 1.0f};
}

// Writes only the fields flags ask for, but always featureA: 1 to 3 for a vertex, 4 to 6 for an
// edge, 7 for the face. The time is 0 because these are contacts at rest.
void TriBoxWrite(ContactRecord& c, uint32_t flags, const Vec4& point, const Vec4& normal, float depth,
                 int feature)
{
    if (flags & CollidePoint)
        c.point = {point.x, point.y, point.z, 1.0f};
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = normal;
    if (flags & CollideDepth)
        c.depth = depth;
    c.featureA = static_cast<uint16_t>(feature);
}

// Returns the number of records written, 0 when clipping leaves nothing or any axis separates.
int TriBoxStaticTriangleBox(const ShapeTriangleData& t, const ShapeBoxData& box, uint32_t flags,
                            ContactRecord* contacts, int capacity)
{
    Vec4 first[ClipDefaultCapacity], second[ClipDefaultCapacity];
    // Clipping both rejects pairs with no shared area and yields clip, the bounds of the
    // triangle's part inside the box, to which the vertex, edge and fallback points are clamped.
    const int kept = qClipPolygonByBox(t.vertex, first, second, 3, ClipDefaultCapacity, box);
    if (kept <= 0)
        return 0;
    ShapeBoxData clip = {first[0], first[0]};
    for (int i = 1; i < kept; ++i)
    {
        qmVec3Min(clip.min, first[i]);
        qmVec3Max(clip.max, first[i]);
    }
    const Vec4 c = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2,
                    1.0f};
    const Vec4 h = {(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2, (box.max.z - box.min.z) / 2,
                    0.0f};

    // best holds the least overlap so far; axis, kind, boxAxis and edge record the axis that gave
    // it, and a nonzero sign from OverlapAxis makes the current axis the new choice.
    float best = qtriangle::kLargest;
    Vec4 axis = {0.0f, 0.0f, 0.0f, 1.0f};
    TriBoxAxisKind kind = TriBoxKindBox;
    int boxAxis = 0, edge = 0;

    for (int k = 0; k < 3; ++k)
    {
        const float a = qtriangle::At(t.vertex[0], k), b = qtriangle::At(t.vertex[1], k),
                    d = qtriangle::At(t.vertex[2], k);
        const float tlo = std::fmin(a, std::fmin(b, d)), thi = std::fmax(a, std::fmax(b, d));
        float sign = 0.0f;
        if (!qtriangle::OverlapAxis(tlo, thi, qtriangle::At(box.min, k), qtriangle::At(box.max, k), best,
                                    sign))
            return 0;
        if (sign != 0.0f)
        {
            axis = {0.0f, 0.0f, 0.0f, 1.0f};
            (&axis.x)[k] = sign;
            kind = TriBoxKindBox;
            boxAxis = k;
        }
    }
    const Vec4& n = t.normal;
    {
        float blo, bhi, sign = 0.0f;
        TriBoxBoxPlaneInterval(blo, bhi, c, h, n);
        // Every vertex lies on the plane, so the triangle's interval along n is the single value
        // level.
        const float level = Dot3(n, t.vertex[0]);
        if (!qtriangle::OverlapAxis(level, level, blo, bhi, best, sign))
            return 0;
        if (sign != 0.0f)
        {
            axis = {sign * n.x, sign * n.y, sign * n.z, n.w};
            kind = TriBoxKindFace;
        }
    }
    // Edge e's ends match the ends table below: edge 0 joins v0 and v1, edge 1 joins v2 and v1,
    // edge 2 joins v0 and v2.
    const Vec4 d[3] = {Sub(t.vertex[0], t.vertex[1]), Sub(t.vertex[2], t.vertex[1]),
                       Sub(t.vertex[0], t.vertex[2])};
    const uint32_t edgeFlag[3] = {CollideEdge0, CollideEdge1, CollideEdge2};
    for (int e = 0; e < 3; ++e)
    {
        // A flagged edge still tests for a gap, but against a best of 0, and the earlier best is
        // restored afterwards, so its overlap never replaces the one kept for the other axes.
        const float held = best;
        if (uint32_t(flags) & edgeFlag[e])
            best = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const Vec4& v = d[e];
            // a is d[e] crossed with unit axis k; for k = 0 that is d × (1, 0, 0) = (0, d.z,
            // -d.y).
            Vec4 a = k == 0 ? Vec4{0.0f, v.z, -v.y, 1.0f}
                            : (k == 1 ? Vec4{-v.z, 0.0f, v.x, 1.0f} : Vec4{v.y, -v.x, 0.0f, 1.0f});
            if (qmVectorNormalise(a, a) <= kTriBoxEdgeAxisMin)
                continue;
            float blo, bhi, tlo, thi, sign = 0.0f;
            TriBoxBoxPlaneInterval(blo, bhi, c, h, a);
            qmTriangleProjectInterval(tlo, thi, t, a);
            if (!qtriangle::OverlapAxis(tlo, thi, blo, bhi, best, sign))
                return 0;
            if (sign != 0.0f)
            {
                axis = {sign * a.x, sign * a.y, sign * a.z, 1.0f};
                kind = TriBoxKindEdge;
                edge = e;
                boxAxis = k;
            }
        }
        if (uint32_t(flags) & edgeFlag[e])
            best = held;
    }

    // A box or edge axis within kTriBoxSnap of plus or minus n switches to the face path but keeps
    // best as its depth.
    if (kind != TriBoxKindFace)
    {
        const float s = Dot3(axis, n);
        if (s > kTriBoxSnap)
        {
            axis = n;
            kind = TriBoxKindFace;
        }
        else if (s < -kTriBoxSnap)
        {
            axis = {-n.x, -n.y, -n.z, n.w};
            kind = TriBoxKindFace;
        }
    }
    const Vec4 normal = {-axis.x, -axis.y, -axis.z, axis.w};

    if (kind == TriBoxKindBox)
    {
        Vec4 p;
        // The triangle vertex farthest along the axis is clamped into the clipped bounds; feature
        // v + 1 names it.
        const int v = qmTriangleSupportVertex(p, axis, t);
        qmBoxClampPoint(clip, p);
        TriBoxWrite(contacts[0], flags, p, normal, best, v + 1);
        return 1;
    }
    if (kind == TriBoxKindEdge)
    {
        // p is the box corner farthest along the normal, and q moves p to the opposite face along
        // boxAxis, so p to q is the box edge parallel to the axis that the winning edge was
        // crossed with.
        Vec4 p = TriBoxCornerAlong(normal, box.min, box.max);
        Vec4 q = p;
        (&q.x)[boxAxis] = qtriangle::At(c, boxAxis) <= qtriangle::At(p, boxAxis)
                              ? qtriangle::At(box.min, boxAxis)
                              : qtriangle::At(box.max, boxAxis);
        static constexpr int ends[3][2] = {{0, 1}, {2, 1}, {0, 2}};
        const ShapeSegmentData boxEdge = {p, q};
        const ShapeSegmentData triEdge = {t.vertex[ends[edge][0]], t.vertex[ends[edge][1]]};
        Vec4 onBox = p, onTri = p;
        qmSegmentSegmentClosestPoints(onBox, onTri, boxEdge, triEdge, 0.0f);
        // The midpoint of the two nearest points lies between the edges, and clamping keeps it
        // within the clipped bounds.
        Vec4 mid = {(onBox.x + onTri.x) / 2, (onBox.y + onTri.y) / 2, (onBox.z + onTri.z) / 2, 1.0f};
        qmBoxClampPoint(clip, mid);
        TriBoxWrite(contacts[0], flags, mid, normal, best, 4 + edge);
        return 1;
    }

    // With room for fewer than 4 records, or when no corner qualifies, one face contact is written
    // at the clipped bounds' corner along the normal, with best as its depth.
    if (capacity >= 4)
    {
        // The corners below the face along the axis that land on the triangle; the deepest are kept when
        // more qualify than there is room for (ties in corner order), written in corner order.
        const Vec4 corners[kTriBoxMaxCorners] = {
            {box.min.x, box.min.y, box.min.z, 1.0f}, {box.max.x, box.min.y, box.min.z, 1.0f},
            {box.max.x, box.max.y, box.min.z, 1.0f}, {box.min.x, box.max.y, box.min.z, 1.0f},
            {box.min.x, box.min.y, box.max.z, 1.0f}, {box.max.x, box.min.y, box.max.z, 1.0f},
            {box.max.x, box.max.y, box.max.z, 1.0f}, {box.min.x, box.max.y, box.max.z, 1.0f},
        };
        const float level = Dot3(axis, t.vertex[0]);
        float depth[kTriBoxMaxCorners];
        bool qualifies[kTriBoxMaxCorners] = {};
        int found = 0;
        for (int i = 0; i < kTriBoxMaxCorners; ++i)
        {
            const float s = Dot3(axis, corners[i]);
            // Only corners behind the face plane along the axis count; level minus s is their
            // depth.
            if (!(s < level))
                continue;
            // Drops the corner onto the triangle's plane along the axis, which lands on the plane
            // when the axis has unit length.
            const ShapePointData q = {{corners[i].x + (level - s) * axis.x,
                                       corners[i].y + (level - s) * axis.y,
                                       corners[i].z + (level - s) * axis.z, 1.0f}};
            ContactRecord scratch = {};
            // A nonzero result from the point test on the projected corner counts as the corner
            // lying over the triangle; scratch only takes its output.
            if (!qCollidePointTriangle(&q, &t, nullptr, CollideInPlane, &scratch, 1, 0))
                continue;
            depth[i] = level - s;
            qualifies[i] = true;
            ++found;
        }
        // found is at most 8 and capacity at least 4, so this runs at most 4 times; with <= the
        // last of equally shallow corners is dropped first.
        while (found > capacity)
        {
            int shallowest = -1;
            for (int i = 0; i < kTriBoxMaxCorners; ++i)
                if (qualifies[i] && (shallowest < 0 || depth[i] <= depth[shallowest]))
                    shallowest = i;
            qualifies[shallowest] = false;
            --found;
        }
        if (found > 0)
        {
            int written = 0;
            for (int i = 0; i < kTriBoxMaxCorners; ++i)
                if (qualifies[i])
                    TriBoxWrite(contacts[written++], flags, corners[i], normal, depth[i], 7);
            return written;
        }
    }
    TriBoxWrite(contacts[0], flags, TriBoxCornerAlong(normal, clip.min, clip.max), normal, best, 7);
    return 1;
}

Vec4 TriBoxRotated(const Matrix44& m, const Vec4& v)
{
    Vec4 out = v;
    qmMatRotateVector(out, m, v);
    return out;
}

// In box-first order the triangle is shape B, so each record's triangle feature moves from
// featureA to featureB and featureA becomes TriangleFeatureNone.
void TriBoxExchangeFeatures(ContactRecord* contacts, int n)
{
    for (int i = 0; i < n; ++i)
    {
        contacts[i].featureB = contacts[i].featureA;
        contacts[i].featureA = TriangleFeatureNone;
    }
}
} // namespace

// Any non-null motion, even a zero one, goes to the swept test, which runs the static test first.
int qCollideTriangleBox(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    if (motion)
        return qCollideTriangleBoxSwept(a, b, motion, flags, contacts, capacity, extra);
    return TriBoxStaticTriangleBox(*static_cast<const ShapeTriangleData*>(a),
                                   *static_cast<const ShapeBoxData*>(b), flags, contacts, capacity);
}

int qCollideTriangleBoxSwept(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                             ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& t = *static_cast<const ShapeTriangleData*>(a);
    const auto& box = *static_cast<const ShapeBoxData*>(b);
    // A contact at rest needs no sweep; a null motion also returns here when this is called
    // directly.
    const int first = TriBoxStaticTriangleBox(t, box, flags, contacts, capacity);
    if (first > 0 || !motion)
        return first;
    const Vec4& m = *motion;

    // The path must meet the box grown by the reversed motion.
    ShapeBoxData grown = box;
    // Example: m = (2, -1, 0) lowers min.x by 2 and raises max.y by 1, the box swept by -m; if the
    // triangle at rest misses that, no point along its path meets the box.
    for (int k = 0; k < 3; ++k)
    {
        const float back = -qtriangle::At(m, k);
        if (back <= 0.0f)
            (&grown.min.x)[k] += back;
        else
            (&grown.max.x)[k] += back;
    }
    ContactRecord probe[kTriBoxMaxCorners];
    // With flags of 0 only the count matters; probe has room for every corner.
    if (TriBoxStaticTriangleBox(t, grown, 0, probe, kTriBoxMaxCorners) == 0)
        return 0;

    // Three steps per box extent travelled; a flat axis counts only when the motion crosses it.
    float most = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        // Example: an extent of 2 and a motion of 5 give ceil(15 / 2) = 8 steps of 0.625 each,
        // under a third of the extent.
        const float extent = qtriangle::At(box.max, k) - qtriangle::At(box.min, k);
        const float travel = 3.0f * std::fabs(qtriangle::At(m, k));
        if (extent > 0.0f)
            most = std::fmax(most, std::ceil(travel / extent));
        else if (travel > 0.0f)
            most = float(kTriBoxMaxSteps);
    }
    // Clamped to 1 through kTriBoxMaxSteps; the loop below runs steps + 1 times, at times 0, dt
    // and so on up to about 1.
    const int steps = most >= float(kTriBoxMaxSteps) ? kTriBoxMaxSteps : (most <= 1.0f ? 1 : int(most));
    const float dt = 1.0f / float(steps);
    const Vec4 dm = {m.x / float(steps), m.y / float(steps), m.z / float(steps), 0.0f};

    // Depths are always found, so the deepest can be kept whatever the caller asked.
    const int room = capacity < kTriBoxMaxCorners ? capacity : kTriBoxMaxCorners;
    // moved is the triangle at the current time; after each miss its vertices advance by dm, and
    // the normal stays as it is because the motion only translates.
    ShapeTriangleData moved = t;
    float time = 0.0f;
    for (int i = 0; i <= steps; ++i)
    {
        ContactRecord found[kTriBoxMaxCorners] = {};
        const int n = TriBoxStaticTriangleBox(moved, box, flags | CollideDepth, found, room);
        if (n > 0)
        {
            // From several records only those at the greatest depth are kept, in order; a single
            // record is kept whatever its depth. Each kept record takes the step's time whatever
            // flags say.
            float deepest = 0.0f;
            for (int r = 0; r < n; ++r)
                deepest = std::fmax(deepest, found[r].depth);
            int kept = 0;
            for (int r = 0; r < n; ++r)
            {
                if (n > 1 && found[r].depth != deepest)
                    continue;
                ContactRecord& c = contacts[kept++];
                if (flags & CollidePoint)
                    c.point = found[r].point;
                if (flags & CollideNormal)
                    c.normal = found[r].normal;
                if (flags & CollideDepth)
                    c.depth = found[r].depth;
                c.featureA = found[r].featureA;
                c.time = time;
            }
            return kept;
        }
        for (int k = 0; k < 3; ++k)
        {
            moved.vertex[k].x += dm.x;
            moved.vertex[k].y += dm.y;
            moved.vertex[k].z += dm.z;
        }
        time += dt;
    }
    return 0;
}

// With no motion, a box lying wholly on one side of the triangle's plane returns 0 before the full
// test. With a motion that check is skipped and the swept test decides.
int qCollideTriangleOrientedBox(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& t = *static_cast<const ShapeTriangleData*>(a);
    const auto& ob = *static_cast<const ShapeOrientedBoxData*>(b);
    const Vec4& p = ob.centre;
    const Vec4 h = {ob.halfExtents[0], ob.halfExtents[1], ob.halfExtents[2], 0.0f};
    const qcollide::ShapeFrame R(ob.orientation);
    // local is the box made axis-aligned about its own centre p, so the triangle is carried into
    // R's frame about p rather than about the origin.
    const ShapeBoxData local = {{p.x - h.x, p.y - h.y, p.z - h.z, 1.0f},
                                {p.x + h.x, p.y + h.y, p.z + h.z, 1.0f}};
    ShapeTriangleData moved;
    for (int k = 0; k < 3; ++k)
        moved.vertex[k] = R.Into(t.vertex[k], p);
    moved.normal = R.Local(t.normal);
    if (!motion)
    {
        const Vec4& n = moved.normal;
        const float s = Dot3(Sub(p, moved.vertex[0]), n);
        const float r = std::fabs(h.x * n.x) + std::fabs(h.y * n.y) + std::fabs(h.z * n.z);
        if (s + r < 0.0f || s - r > 0.0f)
            return 0;
    }
    Vec4 turned;
    if (motion)
        turned = TriBoxRotated(R.toLocal, *motion);
    const int n =
        qCollideTriangleBox(&moved, &local, motion ? &turned : nullptr, flags, contacts, capacity, 0);
    if (motion)
        R.Back(contacts, n, flags, p);
    else
        R.BackResting(contacts, n, flags, p);
    return n;
}

int qCollideBoxTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const int n = qCollideSwapped<qCollideTriangleBox>(a, b, motion, flags, contacts, capacity, extra);
    TriBoxExchangeFeatures(contacts, n);
    return n;
}

int qCollideOrientedBoxTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const int n =
        qCollideSwapped<qCollideTriangleOrientedBox>(a, b, motion, flags, contacts, capacity, extra);
    TriBoxExchangeFeatures(contacts, n);
    return n;
}
