// Plane, box and matrix helpers of the light and portal culling.
#include "render/lighting/PlaneMaths.h"

#include <cmath>

#include "kernel/qmMatrix.h"

namespace tarsktech::lighting
{
namespace
{
void ColumnCombination(const Matrix44& m, int a, int b, float sign, float out[4])
{
    // b < 0: column a alone
    for (int r = 0; r < 4; ++r)
        out[r] = b < 0 ? m.m[r][a] : m.m[r][a] + sign * m.m[r][b];
}

void NormalisePlane(float p[4])
{
    const float lengthSq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    // The negated comparison also sends a NaN length to the fallback.
    if (!(lengthSq > 0.0f))
    {
        p[0] = p[1] = p[2] = 0.0f;
        p[3] = 1.0f;
        return;
    }
    const float k = 1.0f / std::sqrt(lengthSq);
    for (int i = 0; i < 4; ++i)
        p[i] *= k;
}
} // namespace

void ViewPlanesFromMatrix(const Matrix44& m, float planes[6][4])
{
    // With row vectors clip = p x m, so column c gives clip component c: top is w - y >= 0, bottom
    // w + y, left w + x, right w - x, far w - z, and near z alone.
    ColumnCombination(m, 3, 1, -1.0f, planes[0]); // top
    ColumnCombination(m, 3, 1, 1.0f, planes[1]);  // bottom
    ColumnCombination(m, 3, 0, 1.0f, planes[2]);  // left
    ColumnCombination(m, 3, 0, -1.0f, planes[3]); // right
    ColumnCombination(m, 2, -1, 0.0f, planes[4]); // near: z >= 0
    ColumnCombination(m, 3, 2, -1.0f, planes[5]); // far
    for (int i = 0; i < 6; ++i)
        NormalisePlane(planes[i]);
}

void ViewCornersFromMatrix(const Matrix44& m, float corners[8][3])
{
    // z 0 is the near face and 1 the far face, matching the 0..1 clip depth; each face runs
    // (-1,-1), (-1,1), (1,1), (1,-1).
    static const float kClip[8][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0},
                                      {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    Matrix44 inverse;
    if (!qmMatInverse(inverse, m))
        return;
    for (int i = 0; i < 8; ++i)
    {
        const Vec4 p = TransformPoint(inverse, {kClip[i][0], kClip[i][1], kClip[i][2]});
        // A w of 0 leaves the point undivided instead of dividing by zero.
        const float k = p.w != 0.0f ? 1.0f / p.w : 1.0f;
        corners[i][0] = p.x * k;
        corners[i][1] = p.y * k;
        corners[i][2] = p.z * k;
    }
}

float BoxPlaneDistance(const float plane[4], const float box[6])
{
    const float cx = (box[0] + box[3]) * 0.5f, cy = (box[1] + box[4]) * 0.5f, cz = (box[2] + box[5]) * 0.5f;
    const float hx = (box[3] - box[0]) * 0.5f, hy = (box[4] - box[1]) * 0.5f, hz = (box[5] - box[2]) * 0.5f;
    const float s = plane[0] * cx + plane[1] * cy + plane[2] * cz + plane[3];
    // r is the box's half-extent projected on the normal. Example: plane {1, 0, 0, 0} with box x
    // 2..4 gives s 3, r 1, result 2; x -1..1 gives 0; x -5..-3 gives -3.
    const float r = std::fabs(plane[0]) * hx + std::fabs(plane[1]) * hy + std::fabs(plane[2]) * hz;
    const float d = std::fmax(std::fabs(s) - r, 0.0f);
    return s < 0.0f ? -d : d;
}

float QuadPlaneDistance(const float plane[4], const Quad& q)
{
    const float a = plane[0], b = plane[1], c = plane[2];
    const float cx = q.origin.x + (q.u.x + q.v.x) * 0.5f;
    const float cy = q.origin.y + (q.u.y + q.v.y) * 0.5f;
    const float cz = q.origin.z + (q.u.z + q.v.z) * 0.5f;
    const float s = a * cx + b * cy + c * cz + plane[3];
    // Measured from the centre, the corners are ±(u + v)/2 and ±(u - v)/2, so the larger of these
    // two projections is the quad's reach along the normal.
    const float diff =
        std::fabs(a * (q.u.x - q.v.x) * 0.5f + b * (q.u.y - q.v.y) * 0.5f + c * (q.u.z - q.v.z) * 0.5f);
    const float sum =
        std::fabs(a * (q.u.x + q.v.x) * 0.5f + b * (q.u.y + q.v.y) * 0.5f + c * (q.u.z + q.v.z) * 0.5f);
    const float d = std::fmax(std::fabs(s) - std::fmax(diff, sum), 0.0f);
    return s < 0.0f ? -d : d;
}

void QuadCorners(const Quad& q, Vec3 corners[4])
{
    const Vec3& p = q.origin;
    corners[0] = p;
    corners[1] = {p.x + q.v.x, p.y + q.v.y, p.z + q.v.z};
    corners[2] = {p.x + q.u.x + q.v.x, p.y + q.u.y + q.v.y, p.z + q.u.z + q.v.z};
    corners[3] = {p.x + q.u.x, p.y + q.u.y, p.z + q.u.z};
}

Quad ReverseQuad(const Quad& q)
{
    // The origin moves to origin + u and u flips, giving corners origin + u, origin + u + v,
    // origin + v, origin: the same four points in reverse order.
    return {{q.origin.x + q.u.x, q.origin.y + q.u.y, q.origin.z + q.u.z}, {-q.u.x, -q.u.y, -q.u.z}, q.v};
}

Quad PortalSideQuad(const Quad& portalQuad, int portalFirstSide, int side)
{
    return side == portalFirstSide ? portalQuad : ReverseQuad(portalQuad);
}

Matrix44 PerspectiveMatrix(float xScale, float yScale, float n, float f)
{
    Matrix44 m = {};
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    // With row vectors, z' = z f/(f - n) - n f/(f - n) and w = z; at z = n, z' is 0, and at z = f,
    // z'/w = f/f = 1.
    m.m[2][2] = f / (f - n);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -n * f / (f - n);
    return m;
}

Matrix44 AffineTimesMatrix(const Matrix43& b, const Matrix44& a)
{
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
        {
            float v = b.m[i][0] * a.m[0][c] + b.m[i][1] * a.m[1][c] + b.m[i][2] * a.m[2][c];
            // Rows 0-2 of b act as directions (w 0) and row 3 as a point (w 1), so only the last
            // row picks up a's translation row.
            r.m[i][c] = i == 3 ? v + a.m[3][c] : v;
        }
    return r;
}

Vec4 TransformPoint(const Matrix44& m, const Vec3& p)
{
    Vec4 r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return r;
}
} // namespace tarsktech::lighting
