// Planes of the volume seen through a convex polygon.
#include "render/lighting/PolygonPlanes.h"

#include "kernel/qmVector.h"

namespace tarsktech::lighting
{
namespace
{
// Copies the four components straight across: the w from qmPlaneFromPoints becomes d unchanged.
Plane PlaneOf(const Vec4& v)
{
    return {v.x, v.y, v.z, v.w};
}
} // namespace

int PolygonPlanesFromEye(const Vec3& eye, const Vec4* points, int count, Plane* out, bool addPolygonPlane,
                         bool nearestVertex)
{
    const Vec4 e = {eye.x, eye.y, eye.z, 1.0f};
    for (int i = 0; i < count; ++i)
    {
        Vec4 plane;
        // Each side plane runs through the eye and the edge from vertex i to vertex i + 1,
        // wrapping back to vertex 0. Passing the next vertex before the current one sets which
        // side is inner.
        qmPlaneFromPoints(plane, e, points[(i + 1) % count], points[i]);
        out[i] = PlaneOf(plane);
    }
    // Two or fewer points cannot define the polygon's own plane.
    if (!addPolygonPlane || count <= 2)
        return count;
    Vec4 own;
    // The polygon's own plane, from its first three vertices taken in reverse.
    qmPlaneFromPoints(own, points[2], points[1], points[0]);
    if (!nearestVertex)
    {
        out[count] = PlaneOf(own);
        return count + 1;
    }
    int nearest = 0;
    float best = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float dx = points[i].x - eye.x, dy = points[i].y - eye.y, dz = points[i].z - eye.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the first vertex among equally near ones.
        if (i == 0 || d2 < best)
        {
            best = d2;
            nearest = i;
        }
    }
    Vec4 n = {points[nearest].x - eye.x, points[nearest].y - eye.y, points[nearest].z - eye.z, 0.0f};
    Vec4 unit = {0.0f, 0.0f, 0.0f, 0.0f};
    if (qmVectorNormalise(unit, n) == 0.0f)
        unit = own; // the eye sits on a vertex: the polygon's own normal
    // Flips the ray direction onto the same side as the polygon's own normal.
    if (unit.x * own.x + unit.y * own.y + unit.z * own.z < 0.0f)
        unit = {-unit.x, -unit.y, -unit.z, 0.0f};
    float d = 0.0f;
    // d is the smallest projection of any vertex on the direction, so every vertex meets n . p - d
    // >= 0. Example: direction (0, 0, 1) with vertices at z 5 and 7 gives d 5.
    for (int i = 0; i < count; ++i)
    {
        const float v = unit.x * points[i].x + unit.y * points[i].y + unit.z * points[i].z;
        if (i == 0 || v < d)
            d = v;
    }
    out[count] = {unit.x, unit.y, unit.z, d};
    return count + 1;
}
} // namespace tarsktech::lighting
