// Geometry and record helpers of the actor resources.
#include "runtime/resourcesystem/ActorGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/qdBuffers.h"
#include "kernel/services/qkLog.h"

namespace
{
// Row vector times the upper 3x3 only, so translation is left out and w is 0.
Vec4 RotateRow(const Vec4& v, const Matrix44& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// Row 3 is added as translation, so m is read as a row-vector matrix with its translation in the
// last row.
Vec4 MovePoint(const Vec4& p, const Matrix44& m)
{
    Vec4 r = RotateRow(p, m);
    return {r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2], 1.0f};
}

// Uses only <, so any type with less-than fits; equal values give 0.
template <typename T> int Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

Vec4 ActorTransformPlane(const Vec4& plane, const Matrix44& m)
{
    const Vec4 normal = RotateRow({plane.x, plane.y, plane.z, 0.0f}, m);
    // The point normal times w lies on the plane; it is moved with the full matrix and dotted with
    // the new normal to give the new distance. e.g. plane (0,0,1,5) under a translation by (0,0,2)
    // gives (0,0,1,7).
    const Vec4 point = MovePoint({plane.x * plane.w, plane.y * plane.w, plane.z * plane.w, 1.0f}, m);
    return {normal.x, normal.y, normal.z, normal.x * point.x + normal.y * point.y + normal.z * point.z};
}

void ActorTransformPlanes(Vec4* out, const Vec4* in, uint32_t count, const Matrix44& m)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = ActorTransformPlane(in[i], m);
}

Vec4 ActorReflectPoint(const Vec4& p, const Vec4& o, const Vec4& n)
{
    // d is twice the distance of p along n; w is kept. e.g. p (0,3,0), o at the origin, n (0,1,0)
    // gives d 6 and (0,-3,0).
    const float d = 2.0f * ((p.x - o.x) * n.x + (p.y - o.y) * n.y + (p.z - o.z) * n.z);
    return {p.x - d * n.x, p.y - d * n.y, p.z - d * n.z, p.w};
}

Vec4 ActorBoxCentre(const Vec4& boxMin, const Vec4& boxMax, const Matrix44& m)
{
    return MovePoint(
        {(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f, 1.0f}, m);
}

uint32_t ActorScaleColour(uint32_t colour, float factor)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        // e.g. a byte of 200 times 1.5 is 300, held at 255; a negative factor gives 0.
        const float v = float((colour >> shift) & 0xFF) * factor;
        // A byte past 255 would carry into its neighbour.
        const uint32_t b = v >= 255.0f ? 255u : (v > 0.0f ? uint32_t(v) : 0u);
        out |= b << shift;
    }
    return out;
}

void ActorBuildQuadIndices(uint16_t* out, uint32_t quads)
{
    for (uint32_t q = 0; q < quads; ++q)
    {
        // i is 16-bit; with at most ACTOR_MAX_QUADS quads the largest index is 4 x 16383 + 3 =
        // 65535, which still fits.
        const uint16_t i = uint16_t(4 * q);
        // Two triangles per quad, sharing the edge from corner 0 to corner 2.
        const uint16_t six[6] = {i, uint16_t(i + 1), uint16_t(i + 2), i, uint16_t(i + 2), uint16_t(i + 3)};
        std::copy(six, six + 6, out + 6 * q);
    }
}

IndexBuffer* ActorCreateQuadIndexBuffer(uint32_t quads)
{
    // Too many quads are logged and clamped, not refused.
    if (quads > ACTOR_MAX_QUADS)
    {
        qkLog("ActorCreateQuadIndexBuffer: %u quads do not fit 16-bit indices, %u kept\n", quads,
              ACTOR_MAX_QUADS);
        quads = ACTOR_MAX_QUADS;
    }
    if (!quads)
        return nullptr;
    IndexBuffer* buffer = nullptr;
    // The buffer is sized in indices, six per quad; zero quads already returned null above.
    if (!qdCreateIndexBuffer("_quadRendering", &buffer, 6 * quads, 0, nullptr) || !buffer)
        return nullptr;
    std::vector<uint16_t> indices(6 * size_t(quads));
    ActorBuildQuadIndices(indices.data(), quads);
    // The write length is in bytes, two per index.
    qdIndexBufferWrite(buffer, indices.data(), uint32_t(indices.size() * sizeof(uint16_t)));
    return buffer;
}

int ActorCompareByMaterial(const ActorSortByMaterial& a, const ActorSortByMaterial& b)
{
    // Shader decides first, then texture, then mesh; the first nonzero order is returned.
    if (int o = Order(a.shader, b.shader))
        return o;
    if (int o = Order(a.texture, b.texture))
        return o;
    return Order(a.mesh, b.mesh);
}

int ActorCompareByKey(const ActorSortByKey& a, const ActorSortByKey& b)
{
    if (int o = Order(a.key, b.key))
        return o;
    return Order(a.subKey, b.subKey);
}
