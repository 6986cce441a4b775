// Closest points of two segments.
#include "physics/collision/qmSegmentSegment.h"

#include "kernel/qmVector.h"

#include <cmath>

namespace
{
float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

void Along(Vec4& out, const Vec4& start, const Vec4& d, float u)
{
    out.x = start.x + u * d.x;
    out.y = start.y + u * d.y;
    out.z = start.z + u * d.z;
}

// The point of the segment {s0, s0 + d} nearest to x.
void Nearest(Vec4& out, const Vec4& s0, const Vec4& s1, const Vec4& d, const Vec4& x)
{
    const float dd = Dot3(d, d);
    const float u = dd == 0.0f ? 0.0f : Dot3(d, Sub(x, s0)) / dd;
    if (u < 0.0f)
        out = s0;
    else if (u > 1.0f)
        out = s1;
    else
        Along(out, s0, d, u);
}
} // namespace

float qmSegmentSegmentClosestPoints(Vec4& pointOnA, Vec4& pointOnB, const ShapeSegmentData& a,
                                    const ShapeSegmentData& b, float limit)
{
    const float limit2 = limit * limit;
    const Vec4& a0 = a.start;
    const Vec4& a1 = a.end;
    const Vec4 dA = Sub(a1, a0);
    float s = 0.0f, t = 0.0f;
    if (qmLineLineClosestParameters(a0, a1, b.start, b.end, nullptr, &s, &t))
    {
        const Vec4& b0 = b.start;
        const Vec4& b1 = b.end;
        const Vec4 dB = Sub(b1, b0);
        const bool insideA = s >= 0.0f && s <= 1.0f;
        const bool insideB = t >= 0.0f && t <= 1.0f;
        const Vec4& nearA = s > 1.0f ? a1 : a0;
        const Vec4& nearB = t > 1.0f ? b1 : b0;
        if (insideA && insideB)
        {
            Along(pointOnA, a0, dA, s);
            Along(pointOnB, b0, dB, t);
        }
        else if (insideA)
        {
            pointOnB = nearB;
            Nearest(pointOnA, a0, a1, dA, pointOnB);
        }
        else if (insideB)
        {
            pointOnA = nearA;
            Nearest(pointOnB, b0, b1, dB, pointOnA);
        }
        else
        {
            // Each from the other's near end, not refined further.
            Nearest(pointOnA, a0, a1, dA, nearB);
            Nearest(pointOnB, b0, b1, dB, nearA);
        }
    }
    else
    {
        // Parallel (or a segment of no length): B taken the way A runs.
        const bool reversed = Dot3(dA, Sub(b.end, b.start)) < 0.0f;
        const Vec4& b0 = reversed ? b.end : b.start;
        const Vec4& b1 = reversed ? b.start : b.end;
        const Vec4 dB = Sub(b1, b0);
        const float from = Dot3(dA, Sub(b0, a0));
        const float to = from + Dot3(dA, dB);
        const float length2 = Dot3(dA, dA);
        if (from >= length2)
        {
            pointOnA = a1;
            pointOnB = b0;
        }
        else if (to <= 0.0f)
        {
            pointOnA = a0;
            pointOnB = b1;
        }
        else
        {
            const float lo = from > 0.0f ? from : 0.0f;
            const float hi = to < length2 ? to : length2;
            const float middle = (lo + hi) * 0.5f;
            Along(pointOnA, a0, dA, middle / length2);
            Along(pointOnB, b0, dA, (middle - from) / length2);
        }
    }
    const Vec4 gap = Sub(pointOnA, pointOnB);
    const float d2 = Dot3(gap, gap);
    if (limit != 0.0f && limit2 < d2)
        return -1.0f;
    return float(std::sqrt(double(d2)));
}
