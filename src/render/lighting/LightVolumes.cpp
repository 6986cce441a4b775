// Light volume bounds, sizes and projections.
#include "render/lighting/LightVolumes.h"

#include <cmath>

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"
#include "render/lighting/ShadowCamera.h"

namespace tarsktech::lighting
{
namespace
{
void EmptyBox(float box[6])
{
    // This is float max, inverted, so the first point added sets both the minimum and the maximum.
    box[0] = box[1] = box[2] = 3.4028235e38f;
    box[3] = box[4] = box[5] = -3.4028235e38f;
}

void AddRotated(float box[6], const Matrix44& r, const Vec3& p, float x, float y, float z)
{
    // The point is rotated as a row vector by the rotation's rows, then moved by p.
    const float w[3] = {x * r.m[0][0] + y * r.m[1][0] + z * r.m[2][0] + p.x,
                        x * r.m[0][1] + y * r.m[1][1] + z * r.m[2][1] + p.y,
                        x * r.m[0][2] + y * r.m[1][2] + z * r.m[2][2] + p.z};
    for (int i = 0; i < 3; ++i)
    {
        box[i] = std::fmin(box[i], w[i]);
        box[3 + i] = std::fmax(box[3 + i], w[i]);
    }
}
} // namespace

void LightVolumes::DirectionalBounds(const Vec3& p, const Quaternion& q, const Vec3& e, float box[6])
{
    Matrix44 r;
    qmQuatToMatrix(r, q);
    EmptyBox(box);
    // Bits 0, 1 and 2 pick the x, y and z corner. For example, i = 5 gives (+0.5 ex, -0.5 ey, ez).
    for (int i = 0; i < 8; ++i)
        AddRotated(box, r, p, (i & 1 ? 0.5f : -0.5f) * e.x, (i & 2 ? 0.5f : -0.5f) * e.y,
                   (i & 4 ? 1.0f : 0.0f) * e.z);
}

void LightVolumes::PointBounds(const Vec3& c, float radius, float box[6])
{
    box[0] = c.x - radius;
    box[1] = c.y - radius;
    box[2] = c.z - radius;
    box[3] = c.x + radius;
    box[4] = c.y + radius;
    box[5] = c.z + radius;
}

void LightVolumes::SpotBounds(const Vec3& p, const Quaternion& q, float a, float range, float box[6])
{
    Matrix44 r;
    qmQuatToMatrix(r, q);
    EmptyBox(box);
    // The apex and the four base corners bound the pyramid that holds the cone.
    AddRotated(box, r, p, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        AddRotated(box, r, p, i & 1 ? a : -a, i & 2 ? a : -a, range);
}

float LightVolumes::ScreenMetric(float factor, float size, const Vec3& l, const Vec3& c)
{
    const float dx = l.x - c.x, dy = l.y - c.y, dz = l.z - c.z;
    return factor * size * qmFastInverseSqrt(dx * dx + dy * dy + dz * dz);
}

void LightVolumes::TessellationLevels(float metric, bool hasClipPlanes, int* marking, int* lighting)
{
    float scaled = metric * 20.0f;
    // For example, a metric of 0.12 scales to 2.4, giving m = 2; 0.15 or more gives 3. Zero,
    // negative or NaN metrics give 0.
    int m = scaled >= 3.0f ? 3 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
    *marking = hasClipPlanes ? 3 : m;
    *lighting = m > 0 ? m - 1 : 0;
}

void LightVolumes::DirectionalProjection(const Vec3& p, const Quaternion& q, float width, float height,
                                         float depth, const Matrix44& object, Matrix44& inOut)
{
    ShadowCamera cam;
    cam.SetPose(p, q);
    Matrix44 proj = {};
    proj.m[0][0] = 2.0f / width;
    proj.m[1][1] = 2.0f / height;
    // Together with the next entry, view z maps to (z - 0.00001) / (depth - 0.00001): 0 at 0.00001
    // and 1 at depth.
    proj.m[2][2] = 1.0f / (depth - 0.00001f);
    proj.m[3][2] = 0.00001f / (0.00001f - depth);
    proj.m[3][3] = 1.0f;
    // Applied in the order object, light view, projection, then the incoming matrix.
    inOut = MatrixThen(MatrixThen(MatrixThen(object, cam.view), proj), inOut);
}

void LightVolumes::SpotProjection(const Vec3& p, const Quaternion& q, float coneAngle, float range,
                                  const Matrix44& object, Matrix44& inOut)
{
    ShadowCamera cam;
    cam.SetPose(p, q);
    Matrix44 proj = {};
    proj.m[0][0] = proj.m[1][1] = 1.0f / std::tan(coneAngle * 0.5f);
    // With w = z, depth becomes range * (z - 0.00001) / ((range - 0.00001) * z): 0 at 0.00001 and
    // 1 at range.
    proj.m[2][2] = range / (range - 0.00001f);
    proj.m[2][3] = 1.0f;
    proj.m[3][2] = -0.00001f * range / (range - 0.00001f);
    inOut = MatrixThen(MatrixThen(MatrixThen(object, cam.view), proj), inOut);
}

Matrix44 LightVolumes::PatternMapping(float width, float height, bool flipX, bool flipY)
{
    Matrix44 m = {};
    m.m[0][0] = (flipX ? 0.5f : -0.5f) / width;
    m.m[1][1] = (flipY ? -0.5f : 0.5f) / height;
    m.m[2][2] = m.m[3][3] = 1.0f;
    // The translation centres the mapped pattern at (0.5, 0.5).
    m.m[3][0] = m.m[3][1] = 0.5f;
    return m;
}

void LightVolumes::AxisScaleOffset(int axis, uint32_t texels, uint8_t lo, uint8_t hi, float* scale,
                                   float* offset)
{
    // No border, or zero texels, leaves the axis unchanged.
    if ((lo == 0 && hi == 0) || texels == 0)
    {
        *scale = 1.0f;
        *offset = 0.0f;
        return;
    }
    const float n = static_cast<float>(texels);
    const float c = static_cast<float>(lo + hi);
    *scale = 1.0f - c / n;
    const float half = c / (2.0f * n);
    if (axis < 2)
        *offset = hi ? (lo ? 0.0f : -half) : half;
    else
        *offset = hi ? (lo ? half : 0.0f) : 1.0f / n;
}
bool LightVolumes::MatrixLightVolumeMapping(const float b[6], const Matrix44& world, const uint32_t texels[3],
                                            const uint8_t border[6], MatrixLightMapping& out)
{
    Matrix44 size = {};
    size.m[0][0] = b[3] - b[0];
    size.m[2][1] = b[4] - b[1];
    // Unit x takes the bounds' x size; unit z maps onto y with the y size, and unit y onto z with
    // the negated z size.
    size.m[1][2] = -(b[5] - b[2]);
    size.m[3][3] = 1.0f;
    out.volume = MatrixThen(size, world);
    // A degenerate volume, such as one with zero extent, cannot be inverted and returns false with
    // out partly written.
    if (!qmMatInverseAffine(out.worldToUnit, out.volume))
        return false;
    out.rotationTranspose = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.rotationTranspose.m[r][c] = world.m[c][r];
    out.rotationTranspose.m[3][3] = 1.0f;
    // These are the border byte pairs, lo then hi, for axes 0, 1 and 2.
    static const int kBorderBytes[3][2] = {{0, 1}, {4, 5}, {2, 3}};
    float scale[3], offset[3];
    for (int i = 0; i < 3; ++i)
        AxisScaleOffset(i, texels[i], border[kBorderBytes[i][0]], border[kBorderBytes[i][1]], &scale[i],
                        &offset[i]);
    Matrix44 texture = {};
    texture.m[0][0] = scale[0];
    texture.m[1][1] = scale[1];
    texture.m[2][2] = scale[2];
    texture.m[3][0] = offset[0] + 0.5f;
    // The second axis's offset is subtracted, flipping it around 0.5. The third axis takes its
    // offset without centring.
    texture.m[3][1] = 0.5f - offset[1];
    texture.m[3][2] = offset[2];
    texture.m[3][3] = 1.0f;
    out.mapping = MatrixThen(out.worldToUnit, texture);
    return true;
}
} // namespace tarsktech::lighting
