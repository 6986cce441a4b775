// Frustum plane extraction and sphere and box classification.
#include "world/Frustum.h"

#include <cmath>

namespace
{

float Distance(const Vec4& plane, float x, float y, float z)
{
    return plane.x * x + plane.y * y + plane.z * z + plane.w;
}

} // namespace

void Frustum::FromViewProjection(const Matrix44& m)
{
    auto column = [&](int c) { return Vec4{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
    Vec4 cx = column(0), cy = column(1), cz = column(2), cw = column(3);
    auto add = [](const Vec4& a, const Vec4& b, float s) { return Vec4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w}; };
    planes[0] = add(cw, cx, 1.0f);
    planes[1] = add(cw, cx, -1.0f);
    planes[2] = add(cw, cy, 1.0f);
    planes[3] = add(cw, cy, -1.0f);
    planes[4] = cz;
    planes[5] = add(cw, cz, -1.0f);
    for (Vec4& p : planes) {
        float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length > QM_SMALL) {
            p.x /= length;
            p.y /= length;
            p.z /= length;
            p.w /= length;
        }
    }
}

int Frustum::TestSphere(const Vec3& c, float radius, uint32_t* mask) const
{
    uint32_t in = mask ? *mask : FRUSTUM_ALL_PLANES;
    uint32_t straddled = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        if (!(in & (1u << i)))
            continue;
        float d = Distance(planes[i], c.x, c.y, c.z);
        if (d < -radius)
            return FRUSTUM_OUTSIDE;
        if (d < radius)
            straddled |= 1u << i;
    }
    if (mask)
        *mask = straddled;
    return straddled ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}

int Frustum::TestBox(const Vec3& lo, const Vec3& hi, uint32_t* mask) const
{
    uint32_t in = mask ? *mask : FRUSTUM_ALL_PLANES;
    uint32_t straddled = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        if (!(in & (1u << i)))
            continue;
        const Vec4& p = planes[i];
        // The corner furthest along the normal, and the one furthest against it.
        float far = Distance(p, p.x >= 0 ? hi.x : lo.x, p.y >= 0 ? hi.y : lo.y, p.z >= 0 ? hi.z : lo.z);
        if (far < 0.0f)
            return FRUSTUM_OUTSIDE;
        float near = Distance(p, p.x >= 0 ? lo.x : hi.x, p.y >= 0 ? lo.y : hi.y, p.z >= 0 ? lo.z : hi.z);
        if (near < 0.0f)
            straddled |= 1u << i;
    }
    if (mask)
        *mask = straddled;
    return straddled ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}
