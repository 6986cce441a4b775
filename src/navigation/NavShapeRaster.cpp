// Shape rasterising: plane quad, box faces, prism with or without caps, the unit sphere and meshes.
#include "navigation/NavShapeRaster.h"

#include <Recast.h>

#include <cmath>

#include "kernel/qmTypes.h"
#include "navigation/NavTimeBudget.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollisionMeshInstance.h"

namespace tarsktech::gameai
{

namespace
{

// Eight 45-degree steps go once round, so the sphere's rings and the prism's sides each use eight
// points.
constexpr float kQuarterPi = float(M_PI) / 4.0f;

// A unit sphere as one triangle strip: 5 rings of 8 points at 0, 45, 90, 135 and 180 degrees from
// +z, ring i at indices 8i..8i+7, the first and last rings at the poles.
struct SrSphere
{
    float points[40][3];
    uint8_t strip[72];
    SrSphere()
    {
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 8; ++k)
            {
                const float polar = float(i) * kQuarterPi, azimuth = float(k) * kQuarterPi;
                float* p = points[i * 8 + k];
                p[0] = std::sin(polar) * std::cos(azimuth);
                p[1] = std::sin(polar) * std::sin(azimuth);
                p[2] = std::cos(polar);
            }
        int n = 0;
        // Each of the 4 bands adds 9 pairs (lower ring, then upper ring), and the ninth pair
        // repeats point 0 to close the band: 4 x 9 x 2 = 72 indices.
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k <= 8; ++k)
            {
                strip[n++] = uint8_t(8 * b + k % 8);
                strip[n++] = uint8_t(8 * b + k % 8 + 8);
            }
    }
};

const SrSphere& SrUnitSphere()
{
    static const SrSphere sphere; // built once per program
    return sphere;
}

// v rotated by the unit quaternion q, then moved by p.
void SrPlace(const Quaternion* q, const float* p, const float* v, float* out)
{
    // The copy lets out be v itself; a null q means translation only.
    float r[3] = {v[0], v[1], v[2]};
    if (q)
    {
        // r = v + 2w (u x v) + 2 u x (u x v)
        const float ux = q->x, uy = q->y, uz = q->z, w = q->w;
        const float tx = 2.0f * (uy * v[2] - uz * v[1]);
        const float ty = 2.0f * (uz * v[0] - ux * v[2]);
        const float tz = 2.0f * (ux * v[1] - uy * v[0]);
        // With t = 2 (u x v) from above, u x t = 2 u x (u x v), so r matches the formula.
        r[0] = v[0] + w * tx + (uy * tz - uz * ty);
        r[1] = v[1] + w * ty + (uz * tx - ux * tz);
        r[2] = v[2] + w * tz + (ux * ty - uy * tx);
    }
    out[0] = r[0] + p[0];
    out[1] = r[1] + p[1];
    out[2] = r[2] + p[2];
}

void SrPrism(const NavRasterTarget& t, float radius, float height, const Quaternion* q, const float* p, bool caps)
{
    // The bottom ring is 0..7 at y 0 and the top ring 8..15 at y height, then q and p move both
    // into world space.
    float local[16][3];
    NavPrismPoints(radius, height, local);
    float w[16][3];
    for (int i = 0; i < 16; ++i)
        SrPlace(q, p, local[i], w[i]);
    // Side k joins bottom points k-1 and k (k wrapped to 0 at 8) with top points 7+k and 8+k
    // (wrapped to 8), which closes the ring.
    for (int k = 1; k <= 8; ++k)
        NavRasteriseQuad(t, w[k - 1], w[k % 8], w[7 + k], w[k == 8 ? 8 : 8 + k]);
    if (!caps)
        return;
    // The caps list their points in opposite orders, so their normals oppose. Unrotated, the top's
    // normal points straight up (area 63 for any threshold below 1) and the bottom's points
    // straight down (area 0).
    const uint8_t bottom = NavPolygonArea(w[0], w[2], w[1], t.walkableThreshold);
    const uint8_t top = NavPolygonArea(w[8], w[9], w[10], t.walkableThreshold);
    // Each cap is a fan of 6 triangles from its point 0 or 8, with triangle j using points j+1 and
    // j+2.
    for (int j = 0; j < 6; ++j)
    {
        rcRasterizeTriangle(t.context, w[0], w[j + 2], w[j + 1], bottom, *t.heightfield, 1);
        rcRasterizeTriangle(t.context, w[8], w[j + 9], w[j + 10], top, *t.heightfield, 1);
    }
}

void SrSphereAt(const NavRasterTarget& t, const float* centre, float radius)
{
    const SrSphere& s = SrUnitSphere();
    float w[40][3];
    for (int i = 0; i < 40; ++i)
        for (int a = 0; a < 3; ++a)
            w[i][a] = s.points[i][a] * radius + centre[a];
    // Triangle i uses strip indices i..i+2, so 72 indices give 70 triangles. Where bands meet a
    // point repeats (band 0 ends 0, 8 and band 1 starts 8, 16), so triangles (0, 8, 8) and (8, 8,
    // 16) have no area.
    for (int i = 0; i < 70; ++i)
        NavRasteriseTriangle(t, w[s.strip[i]], w[s.strip[i + 1]], w[s.strip[i + 2]]);
}

void SrBox(const NavRasterTarget& t, const float* half, const float* offset, const Quaternion* q, const float* p)
{
    // xs and zs go round the rectangle. Corners 0..3 take offset y + half y and 4..7 take offset y
    // - half y; offset applies before q.
    const float xs[4] = {-1, 1, 1, -1}, zs[4] = {-1, -1, 1, 1};
    float c[8][3];
    for (int i = 0; i < 8; ++i)
    {
        const float local[3] = {offset[0] + xs[i % 4] * half[0], offset[1] + (i < 4 ? half[1] : -half[1]),
                                offset[2] + zs[i % 4] * half[2]};
        SrPlace(q, p, local, c[i]);
    }
    // Vertex order fixes each normal. For half sizes hx and hz, face 0 3 2 gets normal y 4 hx hz
    // (up, so 63 unrotated) and face 4 5 6 gets -4 hx hz; unrotated sides get 0.
    static const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {7, 3, 0, 4},
                                     {5, 1, 2, 6}, {4, 0, 1, 5}, {6, 2, 3, 7}};
    for (const auto& f : kFaces)
        NavRasteriseQuad(t, c[f[0]], c[f[1]], c[f[2]], c[f[3]]);
}

void SrCapsule(const NavRasterTarget& t, float radius, float height, const Quaternion* q, const float* p)
{
    // A height of 0 or less draws no walls; at 0 both spheres share p, so one sphere is drawn
    // twice.
    if (height > 0.0f)
        SrPrism(t, radius, height, q, p, false);
    SrSphereAt(t, p, radius);
    // (0, height, 0) rotated by q and moved by p keeps the top sphere on the capsule's axis.
    const float up[3] = {0.0f, height, 0.0f};
    float topCentre[3];
    SrPlace(q, p, up, topCentre);
    SrSphereAt(t, topCentre, radius);
}

} // namespace

uint8_t NavPolygonArea(const float* v0, const float* v1, const float* v2, float walkableThreshold)
{
    const float e0[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const float e1[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    // n = e0 x e1, so swapping two vertices flips it; n's y over its length is the cosine between
    // the normal and +y.
    const float n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length <= 0.0f)
        return 0;
    // The test is strictly above: with threshold 0.7 a 45-degree slope (cosine about 0.707) is 63,
    // and collinear points (length 0) are 0.
    return n[1] / length > walkableThreshold ? RC_WALKABLE_AREA : 0;
}

void NavRasteriseTriangle(const NavRasterTarget& t, const float* v0, const float* v1, const float* v2)
{
    rcRasterizeTriangle(t.context, v0, v1, v2, NavPolygonArea(v0, v1, v2, t.walkableThreshold), *t.heightfield, 1);
}

void NavRasteriseQuad(const NavRasterTarget& t, const float* v0, const float* v1, const float* v2, const float* v3)
{
    // Both halves take the first triangle's area, even when v3 lies off that triangle's plane.
    const uint8_t area = NavPolygonArea(v0, v1, v2, t.walkableThreshold);
    rcRasterizeTriangle(t.context, v0, v1, v2, area, *t.heightfield, 1);
    rcRasterizeTriangle(t.context, v0, v2, v3, area, *t.heightfield, 1);
}

void NavPrismPoints(float radius, float height, float out[16][3])
{
    for (int k = 0; k < 8; ++k)
    {
        // The angle runs from +z toward +x: k 0 gives (0, y, r) and k 2 gives (r, y, 0).
        const float a = float(k) * kQuarterPi;
        out[k][0] = out[8 + k][0] = radius * std::sin(a);
        out[k][1] = 0.0f;
        out[8 + k][1] = height;
        out[k][2] = out[8 + k][2] = radius * std::cos(a);
    }
}

const float (*NavUnitSpherePoints())[3]
{
    return SrUnitSphere().points;
}

const uint8_t* NavUnitSphereStrip()
{
    return SrUnitSphere().strip;
}

bool NavRasteriseShape(const NavRasterTarget& t, int32_t shapeType, const void* data)
{
    switch (shapeType)
    {
    case ShapePlane:
    {
        const auto* d = static_cast<const ShapePlaneData*>(data);
        const float n[3] = {d->nx, d->ny, d->nz};
        const float c[3] = {n[0] * d->d, n[1] * d->d, n[2] * d->d};
        float t1[3] = {1, 0, 0}, t2[3] = {0, 1, 0};
        // t1 is the unit vector at right angles to n in the x-y plane, and t2 = n x t1; for n
        // along z the x and y defaults already lie in the plane. For n = (0, 1, 0), t1 = (-1, 0,
        // 0) and t2 = (0, 0, 1).
        if (n[0] != 0.0f || n[1] != 0.0f)
        {
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1]);
            t1[0] = -n[1] / l;
            t1[1] = n[0] / l;
            t1[2] = 0.0f;
            t2[0] = n[1] * t1[2] - n[2] * t1[1];
            t2[1] = n[2] * t1[0] - n[0] * t1[2];
            t2[2] = n[0] * t1[1] - n[1] * t1[0];
        }
        // The corners sit at c plus or minus s along each tangent, taken in order round the quad,
        // so each side is 4 x boxExtent.
        const float s = 2.0f * t.boxExtent;
        float q[4][3];
        const float sa[4] = {1, 1, -1, -1}, sb[4] = {1, -1, -1, 1};
        for (int i = 0; i < 4; ++i)
            for (int a = 0; a < 3; ++a)
                q[i][a] = c[a] + sa[i] * t1[a] * s + sb[i] * t2[a] * s;
        // The plane's area comes from its normal.
        const uint8_t area = n[1] > t.walkableThreshold ? RC_WALKABLE_AREA : 0;
        // Unlike NavPolygonArea, the area above compares n's y with the threshold without dividing
        // by n's length.
        rcRasterizeTriangle(t.context, q[0], q[1], q[2], area, *t.heightfield, 1);
        rcRasterizeTriangle(t.context, q[0], q[2], q[3], area, *t.heightfield, 1);
        return true;
    }
    case ShapeCylinder:
    {
        const auto* d = static_cast<const ShapeCylinderData*>(data);
        const float p[3] = {d->base.x, d->base.y, d->base.z};
        SrPrism(t, d->radius, d->height, nullptr, p, true);
        return true;
    }
    case ShapeOrientedCylinder:
    {
        const auto* d = static_cast<const ShapeOrientedCylinderData*>(data);
        const float p[3] = {d->position.x, d->position.y, d->position.z};
        SrPrism(t, d->radius, d->height, &d->orientation, p, true);
        return true;
    }
    case ShapeBox:
    {
        const auto* d = static_cast<const ShapeBoxData*>(data);
        // Half sizes and centre come from min and max; with no rotation and a zero position, the
        // corners come out in world space as computed.
        const float half[3] = {(d->max.x - d->min.x) * 0.5f, (d->max.y - d->min.y) * 0.5f, (d->max.z - d->min.z) * 0.5f};
        const float centre[3] = {(d->max.x + d->min.x) * 0.5f, (d->max.y + d->min.y) * 0.5f,
                                 (d->max.z + d->min.z) * 0.5f};
        const float zero[3] = {0, 0, 0};
        SrBox(t, half, centre, nullptr, zero);
        return true;
    }
    case ShapeOrientedBox:
    {
        const auto* d = static_cast<const ShapeOrientedBoxData*>(data);
        const float p[3] = {d->centre.x, d->centre.y, d->centre.z};
        const float zero[3] = {0, 0, 0};
        SrBox(t, d->halfExtents, zero, &d->orientation, p);
        return true;
    }
    case ShapeSphere:
    {
        const auto* d = static_cast<const ShapeSphereData*>(data);
        const float c[3] = {d->centre.x, d->centre.y, d->centre.z};
        SrSphereAt(t, c, d->radius);
        return true;
    }
    case ShapeCapsule:
    {
        // Capsules read their record with the cylinder layout.
        const auto* d = static_cast<const ShapeCylinderData*>(data);
        const float p[3] = {d->base.x, d->base.y, d->base.z};
        SrCapsule(t, d->radius, d->height, nullptr, p);
        return true;
    }
    case ShapeOrientedCapsule:
    {
        const auto* d = static_cast<const ShapeOrientedCylinderData*>(data);
        const float p[3] = {d->position.x, d->position.y, d->position.z};
        SrCapsule(t, d->radius, d->height, &d->orientation, p);
        return true;
    }
    default:
        return false;
    }
}

int32_t NavRasteriseMesh(const NavRasterTarget& t, const void* meshData, int32_t* triangle, int32_t perCheck,
                         const NavTimeBudget* budget)
{
    const auto* mesh = static_cast<const ShapeMeshData*>(meshData);
    const int32_t count = mesh->triangleCount;
    // A value below 1 becomes 1, which keeps the modulus below defined.
    if (perCheck < 1)
        perCheck = 1;
    int32_t done = 0;
    // The walk resumes at *triangle. With 200 triangles, perCheck 64 and a refusing budget, it
    // draws 0..63, stops at i 64 with *triangle 64 and answers 0; later calls resume at 64, then
    // at 128.
    for (int32_t i = *triangle; i < count; ++i)
    {
        // There is no check before a call's first triangle, so each call draws at least perCheck
        // triangles (or all that remain) before it can stop; a null budget never stops it.
        if (done > 0 && done % perCheck == 0 && !NavBudgetAllows(budget, 0.0))
        {
            *triangle = i;
            return 0;
        }
        ShapeTriangleData tri;
        // An unreadable triangle ends the walk, which is reported as finished with *triangle
        // reset.
        if (!qCollisionMeshGetTriangleInfo(mesh, i, &tri, nullptr, nullptr, 1))
            break;
        const float v0[3] = {tri.vertex[0].x, tri.vertex[0].y, tri.vertex[0].z};
        const float v1[3] = {tri.vertex[1].x, tri.vertex[1].y, tri.vertex[1].z};
        const float v2[3] = {tri.vertex[2].x, tri.vertex[2].y, tri.vertex[2].z};
        NavRasteriseTriangle(t, v0, v1, v2);
        ++done;
    }
    *triangle = 0;
    return 1;
}

} // namespace tarsktech::gameai
