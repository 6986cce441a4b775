// Clipping of convex polygons by planes.
#include "physics/collision/qClipPolygon.h"

#include "kernel/services/qkLog.h"

#include <cmath>

namespace
{
// A polygon counts as whole when no vertex lies more than this far on the removed side, and as
// removed when none lies more than this far on the kept side.
constexpr float kWholeTolerance = 0.1f;

// Signed distance along the plane's normal, positive on the kept side: plane {1,0,0,2} gives point
// x=5 a distance of 3.
float Distance(const Vec4& p, const Vec4& plane)
{
    return (plane.x * p.x + plane.y * p.y + plane.z * p.z) - plane.w;
}

// Skipped when the result already sits in dst, as when the last plane cut into first.
void CopyPoints(Vec4* dst, const Vec4* src, int count)
{
    if (dst == src)
        return;
    for (int i = 0; i < count; ++i)
        dst[i] = src[i];
}

struct Buffers
{
    Vec4* first;
    Vec4* second;
    int capacity;
};

// Null buffers fall back to the caller's locals, and a capacity outside 1..20 becomes 20: for
// example, 0 and 30 both become 20.
Buffers SetUp(Vec4* first, Vec4* second, int capacity, Vec4* localFirst, Vec4* localSecond)
{
    return {first ? first : localFirst, second ? second : localSecond,
            capacity > 0 && capacity <= ClipDefaultCapacity ? capacity : ClipDefaultCapacity};
}

// Refusing up front keeps every clip below from writing past the buffers.
bool Fits(int count, int capacity)
{
    if (count <= capacity)
        return true;
    qkLog("qClipPolygon: ERROR - polygon of %d points refused by a clipper of %d\n", count, capacity);
    return false;
}

void SetState(int* state, int value)
{
    if (state)
        *state = value;
}
} // namespace

int qClipPolygonByPlane(const Vec4* polygon, int count, Vec4* output, int capacity, const Vec4& plane)
{
    if (count <= 0)
        return 0;
    // The distance range decides whole or removed before any point is written.
    float lowest = Distance(polygon[0], plane), highest = lowest;
    for (int i = 1; i < count; ++i)
    {
        float s = Distance(polygon[i], plane);
        lowest = s < lowest ? s : lowest;
        highest = s > highest ? s : highest;
    }
    // The whole test comes first, so a polygon lying flat within 0.1 of the plane is kept whole
    // rather than removed.
    if (lowest >= -kWholeTolerance)
        return -1;
    if (highest <= kWholeTolerance)
        return 0;

    // One plane adds at most one point to a convex polygon, hence count + 1 when no capacity is
    // given.
    const int room = capacity > 0 ? capacity : count + 1;
    int n = 0;
    bool dropped = false;
    auto put = [&](const Vec4& p)
    {
        if (n < room)
            output[n++] = p;
        else
            dropped = true;
    };
    // si carries over from the previous edge, so each vertex's distance is computed once.
    float si = Distance(polygon[0], plane);
    for (int i = 0; i < count; ++i)
    {
        // Wraps to vertex 0 so the last edge closes the polygon.
        const int j = i + 1 == count ? 0 : i + 1;
        const Vec4& pi = polygon[i];
        const Vec4& pj = polygon[j];
        const float sj = Distance(pj, plane);
        // A point on the plane counts as outside: a cut through two corners keeps them once.
        const bool inI = si > 0.0f, inJ = sj > 0.0f;
        if (inI != inJ)
        {
            // Weights by the opposite distances: si=2, sj=-1 gives (1*pi + 2*pj)/3, two thirds of
            // the way to pj. The sum is never zero here because si and sj lie on opposite sides.
            const float ai = std::fabs(si), aj = std::fabs(sj), sum = ai + aj;
            put({(aj * pi.x + ai * pj.x) / sum, (aj * pi.y + ai * pj.y) / sum, (aj * pi.z + ai * pj.z) / sum,
                 1.0f});
        }
        // Only the edge's far end is emitted, so each kept vertex is written once and the order is
        // kept.
        if (inJ)
            put(pj);
        si = sj;
    }
    if (dropped)
        qkLog("qClipPolygonByPlane: ERROR - clipped polygon beyond %d points cut short\n", room);
    return n;
}

int qClipPolygonByPlanes(const Vec4* polygon, Vec4* first, Vec4* second, int count, int capacity,
                         const Vec4* planes, int planeCount, int* state, int outside)
{
    if (outside)
        return qClipPolygonOutside(polygon, first, second, count, capacity, planes, planeCount, state);
    Vec4 localFirst[ClipDefaultCapacity], localSecond[ClipDefaultCapacity];
    Buffers b = SetUp(first, second, capacity, localFirst, localSecond);
    SetState(state, ClipWhole);
    if (!Fits(count, b.capacity))
    {
        SetState(state, ClipRemoved);
        return 0;
    }
    const Vec4* current = polygon;
    for (int i = 0; i < planeCount; ++i)
    {
        // Alternates buffers; the input polygon is neither buffer, so the first clip writes into
        // first.
        Vec4* target = current == b.first ? b.second : b.first;
        int r = qClipPolygonByPlane(current, count, target, b.capacity, planes[i]);
        if (r == 0)
        {
            SetState(state, ClipRemoved);
            return 0;
        }
        // A result of -1 leaves the polygon and its buffer unchanged.
        if (r > 0)
        {
            current = target;
            count = r;
            SetState(state, ClipCut);
        }
    }
    CopyPoints(b.first, current, count);
    return count;
}

int qClipPolygonOutside(const Vec4* polygon, Vec4* output, Vec4* scratch, int count, int capacity,
                        const Vec4* planes, int planeCount, int* state)
{
    Vec4 localFirst[ClipDefaultCapacity], localSecond[ClipDefaultCapacity];
    Buffers b = SetUp(output, scratch, capacity, localFirst, localSecond);
    if (!Fits(count, b.capacity))
    {
        SetState(state, ClipRemoved);
        return 0;
    }
    int piece = 0;
    for (int i = 0; i < planeCount; ++i)
    {
        // Negating the plane keeps the side outside it.
        const Vec4 flipped = {-planes[i].x, -planes[i].y, -planes[i].z, -planes[i].w};
        int r = qClipPolygonByPlane(polygon, count, b.second, b.capacity, flipped);
        // A second cutting plane makes the outside region non-convex, so the whole polygon is
        // returned.
        if (r < 0 || (r > 0 && piece > 0))
        {
            // Wholly outside this plane, or cut by two planes: the whole polygon.
            CopyPoints(b.first, polygon, count);
            SetState(state, r < 0 ? ClipWhole : ClipCut);
            return count;
        }
        if (r > 0)
        {
            // The piece moves to first because second is overwritten by the next plane.
            CopyPoints(b.first, b.second, r);
            piece = r;
        }
    }
    if (piece > 0)
    {
        SetState(state, ClipCut);
        return piece;
    }
    CopyPoints(b.first, polygon, count);
    SetState(state, ClipRemoved);
    return 0;
}

int qClipPolygonByBox(const Vec4* polygon, Vec4* first, Vec4* second, int count, int capacity,
                      const ShapeBoxData& box)
{
    // Each plane keeps the inner side: {-1,0,0,-max.x} gives max.x - x >= 0, and {1,0,0,min.x}
    // gives x - min.x >= 0.
    const Vec4 planes[6] = {{-1.0f, 0.0f, 0.0f, -box.max.x}, {0.0f, -1.0f, 0.0f, -box.max.y},
                            {0.0f, 0.0f, -1.0f, -box.max.z}, {1.0f, 0.0f, 0.0f, box.min.x},
                            {0.0f, 1.0f, 0.0f, box.min.y},   {0.0f, 0.0f, 1.0f, box.min.z}};
    return qClipPolygonByPlanes(polygon, first, second, count, capacity, planes, 6, nullptr, 0);
}
