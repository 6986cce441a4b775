// Spheres against triangles: a static stage by the region of the projected centre, then sweeps of the
// face, one edge or the two edges around a vertex.
#include "kernel/qmVector.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideTriangle.h"
#include "physics/collision/qCollideTriangle_local.h"

#include <cmath>

namespace
{
using qcollide::CopyWanted;
using qcollide::Dot3;
using qcollide::Sub;

// Tests a sphere against one triangle and writes at most one contact in contacts[0], with a
// feature code in featureB: 1 to 3 for vertices 0 to 2, 4 to 6 for edges 0 to 2 and 7 for the
// face. When the centre lies within the radius of the plane, the static stage projects it onto the
// plane and the region spot from qtriangle::Project chooses the face, a vertex or an edge line.
// With a motion and no static hit, the face is tried at the time the sphere first touches the
// plane. Otherwise the spot picks one edge sweep, or a vertex region that sweeps both its edges
// and keeps the earlier hit. Each set CollideEdge flag removes that edge, a vertex goes only when
// both its edges are set, and with all three set only the face remains.
constexpr uint32_t kSphTriMaskV0 = CollideEdge0 | CollideEdge2;
constexpr uint32_t kSphTriMaskV1 = CollideEdge0 | CollideEdge1;
constexpr uint32_t kSphTriMaskV2 = CollideEdge1 | CollideEdge2;
constexpr uint32_t kSphTriAllEdges = CollideEdge0 | CollideEdge1 | CollideEdge2;
// Spheres with a smaller radius go to the triangle-point test instead.
constexpr float kSphTriPointRadius = 1e-5f;

bool SphTriHas(uint32_t flags, uint32_t mask)
{
    // True only when every bit of mask is set, so a vertex mask holds only when both edges meeting
    // there are excluded.
    return (flags & mask) == mask;
}

Vec4 SphTriAlong(const Vec4& p, float t, const Vec4& d)
{
    return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z, p.w};
}

// The sphere against a point at d = centre - foot. side is the triangle's normal turned towards the
// centre: the direction when the centre lies on the point (no direction of its own).
int SphTriSphereAt(const Vec4& d, const Vec4& foot, float r, const Vec4& side, uint32_t flags,
                   ContactRecord& c)
{
    // Comparing squared lengths lets a miss return before the square root, and touching at exactly
    // r still counts. Example: r = 1, d = (0, 0.6, 0) gives depth 0.4 and normal (0, 1, 0).
    const float d2 = Dot3(d, d);
    if (d2 > r * r)
        return 0;
    const float len = std::sqrt(d2);
    if (flags & CollideNormal)
    {
        // A centre lying on the point has no direction of its own, so the caller's side normal is
        // used instead of dividing by zero.
        if (len == 0.0f)
            c.normal = side;
        else if (flags & CollideUnnormalised)
            c.normal = {d.x, d.y, d.z, 1.0f};
        else
            c.normal = {d.x / len, d.y / len, d.z / len, 1.0f};
    }
    if (flags & CollideDepth)
        c.depth = r - len;
    if (flags & CollidePoint)
        c.point = {foot.x, foot.y, foot.z, 1.0f};
    if (flags & CollideTime)
        c.time = 0.0f;
    return 1;
}

int qCollideSphereVertex(const ShapeSphereData& s, const Vec4& p, const Vec4& side, uint32_t flags,
                         ContactRecord& c)
{
    return SphTriSphereAt(Sub(s.centre, p), p, s.radius, side, flags, c);
}

int qCollideSphereEdgeLine(const ShapeSphereData& s, const Vec4& a, const Vec4& b, const Vec4& side,
                           uint32_t flags, ContactRecord& c)
{
    const Vec4 e = Sub(b, a);
    const Vec4 ca = Sub(s.centre, a);
    const float ee = Dot3(e, e);
    // t is not clamped, so the centre is measured against the whole line, and a zero-length edge
    // is taken as the point a. Example: a = (0,0,0), b = (2,0,0), centre (1,0.5,0) gives t = 0.5,
    // d = (0,0.5,0) and foot (1,0,0).
    const float t = ee == 0.0f ? 0.0f : Dot3(ca, e) / ee;
    const Vec4 d = {ca.x - t * e.x, ca.y - t * e.y, ca.z - t * e.z, 0.0f};
    const Vec4 foot = Sub(s.centre, d);
    return SphTriSphereAt(d, foot, s.radius, side, flags, c);
}

int qCollideSphereVertexSwept(const ShapeSphereData& s, const Vec4& p, const Vec4& m, uint32_t flags,
                              ContactRecord& c)
{
    const float r = s.radius;
    const Vec4 d = Sub(p, s.centre);
    Vec4 k = m;
    // k becomes the direction of m, and the returned L serves as the motion's length in the range
    // test and the time.
    const float L = qmVectorNormalise(k, m);
    // a is how far along k the point's closest approach lies; a negative a puts the point behind
    // the start, where it cannot be hit.
    const float a = Dot3(d, k);
    if (a < 0.0f)
        return 0;
    const Vec4 w = {d.x - a * k.x, d.y - a * k.y, d.z - a * k.z, 0.0f};
    const float disc = r * r - Dot3(w, w);
    if (disc <= 0.0f)
        return 0;
    const float root = std::sqrt(disc);
    // a - root is the travel to the first touch. A negative value means the point is already
    // inside the sphere at the start, which this sweep does not report, and a value beyond L falls
    // after the motion.
    if (a - root < 0.0f || a - root > L)
        return 0;
    if (flags & CollideNormal)
        c.normal = {-(w.x + root * k.x) / r, -(w.y + root * k.y) / r, -(w.z + root * k.z) / r, 1.0f};
    if (flags & CollidePoint)
        c.point = p;
    if (flags & CollideDepth)
        c.depth = 0.0f;
    if (flags & CollideTime)
        c.time = (a - root) / L;
    return 1;
}

float SphTriEdgeParameter(const Vec4& p, const Vec4& a, const Vec4& e, float ee)
{
    return Dot3(Sub(p, a), e) / ee;
}

// Returns the code of the feature hit (ca, cb or ce), or 0.
int qCollideSphereEdgeSwept(const ShapeSphereData& s, const Vec4& a, const Vec4& b, const Vec4& m,
                            uint32_t flags, ContactRecord& c, int ca, int cb, int ce)
{
    const Vec4& centre = s.centre;
    const float r = s.radius;
    const Vec4 e = Sub(b, a);
    const float ee = Dot3(e, e);
    const Vec4 end = SphTriAlong(centre, 1.0f, m);
    const float u0 = SphTriEdgeParameter(centre, a, e, ee);
    const float u1 = SphTriEdgeParameter(end, a, e, ee);
    // When both ends of the path project before a, so does the whole path between them, and the
    // nearest point of the edge stays a throughout; the case beyond 1 is the same for b.
    if (u0 < 0.0f && u1 < 0.0f)
        return qCollideSphereVertexSwept(s, a, m, flags, c) ? ca : 0;
    if (u0 > 1.0f && u1 > 1.0f)
        return qCollideSphereVertexSwept(s, b, m, flags, c) ? cb : 0;
    // When the path crosses u = 0, vertex a is tried with time forced on so that c.time is
    // written. The vertex hit is kept only if the centre then still projects at or before a;
    // otherwise the line sweep below decides.
    if ((u0 < 0.0f || u1 < 0.0f) && qCollideSphereVertexSwept(s, a, m, flags | CollideTime, c) &&
        SphTriEdgeParameter(SphTriAlong(centre, c.time, m), a, e, ee) <= 0.0f)
        return ca;
    if ((u0 > 1.0f || u1 > 1.0f) && qCollideSphereVertexSwept(s, b, m, flags | CollideTime, c) &&
        SphTriEdgeParameter(SphTriAlong(centre, c.time, m), a, e, ee) >= 1.0f)
        return cb;

    float dl = 0.0f, g = 0.0f;
    // dl is compared with r and g seeds the time, so a false return or dl >= r ends the test
    // without a hit.
    if (!qmLineLineClosestParameters(centre, end, a, b, &dl, &g, nullptr))
        return 0;
    if (dl >= r)
        return 0;
    Vec4 em = {0.0f, 0.0f, 0.0f, 0.0f}, w = {0.0f, 0.0f, 0.0f, 0.0f};
    // w = e x (e x m), normalised, lies across the edge in the plane of e and m; D = 0 means the
    // motion has no component across the edge.
    qmVec3CrossTo(em, e, m);
    qmVec3CrossTo(w, e, em);
    qmVectorNormalise(w, w);
    const float D = Dot3(m, w);
    if (D == 0.0f)
        return 0;
    const float t = g + std::sqrt(r * r - dl * dl) / D;
    // The touch must fall within the motion, and at a centre position whose projection lies within
    // the edge's span.
    if (t < 0.0f || t > 1.0f)
        return 0;
    const Vec4 at = SphTriAlong(centre, t, m);
    const float u = SphTriEdgeParameter(at, a, e, ee);
    if (u < 0.0f || u > 1.0f)
        return 0;
    // The point is written whatever the flags, because the normal below is built from it.
    c.point = {a.x + u * e.x, a.y + u * e.y, a.z + u * e.z, 1.0f};
    if (flags & CollideTime)
        c.time = t;
    if (flags & CollideNormal)
    {
        Vec4 n = Sub(at, c.point);
        if (!(flags & CollideUnnormalised))
            qmVectorNormalise(n, n);
        c.normal = {n.x, n.y, n.z, 1.0f};
    }
    if (flags & CollideDepth)
        c.depth = 0.0f;
    return ce;
}

// One edge: its vertex indices, the codes reported for hits on its two vertices (ca, cb) and on
// its span (ce), and the flag that excludes it.
struct SphTriEdgeOf
{
    int a, b, ca, cb, ce;
    uint32_t flag;
};

// Edge 2 runs from vertex 0 to vertex 2, so its vertex codes are 1 and 3.
constexpr SphTriEdgeOf kSphTriEdges[3] = {
    {0, 1, 1, 2, 4, CollideEdge0},
    {1, 2, 2, 3, 5, CollideEdge1},
    {0, 2, 1, 3, 6, CollideEdge2},
};

// One edge swept: a hit's fields as asked and its code in featureB.
int SphTriSweepOneEdge(const ShapeSphereData& s, const ShapeTriangleData& t, int edge, const Vec4& m,
                       uint32_t flags, ContactRecord& out)
{
    const SphTriEdgeOf& e = kSphTriEdges[edge];
    if (flags & e.flag)
        return 0;
    // The sweep can write fields before it settles on a miss, so it works on a copy and out
    // changes only on a hit.
    ContactRecord scratch = out;
    const int code =
        qCollideSphereEdgeSwept(s, t.vertex[e.a], t.vertex[e.b], m, flags, scratch, e.ca, e.cb, e.ce);
    if (!code)
        return 0;
    CopyWanted(out, scratch, flags);
    out.featureB = static_cast<uint16_t>(code);
    return 1;
}

// The sweep of a vertex region whose first and second edges are x and y.
int SphTriSweepVertexRegion(const ShapeSphereData& s, const ShapeTriangleData& t,
                            const qtriangle::TrianglePlane& plane, const qtriangle::TriangleSpot& R,
                            float dist, float md, int x, int y, const Vec4& m, uint32_t flags,
                            ContactRecord& out)
{
    const Vec4& c = s.centre;
    const float r = s.radius;
    const Vec4& n = t.normal;
    Vec4 q2;
    // q2 is where this test ends the sweep. If the sphere crosses the plane completely, it is the
    // time the centre is r past the plane on the far side; otherwise it is the end of the motion.
    // Example: dist = -2, r = 1, md = 5 gives time (1 + 2) / 5 = 0.6.
    if (dist <= 0.0f && dist + md > r)
        q2 = SphTriAlong(c, (r - dist) / md, m);
    else if (dist >= 0.0f && dist + md < -r)
        q2 = SphTriAlong(c, -(dist + r) / md, m);
    else
        q2 = SphTriAlong(c, 1.0f, m);
    // Dropped onto the plane along n, so its spot S can be compared with the start spot R.
    q2 = SphTriAlong(q2, -Dot3(Sub(q2, t.vertex[0]), n), n);
    const qtriangle::TriangleSpot S = qtriangle::Project(plane, q2);
    // never(e): edge e's span (code 1) holds neither the start nor the end projection; always(e):
    // it holds both.
    auto never = [&](int e) { return R.R[e] != 1 && S.R[e] != 1; };
    auto always = [&](int e) { return R.R[e] == 1 && S.R[e] == 1; };
    if (!S.inside)
    {
        if (never(x))
            return SphTriSweepOneEdge(s, t, y, m, flags, out);
        if (never(y))
            return SphTriSweepOneEdge(s, t, x, m, flags, out);
    }
    if (always(y))
        return SphTriSweepOneEdge(s, t, y, m, flags, out);
    if (always(x))
        return SphTriSweepOneEdge(s, t, x, m, flags, out);

    // Both, in the order edge 0, edge 2, edge 1.
    const int order[3] = {0, 2, 1};
    // A miss leaves hits unchanged, so the next edge reuses the same slot, and a first hit stays
    // intact while the second edge is tried.
    ContactRecord hit[2] = {out, out};
    int codes[2] = {0, 0};
    int hits = 0;
    for (int e : order)
    {
        if ((e != x && e != y) || (flags & kSphTriEdges[e].flag))
            continue;
        const SphTriEdgeOf& g = kSphTriEdges[e];
        const int code =
            qCollideSphereEdgeSwept(s, t.vertex[g.a], t.vertex[g.b], m, flags, hit[hits], g.ca, g.cb, g.ce);
        if (code)
            codes[hits++] = code;
    }
    if (hits == 0)
        return 0;
    int pick = 0;
    // The earlier time wins only when times were asked for; otherwise the first hit in the order
    // 0, 2, 1 is kept.
    if (hits == 2 && (flags & CollideTime) && hit[0].time > hit[1].time)
        pick = 1;
    CopyWanted(out, hit[pick], flags);
    out.featureB = static_cast<uint16_t>(codes[pick]);
    return 1;
}

void SphTriWriteFace(ContactRecord& c, uint32_t flags, const Vec4& point, float time, const Vec4& normal,
                     float depth)
{
    if (flags & CollidePoint)
        c.point = {point.x, point.y, point.z, 1.0f};
    if (flags & CollideTime)
        c.time = time;
    if (flags & CollideNormal)
        c.normal = normal;
    if (flags & CollideDepth)
        c.depth = depth;
    c.featureB = 7;
}
} // namespace

int qCollideSphereTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                           ContactRecord* contacts, int, uintptr_t)
{
    const auto& s = *static_cast<const ShapeSphereData*>(a);
    const auto& t = *static_cast<const ShapeTriangleData*>(b);
    ContactRecord& out = contacts[0];
    const Vec4& c = s.centre;
    const float r = s.radius;
    const Vec4& n = t.normal;
    const Vec4 minusN = {-n.x, -n.y, -n.z, n.w};
    // Signed distance along n of the centre from the plane through vertex 0, positive on the
    // normal's side.
    const float dist = Dot3(n, c) - Dot3(n, t.vertex[0]);
    if (!motion && std::fabs(dist) > r)
        return 0; // the common miss of a mesh walk
    // Where the centre has no direction from a feature, the face's normal on the centre's side.
    const Vec4& side = dist < 0.0f ? minusN : n;
    const qtriangle::TrianglePlane plane(t);
    qtriangle::TriangleSpot R = {};
    bool staticRan = false;

    // The static stage runs only when the sphere reaches the plane; with a motion, a static miss
    // still falls through to the sweep.
    if (std::fabs(dist) <= r)
    {
        staticRan = true;
        const Vec4 q = SphTriAlong(c, -dist, n);
        // Project divides by the pivot edge, so a degenerate plane reports nothing, with or
        // without motion.
        if (plane.degenerate)
            return 0;
        R = qtriangle::Project(plane, q);
        if (R.inside)
        {
            const bool oneSided = (flags & CollideOneSided) != 0;
            // Two-sided, the normal faces the centre and the depth is r - |dist|. One-sided, the
            // normal stays n and the depth is r - dist. Example: r = 1, dist = -0.3 gives 0.7 with
            // -n, or 1.3 with n.
            const Vec4& normal = dist < 0.0f && !oneSided ? minusN : n;
            SphTriWriteFace(out, flags, q, 0.0f, normal, oneSided ? r - dist : r - std::fabs(dist));
            return 1;
        }
        if (SphTriHas(flags, kSphTriAllEdges))
            return 0;
        ContactRecord scratch = out;
        int code = 0;
        int hit = 0;
        const Vec4* v = t.vertex;
        // Vertex 0's region lies before the start of both edges leaving it, vertex 1's lies past
        // edge 0's end and before edge 1's start, and vertex 2's lies past the ends of edges 1 and
        // 2.
        if (R.R[0] == 0 && R.R[2] == 0)
        {
            if (!SphTriHas(flags, kSphTriMaskV0))
                hit = qCollideSphereVertex(s, v[0], side, flags, scratch), code = 1;
        }
        else if (R.R[1] == 0 && R.R[0] == 2)
        {
            if (!SphTriHas(flags, kSphTriMaskV1))
                hit = qCollideSphereVertex(s, v[1], side, flags, scratch), code = 2;
        }
        else if (R.R[2] == 2 && R.R[1] == 2)
        {
            if (!SphTriHas(flags, kSphTriMaskV2))
                hit = qCollideSphereVertex(s, v[2], side, flags, scratch), code = 3;
        }
        else
        {
            int edge; // 0, 1 or 2
            // u < 0 is across edge 2's line, v < 0 is across edge 0's line, and both non-negative
            // outside the triangle is beyond edge 1. When the spot is past an edge but outside its
            // span, the neighbouring edge is taken.
            if (R.u < 0.0f)
                edge = R.R[2] == 1 ? 2 : (R.R[2] == 0 ? 0 : 1);
            else if (R.v >= 0.0f)
                edge = 1;
            else
                edge = R.R[0] == 1 ? 0 : 1;
            const SphTriEdgeOf& e = kSphTriEdges[edge];
            if (!(flags & e.flag))
                hit = qCollideSphereEdgeLine(s, v[e.b], v[e.a], side, flags, scratch), code = e.ce;
        }
        // A disabled feature or a miss leaves out untouched and goes on to the sweep when there is
        // a motion.
        if (hit)
        {
            CopyWanted(out, scratch, flags);
            out.featureB = static_cast<uint16_t>(code);
            return 1;
        }
    }
    if (!motion)
        return 0;

    const Vec4& m = *motion;
    const float md = Dot3(n, m);
    if (!staticRan)
    {
        float time;
        Vec4 q;
        // Below the plane, the sphere first touches it when dist + time md = -r, and above it,
        // when that equals r. Example: dist = 3, r = 1, md = -4 gives time 0.5, and q is the
        // sphere's point on the plane.
        if (dist < 0.0f)
        {
            if (dist + md <= -r)
                return 0;
            time = -(dist + r) / md;
            q = SphTriAlong(SphTriAlong(c, time, m), r, n);
        }
        else
        {
            if (dist + md >= r)
                return 0;
            time = -(dist - r) / md;
            q = SphTriAlong(SphTriAlong(c, time, m), -r, n);
        }
        if (plane.degenerate)
            return 0;
        R = qtriangle::Project(plane, q);
        if (R.inside)
        {
            // The face normal faces the side the sphere came from, and the depth is 0 at first
            // touch.
            SphTriWriteFace(out, flags, q, time, dist > 0.0f ? n : minusN, 0.0f);
            return 1;
        }
    }
    // From here R is the spot of the static foot or of the first-touch point, and it picks the
    // features to sweep.
    if (SphTriHas(flags, kSphTriAllEdges))
        return 0;

    // With u + v <= 1, u >= 0 leaves only v < 0 (edge 0) and v >= 0 leaves only u < 0 (edge 2);
    // both negative is vertex 0's region between edges 0 and 2.
    if (R.u + R.v <= 1.0f)
    {
        if (R.u >= 0.0f)
            return SphTriSweepOneEdge(s, t, 0, m, flags, out);
        if (R.v >= 0.0f)
            return SphTriSweepOneEdge(s, t, 2, m, flags, out);
        if (SphTriHas(flags, kSphTriMaskV0))
            return 0;
        return SphTriSweepVertexRegion(s, t, plane, R, dist, md, 0, 2, m, flags, out);
    }
    // Past edge 1 with u and v non-negative is edge 1 alone; u < 0 there is vertex 2's region,
    // otherwise vertex 1's.
    if (R.u >= 0.0f && R.v >= 0.0f)
        return SphTriSweepOneEdge(s, t, 1, m, flags, out);
    if (R.u < 0.0f)
    {
        if (SphTriHas(flags, kSphTriMaskV2))
            return 0;
        return SphTriSweepVertexRegion(s, t, plane, R, dist, md, 2, 1, m, flags, out);
    }
    if (SphTriHas(flags, kSphTriMaskV1))
        return 0;
    return SphTriSweepVertexRegion(s, t, plane, R, dist, md, 0, 1, m, flags, out);
}

int qCollideTriangleSphere(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                           ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const auto& s = *static_cast<const ShapeSphereData*>(b);
    if (s.radius < kSphTriPointRadius)
    {
        const ShapePointData point = {s.centre};
        return qCollideTrianglePoint(a, &point, motion, flags, contacts, capacity, extra);
    }
    // The sphere-first test runs with a and b exchanged through qCollideSwapped.
    return qCollideSwapped<qCollideSphereTriangle, SwapTriangleFeature>(a, b, motion, flags, contacts,
                                                                        capacity, extra);
}
