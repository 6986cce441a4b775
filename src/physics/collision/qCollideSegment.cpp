// Contact tests of segments against segments, triangles, boxes and oriented boxes.
#include "physics/collision/qCollideSegment.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qPlanar.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qmPrimitives.h"

#include <cmath>

namespace
{
using qcollide::CopyWanted;
using qcollide::Cross;
using qcollide::Dot3;
using qcollide::kDegenerate;
using qcollide::kTolerance;
using qcollide::Sub;

// Flips the direction and keeps w.
Vec4 Negated(const Vec4& v)
{
    return {-v.x, -v.y, -v.z, v.w};
}

// Reads component 0, 1 or 2 as x, y or z.
float At(const Vec4& v, int i)
{
    return (&v.x)[i];
}

// The axis of n's largest magnitude (ties to the later axis) and the two kept, in increasing order.
void DropDominantAxis(const Vec4& n, int& k, int& iu, int& iv)
{
    const float mag[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    // Example: n (0.2,-0.9,0.3) gives mag 0.2, 0.9, 0.3, so k is 1, iu is 0 and iv is 2. Equal
    // magnitudes give k 2.
    k = mag[0] <= mag[1] ? 1 : 0;
    if (mag[k] <= mag[2])
        k = 2;
    iu = k == 0 ? 1 : 0;
    iv = k == 2 ? 1 : 2;
}

// Inserts one candidate before the first kept record of a strictly later time; a full array drops its last.
// Of the candidate, the status, the time and the fields the flags ask for are taken.
void MergeByTime(ContactRecord* contacts, int& count, int capacity, const ContactRecord& candidate,
                 uint32_t flags)
{
    // Skips every record at or before the candidate's time, so an equal time is placed after the
    // records already kept.
    int at = 0;
    while (at < count && !(contacts[at].time > candidate.time))
        ++at;
    // In a full array, a candidate later than every kept record is dropped.
    if (at >= capacity)
        return;
    // When full, the shift starts at the last slot, so the latest record is overwritten. Example:
    // capacity 2, times [0.2, 0.6], candidate 0.4: at is 1, and the result is [0.2, 0.4] with
    // count still 2.
    const int last = count < capacity ? count : capacity - 1;
    for (int i = last; i > at; --i)
        contacts[i] = contacts[i - 1];
    // The time orders the list, so it is kept whatever the caller asked for.
    CopyWanted(contacts[at], candidate, flags | CollideTime);
    if (count < capacity)
        ++count;
}
} // namespace

// A static test first: crossing or coplanar overlap, with time 0 and depth 0. Otherwise, with a
// motion, A is slid along n to B's line and retested in that plane. Returns 0 or 1 record.
int qCollideSegmentSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                           ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const auto& A = *static_cast<const ShapeSegmentData*>(a);
    const auto& B = *static_cast<const ShapeSegmentData*>(b);
    // A B of near-zero length is tested as a point at its start.
    if (std::fabs(B.start.x - B.end.x) < kDegenerate && std::fabs(B.start.y - B.end.y) < kDegenerate &&
        std::fabs(B.start.z - B.end.z) < kDegenerate)
    {
        const ShapePointData point = {B.start};
        return qCollideSegmentPoint(a, &point, motion, flags, contacts, capacity, extra);
    }
    ContactRecord& c = contacts[0];
    c.status = 0;
    const Vec4 dA = Sub(A.end, A.start);
    const Vec4 dB = Sub(B.end, B.start);
    Vec4 n = Cross(dA, dB);
    // The ratio is the squared sine of the angle between the directions. Above kTolerance, n is
    // the common perpendicular. For parallel segments, n is perpendicular to dA and z, or x when
    // dA runs along z.
    if (Dot3(n, n) / (Dot3(dB, dB) * Dot3(dA, dA)) > kTolerance)
        qmVectorNormalise(n, n);
    else if (dA.x != 0.0f || dA.y != 0.0f)
    {
        n = Cross(dA, {0.0f, 0.0f, 1.0f, 0.0f});
        qmVectorNormalise(n, n);
    }
    else
        n = {1.0f, 0.0f, 0.0f, 1.0f};
    // s is the gap between the two lines, measured along n.
    const float s = Dot3(n, Sub(B.start, A.start));

    // Coplanar, or forced by the recursive call below: drop n's dominant axis and solve the
    // overlap in 2D.
    if ((flags & CollideInPlane) || std::fabs(s) <= kTolerance)
    {
        int k, iu, iv;
        DropDominantAxis(n, k, iu, iv);
        const float pa[4] = {At(A.start, iu), At(A.start, iv), At(A.end, iu), At(A.end, iv)};
        const float pb[4] = {At(B.start, iu), At(B.start, iv), At(B.end, iu), At(B.end, iv)};
        PlanarContact planar = {};
        if (qPlanarSegmentVsSegment(pa, pb, nullptr, 0.0f, nullptr, CollidePoint, &planar, 1) > 0)
        {
            qPlanarContactsToContacts(&c, &planar, 1);
            if (flags & CollidePoint)
            {
                float* p = &c.point.x;
                p[iu] = planar.point[0];
                p[iv] = planar.point[1];
                p[k] = 0.0f;
                // Recovers the dropped coordinate from the plane through A.start with normal n,
                // that is n·(p - A.start) = 0 solved for p[k].
                float solved = At(n, k) * At(A.start, k) - (At(n, iu) * (p[iu] - At(A.start, iu)) +
                                                            At(n, iv) * (p[iv] - At(A.start, iv)));
                if (At(n, k) != 0.0f)
                    solved /= At(n, k);
                p[k] = solved;
            }
            if (flags & CollideTime)
                c.time = 0.0f;
            if (flags & CollideNormal)
                c.normal = n;
            if (flags & CollideDepth)
                c.depth = 0.0f;
            return 1;
        }
    }

    // The swept case moves A along n at w per unit of motion. It closes the gap only if w has the
    // sign of s and |w| >= |s|. Example: s 0.5 and w 2 give t 0.25.
    if (!motion || s == 0.0f)
        return 0;
    const Vec4& m = *motion;
    const float w = Dot3(n, m);
    if (!(w * s > 0.0f) || std::fabs(s) > std::fabs(w))
        return 0;
    const float t = s / w;
    const ShapeSegmentData moved = {
        {A.start.x + t * m.x, A.start.y + t * m.y, A.start.z + t * m.z, A.start.w},
        {A.end.x + t * m.x, A.end.y + t * m.y, A.end.z + t * m.z, A.end.w}};
    // A moved to time t lies in B's plane, so the coplanar branch decides whether they meet there.
    if (!qCollideSegmentSegment(&moved, b, nullptr, flags | CollideInPlane, contacts, capacity, 0))
        return 0;
    // The normal is turned to oppose the motion.
    if ((flags & CollideNormal) && Dot3(c.normal, m) > 0.0f)
        c.normal = Negated(c.normal);
    if (flags & CollideTime)
        c.time = t;
    return 1;
}

// A crossing of the triangle's plane inside the triangle gives one static record. Otherwise, with
// a motion, both ends are swept as points and A is swept against each edge, with records merged by
// time.
int qCollideSegmentTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& A = *static_cast<const ShapeSegmentData*>(a);
    const auto& T = *static_cast<const ShapeTriangleData*>(b);
    const Vec4& nf = T.normal;
    ContactRecord& c = contacts[0];
    c.status = 0;
    const float sA = Dot3(nf, Sub(A.start, T.vertex[0]));
    const float sB = Dot3(nf, Sub(A.end, T.vertex[0]));
    // Crossing means exactly one end lies on the plane, or the ends lie on opposite sides. Both
    // ends on the plane falls through to the swept tests.
    const bool crosses = (sA == 0.0f) != (sB == 0.0f) || sA * sB < 0.0f;
    if (crosses)
    {
        const float wA = std::fabs(sA), wB = std::fabs(sB);
        const float sum = wA + wB;
        // Weights by plane distance. For example, sA 1 and sB -3 give X a quarter of the way from
        // start to end.
        const Vec4 X = {(wA * A.end.x + wB * A.start.x) / sum, (wA * A.end.y + wB * A.start.y) / sum,
                        (wA * A.end.z + wB * A.start.z) / sum, 1.0f};
        int k, iu, iv;
        DropDominantAxis(nf, k, iu, iv);
        const Vec4 e1 = Sub(T.vertex[1], T.vertex[0]);
        const Vec4 e2 = Sub(T.vertex[2], T.vertex[0]);
        const Vec4 q = Sub(X, T.vertex[0]);
        auto u = [iu](const Vec4& v) { return At(v, iu); };
        auto v = [iv](const Vec4& w) { return At(w, iv); };
        const Vec4* g;
        const Vec4* f;
        // Solves q = alpha*f + beta*g in the 2D projection, pivoting on the edge with the larger v
        // component. If even that one is tiny, the projection is degenerate and there is no
        // contact.
        if (std::fabs(v(e1)) < std::fabs(v(e2)))
        {
            g = &e2;
            f = &e1;
        }
        else
        {
            g = &e1;
            f = &e2;
            if (std::fabs(v(e1)) < kDegenerate)
                return 0;
        }
        const float r = 1.0f / v(*g);
        const float alpha = (u(q) - u(*g) * r * v(q)) / (u(*f) - r * v(*f) * u(*g));
        const float beta = (v(q) - alpha * v(*f)) * r;
        const float low = -kTolerance, high = 1.0f + kTolerance;
        if (alpha >= low && alpha <= high && beta >= low && beta <= high && alpha + beta <= high)
        {
            if (flags & CollidePoint)
                c.point = X;
            if (flags & CollideTime)
                c.time = 0.0f;
            // The nearer end decides the push-out: depth is its plane distance. Since the ends lie
            // on opposite sides, nearSide has the sign of the near end's side, and a positive side
            // gives -nf.
            const bool nearStart = wA <= wB;
            const float nearSide = nearStart ? sA : -sA;
            const float planeDepth = nearStart ? wA : wB;
            if (flags & CollideManifold)
            {
                if (flags & CollideDepth)
                    c.depth = planeDepth;
                if (flags & CollideNormal)
                    c.normal = nearSide > 0.0f ? Negated(nf) : nf;
            }
            else if (flags & (CollideNormal | CollideDepth))
            {
                // Also tries the edge lines: the smallest line-to-line distance replaces the plane
                // depth when it is smaller. Depth is written whenever either normal or depth is
                // asked for.
                const ShapeSegmentData line = A;
                const Vec4* edges[3][2] = {
                    {&T.vertex[0], &T.vertex[1]}, {&T.vertex[2], &T.vertex[1]}, {&T.vertex[2], &T.vertex[0]}};
                const Vec4 dA = Sub(A.end, A.start);
                int best = -1;
                float bestDistance = 0.0f;
                for (int i = 0; i < 3; ++i)
                {
                    const Vec4 E = Sub(*edges[i][1], *edges[i][0]);
                    // A parallel edge has no line distance to offer (it would be 0 with no normal).
                    const Vec4 across = Cross(dA, E);
                    if (Dot3(across, across) < QM_SMALL)
                        continue;
                    const ShapeSegmentData edge = {*edges[i][0], *edges[i][1]};
                    const float d = qmLineLineDistance(line, edge);
                    if (best < 0 || d < bestDistance)
                    {
                        best = i;
                        bestDistance = d;
                    }
                }
                if (best >= 0 && bestDistance < planeDepth)
                {
                    Vec4 n = Cross(dA, Sub(*edges[best][1], *edges[best][0]));
                    if (!(flags & CollideUnnormalised))
                        qmVectorNormalise(n, n);
                    // Orients the edge normal using the offset from A.end to the edge's far
                    // vertex.
                    if (Dot3(n, Sub(*edges[best][1], A.end)) < 0.0f)
                        n = Negated(n);
                    n.w = 1.0f;
                    c.depth = bestDistance;
                    c.normal = n;
                }
                else
                {
                    c.depth = planeDepth;
                    c.normal = nearSide > 0.0f ? Negated(nf) : nf;
                }
            }
            return 1;
        }
    }

    if (!motion)
        return 0;
    // Times are needed to order the candidates, so CollideTime is always asked for.
    const uint32_t candidateFlags = flags | CollideTime;
    const ShapePointData p0 = {A.start}, p1 = {A.end};
    // The start point's record goes straight into contacts[0]; the end point and the three edges
    // are merged into the list after it.
    int count = qCollidePointTriangle(&p0, b, motion, candidateFlags, contacts, 1, 0);
    ContactRecord scratch;
    scratch.status = 0;
    if (qCollidePointTriangle(&p1, b, motion, candidateFlags, &scratch, 1, 0))
        MergeByTime(contacts, count, capacity, scratch, flags);
    const int order[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    for (const auto& e : order)
    {
        const ShapeSegmentData edge = {T.vertex[e[0]], T.vertex[e[1]]};
        scratch.status = 0;
        if (qCollideSegmentSegment(a, &edge, motion, candidateFlags, &scratch, 1, 0))
            MergeByTime(contacts, count, capacity, scratch, flags);
    }
    return count;
}

int qCollideTriangleSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollideSegmentTriangle, SwapTriangleFeature>(a, b, motion, flags, contacts,
                                                                         capacity, extra);
}

// The motion is ignored. Both ends inside give one midpoint contact; otherwise each face plane the
// segment crosses strictly inside the face gives one record.
int qCollideSegmentBox(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                       int capacity, uintptr_t)
{
    const auto& A = *static_cast<const ShapeSegmentData*>(a);
    const auto& box = *static_cast<const ShapeBoxData*>(b);
    if (qmBoxContainsPoint(A.start, box) && qmBoxContainsPoint(A.end, box))
    {
        const Vec4 M = {(A.start.x + A.end.x) * 0.5f, (A.start.y + A.end.y) * 0.5f,
                        (A.start.z + A.end.z) * 0.5f, 1.0f};
        Vec4 P = M;
        // The normal runs from the midpoint M to the nearest face, and its length is the depth.
        // When M is already on a face, the fallback is +y with depth 0. This branch writes every
        // field, whatever the flags.
        qmBoxMovePointToNearestFace(box, P, 1);
        Vec4 n = Sub(P, M);
        ContactRecord& c = contacts[0];
        c.status = 0;
        if (P.x == M.x && P.y == M.y && P.z == M.z)
        {
            c.normal = {0.0f, 1.0f, 0.0f, 1.0f};
            c.depth = 0.0f;
        }
        else
        {
            c.depth = qmVectorNormalise(n, n);
            n.w = 1.0f;
            c.normal = n;
        }
        c.point = M;
        c.time = 0.0f;
        return 1;
    }
    ContactRecord local[4];
    int count = 0;
    // local holds at most 4 crossings, so once it is full, any remaining faces are not tested.
    for (int k = 0; k < 3 && count < 4; ++k)
        for (int side = 0; side < 2 && count < 4; ++side)
        {
            const float f = side == 0 ? At(box.min, k) : At(box.max, k);
            const float dA = f - At(A.start, k), dB = f - At(A.end, k);
            // An end exactly on the plane is not counted as a crossing.
            if (!((dA < 0.0f && dB > 0.0f) || (dA > 0.0f && dB < 0.0f)))
                continue;
            const float wA = std::fabs(dA), wB = std::fabs(dB), sum = wA + wB;
            const Vec4 X = {(wA * A.end.x + wB * A.start.x) / sum, (wA * A.end.y + wB * A.start.y) / sum,
                            (wA * A.end.z + wB * A.start.z) / sum, 1.0f};
            bool within = true;
            for (int i = 0; i < 3; ++i)
                if (i != k && !(At(X, i) >= At(box.min, i) && At(X, i) <= At(box.max, i)))
                    within = false;
            if (!within)
                continue;
            ContactRecord& r = local[count++];
            r.status = 0;
            r.normal = {0.0f, 0.0f, 0.0f, 1.0f};
            (&r.normal.x)[k] = side == 0 ? -1.0f : 1.0f;
            r.point = X;
            r.time = 0.0f;
            // The end lying inside the face's plane.
            const float inside = side == 0 ? (At(A.start, k) > f ? At(A.start, k) : At(A.end, k))
                                           : (At(A.start, k) < f ? At(A.start, k) : At(A.end, k));
            r.depth = std::fabs(inside - f);
        }
    // Keeps the first records up to capacity, then copies only the fields asked for.
    if (count > capacity)
        count = capacity;
    for (int i = 0; i < count; ++i)
    {
        ContactRecord& c = contacts[i];
        c.status = 0;
        if (flags & CollideTime)
            c.time = local[i].time;
        if (flags & CollidePoint)
            c.point = local[i].point;
        if (flags & CollideNormal)
            c.normal = local[i].normal;
        if (flags & CollideDepth)
            c.depth = local[i].depth;
    }
    return count;
}

int qCollideBoxSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                       ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollideSegmentBox>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideSegmentOrientedBox(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                               ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& A = *static_cast<const ShapeSegmentData*>(a);
    const auto& box = *static_cast<const ShapeOrientedBoxData*>(b);
    const Vec4& c = box.centre;
    const float* h = box.halfExtents;
    // The box becomes axis-aligned around its centre in its own frame. The segment ends are taken
    // into that frame about c, and the records are mapped back with BackResting.
    const ShapeBoxData local = {{c.x - h[0], c.y - h[1], c.z - h[2], c.w},
                                {c.x + h[0], c.y + h[1], c.z + h[2], c.w}};
    const qcollide::ShapeFrame R(box.orientation);
    const ShapeSegmentData moved = {R.Into(A.start, c), R.Into(A.end, c)};
    const int n = qCollideSegmentBox(&moved, &local, motion, flags, contacts, capacity, 0);
    R.BackResting(contacts, n, flags, c);
    return n;
}

int qCollideOrientedBoxSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                               ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollideSegmentOrientedBox>(a, b, motion, flags, contacts, capacity, extra);
}
