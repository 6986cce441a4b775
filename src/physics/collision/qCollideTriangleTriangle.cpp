// Two triangles: the cut of A by B's plane kept where it lies in B, else the sweeps of edges and vertices
// ordered by time.
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideSegment.h"
#include "physics/collision/qCollideTriangle.h"
#include "physics/collision/qContactList.h"

#include <cmath>

namespace
{
using qcollide::Dot3;

// Tests triangle A against triangle B and fills contacts up to capacity. When A's edges cross B's
// plane twice, the cut segment's endpoints that lie in B, and then its crossings with B's edges,
// become contacts at time 0 that share one normal along B's normal and one depth. When that yields
// nothing and a motion is given, every edge pair and each vertex of either triangle against the
// other are swept. The hits are kept sorted by time, the earliest up to capacity.
constexpr float kTriTriShortSegment = 1e-5f;

// Coincident within kTriTriShortSegment on each axis separately.
bool TriTriDegenerate(const Vec4& a, const Vec4& b)
{
    return std::fabs(a.x - b.x) < kTriTriShortSegment && std::fabs(a.y - b.y) < kTriTriShortSegment &&
           std::fabs(a.z - b.z) < kTriTriShortSegment;
}

bool TriTriInsideTriangle(const Vec4& p, const ShapeTriangleData& t)
{
    const ShapePointData point = {p};
    ContactRecord scratch = {};
    // An in-plane point-triangle test serves as the inside test, and only whether it hits is used.
    return qCollidePointTriangle(&point, &t, nullptr, CollideInPlane, &scratch, 1, 0) != 0;
}

void TriTriWriteCut(ContactRecord& c, uint32_t flags, const Vec4& point, const Vec4& normal, float depth)
{
    c.status = 0;
    if (flags & CollidePoint)
        c.point = point;
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = normal;
    if (flags & CollideDepth)
        c.depth = depth;
}
} // namespace

int qCollideTriangleTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                             ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& A = *static_cast<const ShapeTriangleData*>(a);
    const auto& B = *static_cast<const ShapeTriangleData*>(b);
    contacts[0].status = 0;
    const Vec4& n = B.normal;
    // B's plane as its normal and the offset n·v0, the form used by the crossings and by s[]
    // below.
    const ShapePlaneData plane = {n.x, n.y, n.z, Dot3(n, B.vertex[0])};

    // The cut of A by B's plane.
    static constexpr int cutEdges[3][2] = {{0, 1}, {0, 2}, {2, 1}};
    Vec4 cut[2];
    int crossings = 0;
    for (const auto& e : cutEdges)
    {
        Vec4 at = A.vertex[e[0]];
        // At most two crossings are kept, and any later one is ignored.
        if (crossings < 2 && qSegmentPlaneCrossing(at, plane, A.vertex[e[0]], A.vertex[e[1]]))
        {
            at.w = 1.0f;
            cut[crossings++] = at;
        }
    }
    if (crossings == 2)
    {
        float s[3], lo = 0.0f, hi = 0.0f, far = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            s[i] = Dot3(n, A.vertex[i]) - plane.d;
            if (i == 0 || s[i] < lo)
                lo = s[i];
            if (i == 0 || s[i] > hi)
                hi = s[i];
            // far is the vertex farthest from the plane, with a later vertex winning ties. The
            // normal points to its side, and the depth is how far the other side reaches. Example:
            // s = {2, -0.5, 1} gives normal n and depth 0.5.
            if (i == 0 || std::fabs(s[i]) >= std::fabs(far))
                far = s[i];
        }
        const Vec4 normal = far >= 0.0f ? n : Vec4{-n.x, -n.y, -n.z, n.w};
        const float depth = far >= 0.0f ? std::fabs(lo) : std::fabs(hi);
        const Vec4& P = cut[0];
        const Vec4& Q = cut[1];
        const bool inP = TriTriInsideTriangle(P, B);
        const bool inQ = TriTriInsideTriangle(Q, B);
        int count = 0;
        if (inP)
        {
            TriTriWriteCut(contacts[count++], flags, P, normal, depth);
            // With room for a single contact, the first endpoint inside is enough.
            if (capacity == 1)
                return 1;
        }
        if (inQ)
        {
            TriTriWriteCut(contacts[count++], flags, Q, normal, depth);
            if (count >= capacity)
                return count;
        }
        // With an endpoint outside B, the cut also meets B's boundary. Each crossing with a
        // non-degenerate edge of B becomes a contact, with the flags widened so that the point is
        // written.
        if ((!inP || !inQ) && !TriTriDegenerate(P, Q))
        {
            static constexpr int boundary[3][2] = {{2, 0}, {0, 1}, {1, 2}};
            const ShapeSegmentData pq = {P, Q};
            for (const auto& e : boundary)
            {
                if (TriTriDegenerate(B.vertex[e[0]], B.vertex[e[1]]))
                    continue;
                const ShapeSegmentData edge = {B.vertex[e[0]], B.vertex[e[1]]};
                ContactRecord crossing = {};
                if (!qCollideSegmentSegment(&pq, &edge, nullptr, CollidePoint | CollideInPlane, &crossing, 1,
                                            0))
                    continue;
                TriTriWriteCut(contacts[count], flags | CollidePoint, crossing.point, normal, depth);
                if (++count >= capacity)
                    return count;
            }
        }
        // When the cut gives no contact, the sweep follows, and without a motion that is a miss.
        if (count > 0)
            return count;
    }
    if (!motion)
        return 0;

    // Every candidate is inserted by time; those beyond the capacity fall off.
    int hits = 0;
    auto insert = [&](ContactRecord& candidate)
    {
        // at stops after any kept contact with an equal or earlier time, so ties keep the order
        // found. When the list is full, the last kept contact drops, and a candidate later than
        // all of them drops itself. Example: with capacity 2 holding times 0.2 and 0.5, a
        // candidate at 0.3 replaces 0.5.
        const int kept = hits < capacity ? hits : capacity;
        int at = kept;
        while (at > 0 && contacts[at - 1].time > candidate.time)
            --at;
        // hits counts every candidate, including those that fall off, so the return clamps it to
        // capacity.
        ++hits;
        if (at >= capacity)
            return;
        for (int i = (kept < capacity ? kept : capacity - 1); i > at; --i)
            contacts[i] = contacts[i - 1];
        candidate.status = 0;
        contacts[at] = candidate;
    };
    const Vec4& m = *motion;
    // Times are always asked for, because insert sorts by them.
    const uint32_t sweep = flags | CollideTime;
    static constexpr int order[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    for (const auto& ea : order)
    {
        const ShapeSegmentData edgeA = {A.vertex[ea[0]], A.vertex[ea[1]]};
        for (const auto& eb : order)
        {
            const ShapeSegmentData edgeB = {B.vertex[eb[0]], B.vertex[eb[1]]};
            ContactRecord candidate = {};
            if (!qCollideSegmentSegment(&edgeA, &edgeB, &m, sweep, &candidate, 1, 0))
                continue;
            // Each edge-pair normal is turned to face against the motion.
            if ((flags & CollideNormal) && Dot3(candidate.normal, m) > 0.0f)
                candidate.normal = {-candidate.normal.x, -candidate.normal.y, -candidate.normal.z,
                                    candidate.normal.w};
            insert(candidate);
        }
    }
    // Vertices of A against B, then vertices of B against A, go into the same time order.
    for (const Vec4& v : A.vertex)
    {
        const ShapePointData point = {v};
        ContactRecord candidate = {};
        if (qCollidePointTriangle(&point, &B, &m, sweep, &candidate, 1, 0))
            insert(candidate);
    }
    for (const Vec4& v : B.vertex)
    {
        const ShapePointData point = {v};
        ContactRecord candidate = {};
        if (qCollideTrianglePoint(&A, &point, &m, sweep, &candidate, 1, 0))
            insert(candidate);
    }
    return hits < capacity ? hits : capacity;
}
