// Shadow-map views: pose, projections, crop and cascade splits.
#include "render/lighting/ShadowCamera.h"

#include <cmath>

#include "kernel/qmQuaternion.h"
#include "physics/collision/qClipPolygon.h"

namespace tarsktech::lighting
{
namespace
{
Matrix44 IdentityMatrix()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}
} // namespace

// Row-vector product r = a * b.
Matrix44 MatrixThen(const Matrix44& a, const Matrix44& b)
{
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

ShadowCamera::ShadowCamera()
    : view(IdentityMatrix()), projection(IdentityMatrix()), viewProjection(IdentityMatrix()),
      cameraRelative(IdentityMatrix())
{
}

void ShadowCamera::SetPose(const Vec3& p, const Quaternion& q)
{
    Matrix44 axes;
    qmQuatToMatrix(axes, q); // rows: the orientation's axes
    // The view takes world points into the orientation's frame: the transpose, moved by -position.
    qmQuatToMatrixTransposed(view, q);
    for (int c = 0; c < 3; ++c)
        view.m[3][c] = -(p.x * view.m[0][c] + p.y * view.m[1][c] + p.z * view.m[2][c]);
    view.m[3][3] = 1.0f;
    const float zx = axes.m[2][0], zy = axes.m[2][1], zz = axes.m[2][2];
    // The plane gives a point's signed depth along the view direction: direction (0, 0, 1) at z 5
    // puts z 8 at depth 3.
    viewPlane = {zx, zy, zz, -(zx * p.x + zy * p.y + zz * p.z)};
    position = {p.x, p.y, p.z, 1.0f};
}

Quaternion ShadowCamera::OrientationOf(const Matrix44& t)
{
    // The quaternion reader takes its axes as columns: hand it the unit rows as columns.
    Matrix44 columns = IdentityMatrix();
    for (int i = 0; i < 3; ++i)
    {
        const float len = std::sqrt(t.m[i][0] * t.m[i][0] + t.m[i][1] * t.m[i][1] + t.m[i][2] * t.m[i][2]);
        // An axis of near-zero length cannot be normalised, so its identity column stays.
        if (len <= QM_SMALL)
            continue; // an unset axis keeps the identity's
        for (int k = 0; k < 3; ++k)
            columns.m[k][i] = t.m[i][k] / len;
    }
    Quaternion q;
    qmMatToQuat(q, columns);
    return q;
}

// Depth maps n to 0 and f to 1: for n 1, f 101 the terms are 1.01 and -1.01, so z 1 gives 0 and z
// 101 gives 101/101.
void ShadowCamera::SetPerspective(float angleX, float angleY, float n, float f)
{
    projection = IdentityMatrix();
    projection.m[0][0] = 1.0f / std::tan(angleX * 0.5f);
    projection.m[1][1] = 1.0f / std::tan(angleY * 0.5f);
    projection.m[2][2] = f / (f - n);
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -n * f / (f - n);
    projection.m[3][3] = 0.0f;
    UpdateMatrices(projection);
}

void ShadowCamera::SetOrthographic(float width, float height, float f)
{
    // For f 10000 near is 1; for f 100 it is 0.1. Depth is (z - n) / (f - n).
    const float n = std::fmax(0.1f, 0.0001f * f);
    projection = IdentityMatrix();
    projection.m[0][0] = 2.0f / width;
    projection.m[1][1] = 2.0f / height;
    projection.m[2][2] = 1.0f / (f - n);
    projection.m[3][2] = n / (n - f);
    projection.m[3][3] = 1.0f;
    UpdateMatrices(projection);
}

// Reads depth terms from projection, not m: the perspective terms give nearDepth n and farDepth f.
// View must already be set by SetPose. The setters pass projection itself, so cameraRelative then
// equals viewProjection.
void ShadowCamera::UpdateMatrices(const Matrix44& m)
{
    const Matrix44& p = projection;
    nearDepth = p.m[3][2] / -p.m[2][2];
    farDepth = (p.m[3][2] - p.m[3][3]) / (p.m[2][3] - p.m[2][2]);
    viewProjection = MatrixThen(view, p);
    cameraRelative = MatrixThen(view, m);
}

Matrix44 ShadowCamera::CropMatrix(const Vec3& lo, const Vec3& hi, float mapSize, bool snap)
{
    auto inverse = [](float scale, float extent) { return extent != 0.0f ? scale / extent : 0.0f; };
    // x and y map to -1..1 and z to 0..1: lo.x -10 and hi.x 30 give k 0.05 and offset -0.5, so -10
    // goes to -1 and 30 to 1.
    float k[3] = {inverse(2.0f, hi.x - lo.x), inverse(2.0f, hi.y - lo.y), inverse(1.0f, hi.z - lo.z)};
    float o[3] = {-(lo.x + hi.x) * 0.5f, -(lo.y + hi.y) * 0.5f, -lo.z};
    if (snap)
    {
        for (int i = 0; i < 2; ++i)
            if (k[i] != 0.0f)
                k[i] = 64.0f / std::ceil(64.0f / k[i]); // width rounded up to 1/32 unit
    }
    for (int i = 0; i < 3; ++i)
        o[i] *= k[i];
    if (snap && mapSize > 0.0f)
    {
        const float h = mapSize * 0.5f;
        // h is texels per clip unit: map 1024 and offset -0.5004 give -256.2, rounded up to -256,
        // so the offset becomes -0.5.
        o[0] = std::ceil(h * o[0]) / h;
        o[1] = std::ceil(h * o[1]) / h;
    }
    Matrix44 m = IdentityMatrix();
    m.m[0][0] = k[0];
    m.m[1][1] = k[1];
    m.m[2][2] = k[2];
    m.m[3][0] = o[0];
    m.m[3][1] = o[1];
    m.m[3][2] = o[2];
    return m;
}

void ShadowCamera::SplitDistances(float* out, int cascades, float lambda, float n, float f)
{
    // out needs count + 1 entries; fewer than one cascade counts as one.
    const int count = cascades < 1 ? 1 : cascades;
    out[0] = n;
    out[count] = f;
    for (int i = 1; i < count; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        // The logarithmic term divides by n. For n 1, f 100, two cascades and lambda 0.5: log 10,
        // uniform 50.5, so out[1] is 30.25.
        out[i] = lambda * n * std::pow(f / n, t) + (1.0f - lambda) * (n + t * (f - n));
    }
}

int ShadowCamera::ClipBoxFaces(const Plane planes[6], const Vec3 corners[8], Vec4* out)
{
    // Four corner indices per face, into the corners array.
    static const int kFaces[6][4] = {{1, 0, 2, 3}, {4, 5, 7, 6}, {0, 2, 6, 4},
                                     {1, 3, 7, 5}, {3, 2, 6, 7}, {1, 0, 4, 5}};
    constexpr int kFaceVertices = 10;
    int total = 0;
    for (const auto& face : kFaces)
    {
        Vec4 a[kFaceVertices], b[kFaceVertices];
        for (int k = 0; k < 4; ++k)
            a[k] = {corners[face[k]].x, corners[face[k]].y, corners[face[k]].z, 1.0f};
        // The two arrays alternate roles: each plane clips current into other, then they swap.
        Vec4* current = a;
        Vec4* other = b;
        int n = 4;
        // Clipping stops once a face has been clipped away.
        for (int i = 0; i < 6 && n > 0; ++i)
        {
            const Vec4 plane = {planes[i].nx, planes[i].ny, planes[i].nz, planes[i].d};
            const int r = qClipPolygonByPlane(current, n, other, kFaceVertices, plane);
            if (r < 0)
                continue; // wholly on the kept side
            n = r;
            Vec4* t = current;
            current = other;
            other = t;
        }
        for (int k = 0; k < n; ++k)
            out[total++] = current[k];
    }
    return total;
}
} // namespace tarsktech::lighting
