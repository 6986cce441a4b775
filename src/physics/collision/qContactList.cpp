// Contact lists and small geometric routines.
#include "physics/collision/qContactList.h"

#include "kernel/qmQuaternion.h"

#include <cmath>

// Selection sort: each pass scans i..n-1 with a strict comparison, so the earliest of equal depths
// wins, and swaps it into slot i. Because of the swaps, equal depths need not keep their order. An
// n of 0 or 1 does nothing.
void qContactsSortByDepth(ContactRecord* c, int n)
{
    for (int i = 0; i + 1 < n; ++i)
    {
        int deepest = i;
        for (int j = i + 1; j < n; ++j)
            if (c[j].depth > c[deepest].depth)
                deepest = j;
        if (deepest != i)
        {
            const ContactRecord t = c[i];
            c[i] = c[deepest];
            c[deepest] = t;
        }
    }
}

int qContactsMergeByTime(ContactRecord* list, int count, int capacity, const ContactRecord* records, int n)
{
    for (int k = 0; k < n; ++k)
    {
        const ContactRecord& r = records[k];
        int j = 0;
        // The scan stops at the first entry strictly later than r, so a record equal in time to
        // existing ones lands after them.
        while (j < count && !(list[j].time > r.time))
            ++j;
        if (j < count)
        {
            // When the list is full, the shift starts at capacity - 1, so the last entry is
            // overwritten rather than written past the end. Example: capacity 3, times {1,2,3},
            // new 2.5 gives j = 2 and the list {1,2,2.5}.
            const int last = count < capacity ? count : capacity - 1;
            for (int i = last; i > j; --i)
                list[i] = list[i - 1];
            list[j] = r;
            if (count < capacity)
                ++count;
        }
        else if (count < capacity)
            list[count++] = r;
    }
    return count;
}

bool qSegmentPlaneCrossing(Vec4& out, const ShapePlaneData& p, const Vec4& p0, const Vec4& p1)
{
    // Signed distances from the plane n.x = d.
    const float s0 = p.nx * p0.x + p.ny * p0.y + p.nz * p0.z - p.d;
    const float s1 = p.nx * p1.x + p.ny * p1.y + p.nz * p1.z - p.d;
    if ((s0 < 0.0f) == (s1 < 0.0f))
        return false;
    // Each endpoint is weighted by the other's distance. Example: s0 = -1, s1 = 3 gives (3 p0 +
    // p1) / 4, a quarter of the way from p0. The sum is never zero here, because differing signs
    // need one value below zero.
    const float a0 = std::fabs(s0), a1 = std::fabs(s1), sum = a0 + a1;
    out.x = (a1 * p0.x + a0 * p1.x) / sum;
    out.y = (a1 * p0.y + a0 * p1.y) / sum;
    out.z = (a1 * p0.z + a0 * p1.z) / sum;
    return true;
}

void qVelocityReflect(Vec4& v, const Vec4& n, float e)
{
    const float k = v.x * n.x + v.y * n.y + v.z * n.z;
    if (k < 0.0f)
    {
        // Example: v = (0,-2,0), n = (0,1,0) gives k = -2. With e = 0, v becomes (0,0,0); with e =
        // 1, it becomes (0,2,0).
        const float s = (1.0f + e) * -k;
        v.x += s * n.x;
        v.y += s * n.y;
        v.z += s * n.z;
    }
}

void qOrientedShapeAxisSegmentInset(ShapeSegmentData& out, const ShapeOrientedCylinderData& shape, float k)
{
    Quaternion look, turned;
    qmQuatFromDirection(look, {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
    qmQuatMultiply(turned, look, shape.orientation);
    Vec4 u = {0.0f, 0.0f, 0.0f, 0.0f};
    qmQuatGetForward(u, turned, nullptr);
    // Both ends are pulled in by radius k. Example: height 10, radius 1, k 0.5 gives the span
    // 0.5..9.5 along u.
    const float b = shape.radius * k;
    const float e = shape.height - b;
    const Vec4& p = shape.position;
    out.start = {p.x + u.x * b, p.y + u.y * b, p.z + u.z * b, p.w};
    out.end = {p.x + u.x * e, p.y + u.y * e, p.z + u.z * e, p.w};
}

void qOrientedShapeAxisSegment(ShapeSegmentData& out, const ShapeOrientedCylinderData& shape)
{
    Vec4 y = {0.0f, 0.0f, 0.0f, 0.0f};
    qmQuatGetYAxis(y, shape.orientation);
    const Vec4& p = shape.position;
    out.start = p;
    out.end = {p.x + shape.height * y.x, p.y + shape.height * y.y, p.z + shape.height * y.z, p.w};
}
