// Box, corner and point operations over {n, d} planes.
#include "render/lighting/Planes.h"

#include <cmath>

#include "kernel/qmScalar.h"

namespace tarsktech::lighting
{
// Moves the plane's point n * d through pm, with row 3 as the translation, and turns the normal by
// nm's upper 3x3 alone. After renormalising, d is the new normal dotted with the moved point.
// Example: {0, 0, 1, 5} with identity rotation and translation (0, 0, 2) moves the point (0, 0, 5)
// to (0, 0, 7), giving d 7. A zero turned normal is left zero, so d comes out 0.
Plane Plane::Transform(const Plane& p, const Matrix44& nm, const Matrix44& pm)
{
    const float px = p.nx * p.d, py = p.ny * p.d, pz = p.nz * p.d;
    const float qx = px * pm.m[0][0] + py * pm.m[1][0] + pz * pm.m[2][0] + pm.m[3][0];
    const float qy = px * pm.m[0][1] + py * pm.m[1][1] + pz * pm.m[2][1] + pm.m[3][1];
    const float qz = px * pm.m[0][2] + py * pm.m[1][2] + pz * pm.m[2][2] + pm.m[3][2];
    float nx = p.nx * nm.m[0][0] + p.ny * nm.m[1][0] + p.nz * nm.m[2][0];
    float ny = p.nx * nm.m[0][1] + p.ny * nm.m[1][1] + p.nz * nm.m[2][1];
    float nz = p.nx * nm.m[0][2] + p.ny * nm.m[1][2] + p.nz * nm.m[2][2];
    const float length = qmFastSqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0.0f)
    {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    return {nx, ny, nz, nx * qx + ny * qy + nz * qz};
}

void Planes::FromMatrix(const Matrix44& m, Plane out[6])
{
    // {column a, column b, sign}; b < 0 takes column a alone
    static const int kCols[6][3] = {{3, 1, -1}, {3, 1, 1}, {3, 0, 1}, {3, 0, -1}, {2, -1, 0}, {3, 2, -1}};
    // Each plane is column 3 plus or minus one other column, read down all four rows. The near
    // plane is column 2 alone. The fourth entry is w, so d is -w and n . p - d >= 0 matches n . p
    // + w >= 0.
    for (int i = 0; i < 6; ++i)
    {
        float v[4];
        for (int r = 0; r < 4; ++r)
        {
            const float a = m.m[r][kCols[i][0]];
            v[r] = kCols[i][1] < 0 ? a : a + static_cast<float>(kCols[i][2]) * m.m[r][kCols[i][1]];
        }
        const float lengthSq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // Written as a negated test so that a NaN length also takes the fallback. n . p - (-1) is
        // 1 for every point, so that plane rejects nothing.
        if (!(lengthSq > 0.0f))
        {
            out[i] = {0.0f, 0.0f, 0.0f, -1.0f};
            continue;
        }
        const float k = 1.0f / std::sqrt(lengthSq);
        out[i] = {v[0] * k, v[1] * k, v[2] * k, -v[3] * k};
    }
}

// Cramer's rule: the point is (d_a (b x c) + d_b (c x a) + d_c (a x b)) / (a . (b x c)). Example:
// the unit axis planes with d 2, 3 and 4 give the cross products (1,0,0), (0,1,0) and (0,0,1),
// determinant 1 and the point (2, 3, 4).
Vec3 Planes::Intersect3(const Plane& a, const Plane& b, const Plane& c)
{
    auto cross = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        return Vec3{y0 * z1 - z0 * y1, z0 * x1 - x0 * z1, x0 * y1 - y0 * x1};
    };
    const Vec3 bc = cross(b.nx, b.ny, b.nz, c.nx, c.ny, c.nz);
    const Vec3 ca = cross(c.nx, c.ny, c.nz, a.nx, a.ny, a.nz);
    const Vec3 ab = cross(a.nx, a.ny, a.nz, b.nx, b.ny, b.nz);
    const float k = 1.0f / (a.nx * bc.x + a.ny * bc.y + a.nz * bc.z);
    return {(bc.x * a.d + ca.x * b.d + ab.x * c.d) * k, (bc.y * a.d + ca.y * b.d + ab.y * c.d) * k,
            (bc.z * a.d + ca.z * b.d + ab.z * c.d) * k};
}

// Expects the planes in FromMatrix's order; the enum gives those slots their indices.
void Planes::CornersOf(const Plane p[6], Vec3 out[8])
{
    enum
    {
        Top,
        Bottom,
        Left,
        Right,
        Near,
        Far
    };
    static const int kTriples[8][3] = {{Near, Top, Left},     {Near, Top, Right},  {Near, Bottom, Left},
                                       {Near, Bottom, Right}, {Far, Top, Left},    {Far, Top, Right},
                                       {Far, Bottom, Left},   {Far, Bottom, Right}};
    for (int i = 0; i < 8; ++i)
        out[i] = Intersect3(p[kTriples[i][0]], p[kTriples[i][1]], p[kTriples[i][2]]);
}

int Planes::PointsInside(const Plane planes[6], const Vec3 points[8], Vec3 out[8])
{
    int count = 0;
    for (int i = 0; i < 8; ++i)
    {
        bool inside = true;
        // A point leaves the loop at the first plane it fails. The test is strict, so a point
        // lying exactly on a plane is not copied.
        for (int k = 0; k < 6 && inside; ++k)
        {
            const Plane& p = planes[k];
            inside = p.nx * points[i].x + p.ny * points[i].y + p.nz * points[i].z - p.d > 0.0f;
        }
        if (inside)
            out[count++] = points[i];
    }
    return count;
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves that bound
// unchanged.
void Aabb::AddPoint(float box[6], const Vec3& p)
{
    box[0] = std::fmin(box[0], p.x);
    box[1] = std::fmin(box[1], p.y);
    box[2] = std::fmin(box[2], p.z);
    box[3] = std::fmax(box[3], p.x);
    box[4] = std::fmax(box[4], p.y);
    box[5] = std::fmax(box[5], p.z);
}

void Points::ProjectedBounds(const Vec3* points, int n, const Matrix44& m,
                             tarsktech::lighting::ProjectedBounds& out)
{
    // Starts inverted so the first point sets every bound. With n of 0 the bounds stay inverted: x
    // and y clamp to lo 1 and hi -1, the extent is -2, and the result is degenerate.
    float box[6] = {3.4028235e38f,  3.4028235e38f,  3.4028235e38f,
                    -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (int i = 0; i < n; ++i)
    {
        const Vec3& p = points[i];
        const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        // Perspective divide: each point is transformed by the full 4x4 and then brought to clip
        // space by its own w.
        const float k = 1.0f / w;
        Aabb::AddPoint(box, {x * k, y * k, z * k});
    }
    IsDegenerate({box[0], box[1], box[2]}, {box[3], box[4], box[5]}, out);
}

void Points::IsDegenerate(Vec3 lo, Vec3 hi, tarsktech::lighting::ProjectedBounds& out)
{
    // x and y are clamped on both sides, z only from above. Example: lo.x -3 and hi.x -2 both
    // clamp to -1. The x extent is then 0, so a box lying wholly off one side is marked
    // degenerate.
    auto clamp = [](float v) { return std::fmin(std::fmax(v, -1.0f), 1.0f); };
    lo = {clamp(lo.x), clamp(lo.y), std::fmin(lo.z, 1.0f)};
    hi = {clamp(hi.x), clamp(hi.y), std::fmin(hi.z, 1.0f)};
    out.minimum = lo;
    out.maximum = hi;
    const float smallest = std::fmin(std::fmin(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    out.degenerate = smallest < 1.1920929e-7f ? 1 : 0;
}
} // namespace tarsktech::lighting
