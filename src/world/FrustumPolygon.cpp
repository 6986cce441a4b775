// Planes of a portal polygon seen from an eye.
#include "world/Frustum.h"

#include "kernel/qmVector.h"

#include <cmath>

// Builds the planes of the view through a polygon: each side plane passes through the eye and one
// edge, with the last edge wrapping back to the first point. A closing plane can follow, either
// the polygon's own plane or, with useNearestVertex, a plane whose normal points along the line
// from the eye to the nearest point.
void Frustum::SetFromPolygon(const Vec4& eye, const Vec4* points, int count, Vec4* planesOut,
                             bool addPolygonPlane, bool useNearestVertex)
{
    if (!points || !planesOut || count <= 0)
        return;
    for (int i = 0; i < count; ++i)
        qmPlaneFromPoints(planesOut[i], eye, points[i], points[(i + 1) % count]);
    if (!addPolygonPlane || count <= 2)
        return;
    Vec4 polygon;
    // Only the first three points, taken in reverse order, set this plane and which side its
    // normal faces.
    qmPlaneFromPoints(polygon, points[2], points[1], points[0]);
    if (!useNearestVertex)
    {
        planesOut[count] = polygon;
        return;
    }
    int nearest = 0;
    float best = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        float dx = points[i].x - eye.x, dy = points[i].y - eye.y, dz = points[i].z - eye.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        if (i == 0 || d2 < best)
        {
            best = d2;
            nearest = i;
        }
    }
    Vec4 towards = {points[nearest].x - eye.x, points[nearest].y - eye.y, points[nearest].z - eye.z, 0.0f};
    Vec4 n = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVectorNormalise(n, towards);
    // Turns n to the polygon normal's side.
    if (n.x * polygon.x + n.y * polygon.y + n.z * polygon.z < 0.0f)
        n = {-n.x, -n.y, -n.z, 0.0f};
    float d = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        float v = n.x * points[i].x + n.y * points[i].y + n.z * points[i].z;
        // d ends as the least n.p over the points, so every point meets n.p - d >= 0 and the plane
        // touches the lowest point along n.
        if (i == 0 || v < d)
            d = v;
    }
    planesOut[count] = {n.x, n.y, n.z, d};
}
